/*
 * Tests ReadWriteSettings, where mode 0 reads and mode 1 writes bin/FormLayout.ini in a temporary
 * app folder. The file is GBK text with CRLF line ends: a FRMMAIN_TOLLIX section followed by four
 * camera sections. The tests check defaults, trimming, range and format rules, flag rules, that
 * missing keys leave fields untouched, and that a written file reads back the same. BridgedParts
 * turns one lane's settings into the parts a bridged camera is built from.
 */
#include "TempAppDir.h"
#include "app/core/StationSettings.h"
#include "util/GbkText.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

// A camera section at its defaults, as written.
std::string CameraSection(const std::string& name) {
    // The exact text of one camera section at its defaults, in written key order, so a whole
    // written file can be compared byte for byte.
    return "[" + name +
           "]\r\nKIND=native\r\nPUSHFROM=\r\nMAPPLATE=/plate\r\nMAPCOLOUR=/colour\r\nMAPTIME=/time\r\n"
           "MAPPICTURE=/picture\r\nMAPPLATEPICTURE=/platePicture\r\nRTSP=\r\nRELAY=\r\nPULSEMS=500\r\n"
           "BOARD=\r\nONLINESECONDS=60\r\n";
}

class StationSettingsTest : public ::testing::Test {
  protected:
    // The lines go under the main section and are encoded to GBK as the station's file is, then
    // read back in mode 0.
    StationSettings ReadWith(const std::string& lines) {
        test::WriteFile(dir_.File("bin/FormLayout.ini"), Utf8ToGbk("[FRMMAIN_TOLLIX]\r\n" + lines));
        StationSettings s;
        ReadWriteSettings(s, 0);
        return s;
    }

    test::TempAppDir dir_;
};

TEST_F(StationSettingsTest, WithoutIniEveryKeyIsWrittenEmptyAtClose) {
    StationSettings s;
    ReadWriteSettings(s, 0);
    EXPECT_EQ(s.serverIp, "");
    EXPECT_EQ(s.printFlag, "");
    EXPECT_EQ(s.leftPanelWidth, 600);

    // The whole file is compared, so key order, CRLF line ends and every default number are part
    // of the written format.
    ReadWriteSettings(s, 1);
    EXPECT_EQ(test::ReadFile(dir_.File("bin/FormLayout.ini")),
              "[FRMMAIN_TOLLIX]\r\nSERVERIP=\r\nIMAGEURL=\r\nUSERNO=\r\nPASSWORD=\r\nPRINTEXCELOUT=\r\n"
              "PRINTMODEL=\r\nPRINTFLAG=\r\nPRINTIMAGE=\r\nINPUTIP=\r\nINPUTIP2=\r\nOUTPUTIP=\r\n"
              "OUTPUTIP2=\r\nEMISSIONSTANDARDS=\r\nRZPNL_LEFT=600\r\nLEDGERMONTHS=24\r\n"
              "PICTUREMONTHS=24\r\nLOGDAYS=90\r\nPUSHPORT=9480\r\nPUSHBIND=0.0.0.0\r\nSTATUSPORT=9460\r\n"
              "STATUSBIND=127.0.0.1\r\nSTATUSTOKEN=\r\nMATCHTOLERANCE=0\r\nDUPSECONDS=0\r\n" +
                  CameraSection("CAMERA_ENTRY1") + CameraSection("CAMERA_ENTRY2") +
                  CameraSection("CAMERA_EXIT1") + CameraSection("CAMERA_EXIT2"));
}

