#pragma once

// The simulated site's RTSP server (tools/site-sim/rtsp_server.py, GStreamer)
// as a process of a test: started on a loopback address, signalled, ended.
// One thread uses an object at a time.

#include "camera/Socket.h"

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace gs::test {

class RtspServer {
  public:
    struct Options {
        std::string bind;
        int port = 0;
        std::string codec = "mjpeg";
        int width = 640;
        int height = 360;
        int fps = 10;
    };
    enum class Started { Yes, Missing, Failed };

    explicit RtspServer(Options options) : options_(std::move(options)) {}
    ~RtspServer() { End(SIGTERM); }
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Starts the server and waits for its first line: "listening ..." (Yes),
    // or "missing ..." when GStreamer's parts are not installed (Missing).
    Started Start(std::string& line);
    // Sends the signal and waits for the end (SIGKILL after 5 s).
    void End(int signal);
    // SIGSTOP, SIGCONT: the server stays, its connections stay open.
    void Signal(int signal) const { ::kill(pid_, signal); }

    std::string Url() const {
        return "rtsp://" + options_.bind + ":" + std::to_string(options_.port) + "/live";
    }
    const Options& Settings() const { return options_; }

  private:
    Options options_;
    pid_t pid_ = -1;
    UniqueFd output_;
};

}  // namespace gs::test
