// The questions the workflows, the print and the settings dialog ask of the
// settings, for every state a key can have in the settings file: absent,
// stored as "1", as "0", empty or as some other text.

#include "TempAppDir.h"
#include "app/core/StationSettings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace gs {
namespace {

// The settings read from a file holding the line (nullptr: no line for the key).
StationSettings ReadWithLine(const test::TempAppDir& dir, const char* line) {
    test::WriteFile(dir.File("bin/FormLayout.ini"), std::string("[FRMMAIN_TOLLIX]\r\n") +
                                                        (line ? std::string(line) + "\r\n" : std::string()));
    StationSettings s;
    ReadWriteSettings(s, 0);
    return s;
}

struct QuestionCase {
    const char* line;  // nullptr: the key is absent
    ExitHandlingMode exit;
    bool portrait;
    bool leaveOpen;
    bool stretch;
    bool emission;
};

std::ostream& operator<<(std::ostream& os, const QuestionCase& c) {
    return os << (c.line ? c.line : "absent");
}

class SettingsQuestionsTest : public ::testing::TestWithParam<QuestionCase> {
  protected:
    test::TempAppDir dir_;
};

// Each case sets one key; the others are absent and answer as absent keys do.
TEST_P(SettingsQuestionsTest, AnswerForEveryStateOfTheirKey) {
    const QuestionCase& c = GetParam();
    const StationSettings s = ReadWithLine(dir_, c.line);
    EXPECT_EQ(s.ExitHandling(), c.exit);
    const NotePrintSettings print = s.NotePrint();
    EXPECT_EQ(print.PortraitTemplate(), c.portrait);
    EXPECT_EQ(print.LeaveNotesOpen(), c.leaveOpen);
    EXPECT_EQ(print.StretchPictures(), c.stretch);
    EXPECT_EQ(s.EmissionControlOn(), c.emission);
}

constexpr auto kReport = ExitHandlingMode::kReportOnly;

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsQuestionsTest,
    ::testing::Values(
        QuestionCase{nullptr, kReport, false, false, false, false},
        QuestionCase{"PRINTFLAG=1", ExitHandlingMode::kMarkDeparted, false, false, false, false},
        QuestionCase{"PRINTFLAG=0", ExitHandlingMode::kSwitchedOff, false, false, false, false},
        QuestionCase{"PRINTFLAG=", ExitHandlingMode::kSwitchedOff, false, false, false, false},
        QuestionCase{"PRINTFLAG=yes", ExitHandlingMode::kSwitchedOff, false, false, false, false},
        QuestionCase{"PRINTMODEL=0", kReport, true, false, false, false},
        QuestionCase{"PRINTMODEL=1", kReport, false, false, false, false},
        QuestionCase{"PRINTMODEL=", kReport, true, false, false, false},
        QuestionCase{"PRINTEXCELOUT=1", kReport, false, true, false, false},
        QuestionCase{"PRINTEXCELOUT=0", kReport, false, false, false, false},
        QuestionCase{"PRINTIMAGE= 1 ", kReport, false, false, true, false},
        QuestionCase{"PRINTIMAGE=2", kReport, false, false, false, false},
        QuestionCase{"EMISSIONSTANDARDS= 1 ", kReport, false, false, false, true},
        QuestionCase{"EMISSIONSTANDARDS=true", kReport, false, false, false, false},
        QuestionCase{"EMISSIONSTANDARDS=0", kReport, false, false, false, false}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// A flag in memory is written in its text form: "1", "0", or empty when it
// was never stored; the emission control as the dialog sets it.
TEST(SettingsWriteTest, TypedValuesAreWrittenInTheirTextForm) {
    test::TempAppDir dir;
    StationSettings s;
    EXPECT_TRUE(s.printFlag.NotStored());
    EXPECT_EQ(s.leftPanelWidth, kDefaultLeftPanelWidth);
    s.printFlag = StoredFlag::Of(true);
    s.printModel = StoredFlag::Of(false);
    s.SetEmissionControl(true);
    ReadWriteSettings(s, 1);
    // The keys after these (cameras made of standard parts) are the settings tests' own.
    const std::string file = test::ReadFile(dir.File("bin/FormLayout.ini"));
    EXPECT_EQ(file.substr(0, file.find("PUSHPORT=")),
              "[FRMMAIN_TOLLIX]\r\nSERVERIP=\r\nIMAGEURL=\r\nUSERNO=\r\nPASSWORD=\r\nPRINTEXCELOUT=\r\n"
              "PRINTMODEL=0\r\nPRINTFLAG=1\r\nPRINTIMAGE=\r\nINPUTIP=\r\nINPUTIP2=\r\nOUTPUTIP=\r\n"
              "OUTPUTIP2=\r\nEMISSIONSTANDARDS=1\r\nRZPNL_LEFT=600\r\nLEDGERMONTHS=24\r\n"
              "PICTUREMONTHS=24\r\nLOGDAYS=90\r\n");
}

}  // namespace
}  // namespace gs
