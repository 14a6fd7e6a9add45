; Fixed Axis cameras: the Motion-JPEG stream of newer firmware.
[General]
Autostart=1
Logging=0
Description=Камера Axis, поток Motion-JPEG

[Connection]
Port=80
Path=/mjpg/video.mjpg
Username=root
BasicAuthorization=1
FramePause=5
DropFrames=1
ResponseType=1
HTTPVersion=1.0

[Control]
RestartCommand=/axis-cgi/restart.cgi
EnableOut1Command=/axis-cgi/io/port.cgi?action=1:/
DisableOut1Command=/axis-cgi/io/port.cgi?action=1:%5C
