// The batch interpreter orvcmd (its parser and, through RunBatchFile, the
// program) and the runner that waits for a batch.
#include "BatchScript.h"
#include "TargetToolsTestSupport.h"

#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using orvcmd::BatchCommand;
namespace fs = std::filesystem;

TEST(OrvcmdParser, LinesOfTheBuildBatchesAndWhatLeavesTheSubset) {
  struct Case {
    const char* line;
    BatchCommand::Kind kind;
  };
  const Case cases[] = {
      {"\"/opt/x/gcc\" -c a.c -o a.o  2> \"comp.err\"", BatchCommand::Tool},
      {"echo 0 > result.txt", BatchCommand::Echo},
      {"del \"/b d/dmy_result.txt\"", BatchCommand::Delete},
      {"del /b/dmy_result.txt", BatchCommand::Delete},
      {"if 1==1 goto nok", BatchCommand::IfGoto},
      {":nok", BatchCommand::Label},
      {"exit /b 0", BatchCommand::Exit},
      {"", BatchCommand::Empty},
      // chaining, pipes, input and appending are refused, not run
      {"\"/bin/true\" -O2 & touch x", BatchCommand::Unknown},
      {"\"/bin/true\" a && b", BatchCommand::Unknown},
      {"\"/bin/true\" a | cat", BatchCommand::Unknown},
      {"\"/bin/true\" < in.txt", BatchCommand::Unknown},
      {"echo a >> f", BatchCommand::Unknown},
      {"del x & del y", BatchCommand::Unknown},
      {"gcc -c a.c", BatchCommand::Unknown},
      {"rem note", BatchCommand::Unknown},
      {"if 1==1 del x", BatchCommand::Unknown},
      {"exit 3", BatchCommand::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(orvcmd::ParseBatchLine(c.line).kind, c.kind) << c.line;

  const BatchCommand tool = orvcmd::ParseBatchLine("\"/opt/x/gcc\" -c \"a b.c\" -o a.o  2> \"e r.err\" > out.txt");
  EXPECT_EQ(tool.program, "/opt/x/gcc");
  EXPECT_EQ(tool.arguments, (std::vector<std::string>{"-c", "a b.c", "-o", "a.o"}));
  ASSERT_EQ(tool.redirects.size(), 2u);
  EXPECT_EQ(tool.redirects[0].fd, 2);
  EXPECT_EQ(tool.redirects[0].path, "e r.err");
  EXPECT_EQ(tool.redirects[1].fd, 1);
  EXPECT_EQ(tool.redirects[1].path, "out.txt");
  // A quoted '&' or '>' is an argument like any other.
  EXPECT_EQ(orvcmd::ParseBatchLine("\"/bin/echo\" \"a&b>c\"").arguments, (std::vector<std::string>{"a&b>c"}));
  // The blank before '>' is part of the echoed text, as cmd writes it.
  EXPECT_EQ(orvcmd::ParseBatchLine("echo 0 > result.txt").text, "0 ");
  EXPECT_EQ(orvcmd::ParseBatchLine("del \"/b d/x\"").text, "/b d/x");
  // cmd's NUL device drops what is sent to it, in any case and with its
  // colon; a name that only begins so is a file.
  const BatchCommand dropped = orvcmd::ParseBatchLine("\"/bin/true\" > NUL 2> nul:");
  ASSERT_EQ(dropped.redirects.size(), 2u);
  EXPECT_EQ(dropped.redirects[0].path, "/dev/null");
  EXPECT_EQ(dropped.redirects[1].path, "/dev/null");
  EXPECT_EQ(orvcmd::ParseBatchLine("echo x > Nul").redirects.at(0).path, "/dev/null");
  EXPECT_EQ(orvcmd::ParseBatchLine("echo x > null").redirects.at(0).path, "null");
}

TEST(OrvcmdParser, ArgumentsSplitByTheCRunTimeRules) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\\\b", {"a\\\\b"}},           // backslashes before no quote stay
      {"a\\\"b", {"a\"b"}},             // an odd run escapes the quote
      {"\"a\\\\\" b", {"a\\", "b"}},    // an even run halves and the quote closes
      {"\"a\"\"b\"", {"a\"b"}},         // a doubled quote inside quotes
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(orvcmd::SplitArguments(c.tail), c.args) << c.tail;
}

// Whatever an argument holds, the quoted form reads back as that one argument
// of the tool, and nothing of it becomes a redirection or a second command;
// so does the tool's own path, whose folders may hold the same.
TEST(OrvcmdParser, QuotedArgumentsReadBackAsTheyAre) {
  const std::vector<std::string> texts = {
      "a\" -wrapper \"sh,-c,touch x;", "$(touch x)", "`touch x`", "a;b", "a > b", "x\" > \"y", "a & b | c < d ^ e",
      "100%", "%ERRORLEVEL%", "%%", "trailing\\", "two\\\\", "a\\\"b", "\\\\\"", "\"", "\"\"", "a b", "", "-x",
      "\\\\srv\\share\\f.c", "\xe9t\xe9"};
  for (const std::string& text : texts) {
    const std::string program = "/opt/" + text + "/tool";
    const std::string line = QuotedBatchArgument(program) + " " + QuotedBatchArgument(text) + " " +
                             QuotedBatchArgument(text) + " 2> \"comp.err\"";
    const BatchCommand tool = orvcmd::ParseBatchLine(orvcmd::ExpandBatchLine(line, 7));
    ASSERT_EQ(tool.kind, BatchCommand::Tool) << line;
    EXPECT_EQ(tool.program, program) << line;
    EXPECT_EQ(tool.arguments, (std::vector<std::string>{text, text})) << line;
    ASSERT_EQ(tool.redirects.size(), 1u) << line;
    EXPECT_EQ(tool.redirects[0].path, "comp.err") << line;
    const BatchCommand del = orvcmd::ParseBatchLine(orvcmd::ExpandBatchLine("del " + QuotedBatchArgument(text), 7));
    if (!text.empty()) {
      EXPECT_EQ(del.text, text) << line;
    }
  }
}

TEST(OrvcmdParser, PercentSignsAndTheErrorLevel) {
  EXPECT_EQ(orvcmd::ExpandBatchLine("echo %ERRORLEVEL% > result.txt", 3), "echo 3 > result.txt");
  EXPECT_EQ(orvcmd::ExpandBatchLine("if %errorlevel%==1 goto nok", 1), "if 1==1 goto nok");
  EXPECT_EQ(orvcmd::ExpandBatchLine("del \"/a%%b/dmy_result.txt\"", 0), "del \"/a%b/dmy_result.txt\"");
  EXPECT_EQ(orvcmd::ExpandBatchLine("50% done", 0), "50% done");
}

class RecordingBatchHost : public orvcmd::IBatchHost {
 public:
  std::vector<int> toolResults;
  std::vector<std::string> log;
  int RunTool(const BatchCommand& c) override {
    log.push_back("run " + c.program);
    const int rc = toolResults.empty() ? 0 : toolResults.front();
    if (!toolResults.empty()) toolResults.erase(toolResults.begin());
    return rc;
  }
  bool WriteText(const std::string& path, const std::string& text) override {
    log.push_back("write " + path + " " + text);
    return true;
  }
  void DeleteFile(const std::string& path) override { log.push_back("del " + path); }
};

TEST(OrvcmdParser, RunsTheLinesInOrderWithGotoAndExit) {
  const std::string importer =
      "\"/t/imp\" a\r\necho %ERRORLEVEL% > r.res\r\nif %ERRORLEVEL%==1 goto nok\r\ndel /t/dmy_r.res\r\nexit /b 0\r\n:nok\r\n";
  RecordingBatchHost ok;
  EXPECT_EQ(orvcmd::RunBatch(importer, ok), 0);
  EXPECT_EQ(ok.log, (std::vector<std::string>{"run /t/imp", "write r.res 0 \r\n", "del /t/dmy_r.res"}));

  RecordingBatchHost failed;
  failed.toolResults = {1};
  EXPECT_EQ(orvcmd::RunBatch(importer, failed), 1);
  EXPECT_EQ(failed.log, (std::vector<std::string>{"run /t/imp", "write r.res 1 \r\n"}));  // the marker stays

  RecordingBatchHost unknown;
  EXPECT_EQ(orvcmd::RunBatch("del a\nstart x.exe\ndel b\n", unknown), orvcmd::kUnknownCommand);
  EXPECT_EQ(unknown.log, (std::vector<std::string>{"del a"}));

  RecordingBatchHost missingLabel;
  EXPECT_EQ(orvcmd::RunBatch("if 0==0 goto nowhere\ndel a\n", missingLabel), 1);
  EXPECT_TRUE(missingLabel.log.empty());

  RecordingBatchHost loop;
  EXPECT_EQ(orvcmd::RunBatch(":a\nif 0==0 goto a\n", loop, 1000), 0);  // bounded for the fuzzer
}

// ---- RunBatchFile through the real orvcmd ----

// The texts in English for one scope: a failure's reason is put in the
// message language as it is noted.
struct TEnglishTexts {
  const int kept = GetMessageLanguage();
  TEnglishTexts() { SetMessageLanguage(1); }
  ~TEnglishTexts() { SetMessageLanguage(kept); }
};

class RunBatchFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE)); }
  void TearDown() override { SetBatchInterpreterPath(""); }

  // A tool script and the three-line batch of the build's tool runs.
  std::string WriteToolBatch(const std::string& toolBody) {
    const fs::path tool = dir.Write("tool.sh", "#!/bin/sh\n" + toolBody + "\n");
    fs::permissions(tool, fs::perms::owner_all);
    std::string marker;
    for (char c : dir.slash() + "dmy_result.txt") {
      marker += c;
      if (c == '%') marker += '%';
    }
    std::string result;
    for (char c : dir.slash() + "result.txt") {
      result += c;
      if (c == '%') result += '%';
    }
    dir.Write("run.bat", "\"" + tool.string() + "\" arg  2> \"" + dir.slash() + "tool.err\"\r\n" +
                             "echo %ERRORLEVEL% > \"" + result + "\"\r\n" + "del \"" + marker + "\"\r\n");
    return dir.slash() + "run.bat";
  }
  std::string ResultFile() const { return dir.slash() + "result.txt"; }

  // A batch named `name` that runs `line`, with its own result and marker.
  TBatchRun NamedBatch(const std::string& name, const std::string& line) {
    std::string marker, result;
    for (char c : dir.slash() + "dmy_" + name + ".txt") {
      marker += c;
      if (c == '%') marker += '%';
    }
    for (char c : dir.slash() + name + ".txt") {
      result += c;
      if (c == '%') result += '%';
    }
    dir.Write(name + ".bat", line + "\r\necho %ERRORLEVEL% > \"" + result + "\"\r\ndel \"" + marker + "\"\r\n");
    return TBatchRun{dir.slash() + name + ".bat", dir.slash() + name + ".txt"};
  }

  orvtest::ScratchFolder dir{"batch run a%b c"};
};

