#include "comm/device/CommandFile.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class DeviceTextCommands : public ::testing::Test {
protected:
  void SetUp() override {
    file = std::filesystem::temp_directory_path() / ("orv_cmdfile_" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override { std::filesystem::remove(file); }

  int Play(const std::string& content, int options) {
    std::ofstream(file, std::ios::binary) << content;
    CommandFilePlayer p;
    p.SendText = [this](AnsiString& text) {
      sent.push_back(text);
      text = "OK";
      return failAt == static_cast<int>(sent.size()) ? 20016 : 0;
    };
    p.Wait = [this](int ms) { waits.push_back(ms); };
    p.LineEvent = [this](const AnsiString& line, const AnsiString& answer, int result) {
      events.push_back(line + "|" + answer + "|" + std::to_string(result));
    };
    return PlayCommandFile(FromOsPath(file.string()), options, p);
  }

  std::filesystem::path file;
  std::vector<AnsiString> sent, events;
  std::vector<int> waits;
  int failAt = 0;
};

TEST_F(DeviceTextCommands, FileSendsItsLinesWithTheirLineEnds) {
  failAt = 2;
  const int r = Play("# modem set-up\r\n\r\n  AT  \r\n pause(250) \n+++\nATH\r\nAT PAUSE(100) X\nATZ\n", 7);
  EXPECT_EQ(0, r);  // the last line's result, though the second failed
  EXPECT_EQ((std::vector<AnsiString>{"AT\r\n", "+++", "ATH\r\n", "ATZ\r\n"}), sent);
  EXPECT_EQ((std::vector<int>{250, 100}), waits);
  // The event sees each line without the line end appended to it.
  EXPECT_EQ((std::vector<AnsiString>{"AT|OK|0", "+++|OK|20016", "ATH|OK|0", "ATZ|OK|0"}), events);

  sent.clear();
  failAt = 0;
  EXPECT_EQ(0, Play("+++\n", 6));
  EXPECT_EQ((std::vector<AnsiString>{"+++\r\n"}), sent);
}

TEST_F(DeviceTextCommands, BadPausesStopTheFile) {
  for (const char* bad : {"PAUSE(250\nAT\n", "pause(0)\nAT\n", "pause(abc)\nAT\n", "pause()\nAT\n"}) {
    sent.clear();
    EXPECT_EQ(-1, Play(std::string("ATA\n") + bad, 7)) << bad;
    EXPECT_EQ(1u, sent.size()) << bad;
  }
  sent.clear();
  events.clear();
  EXPECT_EQ(0, Play("# only\n\n   \n#comments\n", 7));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(events.empty());
  std::filesystem::remove(file);
  CommandFilePlayer p;
  EXPECT_EQ(15202, PlayCommandFile(file.string(), 7, p));
}

TEST_F(DeviceTextCommands, BinaryAndLongLinesAreSentAsTheyAre) {
  // A line too long for one command fails alone; the file goes on.
  CommandFilePlayer p;
  std::vector<int> results;
  p.SendText = [](AnsiString& text) { return CheckTextCommand(text); };
  p.LineEvent = [&results](const AnsiString&, const AnsiString&, int r) { results.push_back(r); };
  std::ofstream(file, std::ios::binary) << std::string(246, 'A') << "\n"
                                        << std::string(248, 'B') << "\n"
                                        << std::string("\x01\xff\x7f", 3) << "\n";
  EXPECT_EQ(0, PlayCommandFile(FromOsPath(file.string()), 0, p));
  EXPECT_EQ((std::vector<int>{0, 20482, 0}), results);
  EXPECT_EQ(0, CheckTextCommand(std::string(247, 'x')));
  EXPECT_EQ(20482, CheckTextCommand(std::string(248, 'x')));
  EXPECT_EQ(20006, CheckTextCommand(""));
}

}  // namespace
