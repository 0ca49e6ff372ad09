// The benchmark programs speak Google Benchmark's own flags: the report the
// flags choose reaches a pipe whole and readable (JSON, CSV, the console
// table without colour codes), the program's own figures keep out of a
// report a program parses, and a failed run still fails the program by name.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Ran {
  int Status = -1;
  std::string Out, Err;
};

// The probe with `flags`, its stdout into a pipe as a reader of its report
// takes it, for at most a minute.
Ran RunProbe(const std::vector<std::string>& flags) {
  Ran ran;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ran;
  const std::string errFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/probe.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args{ORV_REPORT_PROBE};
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
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  else if (!WIFEXITED(status) && !WIFSIGNALED(status)) waitpid(pid, &status, 0);
  ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  ran.Err = text.str();
  return ran;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
    EXPECT_EQ(names, (std::vector<std::string>{"BM_ProbeSum/iterations:1000", "BM_ProbeFails/iterations:10"}));
    // The program's own figure, beside the report rather than inside it.
    EXPECT_TRUE(Has(ran.Err, "probe figure 1.00")) << ran.Err;
    EXPECT_EQ(Has(ran.Err, "failed: BM_ProbeFails/iterations:10: the timed call did not succeed"), failing) << ran.Err;
  }
  unsetenv("ORV_PROBE_FAIL");
}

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

}  // namespace