TEST_F(RunBatchFileTest, ToolEndingWithZeroReportsOneProgressOfZero) {
  const std::string bat = WriteToolBatch("echo warn >&2; exit 0");
  std::vector<int> progress;
  EXPECT_EQ(GetAppSupport()->RunBatchFile(bat, ResultFile(), 60, [&](int p) { progress.push_back(p); }), 0);
  EXPECT_EQ(progress, std::vector<int>{0});
  EXPECT_FALSE(fs::exists(dir.path() / "dmy_result.txt"));
  EXPECT_EQ(orvtest::ReadAll(dir.path() / "result.txt"), "0 \r\n");
  EXPECT_EQ(orvtest::ReadAll(dir.path() / "tool.err"), "warn\n");
}

// What a tool prints on the batch's stdout (a compiler's messages, which
// the program reads back from the batch's output file) reaches it whole
// through orvcmd; lost on a full disk or a closed stdout, orvcmd says so and
// fails, where the batch's own status would be 0.
TEST_F(RunBatchFileTest, AToolsOutputReachesTheBatchsStdoutOrItsLossIsSaid) {
  const std::string bat = WriteToolBatch("i=0; while [ $i -lt 2000 ]; do echo \"line $i of the tool\"; i=$((i+1)); done");
  const std::string out = dir.slash() + "out.txt", err = dir.slash() + "orvcmd.err";
  const auto run = [&](const std::string& to) {
    const std::string line = orvtest::ShellWord(ORV_ORVCMD_EXE) + " " + orvtest::ShellWord(bat) + " " + to + " 2>" +
                             orvtest::ShellWord(err);
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(">" + orvtest::ShellWord(out)), 0) << orvtest::ReadAll(err);
  const std::string whole = orvtest::ReadAll(out);
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 2000);
  EXPECT_NE(whole.find("line 1999 of the tool\n"), std::string::npos);
  for (const char* to : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(to);
    EXPECT_EQ(run(to), 1);
    EXPECT_NE(orvtest::ReadAll(err).find("orvcmd: the standard output was lost"), std::string::npos)
        << orvtest::ReadAll(err);
  }
}

