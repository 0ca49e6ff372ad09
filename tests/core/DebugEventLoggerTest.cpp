#include "FileTestSupport.h"
#include "core/DebugEventLogger.h"

#include "sys/DateTime.h"
#include "sys/Messages.h"
#include "sys/MultiFifos.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A notify window that only counts what is posted to it.
class TCountingTarget : public TWindowTarget {
 public:
  bool Post(UINT msg, WPARAM w, LPARAM l) override {
    ++posts;
    lastMsg = msg;
    return TWindowTarget::Post(msg, w, l);
  }
  std::atomic<int> posts{0};
  UINT lastMsg = 0;
};


void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

const std::string kHeader = "\n# Pendrel - [www.pendrel.com]\n# Label\n";

class LoggerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-logger-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  AnsiString Name(const char* file) const { return (dir / file).string(); }

  fs::path dir;
};

// Lines of a log file without their time stamps ("[I] text" or "text").
std::vector<std::string> Bodies(const std::string& content) {
  std::vector<std::string> out;
  std::size_t start = 0, end;
  while ((end = content.find('\n', start)) != std::string::npos) {
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (line.size() > 23 && line[2] == '/' && line.compare(21, 2, ": ") == 0) out.push_back(line.substr(23));
  }
  return out;
}

TEST(DebugEventLogger, LineFormat) {
  TDebugEventLogger log;
  const double t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 42);
  struct Case {
    DWORD category;
    const char* text;
    double time;
    const char* line;
  } cases[] = {
      {lcInfo, "ready", t, "05/03/24 14:07:09.042: [I] ready"},
      {3, "x", t, "05/03/24 14:07:09.042: [I] x"},  // lowest bit wins
      {0xFFFFFFFFu, "x", t, "05/03/24 14:07:09.042: [.] x"},
      {lcUserL7, "x", t, "05/03/24 14:07:09.042: [7] x"},
      {lcDataTrace, "x", t, "05/03/24 14:07:09.042: [D] x"},
      {0x10000, "x", t, "05/03/24 14:07:09.042: x"},  // no letter
      {lcInfo, "", t, "05/03/24 14:07:09.042: [I] "},
      {0x10000, "", t, "05/03/24 14:07:09.042: "},
      {lcInfo, "50%s %d", t, "05/03/24 14:07:09.042: [I] 50%s %d"},
      {lcInfo, "a\nb", t, "05/03/24 14:07:09.042: [I] a\nb"},
      {lcInfo, "m", EncodeDate(2000, 1, 1), "01/01/00 00:00:00.000: [I] m"},
      {lcInfo, "y", EncodeDate(2100, 12, 31) + EncodeTime(23, 59, 59, 999), "31/12/100 23:59:59.999: [I] y"},
  };
  for (const auto& c : cases) {
    AnsiString line;
    log.FormatLine(c.text, c.category, c.time, line);
    EXPECT_EQ(line, c.line);
  }
  EXPECT_EQ(log.CategoryLetter(0), ' ');
}

TEST_F(LoggerFiles, MaskDecidesWhatIsWritten) {
  TDebugEventLogger log;
  ASSERT_EQ(log.OpenFile(Name("a.log"), "Label", false), 0);
  log.SetFileOutput(true);
  log.Log("zero", 0);
  log.Log("all", 0xFFFFFFFFu);
  log.Log("high", 0x10000);  // passes the initial mask, carries no letter
  log.ClearMask();
  log.Log("none", 0xFFFFFFFFu);
  log.SetMaskBits(lcWarning | lcErrors, true);
  log.SetMaskBits(lcWarning, false);
  EXPECT_TRUE(log.IsEnabled(lcErrors | lcInfo));
  EXPECT_FALSE(log.IsEnabled(lcWarning));
  log.Log("warn", lcWarning);
  log.LogString("err", lcErrors);
  log.LogText("text", lcErrors);
  log.LogMessageId(15420, lcErrors);
  log.SetFileOutput(false);
  log.Log("off", lcErrors);
  const std::string content = orvtest::ReadAll(dir / "a.log");
  EXPECT_EQ(content.substr(0, kHeader.size()), kHeader);
  // The program's Windows-1252 texts reach the file as UTF-8.
  EXPECT_EQ(Bodies(content),
            (std::vector<std::string>{"[.] all", "high", "[E] err", "[E] text", "[E] Arquivo de log j\xC3\xA1 aberto"}));
}

