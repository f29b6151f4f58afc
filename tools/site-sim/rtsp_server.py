#!/usr/bin/python3
"""A camera's RTSP stream for the simulated site and the tests.

GStreamer's RTSP server (GstRtspServer) serves a moving test picture at
rtsp://<bind>:<port>/<path>, as MJPEG (RTP/JPEG) or H.264. The media is shared:
every client sees the same live stream, as from a real camera. Once the
server listens, one line "listening rtsp://..." goes to stdout; SIGTERM or
SIGINT ends it cleanly. When a part is missing, the one line says "missing
..." instead and the exit status is 3.

Needs: python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
gstreamer1.0-plugins-good (jpegenc, RTP) gstreamer1.0-plugins-ugly (x264enc).
"""

import argparse
import signal
import sys

MISSING = 3  # exit status: a package is missing, not a fault of the server

try:
    import gi

    gi.require_version("Gst", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import GLib, Gst, GstRtspServer
except (ImportError, ValueError) as missing:
    print(f"missing GStreamer's RTSP server for /usr/bin/python3: {missing}", flush=True)
    sys.exit(MISSING)

# The elements each codec's pipeline needs, and their packages.
ELEMENTS = {
    "mjpeg": {"videotestsrc": "gstreamer1.0-plugins-base", "jpegenc": "gstreamer1.0-plugins-good",
              "rtpjpegpay": "gstreamer1.0-plugins-good"},
    "h264": {"videotestsrc": "gstreamer1.0-plugins-base", "x264enc": "gstreamer1.0-plugins-ugly",
             "rtph264pay": "gstreamer1.0-plugins-good"},
}


def pipeline(codec, width, height, fps):
    # A live source that scrolls the colour bars sideways: every frame differs.
    # I420, the sampling that RTP/JPEG (RFC 2435) can carry.
    source = (f"videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! "
              f"video/x-raw,format=I420,width={width},height={height},framerate={fps}/1")
    if codec == "h264":
        # A key frame each second with its parameter sets, so that a client
        # joining (or coming back) shows a picture within a second. One slice
        # a picture (threads=1): the payloader puts the parameter sets before
        # every key slice, which would split a picture of several slices.
        encode = (f"x264enc tune=zerolatency speed-preset=ultrafast threads=1 key-int-max={fps} ! "
                  f"rtph264pay name=pay0 pt=96 config-interval=-1")
    else:
        encode = "jpegenc quality=85 ! rtpjpegpay name=pay0 pt=26"
    return f"( {source} ! {encode} )"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8554)
    parser.add_argument("--path", default="live")
    parser.add_argument("--fps", type=int, default=10)
    parser.add_argument("--codec", choices=("mjpeg", "h264"), default="mjpeg")
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=360)
    args = parser.parse_args()

    Gst.init(None)
    # The pipeline is built only when a client comes: check its parts now.
    missing = [f"{name} ({package})" for name, package in ELEMENTS[args.codec].items()
               if Gst.ElementFactory.find(name) is None]
    if missing:
        print("missing GStreamer elements: " + ", ".join(missing), flush=True)
        return MISSING
    server = GstRtspServer.RTSPServer()
    server.set_address(args.bind)
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(pipeline(args.codec, args.width, args.height, args.fps))
    factory.set_shared(True)
    server.get_mount_points().add_factory("/" + args.path, factory)

    loop = GLib.MainLoop()
    if server.attach(None) == 0:  # the address is taken or not ours
        print(f"rtsp_server: cannot listen on {args.bind}:{args.port}", file=sys.stderr)
        return 1
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    print(f"listening rtsp://{args.bind}:{args.port}/{args.path}", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
