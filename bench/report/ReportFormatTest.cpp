// The benchmark programs speak Google Benchmark's own flags: the report the
// flags choose reaches a pipe whole and readable (JSON, CSV, the console
// table without colour codes), the program's own figures keep out of a
// report a program parses, and a failed run still fails the program by name.
// A figure whose runs the filter left out is skipped, not failed; and what
// the user registered in the environment a program starts from neither
// reaches a benchmark nor holds it.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include "support/Facilities.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct Ran {
  int Status = -1;
  std::string Out, Err;
};

// Where the program's stdout goes: a pipe as a reader of its report takes
// it, a full disk (/dev/full), or nowhere (started without one).
enum class Stdout { Pipe, Full, Closed };

// `program` with `flags`, its stdout as `to` says, for at most a minute;
// killed then, and Status -1.
Ran RunProgram(const std::string& program, const std::vector<std::string>& flags, Stdout to = Stdout::Pipe) {
  Ran ran;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ran;
  const std::string errFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/probe.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to == Stdout::Pipe)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else if (to == Stdout::Full)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{program};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return ran;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    ran.Out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // The pipe closes as the program exits: a program that has not exited
  // within a moment of it is held, and is ended.
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 500 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++tries) usleep(10000);
  if (ended == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  ran.Err = text.str();
  return ran;
}

Ran RunProbe(const std::vector<std::string>& flags, Stdout to = Stdout::Pipe) {
  return RunProgram(ORV_REPORT_PROBE, flags, to);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool IsJson(const std::string& text) {
  QJsonParseError error{};
  QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  return error.error == QJsonParseError::NoError;
}

TEST(BenchmarkReport, JsonIntoAPipeReadsAsJsonAndAFailedRunStillFailsTheProgramByName) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a run fails" : "every run succeeds");
    if (failing)
      setenv("ORV_PROBE_FAIL", "1", 1);
    else
      unsetenv("ORV_PROBE_FAIL");
    const Ran ran = RunProbe({"--benchmark_format=json"});
    EXPECT_EQ(ran.Status, failing ? 1 : 0) << ran.Err;
    QJsonParseError error{};
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(ran.Out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " at " << error.offset
                                                     << ":\n" << ran.Out;
    std::vector<std::string> names;
    for (const QJsonValue run : report.object().value("benchmarks").toArray()) {
      names.push_back(run.toObject().value("name").toString().toStdString());
      if (names.back().rfind("BM_ProbeSum", 0) == 0) { EXPECT_GT(run.toObject().value("sums").toDouble(), 0); }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BM_ProbeSum/iterations:1000", "BM_ProbeFails/iterations:10",
                                                "BM_ProbeSizes/1/iterations:10", "BM_ProbeSizes/2/iterations:10"}));
    // The program's own figure, beside the report rather than inside it.
    EXPECT_TRUE(Has(ran.Err, "probe figure 1.00")) << ran.Err;
    EXPECT_EQ(Has(ran.Err, "failed: BM_ProbeFails/iterations:10: the timed call did not succeed"), failing) << ran.Err;
    // A figure whose run was made and failed fails too, naming the run.
    EXPECT_EQ(Has(ran.Err, "probe scaling 2.00"), !failing) << ran.Err;
    EXPECT_EQ(Has(ran.Err, "failed: probe scaling: no figure, a run it needs failed: BM_ProbeSizes/2"), failing) << ran.Err;
  }
  unsetenv("ORV_PROBE_FAIL");
}