TEST_F(LoggerFiles, QueuedLinesAreWrittenByTheFlushInOrder) {
  TDebugEventLogger log;
  TCountingTarget window;
  ASSERT_EQ(log.OpenFile(Name("q.log"), "Label", false), 0);
  // A window with message 0 leaves the direct path.
  log.SetNotifyWindow(&window, 0);
  log.SetFileOutput(true);
  log.Log("direct", lcInfo);
  EXPECT_EQ(window.posts, 0);

  log.SetNotifyWindow(&window, 51154);
  log.SetFileOutput(false);  // queuing does not depend on file output
  log.Log("one", lcInfo);
  log.Log(AnsiString(1023, 'a'), lcStatus);
  log.Log(AnsiString(1500, 'b'), lcEvents);
  log.Log("filtered", 0);
  EXPECT_EQ(window.posts, 3);
  EXPECT_EQ(window.lastMsg, 51154u);
  EXPECT_EQ(Bodies(orvtest::ReadAll(dir / "q.log")), std::vector<std::string>{"[I] direct"});

  TStringList lines;
  log.SetFileOutput(true);
  log.FlushQueue(&lines);
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[0].substr(23), "[I] one");
  EXPECT_EQ(lines[1].substr(23), "[S] " + std::string(1023, 'a'));
  EXPECT_EQ(lines[2].substr(23), "[V] " + std::string(1023, 'b'));
  EXPECT_EQ(Bodies(orvtest::ReadAll(dir / "q.log")).size(), 4u);
  EXPECT_EQ(log.m_entry_pool->FreeCount(0), TDebugEventLogger::EntryPoolBlocks);

  // Empty queue: nothing. Neither file nor list: the entries are dropped.
  log.FlushQueue(&lines);
  EXPECT_EQ(lines.Count(), 3);
  log.Log("lost", lcInfo);
  log.SetFileOutput(false);
  log.FlushQueue(nullptr);
  EXPECT_EQ(log.m_entry_pool->FreeCount(0), TDebugEventLogger::EntryPoolBlocks);
  EXPECT_EQ(Bodies(orvtest::ReadAll(dir / "q.log")).size(), 4u);

  // The direct path does not cut long texts.
  log.SetNotifyWindow(nullptr, 0);
  log.SetFileOutput(true);
  log.Log(AnsiString(1500, 'c'), lcInfo);
  EXPECT_EQ(Bodies(orvtest::ReadAll(dir / "q.log")).back(), "[I] " + std::string(1500, 'c'));
}

TEST(DebugEventLogger, NearlyEmptyPoolTakesOneMoreLineThenDrops) {
  TDebugEventLogger log;
  TCountingTarget window;
  log.SetNotifyWindow(&window, 51154);
  std::vector<FifoPack*> held;
  while (log.m_entry_pool->FreeCount(0) > 4) held.push_back(log.m_entry_pool->TakeBlock());

  log.Log("queued", lcInfo);  // 4 free, flag clear: queued, flag set
  EXPECT_TRUE(log.m_pool_low);
  log.Log("dropped", lcInfo);
  log.Log("dropped", lcInfo);
  EXPECT_EQ(window.posts, 1);

  for (int i = 0; i < 3; ++i) log.m_entry_pool->GiveBlock(held.back()), held.pop_back();
  TStringList lines;
  log.FlushQueue(&lines);  // now 7 free
  log.Log("again", lcInfo);
  EXPECT_FALSE(log.m_pool_low);
  log.FlushQueue(&lines);
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines[0].substr(23), "[I] queued");
  EXPECT_EQ(lines[1].substr(23), "[I] again");
  for (FifoPack* p : held) log.m_entry_pool->GiveBlock(p);
}

