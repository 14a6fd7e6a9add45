; Any camera that sends H.264 or H.265 over RTSP; the stream is recorded as it
; arrives. Paths differ by maker: /Streaming/Channels/101 (main stream) and
; /Streaming/Channels/102 (second stream), /cam/realmonitor?channel=1&subtype=0,
; /h264Preview_01_main, /live/ch00_0, /stream1.
[General]
Autostart=1
Logging=0
Description=Камера с потоком H.264/H.265 по RTSP

[Connection]
Protocol=RTSP
Port=554
Path=/Streaming/Channels/101
Username=admin
BasicAuthorization=1
RTSPTransport=TCP
DetectPath=
ImageTimeOut=10000