TEST_F(RunBatchFileTest, FailingToolAndUnreadableResults) {
  // The failure names the batch, and the tool and how it ended, which the
  // batch's result alone does not tell: a crash is no compile error.
  const TEnglishTexts english;
  const struct {
    const char* body;
    const char* ended;
  } tools[] = {{"exit 1", "ended with status 1"}, {"kill -SEGV $$", "ended by signal 11 (Segmentation fault)"}};
  for (const auto& t : tools) {
    EXPECT_EQ(GetAppSupport()->RunBatchFile(WriteToolBatch(t.body), ResultFile(), 10), 35018) << t.body;
    EXPECT_EQ(GetMessageText(35018, 1), "External application returns fail " + dir.slash() + "run.bat: " +
                                            dir.slash() + "tool.sh " + t.ended);
  }

  // A batch that deletes the marker without writing a result: whatever the
  // result file holds decides.
  const std::string onlyDelete = dir.slash() + "only.bat";
  std::string marker;
  for (char c : dir.slash() + "dmy_result.txt") {
    marker += c;
    if (c == '%') marker += '%';
  }
  dir.Write("only.bat", "del \"" + marker + "\"\r\n");
  struct Case {
    const char* content;
    int expected;
  };
  for (const Case& c : {Case{" 0 \r\n", 0}, Case{"x\r\n", 35018}, Case{"\r\n", 35018}, Case{"", 35017}}) {
    dir.Write("result.txt", c.content);
    EXPECT_EQ(GetAppSupport()->RunBatchFile(onlyDelete, ResultFile(), 10), c.expected) << c.content;
  }
  fs::remove(dir.path() / "result.txt");
  EXPECT_EQ(GetAppSupport()->RunBatchFile(onlyDelete, ResultFile(), 10), 35017);
}

