/*
 * Checks the settings store behind IniAccess and IniWriteEntries against a temporary application
 * folder, comparing the raw text of bin/FormLayout.ini after each call. The tests call IniAccess
 * with 0 to read into the caller's string and with 1 to write it. They expect upper-cased names,
 * CRLF line ends and GBK bytes on disk, lines the call does not touch kept byte for byte, and a
 * section erased when its delete marker is met on a read. They also expect the file to be replaced
 * whole with owner-only permissions.
 */
#include "TempAppDir.h"
#include "util/GbkText.h"
#include "util/IniAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace gs {
namespace {

// gtest builds a new fixture for each test, so every test starts from its own dir_; the helpers
// read and write the settings file inside it.
class IniAccessTest : public ::testing::Test {
  protected:
    std::string SettingsText() const { return test::ReadFile(dir_.File("bin/FormLayout.ini")); }
    void WriteSettings(const std::string& utf8) {
        // Test input is converted to GBK before it is written, so the literals can stay UTF-8 in
        // the source while the file holds what the code reads from disk.
        test::WriteFile(dir_.File("bin/FormLayout.ini"), Utf8ToGbk(utf8));
    }

    test::TempAppDir dir_;
};

TEST_F(IniAccessTest, FirstStartCreatesBinFolderAndKeepsCallerDefault) {
    std::string value = "default";
    // With no settings file the read fails and leaves the caller's default untouched, but it must
    // still create the bin folder.
    EXPECT_FALSE(IniAccess("FrmMain_Tollix", "serverIp", value, 0));
    EXPECT_EQ(value, "default");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("bin")));
}

TEST_F(IniAccessTest, NamesAreUpperCasedAndFoundWithoutRegardToCase) {
    std::string value = "http://10.0.0.1:8080/";
    ASSERT_TRUE(IniAccess("frmMain_tollix", "serverIp", value, 1));
    // Both names are upper-cased on write and each line ends in CRLF.
    EXPECT_EQ(SettingsText(), "[FRMMAIN_TOLLIX]\r\nSERVERIP=http://10.0.0.1:8080/\r\n");

    std::string read;
    // Section and key are given in other cases than were written and still match.
    EXPECT_TRUE(IniAccess("FRMMAIN_TOLLIX", "serverip", read, 0));
    EXPECT_EQ(read, "http://10.0.0.1:8080/");
}

TEST_F(IniAccessTest, BlanksAreStoredButTrimmedOnRead) {
    std::string value = "  1  ";
    IniAccess("S", "k", value, 1);
    // The blanks around the value reach the file unchanged.
    EXPECT_NE(SettingsText().find("K=  1  \r\n"), std::string::npos);
    std::string read;
    EXPECT_TRUE(IniAccess("S", "k", read, 0));
    EXPECT_EQ(read, "1");
}

TEST_F(IniAccessTest, MarkedSectionIsErasedAtFirstReadOfAnyKey) {
    // The marker's value has blanks around it, and the test expects them to be ignored when it is
    // matched.
    WriteSettings("[OTHER]\r\nA=1\r\n[FRMMAIN_TOLLIX]\r\nUSERNO=7\r\nPASSWORD=x\r\n!@#DelFlag= !@#123 \r\n");
    std::string value = "keep";
    // Reading one key of the marked section removes the whole section, USERNO included, and the
    // read itself fails.
    EXPECT_FALSE(IniAccess("FrmMain_Tollix", "password", value, 0));
    EXPECT_EQ(value, "keep");
    EXPECT_EQ(SettingsText(), "[OTHER]\r\nA=1\r\n");
    // The second key went with the section, so this read fails as well.
    EXPECT_FALSE(IniAccess("FrmMain_Tollix", "userNo", value, 0));
    EXPECT_EQ(value, "keep");
}

TEST_F(IniAccessTest, WritingIntoMarkedSectionDoesNotClearTheMark) {
    WriteSettings("[S]\r\n!@#DelFlag=!@#123\r\n");
    std::string value = "fresh";
    // The write succeeds but leaves the marker in place, so the next read erases the section
    // together with the new key.
    EXPECT_TRUE(IniAccess("S", "key", value, 1));
    std::string read = "default";
    EXPECT_FALSE(IniAccess("S", "key", read, 0));
    EXPECT_EQ(read, "default");
    EXPECT_EQ(SettingsText().find("KEY"), std::string::npos);
}

TEST_F(IniAccessTest, MarkerWithAnotherValueChangesNothing) {
    // Only the marker's own value triggers erasure; with 0 the section stays readable.
    WriteSettings("[S]\r\n!@#DelFlag=0\r\nKEY=v\r\n");
    std::string read;
    EXPECT_TRUE(IniAccess("S", "key", read, 0));
    EXPECT_EQ(read, "v");
}

