#include "delivery/LibreOfficeCalc.h"

#include "delivery/OfficeProcess.h"
#include "delivery/PrintServerCheck.h"
#include "util/AppDir.h"
#include "util/DebugLog.h"
#include "util/TextFile.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/awt/XPrinterServer2.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/FrameAction.hpp>
#include <com/sun/star/frame/FrameActionEvent.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrameActionListener.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/graphic/XGraphicProvider.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/PrintJobEvent.hpp>
#include <com/sun/star/view/PrintableState.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

namespace gs {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;
using rtl::OUStringToOString;

namespace {

OUString ToOUString(const std::string& utf8) {
    return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const OUString& text) {
    return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// file:// URL of an absolute path, every byte outside the unreserved set escaped.
OUString FileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return ToOUString(url);
}

std::string BaseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

css::beans::PropertyValue Property(const char* name, const css::uno::Any& value) {
    css::beans::PropertyValue property;
    property.Name = OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

css::uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<css::beans::PropertyValue> list) {
    return css::uno::Sequence<css::beans::PropertyValue>(list.begin(), static_cast<sal_Int32>(list.size()));
}

// 1/100 mm of the office to points, and back.
double ToPoints(sal_Int32 hundredthMm) {
    return hundredthMm * 72.0 / 2540.0;
}
sal_Int32 ToHundredthMm(double points) {
    return static_cast<sal_Int32>(std::lround(points * 2540.0 / 72.0));
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The UNO context of this process, made once: the bridge to the office needs
// one, and the UNO runtime keeps it for the whole process anyway.
Reference<css::uno::XComponentContext> LocalContext(const std::string& programDir) {
    static std::once_flag once;
    static Reference<css::uno::XComponentContext> context;
    static std::string failure;
    std::call_once(once, [&] {
        try {
            // The runtime finds its type and service files through this file.
            setenv("URE_BOOTSTRAP", ("vnd.sun.star.pathname:" + programDir + "/fundamentalrc").c_str(), 0);
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const css::uno::Exception& e) {
            failure = ToUtf8(e.Message);
        }
    });
    if (!context.is()) {
        throw SpreadsheetError("办公软件无法启动", "UNO runtime not usable: " + failure);
    }
    return context;
}

// The office's version as its profile records it ("7.4"), from
// `soffice --version`; empty when it cannot be told.
std::string OfficeVersion(const std::string& program) {
    FILE* pipe = popen(("'" + program + "' --version 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::cmatch match;
    if (!read || !std::regex_search(line, match, std::regex(R"(LibreOffice (\d+\.\d+))"))) {
        return "";
    }
    return match[1].str();
}

// Seeds a fresh profile with the office's version: an office that finds no
// version of its own there (a headless one never writes it) spends seconds
// of every start on its first-start checks.
void SeedProfile(const std::string& program, const std::string& profileDir) {
    const std::string userDir = profileDir + "/user";
    const std::string file = userDir + "/registrymodifications.xcu";
    if (IsFile(file)) {
        return;
    }
    const std::string version = OfficeVersion(program);
    if (version.empty() || !EnsureDir(userDir)) {
        return;  // the office makes its profile itself then, only slower
    }
    std::ofstream(file)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>"
        << version << "</value></prop></item>\n</oor:items>\n";
}

// Why a folder cannot take files, in words an operator can act on.
std::string FolderProblem(const std::string& folder, int error) {
    if (error == ENOSPC || error == EDQUOT) {
        return "磁盘已满（" + folder + "）";
    }
    errno = error;
    return WriteFailureText(folder);
}

// Empty when a file can be written into the folder (made when missing), else
// why not: an office whose profile cannot take its files does not start.
std::string WriteProblem(const std::string& folder) {
    // About what a fresh office writes into its profile before it answers.
    constexpr std::size_t kCheckBytes = 256 * 1024;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        return FolderProblem(folder, made.value());
    }
    const std::string check = folder + "/.write-check";
    const int fd = open(check.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return FolderProblem(folder, errno);
    }
    const std::vector<char> block(kCheckBytes);
    const bool written =
        write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) && fsync(fd) == 0;
    const int error = errno;
    close(fd);
    unlink(check.c_str());
    return written ? std::string() : FolderProblem(folder, error);
}

const char kPrivateDirPrefix[] = "gs-office-";

// A fresh folder of this process below base for one office; the folders of
// stations that ended without removing theirs are removed first. Empty when
// none can be made (errno tells why).
std::string MakePrivateDir(const std::string& base) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrivateDirPrefix, 0) != 0) {
            continue;
        }
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + sizeof kPrivateDirPrefix - 1));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    std::string pattern = JoinPath(base, kPrivateDirPrefix + std::to_string(getpid()) + "-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        return "";
    }
    if (mkdir(JoinPath(pattern, "tmp").c_str(), 0700) != 0) {
        const int error = errno;
        std::filesystem::remove_all(pattern, ignored);
        errno = error;
        return "";
    }
    return pattern;
}

