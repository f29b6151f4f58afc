// Figures of the office bridge against the real LibreOffice and a CUPS queue
// of its own (scripts/cups/station-cups.sh):
//   - cold start: Warm() up to the first application, on a fresh profile and
//     on the profile the first start left; the first print after it;
//   - a warm print cycle (new application, portrait note with cells and two
//     pictures, PrintOut, close, quit): how long the calling thread is
//     blocked, median and 95th percentile of 20, and until the PDF is there;
//     the processor time per print of this process (the station's side of
//     the bridge) and of the office's processes, which splits the blocked
//     time into the station's own work and the office's; and the blocked
//     time split by the cycle's steps (template loaded, cells and pictures,
//     print, close);
//   - the resident memory of the office's processes before and after 200 prints.
// Usage: office_print_bench [prints-for-memory, default 200]

#include "OfficeTestSupport.h"
#include "TempAppDir.h"
#include "delivery/LibreOfficeCalc.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

double SelfCpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return 1000.0 * static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

// Processor time so far of the processes in a process group (the office and
// its helpers), from utime and stime of /proc/<pid>/stat.
double GroupCpuMs(pid_t group) {
    double ticks = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || getpgid(std::stoi(name)) != group)
            continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        if (text.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15)
                ticks += std::atof(field.c_str());
        }
    }
    return 1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Blocked time of a print cycle's steps, summed over the prints.
struct StepTimes {
    double load = 0;  // new application and template
    double fill = 0;  // cells and pictures
    double print = 0;
    double close = 0;
    int prints = 0;
};

void PrintOne(gs::LibreOfficeLauncher& office, const gs::test::TempAppDir& dir, StepTimes* steps = nullptr) {
    auto stepStart = Clock::now();
    const auto lap = [&](double StepTimes::*step) {
        const auto now = Clock::now();
        if (steps != nullptr)
            steps->*step += Ms(now - stepStart);
        stepStart = now;
    };
    auto app = office.CreateApplication();
    app->SetVisible(false);
    app->AddWorkbook(dir.File("送货单竖打.xlsx"));
    lap(&StepTimes::load);
    app->WorksheetNamed("sheet1")->Activate();
    auto sheet = app->ActiveSheet();
    app->SetCaption("车辆进场打印");
    app->SetCellValue(3, 3, "2024-03-05 08:30:12");
    app->SetCellValue(4, 3, "张货主");
    app->SetCellValue(6, 3, "苏B12345");
    app->SetCellValue(7, 3, "螺纹钢");
    const int areas[2][4] = {{11, 2, 17, 3}, {11, 4, 17, 5}};
    const char* files[2] = {"driver.bmp", "vehicle.bmp"};
    for (int i = 0; i < 2; ++i) {
        const gs::SheetRect area = sheet->Range(areas[i][0], areas[i][1], areas[i][2], areas[i][3]);
        auto picture = sheet->InsertPicture(dir.File(files[i]));
        picture->SetLeft(area.left + 2);
        picture->SetTop(area.top + 2);
        picture->SetWidth(area.width - 3);
        picture->SetHeight(area.height - 3);
    }
    app->SetActiveWorkbookSaved(true);
    lap(&StepTimes::fill);
    app->PrintOutActiveSheet("送货单 bench");
    lap(&StepTimes::print);
    app->CloseWorkbooks();
    app->Quit();
    lap(&StepTimes::close);
    if (steps != nullptr)
        ++steps->prints;
}

}  // namespace

int Measure(int memoryPrints);

int main(int argc, char** argv) {
    // Errors end the program through the destructors: the print server and
    // the office stop with it.
    try {
        return Measure(argc > 1 ? std::atoi(argv[1]) : 200);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "office_print_bench: %s\n", e.what());
        return 1;
    }
}

int Measure(int memoryPrints) {
    gs::test::TempAppDir dir;
    std::filesystem::copy_file(std::string(GS_SOURCE_DIR) + "/delivery/templates/送货单竖打.xlsx",
                               dir.File("送货单竖打.xlsx"));
    gs::test::WriteBmp(dir.File("driver.bmp"), 600, 400, 220, 30, 30);
    gs::test::WriteBmp(dir.File("vehicle.bmp"), 400, 600, 30, 30, 220);
    gs::test::PrintServer server(dir.File("print"));
    gs::OfficeOptions options;
    options.environment = {server.Setting()};

    gs::LibreOfficeLauncher office(options);
    for (const char* profile : {"fresh profile", "profile kept"}) {
        office.Shutdown();
        const auto start = Clock::now();
        office.Warm();
        office.CreateApplication();
        std::printf("cold start (%s): %.0f ms\n", profile, Ms(Clock::now() - start));
    }
    const auto first = Clock::now();
    PrintOne(office, dir);  // the first print waits for the print system's queues
    std::printf("first print of a fresh office, window thread blocked: %.0f ms\n", Ms(Clock::now() - first));
    server.WaitForNote(0);

    std::vector<double> blocked;
    std::vector<double> toFile;
    StepTimes steps;
    const double selfBefore = SelfCpuMs();
    const double officeBefore = GroupCpuMs(office.OfficePid());
    for (int i = 0; i < 20; ++i) {
        const std::size_t before = server.NoteCount();
        const auto start = Clock::now();
        PrintOne(office, dir, &steps);
        blocked.push_back(Ms(Clock::now() - start));
        server.WaitForNote(before);
        toFile.push_back(Ms(Clock::now() - start));
    }
    std::printf("warm print cycle, window thread blocked: median %.0f ms, p95 %.0f ms (20 prints)\n",
                Percentile(blocked, 0.5), Percentile(blocked, 0.95));
    std::printf("warm print cycle until the PDF is written: median %.0f ms, p95 %.0f ms\n",
                Percentile(toFile, 0.5), Percentile(toFile, 0.95));
    std::printf(
        "warm print cycle, blocked time by step (mean): template %.1f ms, cells and pictures %.1f ms, "
        "print %.1f ms, close %.1f ms\n",
        steps.load / steps.prints, steps.fill / steps.prints, steps.print / steps.prints,
        steps.close / steps.prints);
    std::printf("warm print cycle, processor time per print: station side %.1f ms, office %.1f ms\n",
                (SelfCpuMs() - selfBefore) / 20, (GroupCpuMs(office.OfficePid()) - officeBefore) / 20);

    const long before = office.OfficeResidentKiB();
    for (int i = 0; i < memoryPrints; ++i) {
        PrintOne(office, dir);
    }
    std::printf("office resident memory: %.1f MiB after 22 prints, %.1f MiB after %d more\n", before / 1024.0,
                office.OfficeResidentKiB() / 1024.0, memoryPrints);
    return 0;
}
