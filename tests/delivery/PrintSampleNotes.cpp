// Prints a sample delivery note on each template through the real office to
// a CUPS queue of its own and renders the printed pages as PNG files, for
// the documentation (scripts/screenshots.sh). With --show (and a display) it
// also leaves a filled note open in the office, as the "ExcelOut" way does,
// and waits for Enter before it ends the office.
// Usage: print_sample_notes <output folder> [--show]

#include "OfficeTestSupport.h"
#include "TempAppDir.h"
#include "delivery/LibreOfficeCalc.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A licence card: a coloured band on top, a photo box, text lines.
void WriteCard(const std::string& path, int width, int height, unsigned char r, unsigned char g,
               unsigned char b) {
    // The layout is that of a plain BMP, but with a negative height, so rows run top-down and row
    // 0 is the top of the card. For 856 × 540, the band covers rows 0–89 and the photo box x
    // 54–284, y 181–449. Grey text lines at x 343–797 are up to 13 rows thick and repeat every 60
    // rows below row 180. Everything else is off-white.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + static_cast<std::size_t>(rowBytes * height), 0);
    auto put32 = [&](std::size_t at, int value) {
        for (int i = 0; i < 4; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<int>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, -height);  // top-down rows
    file[26] = 1;
    file[28] = 24;
    put32(38, 3780);
    put32(42, 3780);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char c[3] = {245, 240, 232};
            if (y < height / 6) {
                c[0] = r, c[1] = g, c[2] = b;
            } else if (x > width / 16 && x < width / 3 && y > height / 3 && y < height * 5 / 6) {
                c[0] = 170, c[1] = 180, c[2] = 195;
            } else if (x > width * 2 / 5 && x < width * 14 / 15 &&
                       (y - height / 3) % (height / 9) < height / 40 && y > height / 3 &&
                       y < height * 5 / 6) {
                c[0] = 120, c[1] = 120, c[2] = 120;
            }
            const std::size_t at = 54 + static_cast<std::size_t>(y * rowBytes + x * 3);
            // Each pixel is stored blue, green, red.
            file[at] = c[2];
            file[at + 1] = c[1];
            file[at + 2] = c[0];
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Opens the template hidden, keeps only the worksheet named sheet1, fills in the sample texts and
// inserts the two card pictures.
void Fill(gs::SpreadsheetApplication& app, const std::string& templatePath, bool landscape,
          const gs::test::TempAppDir& dir) {
    app.SetVisible(false);
    app.AddWorkbook(templatePath);
    app.WorksheetNamed("sheet1")->Activate();
    auto sheet = app.ActiveSheet();
    // i advances only past a kept sheet: deleting sheet i moves the next sheet into index i, so
    // the loop ends with sheet1 as the only sheet.
    for (int i = 1; i <= app.WorksheetCount();) {
        if (app.WorksheetAt(i)->Name() == sheet->Name()) {
            ++i;
        } else {
            app.DeleteWorksheet(i);
        }
    }
    sheet->Activate();
    app.SetCaption("车辆进场打印");
    // Cells are given as row, column.
    app.SetCellValue(3, 3, "2024-03-05 08:30:12");
    app.SetCellValue(3, 5, "马鞍山雨山区");
    app.SetCellValue(4, 3, "周明");
    app.SetCellValue(5, 3, "澄岭钢构制品有限公司");
    app.SetCellValue(6, 2, "船号");
    app.SetCellValue(6, 3, "皖马货0568");
    app.SetCellValue(6, 4, "车号");
    app.SetCellValue(6, 5, "皖E3M215");
    app.SetCellValue(7, 3, "铁精粉");
    app.SetCellValue(8, 5, "13955501122");
    // Each area is first row, first column, last row, last column. In portrait the two cards sit
    // side by side in rows 11–17; in landscape they are stacked in columns 2–5.
    const int portrait[2][4] = {{11, 2, 17, 3}, {11, 4, 17, 5}};
    const int wide[2][4] = {{11, 2, 13, 5}, {15, 2, 17, 5}};
    const char* files[2] = {"driver.bmp", "travel.bmp"};
    for (int i = 0; i < 2; ++i) {
        const int* a = landscape ? wide[i] : portrait[i];
        const gs::SheetRect area = sheet->Range(a[0], a[1], a[2], a[3]);
        auto picture = sheet->InsertPicture(dir.File(files[i]));
        // Kept in proportion inside the area, as the station does by default.
        const double wr = area.width / picture->Width();
        const double hr = area.height / picture->Height();
        picture->SetLeft(area.left + 2);
        picture->SetTop(area.top + 2);
        // The smaller ratio decides. A 400 × 300 area with an 856 × 540 picture gives wr 0.467 and
        // hr 0.556, so the width limits: the height becomes 252 and the width 397, inset 2 from
        // the area's corner.
        if (hr >= wr) {
            picture->SetHeight(static_cast<int>(picture->Height() * wr));
            picture->SetWidth(area.width - 3);
        } else {
            picture->SetWidth(static_cast<int>(picture->Width() * hr));
            picture->SetHeight(area.height - 3);
        }
    }
    app.SetActiveWorkbookSaved(true);
}

}  // namespace

int PrintSamples(const std::string& out, bool show);

// A missing folder gives exit code 2 and a thrown error gives 1; --show counts only as the exact
// second argument.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: print_sample_notes <output folder> [--show]\n";
        return 2;
    }
    // Errors end the program through the destructors: the print server and
    // the office stop with it.
    try {
        std::filesystem::create_directories(argv[1]);
        return PrintSamples(std::filesystem::absolute(argv[1]).string(),
                            argc > 2 && std::string(argv[2]) == "--show");
    } catch (const std::exception& e) {
        std::cerr << "print_sample_notes: " << e.what() << "\n";
        return 1;
    }
}