// Hears how the office's print job ended. The office calls it on a thread of
// the bridge while the window thread waits in print().
class PrintJobWatch : public cppu::WeakImplHelper1<css::view::XPrintJobListener> {
  public:
    void SAL_CALL printJobEvent(const css::view::PrintJobEvent& event) override {
        std::lock_guard lock(mutex_);
        if (event.State == css::view::PrintableState_JOB_ABORTED ||
            event.State == css::view::PrintableState_JOB_FAILED ||
            event.State == css::view::PrintableState_JOB_SPOOLING_FAILED) {
            failed_ = true;
        }
        if (event.State == css::view::PrintableState_JOB_SPOOLED ||
            event.State == css::view::PrintableState_JOB_COMPLETED) {
            spooled_ = true;
        }
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

    // True when the job was handed over and nothing failed.
    bool Spooled() const {
        std::lock_guard lock(mutex_);
        return spooled_ && !failed_;
    }

  private:
    mutable std::mutex mutex_;
    bool failed_ = false;
    bool spooled_ = false;
};

// The frames of notes left open for the operator. When the operator closes
// the last one, the office turns its frame into the Start Center (it keeps
// running for the next note): that frame is closed, so that no window of the
// office stays on screen. The office tells of the switch on a thread of the
// bridge while it is still under way; the frame is closed on a thread of its
// own, which the office serves once the switch is done.
class NoteFrameWatch : public cppu::WeakImplHelper1<css::frame::XFrameActionListener> {
  public:
    NoteFrameWatch() : thread_([this] { Run(); }) {}
    ~NoteFrameWatch() override { Stop(); }