// A figure needs runs the filter left out: it is not made, stderr says so,
// and the program's status is its runs'. The programs' own fixtures for the
// sizes left out are not made either.
TEST(BenchmarkReport, AFigureWhoseRunsTheFilterLeftOutIsSkippedAndTheProgramSucceeds) {
  struct Case {
    const char* program;
    std::vector<std::string> flags;
    const char* skipped;
    const char* notMade;  // a line the program prints as it makes a fixture left out
  };
  std::vector<Case> cases{{ORV_REPORT_PROBE, {"--benchmark_filter=^BM_ProbeSizes/1/iterations:10$"},
                           "skipped: probe scaling: not run: BM_ProbeSizes/2", nullptr}};
#ifdef ORV_WINDOW_OPEN_BENCH
  cases.push_back({ORV_WINDOW_OPEN_BENCH, {"--benchmark_filter=^BM_OpenWithWindow/20/iterations:1$"},
                   "skipped: window-open scaling: not run: BM_OpenWithWindow/200", "200 POUs: made"});
  cases.push_back({ORV_SCALING_BENCH, {"--benchmark_filter=^BM_OpenSavePous/20/iterations:1$"},
                   "skipped: open POUs scaling: not run: BM_OpenSavePous/200", nullptr});
#endif
  // The programs' smoke sizes: 20 and 200 POUs.
  setenv("ORV_BENCH_SMOKE", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (Case& c : cases) {
    SCOPED_TRACE(c.program);
    c.flags.push_back("--benchmark_format=json");
    const Ran ran = RunProgram(c.program, c.flags);
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_TRUE(IsJson(ran.Out)) << ran.Out;
    EXPECT_TRUE(Has(ran.Err, c.skipped)) << ran.Err;
    EXPECT_FALSE(Has(ran.Err, "failed:")) << ran.Err;
    if (c.notMade) { EXPECT_FALSE(Has(ran.Err, c.notMade)) << ran.Err; }
  }
}

#ifdef ORV_ROUTING_BENCH
// Two server installations registered where the user runs the program, as
// orv-commserver registers them, would have the started window ask which one
// to start: a benchmark runs in folders and a registry of its own, so it
// neither asks nor waits, and gives its report as in a clean environment.
TEST(BenchmarkReport, InstallationsTheUserRegisteredNeitherReachNorHoldABenchmark) {
  for (const char* installation : {"A", "B"}) {
    const Ran registered = RunProgram(ORV_COMMSERVER_EXE, {"--register", installation});
    ASSERT_EQ(registered.Status, 0) << registered.Err;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* program : {ORV_ROUTING_BENCH, ORV_ITEM_NOTICES_BENCH}) {
    SCOPED_TRACE(program);
    const Ran ran = RunProgram(program, {"--benchmark_filter=^BM_RawPostToViewers$", "--benchmark_min_time=0.01",
                                         "--benchmark_format=json"});
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_TRUE(IsJson(ran.Out) && Has(ran.Out, "\"BM_RawPostToViewers\"")) << ran.Out;
  }
}
#endif

// The other formats the flags name, into the same pipe.
TEST(BenchmarkReport, ConsoleAndCsvIntoAPipeCarryNoColourAndTheCountersAsTheFlagsSay) {
  const Ran console = RunProbe({});
  EXPECT_EQ(console.Status, 0) << console.Err;
  EXPECT_FALSE(Has(console.Out, "\x1b[")) << console.Out;
  EXPECT_TRUE(Has(console.Out, "\nBM_ProbeSum/iterations:1000 ")) << console.Out;
  EXPECT_TRUE(Has(console.Out, "probe figure 1.00")) << console.Out;
  // Colour when asked for, and the counters in a column of their own.
  const Ran coloured = RunProbe({"--benchmark_color=true", "--benchmark_counters_tabular=true"});
  EXPECT_TRUE(Has(coloured.Out, "\x1b[")) << coloured.Out;
  EXPECT_TRUE(Has(coloured.Out, "sums")) << coloured.Out;
  const Ran csv = RunProbe({"--benchmark_format=csv"});
  EXPECT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out.rfind("name,iterations,real_time,", 0), 0u) << csv.Out;
  // Runs that publish different counters: the header names each of them.
  EXPECT_TRUE(Has(csv.Out.substr(0, csv.Out.find('\n')), "\"sums\",\"tries\"")) << csv.Out;
  EXPECT_TRUE(Has(csv.Out, "\n\"BM_ProbeSum/iterations:1000\",1000,")) << csv.Out;
  EXPECT_FALSE(Has(csv.Out, "probe figure")) << csv.Out;
}

// A report that reaches nobody is no report: a full disk or a closed stdout,
// in each format, fails the program with a line that says so; and a format
// the library does not know is refused by name, not answered with the usage
// and 0 as if the runs had been made.
TEST(BenchmarkReport, AReportThatCannotBeWrittenOrAnUnknownFormatFailsTheProgramByName) {
  unsetenv("ORV_PROBE_FAIL");
  for (const Stdout to : {Stdout::Full, Stdout::Closed}) {
    for (const char* format : {"console", "json", "csv"}) {
      SCOPED_TRACE(std::string(to == Stdout::Full ? "/dev/full " : "closed ") + format);
      const Ran ran = RunProbe({std::string("--benchmark_format=") + format}, to);
      EXPECT_EQ(ran.Status, 1) << ran.Err;
      // With the reason, whichever write of the format's it was that failed.
      EXPECT_TRUE(Has(ran.Err, "failed: the report could not be written whole to stdout: No space left on device"))
          << ran.Err;
    }
  }
  for (const char* flag : {"--benchmark_format=xml", "--benchmark_format=", "--benchmark_out_format=JSON"}) {
    SCOPED_TRACE(flag);
    const Ran ran = RunProbe({flag});
    EXPECT_EQ(ran.Status, 1) << ran.Err;
    const std::string value = std::string(flag).substr(std::string(flag).find('=') + 1);
    EXPECT_TRUE(Has(ran.Err, "\"" + value + "\" is no report format")) << ran.Err;
    EXPECT_EQ(ran.Out, "");
  }
}

