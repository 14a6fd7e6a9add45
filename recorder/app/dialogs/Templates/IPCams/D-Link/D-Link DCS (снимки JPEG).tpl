; D-Link DCS cameras polled for single JPEG pictures.
[General]
Autostart=1
Logging=0
Description=Камера D-Link DCS, отдельные снимки JPEG

[Connection]
Port=80
Path=/image/jpeg.cgi
Username=admin
BasicAuthorization=1
FramePause=200
DropFrames=1
ResponseType=1
HTTPVersion=1.0