    void SAL_CALL frameAction(const css::frame::FrameActionEvent& event) override {
        if (event.Action != css::frame::FrameAction_COMPONENT_ATTACHED &&
            event.Action != css::frame::FrameAction_COMPONENT_REATTACHED) {
            return;
        }
        std::lock_guard lock(mutex_);
        pending_.push_back(event.Frame);
        wake_.notify_all();
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

    // Ends the thread; a close under way ends with the office.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) {
                return;
            }
            const Reference<css::frame::XFrame> frame = pending_.front();
            pending_.erase(pending_.begin());
            lock.unlock();
            CloseIfWithoutDocument(frame);
            lock.lock();
        }
    }
    static void CloseIfWithoutDocument(const Reference<css::frame::XFrame>& frame) {
        try {
            const Reference<css::frame::XController> controller = frame->getController();
            if (controller.is() && controller->getModel().is()) {
                return;  // a document again
            }
            Reference<css::util::XCloseable>(frame, UNO_QUERY_THROW)->close(true);
        } catch (const css::uno::Exception&) {
            // closed meanwhile, or the office is gone
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Reference<css::frame::XFrame>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

// One office process and the connection to it.
struct LibreOfficeLauncher::Session {
    // How long an office asked to end may take before it is killed.
    static constexpr std::chrono::milliseconds kEndGrace{5000};

    Session(const OfficeOptions& opts, CallWaiter* callWaiter)
        : options(opts), waiter(callWaiter), watchdog([this] { OnExpiry(); }) {}
    ~Session() {
        if (dead || !desktop.is()) {
            process.Kill();
        } else {
            EndOffice();
        }
        desktop.clear();
        remote.clear();
        noteFrames->Stop();
        if (!privateDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(privateDir, ignored);
        }
    }

    // Asks the office to end, so that it removes what it keeps in its
    // temporary folder, and waits for it; one that does not end in time is
    // killed. The window goes on painting meanwhile.
    void EndOffice() {
        const auto end = [this] {
            watchdog.Arm(kEndGrace);
            try {
                Reference<css::frame::XDesktop>(desktop, UNO_QUERY_THROW)->terminate();
            } catch (const css::uno::Exception&) {
                // it ended under the call, or was killed when it did not answer
            }
            watchdog.Disarm();
            process.AwaitEnd(kEndGrace);
        };
        try {
            if (waiter == nullptr) {
                end();
            } else {
                waiter->Wait(end);
            }
        } catch (const std::exception&) {
            process.Kill();
        }
    }

    void OnExpiry() {
        hung = true;
        process.Kill();
    }

    // Runs one step of the office under the time limit; turns every office
    // error into a SpreadsheetError and remembers a lost office. A step
    // within a step runs as part of it, under the outer step's limit: were it
    // to arm and disarm the watchdog itself, the rest of the outer step (the
    // print, say) would run without any limit.
    template <class Step>
    auto Guard(const char* what, std::chrono::milliseconds limit, Step&& step) -> decltype(step()) {
        if (inStep) {
            return step();
        }
        if (dead) {
            throw SpreadsheetError(kOfficeGoneText, what);
        }
        struct StepScope {
            explicit StepScope(bool& flag) : flag_(flag) { flag_ = true; }
            ~StepScope() { flag_ = false; }
            bool& flag_;
        } scope(inStep);
        armedLimit = limit;
        watchdog.Arm(limit);
        try {
            if constexpr (std::is_void_v<decltype(step())>) {
                Run(step);
                Finish(what);
            } else {
                auto result = Run(step);
                Finish(what);
                return result;
            }
        } catch (const SpreadsheetError&) {
            watchdog.Disarm();
            throw;
        } catch (const css::lang::DisposedException& e) {
            Fail(what, e.Message, true);  // the bridge to the office is gone
        } catch (const css::uno::Exception& e) {
            Fail(what, e.Message, !BridgeAnswers());
        }
    }
    template <class Step>
    auto Guard(const char* what, Step&& step) -> decltype(step()) {
        return Guard(what, options.callLimit, std::forward<Step>(step));
    }

    // The step itself, through the waiter when there is one.
    template <class Step>
    auto Run(Step& step) -> decltype(step()) {
        if (waiter == nullptr)
            return step();
        if constexpr (std::is_void_v<decltype(step())>) {
            waiter->Wait(step);
        } else {
            std::optional<decltype(step())> result;
            waiter->Wait([&] { result.emplace(step()); });
            return std::move(*result);
        }
    }

    void Finish(const char* what) {
        if (watchdog.Disarm()) {
            dead = true;
            throw SpreadsheetError(TimeoutText(), what);
        }
    }
    // An office error. Whether the office is gone is told by the bridge, not
    // by the launcher process: that one may outlive the office for a while.
    [[noreturn]] void Fail(const char* what, const OUString& message, bool bridgeGone) {
        const bool fired = watchdog.Disarm();
        const std::string detail = std::string(what) + ": " + ToUtf8(message);
        if (fired || hung) {
            dead = true;
            throw SpreadsheetError(TimeoutText(), detail);
        }
        if (bridgeGone || !process.Running()) {
            dead = true;
            throw SpreadsheetError(kOfficeGoneText, detail);
        }
        throw SpreadsheetError(kOfficeErrorText, detail);
    }
    // True when the office still answers through the bridge (asked while the
    // step's time limit still runs).
    bool BridgeAnswers() {
        if (!remote.is()) {
            return process.Running();
        }
        try {
            return remote->getServiceManager().is();
        } catch (const css::uno::Exception&) {
            return false;
        }
    }
    std::string TimeoutText() const {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", armedLimit.count() / 1000.0);
        return std::string("办公软件在 ") + seconds + " 秒内没有响应，已被结束";
    }

    OfficeOptions options;
    CallWaiter* waiter;
    OfficeProcess process;
    CallWatchdog watchdog;
    std::string pipeName;
    // The office's own temporary folder (its TMPDIR), and its profile when
    // the configured one cannot be written; removed once the office ended.
    std::string privateDir;
    std::atomic<bool> hung{false};
    bool dead = false;
    bool inStep = false;                      // a step of the office is under way
    bool printServerMissed = false;           // a print found no print server
    std::chrono::milliseconds armedLimit{0};  // of the call under way, for its message
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XComponentLoader> desktop;
    const rtl::Reference<NoteFrameWatch> noteFrames{new NoteFrameWatch};
};

namespace {

using Session = LibreOfficeLauncher::Session;

class CalcPicture : public SheetPicture {
  public:
    CalcPicture(std::shared_ptr<Session> session, Reference<css::drawing::XShape> shape)
        : session_(std::move(session)), shape_(std::move(shape)) {}

    void SetLockAspectRatio(bool) override {}  // shapes of the office keep no ratio of their own
    void SetLeft(double points) override {
        session_->Guard("Picture.Left", [&] {
            css::awt::Point at = shape_->getPosition();
            at.X = ToHundredthMm(points);
            shape_->setPosition(at);
        });
    }
    void SetTop(double points) override {
        session_->Guard("Picture.Top", [&] {
            css::awt::Point at = shape_->getPosition();
            at.Y = ToHundredthMm(points);
            shape_->setPosition(at);
        });
    }
    double Width() const override {
        return session_->Guard("Picture.Width", [&] { return ToPoints(shape_->getSize().Width); });
    }
    double Height() const override {
        return session_->Guard("Picture.Height", [&] { return ToPoints(shape_->getSize().Height); });
    }
    void SetWidth(double points) override {
        session_->Guard("Picture.Width", [&] {
            css::awt::Size size = shape_->getSize();
            size.Width = ToHundredthMm(points);
            shape_->setSize(size);
        });
    }
    void SetHeight(double points) override {
        session_->Guard("Picture.Height", [&] {
            css::awt::Size size = shape_->getSize();
            size.Height = ToHundredthMm(points);
            shape_->setSize(size);
        });
    }

  private:
    std::shared_ptr<Session> session_;
    Reference<css::drawing::XShape> shape_;
};

class CalcSheet : public Worksheet {
  public:
    CalcSheet(std::shared_ptr<Session> session, Reference<css::frame::XModel> model,
              Reference<css::sheet::XSpreadsheet> sheet)
        : session_(std::move(session)), model_(std::move(model)), sheet_(std::move(sheet)) {}

    void Activate() override {
        session_->Guard("Worksheet.Activate", [&] {
            Reference<css::sheet::XSpreadsheetView> view(model_->getCurrentController(), UNO_QUERY_THROW);
            view->setActiveSheet(sheet_);
        });
    }
    std::string Name() const override {
        return session_->Guard("Worksheet.Name", [&] {
            Reference<css::container::XNamed> named(sheet_, UNO_QUERY_THROW);
            return ToUtf8(named->getName());
        });
    }
    SheetRect Range(int row1, int column1, int row2, int column2) const override {
        if (row1 < 1 || column1 < 1 || row2 < row1 || column2 < column1) {
            throw SpreadsheetError("单元格范围不对", "Range");
        }
        return session_->Guard("Range", [&] {
            Reference<css::beans::XPropertySet> range(
                sheet_->getCellRangeByPosition(column1 - 1, row1 - 1, column2 - 1, row2 - 1),
                UNO_QUERY_THROW);
            css::awt::Point at;
            css::awt::Size size;
            range->getPropertyValue("Position") >>= at;
            range->getPropertyValue("Size") >>= size;
            return SheetRect{ToPoints(at.X), ToPoints(at.Y), ToPoints(size.Width), ToPoints(size.Height)};
        });
    }
    std::unique_ptr<SheetPicture> InsertPicture(const std::string& file) override {
        if (!IsFile(file)) {
            throw SpreadsheetError("找不到图片文件", "Pictures.Insert: " + file);
        }
        auto shape = session_->Guard("Pictures.Insert", [&] {
            Reference<css::graphic::XGraphicProvider> provider(
                session_->remote->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.graphic.GraphicProvider", session_->remote),
                UNO_QUERY_THROW);
            const auto source = Properties({Property("URL", css::uno::Any(FileUrl(file)))});
            Reference<css::graphic::XGraphic> graphic = provider->queryGraphic(source);
            if (!graphic.is()) {
                throw SpreadsheetError("图片文件无法读取", "Pictures.Insert: " + file);
            }
            // The natural size: the picture's own, else its pixels at 96 per inch.
            Reference<css::beans::XPropertySet> graphicProps(graphic, UNO_QUERY_THROW);
            css::awt::Size natural;
            graphicProps->getPropertyValue("Size100thMM") >>= natural;
            if (natural.Width <= 0 || natural.Height <= 0) {
                css::awt::Size pixels;
                graphicProps->getPropertyValue("SizePixel") >>= pixels;
                natural = css::awt::Size(pixels.Width * 2540 / 96, pixels.Height * 2540 / 96);
            }
            Reference<css::lang::XMultiServiceFactory> factory(model_, UNO_QUERY_THROW);
            Reference<css::drawing::XShape> made(
                factory->createInstance("com.sun.star.drawing.GraphicObjectShape"), UNO_QUERY_THROW);
            Reference<css::beans::XPropertySet> shapeProps(made, UNO_QUERY_THROW);
            shapeProps->setPropertyValue("Graphic", css::uno::Any(graphic));
            // The sheet's shapes live on the document's draw page of the same index.
            Reference<css::sheet::XCellRangeAddressable> address(sheet_, UNO_QUERY_THROW);
            Reference<css::drawing::XDrawPagesSupplier> pages(model_, UNO_QUERY_THROW);
            Reference<css::drawing::XShapes> shapes(
                pages->getDrawPages()->getByIndex(address->getRangeAddress().Sheet), UNO_QUERY_THROW);
            shapes->add(made);
            made->setSize(natural);
            made->setPosition(css::awt::Point(0, 0));
            return made;
        });
        return std::make_unique<CalcPicture>(session_, shape);
    }

  private:
    std::shared_ptr<Session> session_;
    Reference<css::frame::XModel> model_;
    Reference<css::sheet::XSpreadsheet> sheet_;
};

class CalcApplication : public SpreadsheetApplication {
  public:
    static constexpr std::chrono::milliseconds kPrinterListWait{5000};
    // The print server is on the station's network, mostly on the machine itself.
    static constexpr std::chrono::milliseconds kPrintServerWait{2000};

    explicit CalcApplication(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    ~CalcApplication() override {
        // Released without Quit (an error on the way): hidden workbooks go.
        try {
            CloseHidden();
        } catch (const SpreadsheetError&) {
            // the office is gone or hung; it was killed and restarts next time
        }
    }

    void SetVisible(bool visible) override {
        if (visible && model_.is() && session_->options.headless) {
            // Left open where nobody can see it, the note would only pile up in the office.
            throw SpreadsheetError("没有显示器，送货单无法在办公软件中打开", "Visible");
        }
        if (visible && model_.is()) {
            session_->Guard("Visible", [&] {
                Reference<css::frame::XFrame> frame = model_->getCurrentController()->getFrame();
                Reference<css::beans::XPropertySet> frameProps(frame, UNO_QUERY_THROW);
                Reference<css::frame::XLayoutManager> layout;
                frameProps->getPropertyValue("LayoutManager") >>= layout;
                if (layout.is()) {
                    // A workbook loaded hidden has no bars until they are asked for.
                    layout->setVisible(true);
                    layout->showElement("private:resource/menubar/menubar");
                    layout->showElement("private:resource/toolbar/standardbar");
                    layout->showElement("private:resource/toolbar/formatobjectbar");
                    layout->showElement("private:resource/toolbar/formulabar");
                }
                frame->getContainerWindow()->setVisible(true);
                frame->activate();
                frame->addFrameActionListener(
                    Reference<css::frame::XFrameActionListener>(session_->noteFrames.get()));
            });
            shownModels_.push_back(model_);
        }
        visible_ = visible;
    }
    bool Visible() const override { return visible_; }

    void AddWorkbook(const std::string& templatePath) override {
        if (!IsFile(templatePath)) {
            throw SpreadsheetError("找不到模板文件 " + BaseName(templatePath),
                                   "Workbooks.Add: " + templatePath);
        }
        model_ = session_->Guard("Workbooks.Add", [&] {
            const auto args = Properties({Property("AsTemplate", css::uno::Any(true)),
                                          Property("Hidden", css::uno::Any(true)),
                                          Property("MacroExecutionMode", css::uno::Any(sal_Int16(0)))});
            Reference<css::frame::XModel> model(
                session_->desktop->loadComponentFromURL(FileUrl(templatePath), "_blank", 0, args), UNO_QUERY);
            if (!model.is()) {
                throw SpreadsheetError("办公软件打不开模板文件 " + BaseName(templatePath),
                                       "Workbooks.Add: " + templatePath);
            }
            return model;
        });
        models_.push_back(model_);
    }

    int WorksheetCount() const override {
        return session_->Guard("Worksheets.Count", [&] { return static_cast<int>(Sheets()->getCount()); });
    }
    std::unique_ptr<Worksheet> WorksheetAt(int index) override {
        auto sheet = session_->Guard("Worksheets", [&] {
            Reference<css::container::XIndexAccess> sheets = Sheets();
            if (index < 1 || index > sheets->getCount()) {
                throw SpreadsheetError("没有第 " + std::to_string(index) + " 个工作表", "Worksheets");
            }
            return Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(index - 1), UNO_QUERY_THROW);
        });
        return std::make_unique<CalcSheet>(session_, model_, sheet);
    }
    std::unique_ptr<Worksheet> WorksheetNamed(const std::string& name) override {
        auto sheet = session_->Guard("Worksheets", [&] {
            Reference<css::container::XIndexAccess> sheets = Sheets();
            for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
                Reference<css::sheet::XSpreadsheet> candidate(sheets->getByIndex(i), UNO_QUERY_THROW);
                Reference<css::container::XNamed> named(candidate, UNO_QUERY_THROW);
                if (LowerAscii(ToUtf8(named->getName())) == LowerAscii(name)) {
                    return candidate;
                }
            }
            throw SpreadsheetError("模板中没有工作表 \"" + name + "\"", "Worksheets");
        });
        return std::make_unique<CalcSheet>(session_, model_, sheet);
    }
    std::unique_ptr<Worksheet> ActiveSheet() override {
        return std::make_unique<CalcSheet>(session_, model_, ActiveCalcSheet("ActiveSheet"));
    }
    void DeleteWorksheet(int index) override {
        session_->Guard("Worksheets.Delete", [&] {
            Reference<css::container::XIndexAccess> sheets = Sheets();
            if (index < 1 || index > sheets->getCount()) {
                throw SpreadsheetError("没有第 " + std::to_string(index) + " 个工作表", "Worksheets.Delete");
            }
            Reference<css::container::XNamed> named(sheets->getByIndex(index - 1), UNO_QUERY_THROW);
            Document()->getSheets()->removeByName(named->getName());
        });
    }
    // Removing a sheet through UNO never asks, so there is nothing to switch.
    void SetDisplayAlerts(bool) override {}
    void SetCaption(const std::string& caption) override {
        session_->Guard("Caption", [&] {
            Reference<css::frame::XTitle> title(RequireModel()->getCurrentController()->getFrame(),
                                                UNO_QUERY_THROW);
            title->setTitle(ToOUString(caption));
        });
    }
    void SetCellValue(int row, int column, const std::string& text) override {
        if (row < 1 || column < 1) {
            throw SpreadsheetError("没有单元格 " + std::to_string(row) + "," + std::to_string(column),
                                   "Cells");
        }
        const Reference<css::sheet::XSpreadsheet> sheet = ActiveCalcSheet("Cells");
        session_->Guard("Cells.Value", [&] {
            Reference<css::text::XTextRange> cell(sheet->getCellByPosition(column - 1, row - 1),
                                                  UNO_QUERY_THROW);
            cell->setString(ToOUString(text));
        });
    }
    void SetActiveWorkbookSaved(bool saved) override {
        session_->Guard("ActiveWorkbook.Saved", [&] {
            Reference<css::util::XModifiable> modifiable(RequireModel(), UNO_QUERY_THROW);
            modifiable->setModified(!saved);
        });
    }
    void PrintOutActiveSheet(const std::string& jobTitle) override {
        bool printAsked = false;
        try {
            PrintActiveSheetOnly(jobTitle, printAsked);
        } catch (const SpreadsheetError& e) {
            if (printAsked && session_->dead)
                throw OfficeLostInPrint(e.what(), e.Detail());
            throw;
        }
    }
    void CloseWorkbooks() override {
        session_->Guard("Workbooks.Close", [&] {
            for (const auto& model : models_) {
                CloseModel(model);
            }
        });
        models_.clear();
        shownModels_.clear();
        model_.clear();
    }
    void Quit() override { CloseHidden(); }

  private:
    // printAsked: set once the office was asked to print, so that a lost
    // office is told from one lost before any job could reach the server.
    void PrintActiveSheetOnly(const std::string& jobTitle, bool& printAsked) {
        session_->Guard("PrintOut", [&] {
            RequirePrinter();
            // Only the active sheet is printed: the others are hidden meanwhile.
            const Reference<css::sheet::XSpreadsheet> active = ActiveCalcSheet("PrintOut");
            Reference<css::container::XIndexAccess> sheets = Sheets();
            std::vector<Reference<css::beans::XPropertySet>> hidden;
            for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
                Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
                Reference<css::beans::XPropertySet> props(sheet, UNO_QUERY_THROW);
                bool shown = false;
                props->getPropertyValue("IsVisible") >>= shown;
                if (sheet != active && shown) {
                    props->setPropertyValue("IsVisible", css::uno::Any(false));
                    hidden.push_back(props);
                }
            }
            Reference<css::view::XPrintable> printable(RequireModel(), UNO_QUERY_THROW);
            Reference<css::view::XPrintJobBroadcaster> broadcaster(RequireModel(), UNO_QUERY_THROW);
            const rtl::Reference<PrintJobWatch> watch(new PrintJobWatch);
            const Reference<css::view::XPrintJobListener> listener(watch.get());
            broadcaster->addPrintJobListener(listener);
            // The office names the print job after the document's title.
            struct StoredForTheName {
                std::string file;
                ~StoredForTheName() { std::remove(file.c_str()); }
            } stored{NameTheJob(jobTitle)};
            printAsked = true;
            printable->print(Properties({Property("Wait", css::uno::Any(true))}));
            broadcaster->removePrintJobListener(listener);
            for (const auto& props : hidden) {
                props->setPropertyValue("IsVisible", css::uno::Any(true));
            }
            if (!watch->Spooled()) {
                throw SpreadsheetError(PrintFailure("打印机拒绝了打印任务"), "PrintOut");
            }
        });
    }
    // The office names a print job after the document's file name (a title
    // or a job name given otherwise is not taken): the workbook is stored
    // under the job's name (no extension) in the office's own folder first,
    // as text of the active sheet, which takes milliseconds where a full
    // spreadsheet with its pictures took most of a warm print; the page
    // printed still comes from the workbook in memory. Returns that file,
    // to be removed after the print.
    std::string NameTheJob(const std::string& jobTitle) {
        if (jobTitle.empty() || jobTitle.find('/') != std::string::npos) {
            throw SpreadsheetError("打印任务名称不对", "PrintOut: " + jobTitle);
        }
        const std::string file = JoinPath(session_->privateDir, jobTitle);
        const OUString textOfTheActiveSheet("Text - txt - csv (StarCalc)");
        Reference<css::frame::XStorable>(RequireModel(), UNO_QUERY_THROW)
            ->storeAsURL(FileUrl(file),
                         Properties({Property("FilterName", css::uno::Any(textOfTheActiveSheet))}));
        return file;
    }
    Reference<css::frame::XModel> RequireModel() const {
        if (!model_.is()) {
            throw SpreadsheetError("没有打开的工作簿");
        }
        return model_;
    }
    Reference<css::sheet::XSpreadsheetDocument> Document() const {
        return Reference<css::sheet::XSpreadsheetDocument>(RequireModel(), UNO_QUERY_THROW);
    }
    Reference<css::container::XIndexAccess> Sheets() const {
        return Reference<css::container::XIndexAccess>(Document()->getSheets(), UNO_QUERY_THROW);
    }
    Reference<css::sheet::XSpreadsheet> ActiveCalcSheet(const char* what) const {
        return session_->Guard(what, [&] {
            Reference<css::sheet::XSpreadsheetView> view(RequireModel()->getCurrentController(),
                                                         UNO_QUERY_THROW);
            return view->getActiveSheet();
        });
    }
    // Why a print failed: the office tells the same whether the print server
    // is gone or the queue refused, so the server is asked whether it is there.
    // An office that met no server keeps failing once it is back: the next
    // print starts a fresh one.
    std::string PrintFailure(const std::string& serverReached) {
        const PrintServerLook look = LookAtPrintServer(session_->options.environment, kPrintServerWait);
        if (look.reachable) {
            return serverReached;
        }
        session_->printServerMissed = true;
        return "无法连接打印服务器（" + look.server + "）";
    }
    // Without a known default printer the office would print on a generic
    // one that goes nowhere: refuse. A fresh office learns the print
    // system's queues a moment after it starts, so an empty list is asked
    // again for a while before it counts.
    void RequirePrinter() {
        Reference<css::awt::XPrinterServer2> server(
            session_->remote->getServiceManager()->createInstanceWithContext("com.sun.star.awt.PrinterServer",
                                                                             session_->remote),
            UNO_QUERY_THROW);
        const auto deadline = std::chrono::steady_clock::now() + kPrinterListWait;
        for (;;) {
            const OUString name = server->getDefaultPrinterName();
            const css::uno::Sequence<OUString> names = server->getPrinterNames();
            bool known = false;
            for (const OUString& candidate : names) {
                known = known || candidate == name;
            }
            if (!name.isEmpty() && known) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw SpreadsheetError(PrintFailure("没有可用的打印机（打印系统没有默认打印机）"),
                                       "PrintOut");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    static void CloseModel(const Reference<css::frame::XModel>& model) {
        Reference<css::util::XCloseable> closeable(model, UNO_QUERY);
        if (closeable.is()) {
            Reference<css::util::XModifiable> modifiable(model, UNO_QUERY);
            if (modifiable.is()) {
                modifiable->setModified(false);  // no question about saving
            }
            closeable->close(true);
        }
    }
    void CloseHidden() {
        if (models_.empty()) {
            return;
        }
        std::vector<Reference<css::frame::XModel>> models;
        models.swap(models_);
        model_.clear();
        if (session_->dead) {
            return;
        }
        session_->Guard("Quit", [&] {
            for (const auto& model : models) {
                bool shown = false;
                for (const auto& visible : shownModels_) {
                    shown = shown || visible == model;
                }
                if (!shown) {
                    CloseModel(model);
                }
            }
        });
    }

    std::shared_ptr<Session> session_;
    bool visible_ = false;
    Reference<css::frame::XModel> model_;                     // the active workbook
    std::vector<Reference<css::frame::XModel>> models_;       // every workbook made here
    std::vector<Reference<css::frame::XModel>> shownModels_;  // left to the operator
};

}  // namespace

OfficeOptions StationOfficeOptions() {
    OfficeOptions options;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.headless = (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
    return options;
}

LibreOfficeLauncher::LibreOfficeLauncher(OfficeOptions options, CallWaiter* waiter)
    : options_(std::move(options)), waiter_(waiter) {
    if (options_.programDir.empty()) {
        options_.programDir = GS_OFFICE_PROGRAM_DIR;
    }
    if (options_.profileDir.empty()) {
        options_.profileDir = JoinPath(LogDir(), "office-profile");
    }
}

LibreOfficeLauncher::~LibreOfficeLauncher() {
    Shutdown();
}

void LibreOfficeLauncher::Shutdown() {
    session_.reset();
}

void LibreOfficeLauncher::Warm() {
    if (session_ && !session_->dead && session_->process.Running()) {
        return;
    }
    session_.reset();
    profileProblem_.clear();
    auto session = std::make_shared<Session>(options_, waiter_);
    static std::atomic<int> started{0};
    session->pipeName = "gs_office_" + std::to_string(getpid()) + "_" + std::to_string(++started);
    std::error_code ignored;
    const std::string program = JoinPath(options_.programDir, "soffice");
    if (access(program.c_str(), X_OK) != 0) {
        throw SpreadsheetError("没有安装办公软件", "找不到 " + program);
    }
    const std::string tempBase =
        options_.tempDir.empty() ? std::filesystem::temp_directory_path(ignored).string() : options_.tempDir;
    const std::string profileProblem = WriteProblem(options_.profileDir);
    session->privateDir = MakePrivateDir(tempBase);
    if (session->privateDir.empty()) {
        const std::string tempProblem = FolderProblem(tempBase, errno);
        throw OfficeCannotStart(profileProblem.empty() ? tempProblem : profileProblem, tempProblem);
    }
    std::string profileDir = options_.profileDir;
    if (!profileProblem.empty()) {
        // The profile holds nothing the station needs: a fresh one where there is room will do.
        profileDir = JoinPath(session->privateDir, "profile");
        const std::string fallbackProblem = WriteProblem(profileDir);
        if (!fallbackProblem.empty()) {
            throw OfficeCannotStart(profileProblem, fallbackProblem);
        }
        DebugLog(profileProblem + "：办公软件改用临时配置 " + profileDir, kOfficeLogTopic);
    }
    profileProblem_ = profileProblem;
    SeedProfile(program, profileDir);
    const std::string profileArgument = "-env:UserInstallation=" + ToUtf8(FileUrl(profileDir));
    OfficeProcess::KillLeftovers(profileArgument);
    std::vector<std::string> arguments{
        "--invisible",   "--nologo",
        "--norestore",   "--nodefault",
        "--nolockcheck", "--nofirststartwizard",
        profileArgument, "--accept=pipe,name=" + session->pipeName + ";urp;StarOffice.ComponentContext"};
    if (options_.headless) {
        arguments.insert(arguments.begin(), "--headless");
    }
    // Its temporary files go into the private folder, removed after it.
    std::vector<std::string> environment{"TMPDIR=" + JoinPath(session->privateDir, "tmp")};
    environment.insert(environment.end(), options_.environment.begin(), options_.environment.end());
    session->process.Start(program, arguments, environment);
    session_ = std::move(session);
}

std::unique_ptr<SpreadsheetApplication> LibreOfficeLauncher::CreateApplication() {
    if (session_ && (session_->dead || !session_->process.Running())) {
        session_.reset();  // died or killed since the last print: start afresh
    }
    if (session_ && session_->desktop.is() && options_.recycleAboveKiB > 0 &&
        session_->process.ResidentKiB() > options_.recycleAboveKiB && !HasOpenDocuments(*session_)) {
        session_.reset();  // the office grows a little with every note: a fresh one now and then
    }
    if (session_ && session_->printServerMissed && !HasOpenDocuments(*session_)) {
        session_.reset();  // what it learned of the printers without a server stays wrong
    }
    if (!session_) {
        Warm();
    }
    Session& session = *session_;
    if (!session.desktop.is()) {
        const auto local = LocalContext(options_.programDir);
        const auto deadline = std::chrono::steady_clock::now() + options_.startLimit;
        Reference<css::bridge::XUnoUrlResolver> resolver(
            local->getServiceManager()->createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver",
                                                                  local),
            UNO_QUERY_THROW);
        const OUString url =
            ToOUString("uno:pipe,name=" + session.pipeName + ";urp;StarOffice.ComponentContext");
        while (!session.remote.is()) {
            try {
                session.remote = session.Guard("start", options_.startLimit, [&] {
                    try {
                        return Reference<css::uno::XComponentContext>(resolver->resolve(url),
                                                                      UNO_QUERY_THROW);
                    } catch (const css::connection::NoConnectException&) {
                        return Reference<css::uno::XComponentContext>();
                    }
                });
            } catch (const SpreadsheetError&) {
                session_.reset();
                throw;
            }
            if (session.remote.is()) {
                break;
            }
            if (!session.process.Running() || std::chrono::steady_clock::now() > deadline) {
                const bool ended = !session.process.Running();
                session_.reset();
                throw SpreadsheetError(ended ? "办公软件启动时退出了" : "办公软件没有在限定时间内启动");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        try {
            session.desktop = session.Guard("start", [&] {
                return Reference<css::frame::XComponentLoader>(
                    session.remote->getServiceManager()->createInstanceWithContext(
                        "com.sun.star.frame.Desktop", session.remote),
                    UNO_QUERY_THROW);
            });
        } catch (const SpreadsheetError&) {
            session_.reset();
            throw;
        }
    }
    return std::make_unique<CalcApplication>(session_);
}

bool LibreOfficeLauncher::HasOpenDocuments(Session& session) {
    try {
        return session.Guard("Documents", [&] {
            Reference<css::frame::XDesktop> desktop(session.desktop, UNO_QUERY_THROW);
            return desktop->getComponents()->hasElements();
        });
    } catch (const SpreadsheetError&) {
        return false;  // the office is gone anyway
    }
}

int LibreOfficeLauncher::OfficePid() const {
    return session_ ? session_->process.Pid() : 0;
}

long LibreOfficeLauncher::OfficeResidentKiB() const {
    return session_ ? session_->process.ResidentKiB() : 0;
}

}  // namespace gs