// Declaration order sets the order of destruction: the office launcher ends first, then the print
// server, then the temporary folder.
int PrintSamples(const std::string& out, bool show) {
    gs::test::TempAppDir dir;
    WriteCard(dir.File("driver.bmp"), 856, 540, 40, 90, 160);
    WriteCard(dir.File("travel.bmp"), 856, 540, 150, 60, 50);
    gs::test::PrintServer server(dir.File("print"));
    gs::OfficeOptions options = gs::StationOfficeOptions();
    // The office's environment holds only the print server's address, so it prints to this
    // program's own queue.
    options.environment = {server.Setting()};
    gs::LibreOfficeLauncher office(options);
    const std::string templates = std::string(GS_SOURCE_DIR) + "/delivery/templates/";
    struct Note {
        const char* templateName;
        bool landscape;
        const char* png;
    };
    for (const Note& note : {Note{"送货单竖打.xlsx", false, "delivery-note-portrait"},
                             Note{"送货单.xlsx", true, "delivery-note-landscape"}}) {
        // The count is taken before each print, so WaitForNote returns that print's file and not
        // an earlier one.
        const std::size_t before = server.NoteCount();
        // Each note uses a fresh application, which quits after printing.
        auto app = office.CreateApplication();
        Fill(*app, templates + note.templateName, note.landscape, dir);
        app->PrintOutActiveSheet("送货单 sample");
        app->CloseWorkbooks();
        app->Quit();
        const std::string pdf = server.WaitForNote(before);
        // pdftoppm writes out/<name>.png at 80 dpi. The PDF path comes from WaitForNote, which
        // gives an empty string if no note arrives within 60 s.
        gs::test::Run("pdftoppm -singlefile -r 80 -png '" + pdf + "' '" + out + "/" + note.png + "'");
        std::printf("wrote %s/%s.png\n", out.c_str(), note.png);
    }
    if (show) {
        auto app = office.CreateApplication();
        Fill(*app, templates + "送货单.xlsx", true, dir);
        app->SetVisible(true);
        std::printf("the note is open in the office; Enter ends it\n");
        std::fflush(stdout);
        // Blocks until Enter; returning then runs the destructors of the office and the print
        // server.
        std::getchar();
    }
    return 0;
}
