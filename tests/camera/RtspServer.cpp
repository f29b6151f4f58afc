/*
 * Runs a Python RTSP server script as a child process for tests. Start forks and executes it with
 * the options as arguments, reads its first stdout line through a pipe, and sorts the outcome into
 * Yes, Missing or Failed. End signals and reaps the child, forgets it and closes the pipe. pid_
 * and output_ are shared by the two.
 */
#include "RtspServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace gs::test {

using Clock = std::chrono::steady_clock;

RtspServer::Started RtspServer::Start(std::string& line) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        line = "no pipe";
        return Started::Failed;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const std::vector<std::string> args = {"/usr/bin/python3",
                                           GS_RTSP_SERVER_PY,
                                           "--bind",
                                           options_.bind,
                                           "--port",
                                           std::to_string(options_.port),
                                           "--codec",
                                           options_.codec,
                                           "--width",
                                           std::to_string(options_.width),
                                           "--height",
                                           std::to_string(options_.height),
                                           "--fps",
                                           std::to_string(options_.fps)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // argv is built before fork, so the child only calls prctl, dup2 and execv; dup2 gives stdout
    // a copy of the write end without close-on-exec, while the pipe's own descriptors close at
    // exec.
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server does not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        // If execv fails, _Exit ends the child without running exit handlers or flushing stdio
        // buffers copied from the test process.
        std::_Exit(127);
    }
    // The parent drops its write end so that, once the child exits, no writer remains and read
    // returns end of file instead of waiting out the deadline. If fork failed, pid_ is -1, the
    // same end of file arrives at once, and Start returns Failed while End does nothing.
    writeEnd.Reset();
    output_ = std::move(readEnd);
    line.clear();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char c = 0;
    // Reads one byte at a time until a newline, end of file or error, for at most 10 seconds; the
    // 100 ms poll timeout lets the deadline be rechecked.
    while (Clock::now() < deadline) {
        pollfd p{output_.Get(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (::read(output_.Get(), &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    if (line.rfind("listening rtsp://", 0) == 0)
        return Started::Yes;
    End(SIGKILL);
    // Any other first line kills the child; a line starting with missing is reported apart from
    // other failures.
    return line.rfind("missing", 0) == 0 ? Started::Missing : Started::Failed;
}

void RtspServer::End(int signal) {
    // pid_ not above zero means there is no child to end, as after an earlier End or a failed
    // fork.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, signal);
    // SIGCONT is sent first so a stopped child can act on the signal; the child then gets 5
    // seconds, checked every 10 ms, before SIGKILL and a blocking wait leave no unreaped process.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Forgetting the pid and closing the pipe make a second call return at once.
    pid_ = -1;
    output_.Reset();
}

}  // namespace gs::test
