// The report every benchmark program prints through: the report that Google
// Benchmark's own flags choose (--benchmark_format=console|json|csv, colour
// by --benchmark_color and only on a terminal, counters as
// --benchmark_counters_tabular says, a file by --benchmark_out), and a
// failure of the program, by name, for every run that failed (a timed call
// that did not succeed skips its run with the reason) and every figure the
// program publishes that could not be made. A figure one of whose runs did
// not run (left out by --benchmark_filter) is no failure: it was not asked
// for, and stderr says it was skipped.
// The figures a program prints beside the report (Figure) go to stdout after
// the console table, and to stderr when stdout carries JSON or CSV, which a
// reader parses whole.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// The library's own reading of --benchmark_out and its format (the
// environment's BENCHMARK_OUT included), which it exports: the report file
// is written here, where its end can be checked (see OutFile).
namespace benchmark {
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
}  // namespace benchmark

namespace bench_report {

// What failed outside any run (a form shown that nobody in a benchmark
// answers): the program fails with it.
inline std::vector<std::string>& ProgramFailures() {
  static std::vector<std::string> failures;
  return failures;
}

inline void FailProgram(const std::string& why) {
  ProgramFailures().push_back(why);
  std::fprintf(stderr, "failed: %s\n", why.c_str());
  std::fflush(stderr);
}

// The names of the runs of `function` at each of `args`, as Missing takes them.
template <class Args>
std::vector<std::string> RunsOf(const std::string& function, const Args& args) {
  std::vector<std::string> names;
  for (const auto& a : args) names.push_back(function + "/" + std::to_string(a));
  return names;
}
inline std::vector<std::string> RunsOf(const std::string& function, std::initializer_list<int> args) {
  return RunsOf<std::initializer_list<int>>(function, args);
}

// Where the figures go: stdout beside the console table; stderr while stdout
// carries a format a program reads.
inline std::FILE*& FigureStream() {
  static std::FILE* stream = stdout;
  return stream;
}

// A figure line of the program's own (a ratio, a scaling), printf-style.
__attribute__((format(printf, 1, 2))) inline void Figure(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(FigureStream(), format, args);
  va_end(args);
  std::fflush(FigureStream());
}

// The report file --benchmark_out names. The library writes its own and
// never looks at its end: a full disk takes the writes into the stream's
// buffer and refuses them at its flush or close, and the program ended 0
// with the file cut short or empty. Opened here, it is closed by the
// report, which fails the program when any of it did not reach the file.
struct TOutFile {
  std::string Name;
  std::string Format;
  std::ofstream Stream;
};
inline TOutFile& OutFile() {
  static TOutFile file;
  return file;
}

// Before the library reads its flags: a format it does not know makes it
// print its usage and end with 0, as if the runs had been made; such a flag
// is refused here by name. A standard descriptor the program was started
// without (`bench >&-`) would be the first file opened, and the report would
// land in it: stdout gets /dev/full, whose writes fail and are said at the
// end (ExitCode). Then the library's own reading of the flags, and an
// unknown one refused. False: the program ends with 1.
inline bool Initialize(int* argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open(fd == 1 ? "/dev/full" : "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (held >= 0 && held != fd) ::dup2(held, fd), ::close(held);
    }
  for (int i = 1; i < *argc; ++i) {
    for (const char* flag : {"--benchmark_format=", "--benchmark_out_format="}) {
      const std::size_t n = std::strlen(flag);
      if (std::strncmp(argv[i], flag, n) != 0) continue;
      const std::string value = argv[i] + n;
      if (value != "console" && value != "json" && value != "csv") {
        std::fprintf(stderr, "failed: %.*s \"%s\" is no report format (console, json or csv)\n",
                     static_cast<int>(n - 1), flag, value.c_str());
        return false;
      }
    }
    // The library takes an empty name for none, and a blank one or the next
    // option, mistyped ("-g"), for a file so named: a CI job's unset
    // variable would leave the report unwritten, or written where nobody
    // looks, with the runs said to be made.
    constexpr const char* kOut = "--benchmark_out=";
    if (std::strncmp(argv[i], kOut, std::strlen(kOut)) == 0) {
      const std::string value = argv[i] + std::strlen(kOut);
      const char* why = value.empty()                                            ? "the one given is empty"
                        : value.find_first_not_of(" \t\r\n") == std::string::npos ? "the one given is blank"
                        : value[0] == '-'                                         ? "what follows is an option"
                                                                                  : nullptr;
      if (why) {
        std::fprintf(stderr, "failed: --benchmark_out needs a file's name, and %s (\"%s\")\n", why, value.c_str());
        return false;
      }
    }
  }
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  TOutFile& out = OutFile();
  out.Name = benchmark::FLAGS_benchmark_out;
  out.Format = benchmark::FLAGS_benchmark_out_format;
  if (out.Name.empty()) return true;
  // Taken from the library, which would otherwise write the file beside us.
  benchmark::FLAGS_benchmark_out.clear();
  if (out.Format != "console" && out.Format != "json" && out.Format != "csv") {
    std::fprintf(stderr, "failed: --benchmark_out_format \"%s\" is no report format (console, json or csv)\n",
                 out.Format.c_str());
    return false;
  }
  errno = 0;
  out.Stream.open(out.Name);
  if (!out.Stream.is_open()) {
    std::fprintf(stderr, "failed: the report file \"%s\" cannot be written%s%s\n", out.Name.c_str(),
                 errno ? ": " : "", errno ? std::strerror(errno) : "");
    return false;
  }
  return true;
}

// The library's reporter of `format`, as it would make it for a report file:
// the console table without colour or tabular counters.
inline std::unique_ptr<benchmark::BenchmarkReporter> FileReporterOf(const std::string& format) {
  if (format == "console") return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
}

class TFailureReporter : public benchmark::BenchmarkReporter {
 public:
  // Made after benchmark::Initialize, which reads the flags.
  TFailureReporter()
      : m_shown(benchmark::CreateDefaultDisplayReporter()),
        // The CSV report is the one neither console nor JSON: the library
        // marks its class deprecated, so it is not named.
        m_csv(!dynamic_cast<benchmark::ConsoleReporter*>(m_shown) && !dynamic_cast<benchmark::JSONReporter*>(m_shown)) {
    FigureStream() = dynamic_cast<benchmark::ConsoleReporter*>(m_shown) ? stdout : stderr;
    if (OutFile().Stream.is_open()) {
      m_file = FileReporterOf(OutFile().Format);
      m_fileCsv = OutFile().Format == "csv";
      m_file->SetOutputStream(&OutFile().Stream);
      m_file->SetErrorStream(&OutFile().Stream);
    }
  }
  bool ReportContext(const Context& context) override {
    if (m_file) m_file->ReportContext(context);
    return m_shown->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    NoteShownLoss();
    for (const Run& r : runs) {
      const std::string& args = r.run_name.args;
      m_ran.insert(r.run_name.function_name);
      if (!args.empty()) m_ran.insert(r.run_name.function_name + "/" + args);
      if (r.error_occurred) {
        m_failures.push_back(r.benchmark_name() + ": " + r.error_message);
        m_failedRuns.insert(r.run_name.function_name);
        if (!args.empty()) m_failedRuns.insert(r.run_name.function_name + "/" + args);
      }
    }
    // The CSV report's header names the counters of the first runs it is
    // given, and the library aborts on a later run with a counter of its own:
    // it is given every run at once, at the end, so that its header names
    // them all.
    if (m_csv || m_fileCsv) m_csvRuns.insert(m_csvRuns.end(), runs.begin(), runs.end());
    if (!m_csv) m_shown->ReportRuns(runs);
    if (m_file && !m_fileCsv) m_file->ReportRuns(runs);
  }
  void Finalize() override {
    if (!m_csvRuns.empty()) {
      if (m_csv) m_shown->ReportRuns(m_csvRuns);
      if (m_fileCsv) m_file->ReportRuns(m_csvRuns);
    }
    m_csvRuns.clear();
    NoteShownLoss();
    errno = 0;
    m_shown->Finalize();
    if (!m_shown->GetOutputStream() && errno) m_shownErrno = errno;
    // The report's own end first: a JSON report is whole before the figures.
    errno = 0;
    m_shown->GetOutputStream().flush();
    if (!m_shown->GetOutputStream() && errno && !m_shownErrno) m_shownErrno = errno;
    if (m_file) {
      m_file->Finalize();
      // A write the disk refused shows at the latest at the close.
      TOutFile& out = OutFile();
      errno = 0;
      out.Stream.flush();
      if (out.Stream) out.Stream.close();
      if (!out.Stream)
        m_failures.push_back("the report could not be written whole to \"" + out.Name + "\"" +
                             (errno ? std::string(": ") + std::strerror(errno) : std::string()));
      m_file.reset();
    }
    for (const std::string& f : m_failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fflush(stderr);
  }

  // Whether a run of the benchmark `name` ("BM_X", or "BM_X/argument") was reported.
  bool Ran(const std::string& name) const { return m_ran.count(name) != 0; }
  // A figure made of `runs` that could not be made. Each run is named as Ran
  // takes it, with its argument where the benchmark has several (RunsOf): a
  // figure over two sizes needs both. When one of them was not run it is
  // skipped, said on stderr; else the program fails, naming those of them
  // that failed.
  void Missing(const std::string& figure, const std::vector<std::string>& runs) {
    std::string notRun, failed;
    for (const std::string& r : runs) {
      if (!Ran(r))
        notRun += (notRun.empty() ? "" : ", ") + r;
      else if (m_failedRuns.count(r))
        failed += (failed.empty() ? "" : ", ") + r;
    }
    if (!notRun.empty()) {
      std::fprintf(stderr, "skipped: %s: not run: %s\n", figure.c_str(), notRun.c_str());
      std::fflush(stderr);
      return;
    }
    Fail(figure + ": no figure, " + (failed.empty() ? "a run it needs gave none" : "a run it needs failed: " + failed));
  }
  void Fail(const std::string& why) {
    m_failures.push_back(why);
    std::fprintf(stderr, "failed: %s\n", why.c_str());
    std::fflush(stderr);
  }
  bool Failed() const { return !m_failures.empty() || !ProgramFailures().empty(); }
  // The program's status, at its end: a report or a figure that could not
  // be written whole to stdout (a full disk, a reader that has gone, a
  // closed stdout) fails it, said on stderr.
  int ExitCode() const {
    std::cout.flush();
    errno = 0;
    const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (lost) {
      const int why = errno ? errno : m_shownErrno;
      std::fprintf(stderr, "failed: the report could not be written whole to stdout%s%s\n", why ? ": " : "",
                   why ? std::strerror(why) : "");
      std::fflush(stderr);
    }
    return Failed() || lost ? 1 : 0;
  }

 private:
  // The library's own, made once a process and never freed by its users.
  benchmark::BenchmarkReporter* m_shown;
  bool m_csv;
  // The report file's, when --benchmark_out names one.
  std::unique_ptr<benchmark::BenchmarkReporter> m_file;
  bool m_fileCsv = false;
  // Why a write of the report failed is known only just after it failed
  // (the library flushes the report after each step, before it calls us
  // again): errno is another's by the end.
  int m_shownErrno = 0;
  void NoteShownLoss() {
    if (!m_shownErrno && errno && !m_shown->GetOutputStream()) m_shownErrno = errno;
  }
  std::vector<Run> m_csvRuns;
  std::set<std::string> m_ran;
  std::set<std::string> m_failedRuns;
  std::vector<std::string> m_failures;
};

// A benchmark program's main: the runs the flags ask for, reported; then
// `afterRuns` given the report, for the figures made of the runs and the end
// of what they left; the program fails with any run or figure that did.
template <typename AfterRuns>
int Main(int argc, char** argv, AfterRuns&& afterRuns) {
  if (!Initialize(&argc, argv)) return 1;
  TFailureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  afterRuns(reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}

inline int Main(int argc, char** argv) {
  return Main(argc, argv, [](TFailureReporter&) {});
}

}  // namespace bench_report

// BENCHMARK_MAIN, failing the program for a failed run.
#define ORV_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return bench_report::Main(argc, argv); }
