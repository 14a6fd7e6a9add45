; Any camera that sends a multipart Motion-JPEG stream over HTTP.
[General]
Autostart=1
Logging=0
Description=”ниверсальна€ камера с потоком Motion-JPEG

[Connection]
Port=80
Path=/video.mjpg
Username=admin
BasicAuthorization=1
FramePause=5
DropFrames=1
ResponseType=1
HTTPVersion=1.0