TEST(DebugEventLogger, ThreadsQueueAndOneThreadFlushes) {
  TDebugEventLogger log;
  TCountingTarget window;
  log.SetNotifyWindow(&window, 51154);
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.Log(std::to_string(t) + ":" + std::to_string(i), lcInfo);
    });
  }
  TStringList lines;
  for (int i = 0; i < 50; ++i) log.FlushQueue(&lines);
  for (auto& th : threads) th.join();
  log.FlushQueue(&lines);
  ASSERT_EQ(lines.Count(), kThreads * kLines);
  // Each thread's lines keep their order.
  std::vector<int> next(kThreads, 0);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string body = lines[i].substr(27);
    const int t = body[0] - '0';
    EXPECT_EQ(std::stoi(body.substr(2)), next[t]++);
  }
}

TEST_F(LoggerFiles, OpenFileHeaderAndAppend) {
  const fs::path f = dir / "o.log";
  WriteAll(f, "old\r\n");
  {
    TDebugEventLogger log;
    ASSERT_EQ(log.OpenFile(f.string(), "Label", true), 0);
    EXPECT_EQ(log.m_file_size, 5u);
    EXPECT_EQ(orvtest::ReadAll(f), "old\r\n" + kHeader);
    EXPECT_EQ(log.m_file_name, f.string());
    EXPECT_EQ(log.m_file_handle, -1);
  }
  {
    TDebugEventLogger log;
    ASSERT_EQ(log.OpenFile(f.string(), "Label", false), 0);
    EXPECT_EQ(orvtest::ReadAll(f), kHeader);
    EXPECT_EQ(log.m_file_size, 0u);
  }
  {
    TDebugEventLogger log;
    log.m_no_header = true;
    ASSERT_EQ(log.OpenFile(f.string(), "Label", true), 0);  // existing: nothing added
    EXPECT_EQ(orvtest::ReadAll(f), kHeader);
    ASSERT_EQ(log.OpenFile(Name("new.log"), "Label", true), 0);  // missing: header all the same
    EXPECT_EQ(orvtest::ReadAll(dir / "new.log"), kHeader);
    EXPECT_EQ(log.m_file_name, Name("new.log"));
  }
  {
    TDebugEventLogger log;
    EXPECT_EQ(log.OpenFile(Name("missing/x.log"), "Label", false), -1);
    EXPECT_EQ(log.m_file_name, "");
    ASSERT_EQ(log.OpenFile(f.string(), "Label", true), 0);
    log.m_file_handle = ::dup(0);  // a file held open
    EXPECT_EQ(log.OpenFile(Name("other.log"), "Label", true), 15420);
    EXPECT_EQ(log.m_file_name, f.string());
  }
}

TEST_F(LoggerFiles, HistoryFileIsReadByOpenFile) {
  TDebugEventLogger log;
  log.m_file_list->Add("kept");
  ASSERT_EQ(log.OpenFile(Name("h.log"), "Label", false), 0);
  EXPECT_EQ(log.m_file_list->Count(), 1);  // no history file: the list stays
  WriteAll(dir / "h2.lfh", "/x/a.log\r\n/x/b.log\r\n");
  ASSERT_EQ(log.OpenFile(Name("h2.log"), "Label", true), 0);
  ASSERT_EQ(log.m_file_list->Count(), 2);
  EXPECT_EQ(log.m_file_list->Strings(1), "/x/b.log");
  EXPECT_EQ(log.HistoryFileName(), Name("h2.lfh"));
}

