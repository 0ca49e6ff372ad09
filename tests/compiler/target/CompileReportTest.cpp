/*
 * Checks the texts a build report sends to the application services, and the life of the shared
 * compiler record. A fake service collects each reported text in order, and the fixture fills one
 * record with round figures so that the expected strings can be worked out by hand. The report
 * tests change that record or the full-mode flag, write the report again and read the collected
 * texts by position. The last test leaves the fixture aside and works on the global record,
 * freeing it before and after.
 */
#include "TargetTestSupport.h"

#include "compiler/target/BuildInfo.h"
#include "compiler/target/CompileReport.h"
#include "formats/AppImageHeader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace targettest;

namespace {

struct TReportServices : ptest::TFakeServices {
  std::vector<AnsiString> texts;
  // Fails the running test if a report text asks for activation.
  void ReportText(const AnsiString& text, bool activate) override {
    EXPECT_FALSE(activate);
    texts.push_back(text);
  }
};

class CompileReportTest : public TargetModelTest {
 protected:
  TReportServices report;
  TCompilerInfo info;
  // An alias into info, so a change made through header shows in the next report written from
  // info.
  AppImageHeader& header = info.appHeader;
  void SetUp() override {
    TargetModelTest::SetUp();
    SetAppItemServices(&report);
    // Each region is address, size and used bytes: 16384 of 65536 gives the expected 25.0%, and
    // 1024 of 8192 gives 12.5%.
    info.appCode = {0x08010000, 65536, 16384};
    info.appData = {0x20000000, 8192, 1024};
    info.bootloader = {0x08000000, 0, 0};
    info.firmware = {0x08004000, 4096, 0};
    info.projectCrc = 5;
    EXPECT_TRUE(header.appName.Set("RES1"));
    header.appVersion = 3;
    header.programId = 77;
    // Printed in decimal: 0x374B is 14155.
    header.programCrc = 0x374B;
    header.firmwareVersion = 1234;
    header.vendorId = 9;
  }
};

TEST_F(CompileReportTest, FiveTextsOutsideFullModeSevenInIt) {
  WriteCompileReport(info, "/home/u/build/app.hex");
  ASSERT_EQ(report.texts.size(), 5u);
  EXPECT_EQ(report.texts[0],
            "\n                              COD_APLIC  DATA_APLIC\n"
            "                     ------  ----------  ----------\n"
            "                      PERC:       25.0%       12.5%\n");
  EXPECT_EQ(report.texts[1], "Program identifier: 77");
  EXPECT_EQ(report.texts[2], "Program CRC       : 14155");
  EXPECT_NE(report.texts[3].find("RES1, ver: 3 for"), AnsiString::npos);
  EXPECT_NE(report.texts[3].find("[V 1.2.34]"), AnsiString::npos);
  EXPECT_EQ(report.texts[4], "Generated file [ app.hex ] on project folder\n");

  // Texts accumulate over reports, so the size and index checks need an empty list.
  report.texts.clear();
  report.FullMode = true;
  WriteCompileReport(info, "C:app.hex");
  ASSERT_EQ(report.texts.size(), 7u);
  EXPECT_NE(report.texts[0].find("ADDR:  0x08010000  0x20000000  0x08000000  0x08004000\n"), AnsiString::npos);
  // The bootloader counts as used up; a region without room prints 0.0%.
  EXPECT_NE(report.texts[0].find("PERC:       25.0%       12.5%        0.0%        0.0%\n"), AnsiString::npos);
  // Full mode puts its two extra lines right after the table, which moves the file line from index
  // 4 to 6.
  EXPECT_EQ(report.texts[1], "Vendor identifier : 9");
  EXPECT_EQ(report.texts[2], "Project CRC       : 5");
  EXPECT_EQ(report.texts[6], "Generated file [ app.hex ] on project folder\n");
}

TEST_F(CompileReportTest, VersionsPrintInThreePartsAndOnlyTheFileNameShows) {
  // The last two digits form the third part and keep their zero, the hundreds digit is the second:
  // 10203 gives 10, 2, 03.
  const std::pair<int, const char*> versions[] = {{10203, "[V 10.2.03]"}, {1000, "[V 1.0.00]"}, {0, "[V 0.0.00]"}};
  for (const auto& [version, text] : versions) {
    report.texts.clear();
    header.firmwareVersion = static_cast<std::uint16_t>(version);
    WriteCompileReport(info, "/home/u/my prj/gtmp/app1");
    ASSERT_EQ(report.texts.size(), 5u);
    EXPECT_NE(report.texts[3].find(text), AnsiString::npos) << report.texts[3];
    EXPECT_EQ(report.texts[4], "Generated file [ app1 ] on project folder\n");
  }
  // A 31-character name, the most the header holds, is printed whole.
  ASSERT_TRUE(header.appName.Set("A234567890123456789012345678901"));
  WriteCompileReport(info, "app1");
  EXPECT_NE(report.texts.back().find("app1"), AnsiString::npos);
  // The list was not cleared here, so the newest report is read from its end.
  EXPECT_NE(report.texts[report.texts.size() - 2].find("A234567890123456789012345678901, ver: 3"), AnsiString::npos);
}

TEST(CompilerInfoRecord, IsCreatedZeroedAndForgottenWhenFreed) {
  FreeCompilerInfo();
  TCompilerInfo* info = GetCompilerInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(GetCompilerInfo(), info);
  info->state = 1;
  info->firmware = {1, 2, 3};
  info->appHeader.programCrc = 7;
  info->projectCrc = -1;
  info->Clear();
  const TCompilerInfo zero;
  // Compares raw bytes, so any padding must match as well as the fields.
  EXPECT_EQ(std::memcmp(info, &zero, sizeof zero), 0);
  info->state = 2;
  FreeCompilerInfo();
  FreeCompilerInfo();  // nothing to free
  // This call creates a new record; the state of 2 must not survive in it.
  EXPECT_EQ(std::memcmp(GetCompilerInfo(), &zero, sizeof zero), 0);
  FreeCompilerInfo();
}

}  // namespace
