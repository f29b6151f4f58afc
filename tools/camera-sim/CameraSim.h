#pragma once

#include "SimBridgedCamera.h"
#include "SimCamera.h"
#include "SimJournal.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gs {

// A set of simulated cameras with the control commands that drive them, the
// loopback control port and the scenario player. Used by gate-camera-sim and,
// in-process, by the tests and benchmarks.
//
// Commands (one line each; a camera is named by its name or its address):
//   plate <camera> <plate> [colour] [norecord|noext]   recognise a plate (colour default 黄色);
//                                                      a bridged camera pushes it (answers "ok <status>")
//   preview <camera> <fps>                             live frames per second
//   drop <camera>                                      close its station connections
//   reply <camera> <ms>|never                          answer commands late, or never
//   list                                               cameras, addresses, connections
//   quit                                               stop the simulator
// Each answers one line starting "ok" or "error".
class CameraSim {
  public:
    CameraSim() = default;
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    SimJournal& Journal() { return journal_; }

    // Starts a camera; false with the reason when its address cannot be used.
    bool AddCamera(const SimCamera::Options& options, std::string& error);
    // Starts a camera made of standard parts (plate pushes and its board's
    // serial device server); the same commands drive it by name or address.
    bool AddBridgedCamera(const SimBridgedCamera::Options& options, std::string& error);
    SimCamera* Find(const std::string& nameOrAddress) const;
    SimBridgedCamera* FindBridged(const std::string& nameOrAddress) const;
    std::vector<SimCamera*> Cameras() const;

    std::string Execute(const std::string& commandLine);
    bool QuitRequested() const;

    // Serves the commands on a loopback TCP port (0 picks one); one line in,
    // one line out, per connection.
    bool StartControl(const CameraEndpoint& endpoint, std::string& error);
    std::uint16_t ControlPort() const { return controlPort_; }

    // Plays a scenario: lines "<when> <command>" where when is "HH:MM[:SS]"
    // (today's local time; times already past are skipped) or "+<seconds>"
    // (after the line before). "#" starts a comment. False with the line's
    // number and reason when the file cannot be read or a line is malformed.
    bool PlayScenario(const std::string& path, std::string& error);

    void Stop();

  private:
    std::string ExecuteBridged(SimBridgedCamera& camera, const std::vector<std::string>& words);
    void ControlLoop();
    void ServeControlClient(int fd);
    void ScenarioLoop(std::vector<std::pair<double, std::string>> steps);

    SimJournal journal_;
    std::vector<std::unique_ptr<SimCamera>> cameras_;
    std::vector<std::unique_ptr<SimBridgedCamera>> bridged_;
    UniqueFd control_;
    std::uint16_t controlPort_ = 0;
    WakeSignal wake_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool quit_ = false;
    std::thread controlThread_;
    std::thread scenarioThread_;
};

}  // namespace gs