// A file the batch could not write is named with the system's reason,
// whichever it was: the result file the batch's last lines write, or a
// tool's output. The interpreter says which on stderr.
TEST_F(RunBatchFileTest, FilesTheBatchCouldNotWriteAreNamed) {
  const TEnglishTexts english;
  const struct {
    const char* name;
    const char* blocked;   // made a folder, so that nothing can write it
    const char* tool;
  } cases[] = {
      {"result file", "blocked.txt", "\"/bin/sh\" \"-c\" \"exit 0\""},
      {"tool output", "tool.out", "\"/bin/sh\" \"-c\" \"exit 0\" > \"@tool.out\""},
      // The build's batches name their files from their folder, where they run.
      {"tool output named from the batch's folder", "tool.out", "\"/bin/sh\" \"-c\" \"exit 0\" > \"tool.out\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / c.blocked);
    fs::create_directory(dir.path() / c.blocked);
    std::string folder, tool = c.tool;
    for (char ch : dir.slash()) {
      folder += ch;
      if (ch == '%') folder += '%';
    }
    if (const std::size_t at = tool.find('@'); at != std::string::npos) tool.replace(at, 1, folder);
    const TBatchRun run = NamedBatch("blocked", tool);
    EXPECT_EQ(GetAppSupport()->RunBatchFile(run.batchFile, run.resultFile, 10), 39200);
    EXPECT_EQ(GetMessageText(39200, 1), "Fail to write the file " + dir.slash() + c.blocked + ": the name is a folder's");
    fs::remove_all(dir.path() / c.blocked);
  }
}

TEST_F(RunBatchFileTest, StartFailures) {
  // No interpreter, no batch, no folder for the marker.
  SetBatchInterpreterPath(dir.slash() + "no-orvcmd");
  dir.Write("x.bat", "exit /b 0\r\n");
  EXPECT_EQ(GetAppSupport()->RunBatchFile(dir.slash() + "x.bat", ResultFile(), 10), 35017);
  EXPECT_EQ(GetMessageText(35017, 1),
            "Fail to execute external process " + dir.slash() + "no-orvcmd: No such file or directory (OS result = 2)");
  SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
  EXPECT_EQ(GetAppSupport()->RunBatchFile(dir.slash() + "missing.bat", ResultFile(), 10), 35017);
  // The marker the batch would delete cannot be written: that file is named,
  // with the reason, and nothing is started.
  const TEnglishTexts english;
  EXPECT_EQ(GetAppSupport()->RunBatchFile(dir.slash() + "x.bat", dir.slash() + "no/such/result.txt", 10), 39200);
  EXPECT_EQ(GetMessageText(39200, 1),
            "Fail to write the file " + dir.slash() + "no/such/dmy_result.txt: the folder does not exist");
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

// The program's paths are Windows-1252; the batch holds them so, and the
// files on disk carry UTF-8 names.
TEST_F(RunBatchFileTest, PathsWithBytesAbove127) {
  orvtest::ScratchFolder accented("batch \xC3\xA9t\xC3\xA9");
  const AnsiString folder = FromOsPath(accented.slash());
  ASSERT_NE(folder.find('\xE9'), AnsiString::npos);
  TStringList batch;
  batch.Add("echo %ERRORLEVEL% > \"" + folder + "result.txt\"");
  batch.Add("del \"" + folder + "dmy_result.txt\"");
  batch.SaveToFile(folder + "run.bat");
  EXPECT_EQ(GetAppSupport()->RunBatchFile(folder + "run.bat", folder + "result.txt", 10), 0);
  EXPECT_EQ(orvtest::ReadAll(accented.path() / "result.txt"), "0 \r\n");
}

bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A zombie waiting for a reaper that is not ours has ended all the same.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, comm, state;
  stat >> pidText >> comm >> state;
  return state == "Z";
}

TEST_F(RunBatchFileTest, TimeOutEndsTheBatchAndItsTool) {
  const std::string bat = WriteToolBatch("echo $$ > \"" + dir.slash() + "tool.pid\"; exec sleep 60");
  std::vector<int> progress;
  EXPECT_EQ(GetAppSupport()->RunBatchFile(bat, ResultFile(), 1, [&](int p) { progress.push_back(p); }), 35016);
  // The runner waited for, the batch and the time it was given.
  EXPECT_EQ(GetMessageText(35016, 1),
            "Timeout to run external process " + FromOsPath(ORV_ORVCMD_EXE) + " " + bat + " (1 s)");
  // A round of the time-out starts again while the group used the processor
  // in the last one, which the tool's own start may have done on a loaded
  // machine: whole rounds, a few at most, and then the end.
  const std::vector<int> round{0, 25, 50, 75};
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.size() % round.size(), 0u);
  EXPECT_LE(progress.size(), 4 * round.size());
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], round[i % round.size()]) << "at " << i;
  EXPECT_TRUE(fs::exists(dir.path() / "dmy_result.txt"));
  const pid_t tool = std::stoi(orvtest::ReadAll(dir.path() / "tool.pid"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessGone(tool) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ProcessGone(tool));
  EXPECT_FALSE(fs::exists(dir.path() / "result.txt"));
}