TEST_F(StationSettingsTest, CameraSectionsAreReadTypedAndBlankOrBadValuesGiveTheDefaults) {
    // PUSHPORT 70000 is out of range and gives 9480, and PUSHBIND is trimmed. KIND=Bridged is
    // matched whatever its case, while "bridge" is not. A blank MAPPLATE, PULSEMS 0 and
    // ONLINESECONDS "abc" all fall back to their defaults.
    test::WriteFile(dir_.File("bin/FormLayout.ini"),
                    "[FRMMAIN_TOLLIX]\r\nINPUTIP=127.0.0.11:9410\r\nPUSHPORT=70000\r\nPUSHBIND= 10.0.0.5 \r\n"
                    "[CAMERA_ENTRY1]\r\nKIND=Bridged\r\nMAPPLATE= \r\nMAPTIME=/event/time\r\n"
                    "RELAY=modbus://10.0.0.9/1/0\r\nPULSEMS=0\r\nONLINESECONDS=abc\r\n"
                    "[CAMERA_EXIT2]\r\nKIND=bridge\r\nPUSHFROM=10.0.0.7\r\nPULSEMS=800\r\n");
    StationSettings s;
    ReadWriteSettings(s, 0);
    EXPECT_EQ(s.pushPort, 9480);
    EXPECT_EQ(s.pushBind, "10.0.0.5");
    const CameraBridgeSettings& entry1 = s.cameras[kEntry1];
    EXPECT_TRUE(entry1.Bridged());
    EXPECT_EQ(entry1.mapPlate, "/plate");
    EXPECT_EQ(entry1.mapTime, "/event/time");
    EXPECT_EQ(entry1.pulseMs, 500);
    EXPECT_EQ(entry1.onlineSeconds, 60);
    EXPECT_FALSE(s.cameras[kEntry2].Bridged());  // no section: the camera protocol
    EXPECT_FALSE(s.cameras[kExit2].Bridged());   // only "bridged" makes a bridged camera
    EXPECT_EQ(s.cameras[kExit2].pulseMs, 800);

    // PUSHFROM defaults to the camera's host; the parts carry the lane's name.
    const BridgedCameraSettings parts = s.BridgedParts(kEntry1, s.inputIp);
    EXPECT_EQ(parts.name, "entry1");
    EXPECT_EQ(parts.pushFrom, "127.0.0.11");
    EXPECT_EQ(parts.mapping.plate, "/plate");
    EXPECT_EQ(parts.mapping.time, "/event/time");
    EXPECT_EQ(parts.relay, "modbus://10.0.0.9/1/0");
    EXPECT_EQ(s.BridgedParts(kExit2, "10.0.0.8").pushFrom, "10.0.0.7");

    // Both ends of 0 to 65535 are kept, so 70000 above was refused for its range and not its form.
    for (const char* port : {"0", "65535"}) {
        test::WriteFile(dir_.File("bin/FormLayout.ini"),
                        std::string("[FRMMAIN_TOLLIX]\r\nPUSHPORT=") + port + "\r\n");
        StationSettings p;
        ReadWriteSettings(p, 0);
        EXPECT_EQ(std::to_string(p.pushPort), port);
    }
}

struct WidthCase {
    const char* stored;
    int expected;
};

class PanelWidthTest : public StationSettingsTest, public ::testing::WithParamInterface<WidthCase> {};

