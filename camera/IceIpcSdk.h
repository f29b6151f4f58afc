#pragma once

// The station's camera SDK: the operations the lane cameras use, served over
// the camera protocol of docs/camera-protocol.md.
//
// ICE_IPCSDK_OpenPreview returns at once with a handle for any well-formed
// address ("a.b.c.d" or "a.b.c.d:port", default port kDefaultCameraPort) and
// keeps the link in the background: it connects, and after a drop or a failed
// attempt reconnects with a back-off that doubles from reconnectMinMs up to
// reconnectMaxMs. A command waits at most its timeout for the camera's reply
// and fails at once while the link is down or while the camera is known not
// to answer (it left a command unanswered and has not answered since; the
// command is still sent). ICE_IPCSDK_GetStatus never waits: it tells what the
// link knows; a plate event that comes on a new connection before the camera
// has answered there is handed to the callback once GetStatus tells (at most
// half a second after the connection was made).
// The Post operations hand a command to the link and return without waiting
// for the reply. So no call blocks the window for long when a camera is gone
// or hangs.
//
// Threads: each handle has an I/O thread, which also hands preview frames to
// the PreviewTarget, and a callback thread, which runs the plate callback
// for one event after the other. The callback may call the commands of its
// own handle; it should use the Post operations, as the replies that the
// others wait for are read by the I/O thread, which stops reading while more
// than 64 MiB of events wait for the callback. Callbacks of different cameras
// run at the same time. After ICE_IPCSDK_Close returns, neither the callback
// nor the preview target is called again for that handle; Close must not be
// called from inside a callback.
//
// Faults (bad frames, drops, reconnects, unanswered commands, events that
// could not be delivered) go to the camera's own debug log, see
// camera/CameraFaultLog.h.

#include "camera/PlatePush.h"
#include "camera/PreviewTarget.h"

#include <cstdint>
#include <string>

