; The project's own fake camera on this computer, as the demo uses it:
; start it with "norvista-fakecam --port 8081" (a multipart stream on
; 127.0.0.1).
[General]
Autostart=1
Logging=1
Description=Демонстрационная камера norvista-fakecam на этом компьютере (norvista-fakecam --port 8081)

[Connection]
Host=127.0.0.1
Port=8081
Path=/
Username=admin
BasicAuthorization=0
FramePause=5
DropFrames=1
ResponseType=1
HTTPVersion=1.0

[Video]
LiveVideo=1

[MotionDetector]
MotionDetection=1
