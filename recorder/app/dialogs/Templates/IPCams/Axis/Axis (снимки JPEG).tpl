; Axis cameras polled for single JPEG pictures.
[General]
Autostart=1
Logging=0
Description=Камера Axis, отдельные снимки JPEG

[Connection]
Port=80
Path=/axis-cgi/jpg/image.cgi
Username=root
BasicAuthorization=1
FramePause=200
DropFrames=1
ResponseType=1
HTTPVersion=1.0

[Control]
RestartCommand=/axis-cgi/restart.cgi
