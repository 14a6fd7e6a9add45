; Foscam Motion-JPEG pan/tilt cameras (the decoder_control interface).
[General]
Autostart=1
Logging=0
Description=Поворотная камера Foscam с потоком Motion-JPEG

[Connection]
Port=80
Path=/videostream.cgi
Username=admin
BasicAuthorization=1
FramePause=5
DropFrames=1
ResponseType=1
HTTPVersion=1.0

[Control]
UseJoystick=1
CommandMethod=GET
EnableControlPanel=1
InvertPTZ=0
MoveUpCommand=/decoder_control.cgi?command=0
MoveUpStopCommand=/decoder_control.cgi?command=1
MoveDownCommand=/decoder_control.cgi?command=2
MoveDownStopCommand=/decoder_control.cgi?command=3
MoveLeftCommand=/decoder_control.cgi?command=4
MoveLeftStopCommand=/decoder_control.cgi?command=5
MoveRightCommand=/decoder_control.cgi?command=6
MoveRightStopCommand=/decoder_control.cgi?command=7
MoveCenterCommand=/decoder_control.cgi?command=25
ZoomInStopCommand=
ZoomOutStopCommand=
RestartCommand=/reboot.cgi
EnableOut1Command=/decoder_control.cgi?command=94
DisableOut1Command=/decoder_control.cgi?command=95
Preset1Command=/decoder_control.cgi?command=31
Preset2Command=/decoder_control.cgi?command=33
Preset3Command=/decoder_control.cgi?command=35
Preset4Command=/decoder_control.cgi?command=37
Preset5Command=/decoder_control.cgi?command=39
Preset6Command=/decoder_control.cgi?command=41
Preset7Command=/decoder_control.cgi?command=43
Preset8Command=/decoder_control.cgi?command=45
Preset9Command=/decoder_control.cgi?command=47
Preset10Command=/decoder_control.cgi?command=49
