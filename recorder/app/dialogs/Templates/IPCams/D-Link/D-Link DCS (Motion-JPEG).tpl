; D-Link DCS cameras: the Motion-JPEG stream.
[General]
Autostart=1
Logging=0
Description=Камера D-Link DCS, поток Motion-JPEG

[Connection]
Port=80
Path=/video/mjpg.cgi
Username=admin
BasicAuthorization=1
FramePause=5
DropFrames=1
ResponseType=1
HTTPVersion=1.0