TEST_F(IniAccessTest, TextIsGbkOnDiskAndUtf8InMemory) {
    std::string value = "闽A12345 宋体";
    IniAccess("S", "plate", value, 1);
    // The key is upper-cased while the value keeps its text, and both reach the file as GBK.
    EXPECT_NE(SettingsText().find(Utf8ToGbk("PLATE=闽A12345 宋体")), std::string::npos);

    WriteSettings("[S]\r\nNAME=车辆进场打印\r\n");
    std::string read;
    // GBK read back from disk comes out as UTF-8.
    EXPECT_TRUE(IniAccess("S", "name", read, 0));
    EXPECT_EQ(read, "车辆进场打印");
}

TEST_F(IniAccessTest, WriteKeepsOtherSectionsAndLines) {
    WriteSettings("; station\r\n[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n");
    std::string value = "3";
    IniAccess("A", "z", value, 1);
    // A new key goes after the last key of its section, before the blank line that ends it, not at
    // the end of the file.
    EXPECT_EQ(SettingsText(), "; station\r\n[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n");
}

TEST_F(IniAccessTest, WriteKeepsTheBytesOfLinesItDoesNotTouch) {
    // A technician's notes: a line that is not valid GBK, an LF-only line end,
    // odd spacing, and a last line without its line end.
    const std::string before = "; \xFF\x80 note\n[OTHER]\r\nNAME = \xB3\xB5 \xFE\r\n[S]\r\nA=1\r\nTAIL=x";
    // Written raw rather than through WriteSettings, so bytes that are not valid GBK reach the
    // disk unconverted.
    test::WriteFile(dir_.File("bin/FormLayout.ini"), before);
    std::string value = "2";
    IniAccess("S", "a", value, 1);
    // Only the changed line differs; the LF-only end, the odd spacing and the missing last line
    // end all survive.
    EXPECT_EQ(SettingsText(), "; \xFF\x80 note\n[OTHER]\r\nNAME = \xB3\xB5 \xFE\r\n[S]\r\nA=2\r\nTAIL=x");
    value = "3";
    IniAccess("S", "b", value, 1);
    // Appending after a last line that has no line end first gives that line a CRLF.
    EXPECT_EQ(SettingsText(),
              "; \xFF\x80 note\n[OTHER]\r\nNAME = \xB3\xB5 \xFE\r\n[S]\r\nA=2\r\nTAIL=x\r\nB=3\r\n");
}

// The settings of several sections in one save: a new key goes after the
// keys its section holds, a new section after the last one.
TEST_F(IniAccessTest, EntriesOfSeveralSectionsAreWrittenInOneSaveInTheirOrder) {
    WriteSettings("[FRMMAIN_TOLLIX]\r\nSERVERIP=old\r\n");
    // Three entries over two sections in one call: an existing key is replaced, a new key follows
    // it, and the new section comes last.
    IniWriteEntries({{"FrmMain_Tollix", "serverIp", "new"},
                     {"FrmMain_Tollix", "laterOption", "1"},
                     {"Camera_Entry1", "option", "2"}});
    EXPECT_EQ(SettingsText(),
              "[FRMMAIN_TOLLIX]\r\nSERVERIP=new\r\nLATEROPTION=1\r\n[CAMERA_ENTRY1]\r\nOPTION=2\r\n");
}

TEST_F(IniAccessTest, SettingsFileIsPrivateAndReplacedWhole) {
    std::string value = "secret";
    IniAccess("S", "password", value, 1);
    value = "other";
    IniAccess("S", "password", value, 1);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.File("bin/FormLayout.ini").c_str(), &st), 0);
    // Owner read and write only, even after a second save.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the settings file remains: the temporary file was renamed over it.
    int files = 0;
    // Counts every entry in bin, so a temporary file left behind would make this 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.File("bin"))) ++files;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(SettingsText(), "[S]\r\nPASSWORD=other\r\n");
}

TEST_F(IniAccessTest, ValueWithLineBreakStaysOneLine) {
    std::string value = "a\r\nB=injected";
    IniAccess("S", "k", value, 1);
    std::string read;
    // The line break did not reach the file, so no separate B key exists.
    EXPECT_FALSE(IniAccess("S", "b", read, 0));
    EXPECT_TRUE(IniAccess("S", "k", read, 0));
    // Each of CR and LF became one space, giving two spaces between a and B.
    EXPECT_EQ(read, "a  B=injected");
}

TEST_F(IniAccessTest, RefusedWriteRaises) {
    // A folder where the file should be: no user, not even root, can replace it.
    std::filesystem::create_directories(dir_.File("bin/FormLayout.ini"));
    std::string value = "1";
    EXPECT_THROW(IniAccess("S", "k", value, 1), IniWriteError);
}

}  // namespace
}  // namespace gs