TEST_F(LoggerFiles, RotationBySizeAndCount) {
  TDebugEventLogger log;
  log.m_no_header = true;
  const fs::path f = dir / "Lua.log";
  ASSERT_EQ(log.OpenFile(f.string(), "Label", false), 0);  // new file: header (44 bytes)
  ASSERT_EQ(log.m_file_size, 0u);
  log.m_max_file_size = 100;
  log.m_max_files = 3;
  log.m_file_size = orvtest::ReadAll(f).size();
  // Up to exactly the limit: no rotation.
  log.WriteLine(std::string(100 - log.m_file_size - 1, 'x'));
  EXPECT_EQ(log.m_file_size, 100u);
  EXPECT_EQ(log.m_file_list->Count(), 0);
  // The next line goes into the old file, which then moves to a dated name.
  log.WriteLine("over");
  ASSERT_EQ(log.m_file_list->Count(), 1);
  const fs::path first = std::string(log.m_file_list->Strings(0));
  EXPECT_EQ(orvtest::ReadAll(first).size(), 105u);
  EXPECT_EQ(orvtest::ReadAll(f), "");  // new file, no header
  EXPECT_EQ(log.m_file_size, 0u);
  EXPECT_EQ(first.parent_path(), dir);
  EXPECT_EQ(first.filename().string().substr(0, 4), "Lua_");
  EXPECT_EQ(first.filename().string().size(), std::string("Lua_2024_03_05-14_07_09.log").size());
  EXPECT_EQ(orvtest::ReadAll(dir / "Lua.lfh"), first.string() + "\n");

  log.WriteLine("next");
  EXPECT_EQ(orvtest::ReadAll(f), "next\n");

  // More rotations (in the same second: numbered names, nothing overwritten);
  // the count limit deletes the oldest.
  std::vector<std::string> dated{first.string()};
  for (int i = 0; i < 4; ++i) {
    log.WriteLine(std::string(120, char('a' + i)));
    dated.push_back(log.m_file_list->Strings(log.m_file_list->Count() - 1));
  }
  // (A name freed by the deletion may be taken again by a later rotation.)
  ASSERT_EQ(log.m_file_list->Count(), 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);  // Lua.log, .lfh, 3 dated
  for (int i = 2; i < 5; ++i) {
    EXPECT_TRUE(fs::exists(dated[i]));
    EXPECT_EQ(log.m_file_list->Strings(i - 2), dated[i]);
  }
  EXPECT_EQ(orvtest::ReadAll(dated[4]).substr(0, 3), "ddd");
  EXPECT_EQ(orvtest::ReadAll(dir / "Lua.lfh"), dated[2] + "\n" + dated[3] + "\n" + dated[4] + "\n");

  // A count limit of 0 deletes the file just made.
  log.m_max_files = 0;
  log.m_file_list->Clear();
  log.WriteLine(std::string(120, 'z'));
  EXPECT_EQ(log.m_file_list->Count(), 0);
  EXPECT_EQ(orvtest::ReadAll(dir / "Lua.lfh"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);  // Lua.log, .lfh, 3 dated
}

// A log named at a device (/dev/null for lines nobody wants, a terminal to
// watch it on) takes every line, and has no size to bound: past the limit it
// stays the device, and nothing is made beside it. Rotated, it would be
// renamed to a dated name and a regular file made in its place, so that
// root's log at /dev/null took it from every program.
TEST_F(LoggerFiles, ALogAtADeviceTakesEveryLineAndIsNeverRotated) {
  // Root logs to a device of its own making, never the system's /dev/null.
  std::string device = "/dev/null";
  if (::geteuid() == 0) {
    device = Name("null");
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device can be made here";
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  }
  struct stat before {};
  ASSERT_EQ(::lstat(device.c_str(), &before), 0);
  const auto entries = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  const auto made = entries();
  for (const bool append : {false, true}) {
    TDebugEventLogger log;
    ASSERT_EQ(log.OpenFile(device, "Label", append), 0);
    log.m_max_file_size = 100;
    for (int i = 0; i < 5; ++i) log.WriteLine(std::string(120, 'x'));
    EXPECT_EQ(log.m_file_list->Count(), 0);
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(entries(), made) << "a dated file or a history beside the device";
  }
  // A terminal named as the log shows each line, not the header alone.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no terminal to be had";
  struct termios raw {};
  const std::string terminal = ::ptsname(master);
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  {
    TDebugEventLogger log;
    ASSERT_EQ(log.OpenFile(terminal, "Label", true), 0);
    log.WriteLine("first");
    log.WriteLine("second");
  }
  std::string shown;
  char buffer[256];
  // Bounded: lines that never come must not hold the test.
  for (pollfd ready{master, POLLIN, 0}; shown.find("second\n") == std::string::npos && ::poll(&ready, 1, 5000) == 1;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(shown.find("first\nsecond\n"), std::string::npos) << shown;
  ::close(slave);
  ::close(master);
}

TEST_F(LoggerFiles, DatedNames) {
  TDebugEventLogger log;
  const double t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 500);
  log.m_file_name = "C:\\logs\\app.trace.log";
  EXPECT_EQ(log.DatedFileName(t), "C:\\logs\\app.trace_2024_03_05-14_07_09.log");
  EXPECT_EQ(log.HistoryFileName(), "C:\\logs\\app.trace.lfh");
  log.m_file_name = "/var/x.txt";
  EXPECT_EQ(log.DatedFileName(t), "/var/x_2024_03_05-14_07_09.log");
}

TEST_F(LoggerFiles, LinesWithoutAFileAreLost) {
  TDebugEventLogger log;
  log.SetFileOutput(true);
  log.Log("nowhere", lcInfo);  // no file named yet
  EXPECT_EQ(log.m_file_size, 0u);
  ASSERT_EQ(log.OpenFile(Name("gone.log"), "Label", false), 0);
  fs::remove(dir / "gone.log");
  log.Log("lost", lcInfo);  // the writer opens existing files only
  EXPECT_FALSE(fs::exists(dir / "gone.log"));
  EXPECT_EQ(log.m_file_size, 0u);
}

// Two writers of one file (two instances of the program): neither overwrites
// the other's lines.
TEST_F(LoggerFiles, AnotherWriterOfTheSameFileKeepsItsLines) {
  const fs::path f = dir / "s.log";
  {
    // The file a rotation starts stays open until the next line; another
    // writer appends to it meanwhile.
    TDebugEventLogger log;
    log.m_no_header = true;
    ASSERT_EQ(log.OpenFile(f.string(), "Label", false), 0);
    log.m_max_file_size = 10;
    log.WriteLine(std::string(20, 'x'));
    ASSERT_NE(log.m_file_handle, -1);
    std::ofstream(f, std::ios::binary | std::ios::app) << "other\r\n";
    log.WriteLine("next");
    EXPECT_EQ(orvtest::ReadAll(f), "other\r\nnext\n");
  }
  fs::remove(f);
  TDebugEventLogger a, b;
  ASSERT_EQ(a.OpenFile(f.string(), "Label", false), 0);
  ASSERT_EQ(b.OpenFile(f.string(), "Label", true), 0);
  a.SetFileOutput(true);
  b.SetFileOutput(true);
  constexpr int kLines = 1000;
  std::thread ta([&] { for (int i = 0; i < kLines; ++i) a.Log("a" + std::to_string(i), lcInfo); });
  std::thread tb([&] { for (int i = 0; i < kLines; ++i) b.Log("b" + std::to_string(i), lcInfo); });
  ta.join();
  tb.join();
  EXPECT_EQ(Bodies(orvtest::ReadAll(f)).size(), 2u * kLines);
}

TEST_F(LoggerFiles, DestroyingTheLoggerWritesLinesStillQueued) {
  TCountingTarget window;
  {
    TDebugEventLogger log;
    ASSERT_EQ(log.OpenFile(Name("d.log"), "Label", false), 0);
    log.SetNotifyWindow(&window, 51154);
    log.SetFileOutput(true);
    log.Log("late", lcWarning);
    log.Stop();
  }
  EXPECT_EQ(Bodies(orvtest::ReadAll(dir / "d.log")), std::vector<std::string>{"[W] late"});
  {
    // Never pointed at a file: nothing to write them into.
    TDebugEventLogger log;
    log.SetNotifyWindow(&window, 51154);
    log.Log("dropped", lcWarning);
  }
}

}  // namespace