// Values under 600, non-numbers and the overflowing 99999999999 all give 600. Any number from 601
// up is kept.
TEST_P(PanelWidthTest, PanelIsNeverNarrowerThan600) {
    EXPECT_EQ(ReadWith(std::string("RZPNL_LEFT=") + GetParam().stored + "\r\n").leftPanelWidth,
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(StoredWidths, PanelWidthTest,
                         ::testing::Values(WidthCase{"450", 600}, WidthCase{"600", 600},
                                           WidthCase{"wide", 600}, WidthCase{"750", 750},
                                           WidthCase{"601", 601}, WidthCase{"99999999999", 600}),
                         [](const auto& param) { return "Stored" + std::to_string(param.index); });

struct KeepingCase {
    const char* stored;
    int ledgerMonths;
    int logDays;
};

class KeepingTimeTest : public StationSettingsTest, public ::testing::WithParamInterface<KeepingCase> {};

// A keeping time that is not a count of one or more keeps its default, so a
// mistyped file never removes the whole ledger.
TEST_P(KeepingTimeTest, KeepingTimesAreCountsFromOne) {
    const std::string stored = GetParam().stored;
    // The same text goes into both keys. PICTUREMONTHS is absent, so it keeps its default of 24 in
    // every case.
    const StationSettings s = ReadWith("LEDGERMONTHS=" + stored + "\r\nLOGDAYS=" + stored + "\r\n");
    EXPECT_EQ(s.ledgerMonths, GetParam().ledgerMonths);
    EXPECT_EQ(s.logDays, GetParam().logDays);
    EXPECT_EQ(s.pictureMonths, 24);
}

INSTANTIATE_TEST_SUITE_P(StoredCounts, KeepingTimeTest,
                         ::testing::Values(KeepingCase{"36", 36, 36}, KeepingCase{"1", 1, 1},
                                           KeepingCase{"0", 24, 90}, KeepingCase{"-3", 24, 90},
                                           KeepingCase{"two", 24, 90}, KeepingCase{"", 24, 90},
                                           KeepingCase{"99999999999", 24, 90}),
                         [](const auto& param) { return "Stored" + std::to_string(param.index); });

TEST_F(StationSettingsTest, FlagsAreNormalisedButEmissionControlIsTakenAsRead) {
    // In these cases "yes" and "true" read as "0", while "1" stays "1". EMISSIONSTANDARDS is
    // trimmed but otherwise kept as written, so "true" stays "true".
    const StationSettings s = ReadWith(
        "PRINTFLAG=yes\r\nPRINTMODEL=1\r\nPRINTIMAGE= 1 \r\nPRINTEXCELOUT=true\r\n"
        "EMISSIONSTANDARDS= 1 \r\n");
    EXPECT_EQ(s.printFlag, "0");
    EXPECT_EQ(s.printModel, "1");
    EXPECT_EQ(s.printImage, "1");  // the store trims before the flag rule
    EXPECT_EQ(s.printExcelOut, "0");
    EXPECT_EQ(s.emissionStandards, "1");

    EXPECT_EQ(ReadWith("EMISSIONSTANDARDS=true\r\n").emissionStandards, "true");
}

TEST_F(StationSettingsTest, TextsAreReadTrimmedAndMissingKeysKeepTheField) {
    test::WriteFile(dir_.File("bin/FormLayout.ini"),
                    Utf8ToGbk("[FRMMAIN_TOLLIX]\r\nSERVERIP=  http://h:1/  \r\nINPUTIP= 127.0.0.11 \r\n"
                              "USERNO=操作员\r\n"));
    StationSettings s;
    // OUTPUTIP is not in the file, so the field keeps the value it had before the read.
    s.outputIp = "kept";
    ReadWriteSettings(s, 0);
    EXPECT_EQ(s.serverIp, "http://h:1/");
    EXPECT_EQ(s.inputIp, "127.0.0.11");
    // The GBK operator name comes back as UTF-8 text.
    EXPECT_EQ(s.userNo, "操作员");
    EXPECT_EQ(s.outputIp, "kept");
}

TEST_F(StationSettingsTest, WrittenSettingsReadBackUnchanged) {
    StationSettings s;
    s.serverIp = "http://127.0.0.1:18080/";
    s.password = "p@ss word";
    s.printModel = "0";
    s.inputIp2 = "127.0.0.12";
    s.leftPanelWidth = 820;
    s.pictureMonths = 6;
    s.pushPort = 0;
    s.cameras[kExit1].kind = CameraKind::kBridged;
    s.cameras[kExit1].rtsp = "rtsp://10.0.0.3/live";
    s.cameras[kExit1].mapColour = "/a~1b/0";
    s.cameras[kExit1].onlineSeconds = 15;
    // Written with mode 1 and read into a fresh struct, so every expected value must come from the
    // file. PUSHPORT 0 survives because 0 is in range.
    ReadWriteSettings(s, 1);
    StationSettings back;
    ReadWriteSettings(back, 0);
    EXPECT_EQ(back.serverIp, s.serverIp);
    EXPECT_EQ(back.password, s.password);
    EXPECT_EQ(back.printModel, "0");
    EXPECT_EQ(back.printFlag, "0");  // stored empty, read back through the flag rule
    EXPECT_EQ(back.inputIp2, s.inputIp2);
    EXPECT_EQ(back.leftPanelWidth, 820);
    EXPECT_EQ(back.pictureMonths, 6);
    EXPECT_EQ(back.ledgerMonths, 24);
    EXPECT_EQ(back.pushPort, 0);
    EXPECT_TRUE(back.cameras[kExit1].Bridged());
    EXPECT_EQ(back.cameras[kExit1].rtsp, "rtsp://10.0.0.3/live");
    EXPECT_EQ(back.cameras[kExit1].mapColour, "/a~1b/0");
    EXPECT_EQ(back.cameras[kExit1].onlineSeconds, 15);
    // exit2 was never set to bridged and reads back with the camera protocol.
    EXPECT_FALSE(back.cameras[kExit2].Bridged());
}

}  // namespace
}  // namespace gs