namespace gs {

using ICE_HANDLE = std::uint32_t;  // 0 is no connection

// Plate callback, parameters in this order: user pointer given to
// OpenPreview; camera address, plate and colour texts (zero-terminated GBK);
// full picture and its length; plate close-up and its length (JPEG, a
// length of 0 means no picture); twelve values of the camera; the result
// record or null.
//
// The result record is kResultRecordSize (540) bytes. Its 32-bit field at
// byte kExtensionFieldOffset (132), in host byte order, is 0 when no
// extension block came with the event; otherwise it holds the block's byte
// distance from the record's start (ExtensionBlockOf finds it). The extension
// block is kExtensionBlockSize (204) bytes: a zero-terminated text at byte 0,
// twenty 32-bit floats at byte 108. All pointers are valid only during the call.
using ICE_PlateCallbackFn = void(void* user, const char* address, const char* plate, const char* colour,
                                 const unsigned char* picture, std::uint32_t pictureLength,
                                 const unsigned char* platePicture, std::uint32_t platePictureLength,
                                 std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                 std::uint32_t value4, std::uint32_t value5, std::uint32_t value6,
                                 std::uint32_t value7, std::uint32_t value8, std::uint32_t value9,
                                 std::uint32_t value10, std::uint32_t value11, std::uint32_t value12,
                                 const unsigned char* resultRecord);
using ICE_PlateCallback = ICE_PlateCallbackFn*;

// The extension block a result record refers to, or null.
const unsigned char* ExtensionBlockOf(const unsigned char* resultRecord);

// Timings of the links; SetCameraLinkTimings applies to handles opened later.
struct CameraLinkTimings {
    int connectTimeoutMs = 3000;
    int commandTimeoutMs = 2000;
    int captureTimeoutMs = 4000;
    int reconnectMinMs = 500;
    int reconnectMaxMs = 8000;
    int heartbeatMs = 1000;    // the station's heartbeat while nothing else is sent
    int idleTimeoutMs = 5000;  // nothing heard from the camera this long: drop and reconnect
};
void SetCameraLinkTimings(const CameraLinkTimings& timings);
CameraLinkTimings GetCameraLinkTimings();

// The standard parts a bridged camera is made of (see BridgedCamera.h).
// Addresses that cannot be read leave their part out, noted in the fault log.
struct BridgedCameraSettings {
    std::string name;      // "entry1", "entry2", "exit1" or "exit2": its push path /plate/<name>
    std::string pushFrom;  // the only address its pushes are taken from
    PushMapping mapping;
    std::string rtsp;   // rtsp://...; empty: no live picture
    std::string relay;  // modbus://host[:port]/unit/coil; empty: no barrier
    int pulseMs = 500;
    std::string board;  // tcp://host:port of the serial device server; empty: no board
    int onlineSeconds = 60;
};

// Where bridged cameras push to. Port 0: no listener. Applies when the
// listener next starts: with the first bridged camera opened while none is.
struct PushListenerSettings {
    std::string bind = "0.0.0.0";
    int port = 9480;
};
void SetPushListenerSettings(const PushListenerSettings& settings);

// Called once before the first OpenPreview; OpenPreview fails before it.
void ICE_IPCSDK_Init();
// Closes every handle still open.
void ICE_IPCSDK_Fini();

// previewOn: non-zero asks the camera for live frames for window (ignored
// without a window). eventsOn: non-zero delivers plate events to callback.
// Returns 0 for an address that is not well-formed or before Init.
ICE_HANDLE ICE_IPCSDK_OpenPreview(const char* address, int previewOn, int eventsOn, PreviewTarget* window,
                                  ICE_PlateCallback callback, void* user);
// Opens a bridged camera named address in its events and logs. The push
// listener runs while at least one bridged camera is open. Returns 0 before
// Init or for a name that another open bridged camera has.
ICE_HANDLE ICE_IPCSDK_OpenBridged(const char* address, const BridgedCameraSettings& parts, int previewOn,
                                  int eventsOn, PreviewTarget* window, ICE_PlateCallback callback,
                                  void* user);
// Why the push listener does not run while bridged cameras are open
// (its port taken, say), or empty.
std::string ICE_IPCSDK_PushListenerFault();
void ICE_IPCSDK_Close(ICE_HANDLE handle);

// Non-zero when the link is up and the camera answers its commands (its last
// reply came in time). Returns at once.
int ICE_IPCSDK_GetStatus(ICE_HANDLE handle);
// How often the camera's link was made again after a drop; 0 for no handle.
// Returns at once.
std::uint64_t ICE_IPCSDK_GetReconnects(ICE_HANDLE handle);
// Non-zero when the camera reports the relay switched.
int ICE_IPCSDK_OpenGate(ICE_HANDLE handle);
// The same, waiting at most waitMs (capped at the command timeout) for the
// report: zero when it has not come by then. A later report is not lost: it
// still tells that the camera answers (see GetStatus).
int ICE_IPCSDK_OpenGateWithin(ICE_HANDLE handle, int waitMs);
// Non-zero when a JPEG of at most capacity bytes is in buffer, its size in length.
int ICE_IPCSDK_Capture(ICE_HANDLE handle, unsigned char* buffer, std::uint32_t capacity,
                       std::uint32_t* length);
// 1 when the camera took the bytes for its serial port (at most 4096 bytes).
int ICE_IPCSDK_TransSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count);
// 1 when the camera plays the voice clips of the comma-separated code text.
int ICE_IPCSDK_BroadcastGroup(ICE_HANDLE handle, const char* codes);

// The same commands without waiting for the camera's answer: 1 when the
// command was handed to a connected link.
int ICE_IPCSDK_PostOpenGate(ICE_HANDLE handle);
int ICE_IPCSDK_PostSerialPort(ICE_HANDLE handle, const char* bytes, std::uint32_t count);
int ICE_IPCSDK_PostBroadcastGroup(ICE_HANDLE handle, const char* codes);

}  // namespace gs
