#pragma once

// One lane camera: its SDK connection, the data of its last plate event and
// the gate and lane-device commands of the workflows.
//
// The station has exactly four, made once by StartCameras and released by
// StopCameras: EntryCamera1() (LaneCode 1), EntryCamera2() (2), ExitCamera1()
// (11), ExitCamera2() (12). The camera layer owns them; the accessors lend
// them out and give null while the cameras are not started.
//
// Threads. The commands run on the window thread. PlateCallback runs on the
// SDK's callback thread of the camera: it fills the event fields, announces
// the plate on the lane (voice clips, plain board text, both sent without
// waiting for the camera's answers, so that a camera answering slowly holds
// no event back) and posts the event to the LaneEventSink with the LaneCode. The window reads the event from
// the PlateEvent it is handed (its own copy, so the next event of the camera
// cannot change it while it is handled). The event fields keep showing the
// latest event; read them under EventMutex(), or take LatestEvent().
//
// Field limits: a text longer than its field (32 bytes of address or colour,
// 16 bytes of plate) is cut at a whole GBK character; a picture longer than
// kPictureBufferSize is refused: its length is stored as 0 and the event is
// still taken in and posted. A result record whose extension field does not
// lead to an extension block is taken with the field set to 0: the event
// then has no extension. Both go to the camera's debug log (CameraFaultLog).
//
// Waiting. RefreshStatus does not ask the camera: it reads what the link knows
// (the camera answered its last command in time) and returns at once, so the
// window can call it at every plate event and for all four cameras. OpenGate
// hands the command to the link without waiting for the answer, as PostLedFrame
// does a board frame; OpenGateAndWait waits for it at most kGateAnswerWaitMs. Capture,
// SendSerial, Broadcast, Speak and SendLedFrame wait for the answer, at most
// the command timeout (2 s, 4 s for Capture), and not at all while the camera
// is known not to answer.

#include "camera/CameraFaultLog.h"
#include "camera/IceIpcSdk.h"
#include "camera/LaneEventSink.h"
#include "camera/LedFrame.h"
#include "camera/PlateEvent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gs {

class TCarnoCamera {
  public:
    static constexpr std::size_t kPictureBufferSize = 1048577;
    static constexpr std::uint32_t kCaptureCapacity = 1048576;
    // A camera on the gate's network answers its relay command within a few
    // milliseconds; half a second covers a busy one, is nothing beside the
    // seconds a barrier arm takes to rise, and is the longest the window waits
    // on a camera that has just stopped answering.
    static constexpr int kGateAnswerWaitMs = 500;

    TCarnoCamera();
    ~TCarnoCamera();  // disconnects
    TCarnoCamera(const TCarnoCamera&) = delete;
    TCarnoCamera& operator=(const TCarnoCamera&) = delete;

    // SDK connection; 0 while not connected.
    ICE_HANDLE ConnectionHandle() const;

    // Set and read on the window thread only.
    std::string Address;  // trimmed address of the last successful Connect
    bool Online = false;  // result of the last RefreshStatus

    // Event fields (GBK texts, zero-terminated). Written by PlateCallback
    // under EventMutex().
    std::array<char, 33> EventAddress{};
    std::array<char, 17> PlateText{};
    std::array<char, 33> PlateColour{};
    std::vector<unsigned char> Picture;  // kPictureBufferSize bytes, made once
    std::int32_t PictureLength = 0;
    std::vector<unsigned char> PlatePicture;
    std::int32_t PlatePictureLength = 0;
    std::array<unsigned char, kResultRecordSize> ResultRecord{};
    std::array<unsigned char, kExtensionBlockSize> ExtensionBlock{};

    int LaneCode = 0;  // 1, 2, 11 or 12; set by StartCameras

    std::mutex& EventMutex() const { return eventMutex_; }
    // The event fields as one copy, taken under EventMutex().
    PlateEvent LatestEvent() const;

    // Opens the SDK link (the address untrimmed, live picture into window,
    // which may be null). True when the SDK gave a handle.
    bool Connect(const std::string& address, PreviewTarget* window);
    // The same for a camera made of standard parts (see BridgedCamera.h);
    // address names it in events, logs and picture folders.
    bool ConnectBridged(const std::string& address, const BridgedCameraSettings& parts,
                        PreviewTarget* window);
    void Disconnect();
    // Online := connected and the camera answers; never waits.
    bool RefreshStatus();
    // True when connected; the camera's answer is not waited for.
    bool OpenGate();
    // True when connected; returns once the camera has answered (so it has
    // taken the command before any sent after this returns), or after
    // kGateAnswerWaitMs without an answer, or at once while the camera is
    // known not to answer. The answer itself is not looked at.
    bool OpenGateAndWait();
    // Takes a snapshot and files it with SaveSnapshot (folder Address, name "Capture").
    bool Capture();
    bool SendSerial(const std::string& bytes);
    bool Broadcast(const std::string& voiceCodes);
    // Texts are UTF-8; they go to the board in GBK.
    bool Speak(const std::string& text);
    bool SendLedFrame(const std::string& text, int kind, int option);
    // The same frame handed to the link without waiting for the answer: it
    // reaches the camera before any command sent after it.
    void PostLedFrame(const std::string& text, int kind, int option);
    // GBK in, decimal code text out (see VoiceTable.h).
    std::string VoiceCode(const std::string& gbkPhrase) const;
    std::string VoiceCodes(const std::string& gbkText) const;

    // The plate callback registered by Connect (user pointer: the camera).
    static ICE_PlateCallbackFn PlateCallback;

  private:
    bool DeliverLedFrame(const std::string& text, int kind, int option, bool waitForAnswer);
    bool Open(const std::string& address, const std::function<ICE_HANDLE()>& open);
    void TakeEvent(const char* address, const char* plate, const char* colour, const unsigned char* picture,
                   std::uint32_t pictureLength, const unsigned char* platePicture,
                   std::uint32_t platePictureLength, const unsigned char* resultRecord);
    void Announce(const std::string& gbkPlate);
    std::shared_ptr<CameraFaultLog> Faults() const;

    mutable std::mutex linkMutex_;  // guards handle_ and faults_ against the callback thread
    ICE_HANDLE handle_ = 0;
    std::shared_ptr<CameraFaultLog> faults_;  // of the address of the last Connect
    mutable std::mutex eventMutex_;
};

// The four lane cameras; null while they are not started. Called on the
// window thread (and by PlateCallback to recognise its camera).
TCarnoCamera* EntryCamera1();
TCarnoCamera* EntryCamera2();
TCarnoCamera* ExitCamera1();
TCarnoCamera* ExitCamera2();

// Initialises the SDK and makes the four cameras, in this order, with their
// lane codes. Events go to sink (which must outlive StopCameras); null drops
// them. While the cameras exist, a second call keeps them (connections and
// all) and only takes the new sink.
void StartCameras(LaneEventSink* sink = nullptr);
// Disconnects the four cameras (so no callback runs any more), releases them
// in order and shuts the SDK down.
void StopCameras();

}  // namespace gs
