#pragma once

#include "SimCamera.h"
#include "SimJournal.h"
#include "camera/PlatePush.h"
#include "camera/Socket.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs {

// The plate-reading and board parts of a simulated camera made of standard
// parts: it pushes each plate as JSON over HTTP in a camera maker's shape
// (kMakerPushMapping says where the fields are), from its own address, and
// plays the serial device server of its LED board: a TCP server that decodes
// the LED and voice frames it is sent into the journal ("board shows",
// "board says", as a protocol camera's board does). Its barrier relay and
// live picture are servers of their own (tools/site-sim).
class SimBridgedCamera {
  public:
    struct Options {
        std::string name;
        std::string pushUrl;   // e.g. http://127.0.0.1:9480/plate/entry1
        std::string pushFrom;  // the address pushes are sent from
        CameraEndpoint board;  // where the board's server listens; port 0 picks one
        int pushTimeoutMs = 3000;
    };

    SimBridgedCamera(Options options, SimJournal& journal);
    ~SimBridgedCamera();
    SimBridgedCamera(const SimBridgedCamera&) = delete;
    SimBridgedCamera& operator=(const SimBridgedCamera&) = delete;

    bool Start(std::string& error);
    void Stop();

    const std::string& Name() const { return options_.name; }
    const std::string& Host() const { return options_.pushFrom; }
    // The board server's "host:port".
    std::string BoardAddress() const;

    // Pushes the plate; returns the station's HTTP status, 0 when it did not answer.
    int SendPlate(const SimPlate& plate);
    // The body SendPlate pushes.
    static std::string PushBody(const SimPlate& plate, const std::string& picture,
                                const std::string& platePicture);
    void DropConnections();
    int Connections() const;

  private:
    void AcceptLoop();
    void ServeBoard(int fd);

    const Options options_;
    SimJournal& journal_;
    UniqueFd listener_;
    std::uint16_t boardPort_ = 0;
    WakeSignal wake_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> boardFds_;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

// Where the simulated maker's pushes hold each field.
PushMapping MakerPushMapping();

}  // namespace gs