// The report file --benchmark_out names is the report too: written whole in
// each format (a CSV one included, whose later runs bring counters of their
// own), or the program fails naming the file and the cause, whether the
// disk refuses the first write or only the flush at the end; a file that
// cannot be made is refused before any run.
TEST(BenchmarkReport, AReportFileIsWrittenWholeOrTheProgramFailsNamingIt) {
  unsetenv("ORV_PROBE_FAIL");
  const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const auto read = [](const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  for (const char* format : {"console", "json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string file = tmp + "/report." + format;
    const Ran ran = RunProbe({std::string("--benchmark_out_format=") + format, "--benchmark_out=" + file});
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    const std::string report = read(file);
    EXPECT_TRUE(Has(report, "BM_ProbeSizes/2")) << report;
    if (std::string(format) == "json") {
      EXPECT_TRUE(IsJson(report)) << report;
    }
    if (std::string(format) == "csv") {
      const std::size_t header = report.find("\nname,");
      ASSERT_NE(header, std::string::npos) << report;
      EXPECT_TRUE(Has(report.substr(header, report.find('\n', header + 1) - header), "\"tries\"")) << report;
    }
  }
  struct Row {
    const char* Name;
    std::string Program;
    std::vector<std::string> Flags;
    std::string Said;
  };
  std::vector<Row> rows;
  for (const char* format : {"console", "json", "csv"})
    rows.push_back({"/dev/full", ORV_REPORT_PROBE,
                    {std::string("--benchmark_out_format=") + format, "--benchmark_out=/dev/full"},
                    "failed: the report could not be written whole to \"/dev/full\": No space left on device"});
  rows.push_back({"no folder", ORV_REPORT_PROBE, {"--benchmark_out=" + tmp + "/none/report.json"},
                  "failed: the report file \"" + tmp + "/none/report.json\" cannot be written: No such file or directory"});
  // A name that names nothing (a CI job's unset variable) or the next option.
  const std::pair<const char*, const char*> unnamed[] = {
      {"", "the one given is empty"}, {" ", "the one given is blank"}, {"-g", "what follows is an option"}};
  for (const auto& [value, why] : unnamed)
    rows.push_back({"no name", ORV_REPORT_PROBE, {std::string("--benchmark_out=") + value},
                    std::string("failed: --benchmark_out needs a file's name, and ") + why});
  // A small disk filled to its last block, in a mount namespace of its own
  // where one can be made (a user namespace, or root).
  const std::string disk = tmp + "/small-disk";
  mkdir(disk.c_str(), 0700);
  const std::string fill = "mount -t tmpfs -o size=2M tmpfs \"$1\" || exit 77; "
                           "dd if=/dev/zero of=\"$1/fill\" bs=64k 2>/dev/null; shift; exec \"$@\"";
  const std::string unmountable = orvtest::Missing(orvtest::TFacility::UserMountNamespace);
  if (unmountable.empty())
    rows.push_back({"a full tmpfs", "/usr/bin/unshare",
                    {"-rm", "/bin/sh", "-c", fill, "sh", disk, ORV_REPORT_PROBE, "--benchmark_out=" + disk + "/r.json"},
                    "failed: the report could not be written whole to \"" + disk + "/r.json\": No space left on device"});
  else
    std::printf("a full tmpfs: not tried, %s\n", unmountable.c_str());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name + (" " + row.Flags.front()));
    const Ran ran = RunProgram(row.Program, row.Flags);
    EXPECT_EQ(ran.Status, 1) << ran.Err;
    EXPECT_TRUE(Has(ran.Err, row.Said)) << ran.Err;
    EXPECT_FALSE(Has(ran.Err, "invalid file name")) << ran.Err;
  }
}

}  // namespace
