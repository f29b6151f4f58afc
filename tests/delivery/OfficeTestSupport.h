#pragma once

// Helpers of the tests that run the real office: a CUPS server of the test's
// own (scripts/cups/station-cups.sh) whose default queue writes PDF files
// into a folder, picture files to insert, and the rendered pages to look at.

#include "delivery/DeliveryNotePrint.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace gs::test {

// What a print showed the operator (messages and status lines, in order).
class ShownTexts : public NotePrintScreen {
  public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    void ShowStatus(const std::string& text) override { shown.push_back(text); }
    void SetBusy(bool) override {}
    std::vector<std::string> shown;
};

// An entry lane whose voice nobody hears.
class SilentEntryLane : public EntryLaneSpeaker {
  public:
    void SpeakAtEntry(const std::string&) override {}
};

// A job as the print server lists it.
struct SpooledJob {
    int id = 0;
    std::string title;
    int state = 0;  // IPP job state: 3 pending, 4 held, 5 processing, 9 completed, ...
};

// Starts cupsd on loopback for the lifetime of the object; stops it after.
class PrintServer {
  public:
    explicit PrintServer(const std::string& folder);
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    // "CUPS_SERVER=127.0.0.1:port", for the office's environment.
    const std::string& Setting() const { return setting_; }
    const std::string& OutputDir() const { return output_; }
    // Waits (up to 60 s) for the next printed file beyond `already` and returns its path.
    std::string WaitForNote(std::size_t already) const;
    std::size_t NoteCount() const;
    // Every job the server knows of (its history included), oldest first.
    std::vector<SpooledJob> Jobs() const;
    // Waits (up to 60 s) until the server lists a job that is no longer
    // coming in (past held), and returns it; an empty title when none came.
    SpooledJob WaitForTakenJob() const;
    // Makes the queue refuse or accept jobs again.
    void SetAccepting(bool accepting) const;
    // Stops the queue (jobs are taken and held) or starts it again.
    void SetEnabled(bool enabled) const;
    // Stops the print server's process (it takes connections but never
    // answers) or lets it go on.
    void SetAnswering(bool answering) const;
    // Ends the print server (nothing takes connections at its address) or
    // starts it again there, with its queue as it was.
    void SetRunning(bool running) const;

  private:
    std::string state_;
    std::string output_;
    std::string setting_;
};

// A loopback passage to a print server that can hold a print on its way: the
// office prints through it, the test decides which bytes go on. Connections
// are passed on byte for byte until a limit of bytes sent to the server (a
// print's document is far larger than the other requests); past it, a
// connection's answers (or its further bytes to the server) are held. Runs
// its own thread; ends it when destroyed.
class PrintServerPassage {
  public:
    enum class Hold { kAnswers, kUploads };
    // serverSetting: "CUPS_SERVER=host:port" of the server.
    PrintServerPassage(const std::string& serverSetting, Hold hold, std::size_t limit);
    ~PrintServerPassage();
    PrintServerPassage(const PrintServerPassage&) = delete;
    PrintServerPassage& operator=(const PrintServerPassage&) = delete;

    // "CUPS_SERVER=127.0.0.1:port" of the passage.
    const std::string& Setting() const { return setting_; }
    // True once a connection reached the limit.
    bool Holding() const { return holding_; }

  private:
    void Run();

    std::string host_;
    int port_ = 0;
    Hold hold_;
    std::size_t limit_;
    int listener_ = -1;
    std::string setting_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A virtual X display (Xvfb) for the lifetime of the object.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // "DISPLAY=:n", for the office's environment.
    const std::string& Setting() const { return setting_; }

  private:
    int pid_ = 0;
    std::string setting_;
};

// A plain 24-bit BMP of one colour.
void WriteBmp(const std::string& path, int width, int height, unsigned char red, unsigned char green,
              unsigned char blue);

// One page rendered to RGB pixels (pdftoppm).
struct Page {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};
Page RenderFirstPage(const std::string& pdf, int dpi);

// Where on the page pixels close to a colour lie.
struct Blob {
    long count = 0;
    double centreX = 0;  // 0..1 of the page width
    double centreY = 0;
};
Blob FindColour(const Page& page, unsigned char red, unsigned char green, unsigned char blue);

// The text layer of a printed note (pdftotext).
std::string PageText(const std::string& pdf);

// Runs a shell command, returns its standard output; throws when it fails.
std::string Run(const std::string& command);

}  // namespace gs::test
