; Any camera that answers every request with one JPEG picture.
[General]
Autostart=1
Logging=0
Description=Универсальная камера, отдающая отдельные снимки JPEG

[Connection]
Port=80
Path=/snapshot.jpg
Username=admin
BasicAuthorization=1
FramePause=200
DropFrames=1
ResponseType=1
HTTPVersion=1.0
