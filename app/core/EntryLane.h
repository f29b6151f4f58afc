#pragma once

// The entry lane's state: the plate in the entry plate field and where its
// entry stands. The two labels beside the field are read off the state:
//
//   state       plate field   handled marker   print state
//   idle        empty/typed   "已打印"          "未打印"
//   taken up    the plate     "已打印"          "未打印"
//   let in      the plate     "已打印"          "已打印"   (also identified)
//   failed      the plate     "未打印"          "未打印"
//
// A repeated camera event of the plate is ignored while taken up or let in,
// and handled again once failed.
//
// Threads: the window thread only. Failure: none. The owner learns of every
// change through the callback given at construction.

#include <QString>

#include <functional>
#include <utility>

namespace gs {

enum class EntryLaneState { kIdle, kTakenUp, kLetIn, kFailed };

class EntryLane {
  public:
    explicit EntryLane(std::function<void()> changed) : changed_(std::move(changed)) {}

    const QString& Plate() const { return plate_; }
    EntryLaneState State() const { return state_; }
    // lbl_inputPlatePrint: "未打印" only when the plate's entry failed.
    QString HandledMarker() const;
    // lbl_inputPlatePrint2: "已打印" once the plate was let in.
    QString PrintState() const;
    // The plate repeats the one in the field, which was already dealt with.
    bool AlreadyDealtWith(const QString& plate) const;

    // A camera event took the plate up.
    void TakeUp(const QString& plate);
    // The vehicle was let in (or was already registered, or is identified).
    void LetIn();
    void Fail();
    // The operator typed into the plate field; where the entry stands is kept.
    void Type(const QString& plate);
    // A manual entry starts over for the plate in the field.
    void RestartEntry();
    // Refresh button and lane reset: empty field.
    void Clear();

  private:
    void Move(const QString& plate, EntryLaneState state);

    std::function<void()> changed_;
    QString plate_;
    EntryLaneState state_ = EntryLaneState::kIdle;
};

}  // namespace gs