// A runner that stopped itself hears no request to end until it runs again:
// it is ended at its time-out all the same, alone and in a pool, without
// the wait for a polite end.
TEST_F(RunBatchFileTest, AStoppedRunnerIsEndedAtItsTimeOut) {
  const fs::path runner =
      dir.Write("stops.sh", "#!/bin/sh\necho $$ > \"" + dir.slash() + "runner.pid\"\nkill -STOP $$\nexit 0\n");
  fs::permissions(runner, fs::perms::owner_all);
  SetBatchInterpreterPath(FromOsPath(runner.string()));
  const TBatchRun run = NamedBatch("stopped", "\"/bin/sh\" \"-c\" \"exit 0\"");
  for (const bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "in a pool" : "alone");
    fs::remove(dir.path() / "runner.pid");
    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    AnsiString said;
    if (pooled) {
      std::vector<TBatchRun> runs = {run};
      RunBatchFiles(runs, 1, 1);
      result = runs[0].result;
      said = runs[0].parameter;
    } else {
      result = GetAppSupport()->RunBatchFile(run.batchFile, run.resultFile, 1);
      said = GetMessageText(35016, 1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(result, 35016);
    EXPECT_NE(said.find(FromOsPath(runner.string()) + " " + run.batchFile + " (1 s)"), std::string::npos) << said;
    ASSERT_TRUE(fs::exists(dir.path() / "runner.pid"));
    EXPECT_TRUE(ProcessGone(std::stoi(orvtest::ReadAll(dir.path() / "runner.pid"))));
  }
}

// An interpreter that ends before the batch's last line (it could not run a
// line, or it failed or crashed) has ended the batch: the answer comes as
// soon as it has, alone and in a pool, and names the interpreter, how it
// ended and the first line it said, however long the time-out.
TEST_F(RunBatchFileTest, AnInterpreterThatEndsBeforeTheBatchIsAnsweredAtOnceAndNamed) {
  const TEnglishTexts english;
  struct Case {
    const char* name;
    const char* runner;  // the interpreter's body; empty: orvcmd on a batch it cannot run
    const char* said;
  };
  const Case cases[] = {
      {"ends at once", "exit 0", "ended with status 0 before the end of "},
      {"exits non-zero", "echo 'cannot go on' >&2; exit 1", "ended with status 1 before the end of "},
      {"crashes", "kill -SEGV $$", "ended by signal 11 (Segmentation fault) before the end of "},
      {"cannot run a line", "", "ended with status 49 before the end of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string runner = ORV_ORVCMD_EXE;
    std::string line = "\"/bin/sh\" \"-c\" \"exit 0\"";
    if (*c.runner) {
      runner = dir.Write("runner.sh", std::string("#!/bin/sh\n") + c.runner + "\n").string();
      fs::permissions(runner, fs::perms::owner_all);
    } else {
      // What it said of a tool that failed before is no reason it stopped.
      line = "\"/bin/sh\" \"-c\" \"exit 3\"\r\ngcc -c a.c";
    }
    SetBatchInterpreterPath(FromOsPath(runner));
    const TBatchRun run = NamedBatch("ended", line);
    const auto start = std::chrono::steady_clock::now();
    const int alone = GetAppSupport()->RunBatchFile(run.batchFile, run.resultFile, 60);
    const std::string text = GetMessageText(35017, 1);
    std::vector<TBatchRun> runs = {run};
    RunBatchFiles(runs, 1, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(alone, 35017);
    EXPECT_EQ(runs[0].result, 35017);
    for (const std::string& said : {text, std::string(runs[0].parameter)}) {
      EXPECT_NE(said.find(FromOsPath(runner) + " " + c.said + run.batchFile), std::string::npos) << said;
      if (!*c.runner) {
        EXPECT_NE(said.find("not a command of a build batch: gcc -c a.c"), std::string::npos) << said;
      }
      if (std::strstr(c.runner, "cannot")) {
        EXPECT_NE(said.find(": cannot go on"), std::string::npos) << said;
      }
    }
  }
}

// ---- several batches at once ----

TEST_F(RunBatchFileTest, BatchesRunTogetherUpToTheJobCountAndAnswerInTheirOrder) {
  // Each of the first three tools waits, boundedly, until all three have
  // started: they pass only when run at the same time.
  // The pool runs its batches in the current folder: the marks go to the
  // test's own.
  const fs::path tool = dir.Write("meet.sh",
                                  "#!/bin/sh\ncd \"" + dir.slash() + "\" || exit 1\ntouch \"$1.started\"\n"
                                  "for i in $(seq 1 200); do\n"
                                  "  [ -e a.started ] && [ -e b.started ] && [ -e c.started ] && exit 0\n"
                                  "  sleep 0.05\ndone\nexit 1\n");
  fs::permissions(tool, fs::perms::owner_all);
  const auto batch = [&](const std::string& name, const std::string& line) { return NamedBatch(name, line); };
  const std::string meet = QuotedBatchArgument(FromOsPath(tool.string()));
  std::vector<TBatchRun> runs = {batch("a", meet + " a"), batch("b", meet + " b"), batch("c", meet + " c"),
                                 batch("d", "\"/bin/sh\" \"-c\" \"exit 3\""),
                                 TBatchRun{dir.slash() + "missing.bat", dir.slash() + "missing.txt"}};
  std::vector<int> progress;
  RunBatchFiles(runs, 3, 30, [&](int p) { progress.push_back(p); });
  const std::vector<int> results = {runs[0].result, runs[1].result, runs[2].result, runs[3].result, runs[4].result};
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 35018, 35017}));
  EXPECT_NE(runs[3].parameter.find("d.bat"), std::string::npos) << runs[3].parameter;
  EXPECT_NE(runs[4].parameter.find("missing.bat: No such file"), std::string::npos) << runs[4].parameter;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(RunBatchFileTest, ABatchAppendedAsAnotherEndsRunsWhileTheRestStillRun) {
  // The long batch passes only if the one appended when the short one ended
  // starts while it still runs; the batch that cannot start is told too.
  const fs::path wait = dir.Write("wait.sh",
                                  "#!/bin/sh\ncd \"" + dir.slash() + "\" || exit 1\nfor i in $(seq 1 200); do\n"
                                  "  [ -e follower.started ] && exit 0\n  sleep 0.05\ndone\nexit 1\n");
  fs::permissions(wait, fs::perms::owner_all);
  const fs::path follow = dir.Write("follow.sh", "#!/bin/sh\ntouch \"" + dir.slash() + "follower.started\"\n");
  fs::permissions(follow, fs::perms::owner_all);
  std::vector<TBatchRun> runs = {NamedBatch("long", QuotedBatchArgument(FromOsPath(wait.string()))),
                                 NamedBatch("short", "\"/bin/sh\" \"-c\" \"exit 0\""),
                                 TBatchRun{dir.slash() + "missing.bat", dir.slash() + "missing.txt"}};
  std::vector<std::size_t> told;
  RunBatchFiles(runs, 2, 30, {}, [&](std::size_t index) {
    told.push_back(index);
    if (index == 1) runs.push_back(NamedBatch("follower", QuotedBatchArgument(FromOsPath(follow.string()))));
  });
  ASSERT_EQ(runs.size(), 4u);
  const std::vector<int> results = {runs[0].result, runs[1].result, runs[2].result, runs[3].result};
  EXPECT_EQ(results, (std::vector<int>{0, 0, 35017, 0}));
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST_F(RunBatchFileTest, ABatchPastItsTimeOutIsEndedWhileTheOthersFinish) {
  std::vector<TBatchRun> runs;
  for (const char* body : {"exec sleep 60", "exit 0"}) {
    WriteToolBatch(body);
    const std::string name = runs.empty() ? "slow" : "fast";
    fs::rename(dir.path() / "run.bat", dir.path() / (name + ".bat"));
    fs::copy_file(dir.path() / "tool.sh", dir.path() / (name + ".sh"));
    // Each batch its own tool, result and marker.
    std::string text = orvtest::ReadAll(dir.path() / (name + ".bat"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"tool.sh", name + ".sh"},
                                   {"dmy_result.txt", "dmy_" + name + ".txt"},
                                   {"result.txt", name + ".txt"}})
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    dir.Write(name + ".bat", text);
    runs.push_back({dir.slash() + name + ".bat", dir.slash() + name + ".txt"});
  }
  RunBatchFiles(runs, 2, 1);
  EXPECT_EQ(runs[0].result, 35016);
  EXPECT_NE(runs[0].parameter.find("slow.bat"), std::string::npos);
  EXPECT_EQ(runs[1].result, 0);
}

// A pool given the folder its batches answer in makes their markers through
// its hold, at their names when the folder is the caller's own: one an
// earlier run left standing is replaced. Looks without a wait, as the
// generation takes between its units, see every batch through by themselves.
TEST_F(RunBatchFileTest, MarkersInThePoolsOwnFolderAndLooksWithoutAWait) {
  const std::vector<TBatchRun> runs = {NamedBatch("one", "\"/bin/sh\" \"-c\" \"exit 0\""),
                                       NamedBatch("two", "\"/bin/sh\" \"-c\" \"exit 4\""),
                                       NamedBatch("three", "\"/bin/sh\" \"-c\" \"exit 0\"")};
  dir.Write("dmy_two.txt", "left by a build that was killed\r\n");
  TBatchPool pool(2, 30, FromOsPath(dir.slash()), TFilePlacing::NewInOwnFolder);
  for (const TBatchRun& run : runs) pool.Add(run.batchFile, run.resultFile);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pool.Ended() < pool.Count() && std::chrono::steady_clock::now() < deadline) {
    pool.Poll(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(pool.Ended(), pool.Count());
  EXPECT_EQ(pool.Run(0).result, 0);
  EXPECT_EQ(pool.Run(1).result, 35018);
  EXPECT_EQ(pool.Run(2).result, 0);
  for (const char* name : {"one", "two", "three"})
    EXPECT_FALSE(fs::exists(dir.path() / ("dmy_" + std::string(name) + ".txt"))) << name;
}

// Told to end, the pool ends its running tools and answers the waiting
// batches without starting them; a lone run ends its tool the same way.
TEST_F(RunBatchFileTest, ARunToldToEndEndsItsToolsAndStartsNoMore) {
  const std::string bat = WriteToolBatch("echo $$ > \"" + dir.slash() + "tool.pid\"; exec sleep 60");
  TBatchPool pool(1, 60);
  pool.Add(bat, ResultFile());
  const TBatchRun waiting = NamedBatch("waiting", "echo started > \"" + dir.slash() + "waiting.out\"");
  pool.Add(waiting.batchFile, waiting.resultFile);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir.path() / "tool.pid") && std::chrono::steady_clock::now() < deadline) pool.Poll(20);
  ASSERT_TRUE(fs::exists(dir.path() / "tool.pid"));
  const pid_t tool = std::stoi(orvtest::ReadAll(dir.path() / "tool.pid"));
  std::vector<std::size_t> told;
  struct Requested {
    Requested() { SetTerminationRequested(true); }
    ~Requested() { SetTerminationRequested(false); }
  } requested;
  pool.Poll(0, [&](std::size_t run) { told.push_back(run); });
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(pool.Ended(), 2u);
  EXPECT_EQ(pool.Run(0).result, kToolRunCancelled);
  EXPECT_EQ(pool.Run(1).result, kToolRunCancelled);
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessGone(tool) && std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ProcessGone(tool));
  EXPECT_FALSE(fs::exists(dir.path() / "waiting.out"));

  fs::remove(dir.path() / "tool.pid");
  EXPECT_EQ(GetAppSupport()->RunBatchFile(bat, ResultFile(), 60), kToolRunCancelled);
  EXPECT_FALSE(fs::exists(dir.path() / "result.txt"));
}

}  // namespace
