#pragma once

// A yes/no setting as the settings file keeps it. Besides on and off it has a
// third state, never stored, which each reader of a setting answers in its own
// way (an exit handling that only reports, a landscape template).
//
// The text form is what the file holds: "1" on, "0" off, the empty text never
// stored. A flag can be given its text form (the settings are assigned that
// way); any other text counts as off. Threads: a plain value. Failure: none.

#include <ostream>
#include <string>

namespace gs {

class StoredFlag {
  public:
    StoredFlag() = default;
    // Implicit, so that a flag is set from its text form as the text settings beside it are.
    StoredFlag(const char* text) : state_(FromText(text)) {}
    StoredFlag(const std::string& text) : state_(FromText(text)) {}

    static StoredFlag Of(bool on) { return StoredFlag(on ? State::kOn : State::kOff); }
    // The file's rule for a key that exists: exactly "1" is on, anything else
    // (the empty text too) off.
    static StoredFlag FromStored(const std::string& stored) { return Of(stored == "1"); }

    bool On() const { return state_ == State::kOn; }
    bool Off() const { return state_ == State::kOff; }
    bool NotStored() const { return state_ == State::kNotStored; }
    const char* Text() const { return On() ? "1" : Off() ? "0" : ""; }

    friend bool operator==(const StoredFlag& a, const StoredFlag& b) { return a.state_ == b.state_; }
    friend std::ostream& operator<<(std::ostream& os, const StoredFlag& flag) {
        return os << '"' << flag.Text() << '"';
    }

  private:
    enum class State { kNotStored, kOff, kOn };

    explicit StoredFlag(State state) : state_(state) {}
    static State FromText(const std::string& text) {
        if (text.empty())
            return State::kNotStored;
        return text == "1" ? State::kOn : State::kOff;
    }

    State state_ = State::kNotStored;
};

}  // namespace gs
