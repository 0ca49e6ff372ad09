#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"

#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/Shell.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "sys/Waits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kBatchTimeout = 35016;
constexpr int kBatchStartFailed = 35017;
constexpr int kBatchFailed = 35018;
constexpr int kWriteFileFail = 15216;
// The program's own words for how the interpreter or one of its tools ended.
constexpr int kRunnerEndedWithStatus = 39790;
constexpr int kRunnerEndedBySignal = 39791;
constexpr int kToolEndedWithStatus = 39792;
constexpr int kToolEndedBySignal = 39793;
constexpr int kNoBatchResult = 39795;
// How orvcmd begins the line that says how a tool it ran failed.
const std::string kToolEndLead = "orvcmd: tool ";
constexpr int kPollMs = 250;
// How long the batches' groups are given to end on their own once the
// program is told to end, before they are killed.
constexpr int kEndGraceMs = 500;
// What the interpreter records for a command line whose program it could not start.
constexpr int kCommandNotStarted = 9009;

AnsiString g_interpreter;
std::atomic<bool> g_buildCancelled{false};

// The groups of the batches started and not yet reaped, for an end that can
// wait for nothing (EndRunningBatchGroups).
std::mutex g_groupsLock;
std::set<pid_t> g_groups;

void NoteGroup(pid_t pid, bool running) {
  std::lock_guard<std::mutex> guard(g_groupsLock);
  if (running) g_groups.insert(pid);
  else g_groups.erase(pid);
}

AnsiString OsResultText(int value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "OS result = %d", value);
  return buf;
}

// A program that could not be run, or a file a run should have written,
// named with its path and the reason, so that the message says what to
// install or repair.
AnsiString ProgramFailureText(const AnsiString& program, int error) {
  return program + ": " + ErrnoText(error) + " (" + OsResultText(error) + ")";
}

// Whether the batch's process has ended; it stays unreaped, so that its
// status can still be read.
bool HasExited(pid_t pid, int exitFd) {
  if (exitFd >= 0) {
    pollfd p{exitFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Until one of the processes (their descriptors in `fds`) ends or `ms`
// pass, in rounds short enough for the window to paint and hear a close
// between them (PaintWhileBusy); ends early once the build is cancelled.
// Without descriptors it is a plain pause, in the same rounds.
void WaitForAnExit(std::vector<pollfd>& fds, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const int round = static_cast<int>(std::min<long long>(left.count(), kBusyPaintSliceMs));
    int n = 0;
    if (fds.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(round));
    else
      n = ::poll(fds.data(), fds.size(), round);
    PaintWhileBusy();
    if (n > 0 || BuildCancelled()) return;
    // A wait the kernel refuses is a plain pause: the markers and the
    // time-outs still decide what has ended.
    if (n < 0 && errno != EINTR) {
      fds.clear();
    }
  }
}

// The environment the batches' tools start with: the user's, without what
// tells the GNU tools to read other folders than their line names (include
// and library paths, another compiler's parts) or to write other files, so
// that a variable left in the user's shell neither reaches into the image nor
// goes unseen by the object cache, whose keys know only the tools' lines.
std::vector<char*> ToolEnvironment() {
  static const char* const kDropped[] = {
      "CPATH",       "C_INCLUDE_PATH", "CPLUS_INCLUDE_PATH", "OBJC_INCLUDE_PATH", "GCC_EXEC_PREFIX",
      "COMPILER_PATH", "LIBRARY_PATH", "DEPENDENCIES_OUTPUT", "SUNPRO_DEPENDENCIES", "SOURCE_DATE_EPOCH",
      "GCC_COMPARE_DEBUG"};
  std::vector<char*> kept;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::size_t length = equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
    bool dropped = false;
    for (const char* name : kDropped)
      if (std::strlen(name) == length && std::strncmp(*entry, name, length) == 0) dropped = true;
    if (!dropped) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

// Starts orvcmd on the batch as the leader of a process group of its own, so
// a time-out can end the batch together with the tool it is running. The
// streams go to /dev/null as a hidden start would leave them, but for
// stderr, which goes to `reportFd` when there is one. 0 or errno.
int SpawnBatch(const AnsiString& interpreter, const AnsiString& batchFile, pid_t& pid, const AnsiString& folder,
               int reportFd) {
  const std::string program = ToOsPath(interpreter);
  const std::string batch = ToOsPath(batchFile);
  const std::string where = ToOsPath(folder);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd)
    if (fd != 2 || reportFd < 0)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, reportFd, 2);
  if (!where.empty()) posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
  // The GUI may block or ignore signals; the batch starts with the defaults.
  SetOwnGroupWithDefaultSignals(attr);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(batch.c_str()), nullptr};
  std::vector<char*> environment = ToolEnvironment();
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environment.data());
  if (rc == 0) NoteGroup(pid, true);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// True when the child has ended (and is reaped) within `ms`.
bool ReapWithin(pid_t pid, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      NoteGroup(pid, false);
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The batch deleted its marker as its last line; orvcmd is about to exit.
// Whatever is still running is reaped in the background rather than waited for.
void ReapFinished(pid_t pid) {
  if (ReapWithin(pid, 500)) return;
  NoteGroup(pid, false);
  ReapWhenItEnds(pid);
}

// The batch's interpreter ended before the batch's last line deleted its
// marker: it could not read the batch or one of its lines (orvcmd then says
// why on stderr and ends with 1 or 9009), or it was killed or crashed. What
// its group still runs is ended, the interpreter is reaped, and the text
// names it, the batch, how it ended and what it said.
AnsiString EndedRunnerText(pid_t pid, const AnsiString& batchFile, int reportFd) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  NoteGroup(pid, false);
  AnsiString text =
      WIFSIGNALED(status)
          ? MessageTextWith(kRunnerEndedBySignal, {GetBatchInterpreterPath(), std::to_string(WTERMSIG(status)),
                                                   SignalText(WTERMSIG(status)), batchFile})
          : MessageTextWith(kRunnerEndedWithStatus, {GetBatchInterpreterPath(),
                                                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1),
                                                     batchFile});
  if (reportFd >= 0) {
    std::string said(4096, '\0');
    const ssize_t n = ::pread(reportFd, said.data(), said.size(), 0);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // Its first line is the reason, after what it said of the tools it ran
    // (ReportedToolEnd); what it says is UTF-8.
    std::size_t from = 0;
    while (said.compare(from, kToolEndLead.size(), kToolEndLead) == 0 && said.find('\n', from) != std::string::npos)
      from = said.find('\n', from) + 1;
    said = said.substr(from, said.find('\n', from) - from);
    while (!said.empty() && (said.back() == '\r' || said.back() == ' ')) said.pop_back();
    if (!said.empty()) text += ": " + Utf8ToAnsi(said);
  }
  return text;
}

// The processor time the batch's process group has used (its processes'
// own and that of the children they reaped), in clock ticks; 0 when none is
// to be read. A compiler that works uses it; a runner that hangs (asleep,
// stopped, waiting for what never comes) does not.
long long GroupProcessorTicks(pid_t group) {
  long long ticks = 0;
  DIR* processes = ::opendir("/proc");
  if (!processes) return 0;
  while (const dirent* entry = ::readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char path[sizeof "/proc//stat" + sizeof entry->d_name], text[1024];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // The name may hold anything, a ")" too: the fields follow the last one.
    const char* after = std::strrchr(text, ')');
    long pgrp = 0;
    unsigned long long user = 0, system = 0;
    long long childUser = 0, childSystem = 0;
    if (after && std::sscanf(after + 1, " %*c %*d %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &pgrp,
                             &user, &system, &childUser, &childSystem) == 5 &&
        pgrp == group)
      ticks += static_cast<long long>(user + system) + childUser + childSystem;
  }
  ::closedir(processes);
  return ticks;
}

// At a batch's time-out: true when its group has used processor time since
// `ticks` (which is then moved on), so that the time-out starts again. The
// time-out bounds a wait in which nothing happens, not the work: a unit
// that takes long to compile on a loaded machine is still compiling.
bool StillWorking(pid_t group, long long& ticks) {
  const long long now = GroupProcessorTicks(group);
  if (now <= ticks) return false;
  ticks = now;
  return true;
}

// A batch past its time-out, for the time-out's message: the interpreter
// that was waited for, the batch it ran and how long it was given.
AnsiString TimedOutText(const AnsiString& batchFile, long long seconds) {
  return GetBatchInterpreterPath() + " " + batchFile + " (" + std::to_string(seconds) + " s)";
}

// A batch that outlived its time-out would go on writing the files the next
// build reads: the whole group ends, politely first. orvcmd is reaped; a tool
// that ignored the request and outlived its batch is killed all the same.
void EndBatchGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  // A stopped process hears the request only once it runs again.
  kill(-pid, SIGCONT);
  const bool ended = ReapWithin(pid, 2000);
  kill(-pid, SIGKILL);
  if (!ended) {
    int status = 0;
    waitpid(pid, &status, 0);
    NoteGroup(pid, false);
  }
}

// The groups of a run the program is ending, all at once: each is asked to
// end, then given what is left of one short grace, then killed, so that the
// program's own end waits for none of them for long.
void EndBatchGroupsNow(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
  std::vector<pid_t> left;
  for (const pid_t pid : pids) {
    const auto now = std::chrono::steady_clock::now();
    const int ms = now >= end ? 0 : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    if (!ReapWithin(pid, ms)) left.push_back(pid);
  }
  for (const pid_t pid : pids) kill(-pid, SIGKILL);
  for (const pid_t pid : left) {
    int status = 0;
    waitpid(pid, &status, 0);
    NoteGroup(pid, false);
  }
}

// What orvcmd says on stderr while a batch runs, kept in memory: a full disk
// must not keep the report of a file it refused from being made.
int OpenBatchReport() { return static_cast<int>(::syscall(SYS_memfd_create, "orvcmd-report", MFD_CLOEXEC)); }

struct TBatchReport {
  const int fd = OpenBatchReport();
  TBatchReport() = default;
  TBatchReport(const TBatchReport&) = delete;
  TBatchReport& operator=(const TBatchReport&) = delete;
  ~TBatchReport() {
    if (fd >= 0) ::close(fd);
  }
};

// The last file orvcmd said it could not write ("orvcmd: cannot write <path>
// (errno <n>: <text>)"), or none.
TWriteFailure ReportedWriteFailure(int reportFd) {
  TWriteFailure failure;
  if (reportFd < 0) return failure;
  std::string text(65536, '\0');
  const ssize_t n = ::pread(reportFd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  static const std::string kLead = "orvcmd: cannot write ", kErrno = " (errno ";
  for (std::size_t at = text.find(kLead); at != std::string::npos; at = text.find(kLead, at + 1)) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at + kLead.size(), end == std::string::npos ? std::string::npos : end - at - kLead.size());
    const std::size_t cut = line.rfind(kErrno);
    if (cut == std::string::npos) continue;
    const int error = std::atoi(line.c_str() + cut + kErrno.size());
    if (error > 0) failure = {FromOsPath(line.substr(0, cut)), error};
  }
  return failure;
}

// How the last tool that failed ended, as orvcmd said it ("orvcmd: tool
// <path> ended by signal <n> (<text>)" or "... ended with status <n>"), in
// the message language and naming the tool; none when it said nothing.
AnsiString ReportedToolEnd(int reportFd) {
  if (reportFd < 0) return AnsiString();
  std::string text(65536, '\0');
  const ssize_t n = ::pread(reportFd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  static const std::string kSignal = " ended by signal ", kStatus = " ended with status ";
  AnsiString said;
  for (std::size_t at = text.find(kToolEndLead); at != std::string::npos; at = text.find(kToolEndLead, at + 1)) {
    const std::size_t end = text.find('\n', at);
    const std::size_t from = at + kToolEndLead.size();
    const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const std::size_t bySignal = line.rfind(kSignal), withStatus = line.rfind(kStatus);
    if (bySignal != std::string::npos) {
      // The signal's words are the program's own, in its language, not the runner's.
      const int signal = std::atoi(line.c_str() + bySignal + kSignal.size());
      if (signal > 0)
        said = MessageTextWith(kToolEndedBySignal,
                               {FromOsPath(line.substr(0, bySignal)), std::to_string(signal), SignalText(signal)});
    } else if (withStatus != std::string::npos) {
      said = MessageTextWith(kToolEndedWithStatus, {FromOsPath(line.substr(0, withStatus)),
                                                    std::to_string(std::atoi(line.c_str() + withStatus + kStatus.size()))});
    }
  }
  return said;
}

AnsiString MarkerOf(const AnsiString& resultFile) {
  return ExtractFilePath(resultFile) + "dmy_" + ExtractFileName(resultFile);
}

// Writes the marker the batch's last line deletes and starts the batch: 0
// (`pid` running) or 35017 with the reason in `parameter`.
// `held`, when given, holds the folder `heldPath` names (with its trailing
// delimiter): a marker there is made through it, placed as `placing` says.
int StartBatch(const AnsiString& batchFile, const AnsiString& resultFile, pid_t& pid, AnsiString& parameter,
               int reportFd, const AnsiString& folder = AnsiString(), const THeldFolder* held = nullptr,
               const AnsiString& heldPath = AnsiString(), TFilePlacing placing = TFilePlacing::Replace) {
  const AnsiString marker = MarkerOf(resultFile);
  if (held && held->IsOpen() && ExtractFilePath(marker) == heldPath) {
    // The bytes TStringList writes for the one line.
    static const char kMarkerText[] = "?\r\n";
    TReplacingFileAt file(*held, ExtractFileName(marker), 0666, heldPath, placing);
    if (!file.Write(kMarkerText, sizeof kMarkerText - 1) || !file.Commit()) {
      parameter = marker;
      return kWriteFileFail;
    }
  } else {
    try {
      TStringList list;
      list.Add("?");
      list.SaveToFile(marker);
    } catch (...) {
      // Noted by the writer, file and reason: no process was started.
      parameter = marker;
      return kWriteFileFail;
    }
  }
  // A missing batch fails the start as the shell would report it.
  if (!FileExists(batchFile)) {
    parameter = ProgramFailureText(batchFile, ENOENT);
    return kBatchStartFailed;
  }
  const AnsiString interpreter = GetBatchInterpreterPath();
  const int spawnError = SpawnBatch(interpreter, batchFile, pid, folder, reportFd);
  if (spawnError != 0) {
    parameter = ProgramFailureText(interpreter, spawnError);
    return kBatchStartFailed;
  }
  return 0;
}

// The exit code a finished batch wrote: 0, 35018 (the batch named in
// `parameter`) or 35017 when the result file is missing or empty.
int ReadBatchResult(const AnsiString& batchFile, const AnsiString& resultFile, AnsiString& parameter,
                    int reportFd) {
  bool read = false;
  try {
    TStringList list;
    list.LoadFromFile(resultFile);
    read = list.Count() > 0;
    if (read && StrToIntDef(Trim(list.Strings(0)), -1) == 0) return 0;
  } catch (...) {
  }
  // A file the batch could not write (a full disk under the build folder)
  // is the cause, whichever it was: the result file, a tool's output.
  if (const TWriteFailure refused = ReportedWriteFailure(reportFd)) {
    // The runner names a file as the batch did, from the batch's folder,
    // where it runs: the user is told where it is.
    const AnsiString file = !refused.File.empty() && refused.File[0] != '/'
                                ? ExtractFilePath(batchFile) + refused.File
                                : refused.File;
    NoteWriteFailure(file, refused.Error);
    parameter = file;
    return kWriteFileFail;
  }
  if (read) {
    // The tool that failed is named, and how it ended, when the runner said.
    const AnsiString tool = ReportedToolEnd(reportFd);
    parameter = tool.empty() ? batchFile : batchFile + ": " + tool;
    return kBatchFailed;
  }
  // Without a result the batch did not end as it should: it is the process
  // named, and the file it did not write.
  parameter = MessageTextWith(kNoBatchResult, {batchFile, resultFile});
  return kBatchStartFailed;
}

}  // namespace

void SetBatchInterpreterPath(const AnsiString& path) { g_interpreter = path; }

AnsiString QuotedBatchArgument(const AnsiString& text) {
  AnsiString out = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are plain unless a quote follows them: then each stands for
    // half of what is written, and an odd one more makes the quote literal.
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
    if (c == '%') out += '%';
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

namespace {
// The batch's lines, each refused that would run as more than one command.
int BatchLines(const std::vector<AnsiString>& lines, TStringList& batch) {
  for (const AnsiString& line : lines) {
    if (line.find_first_of(AnsiString("\r\n\0", 3)) != AnsiString::npos) {
      SetMessageParam(0, EscapedQuotedStr(line));
      return kBatchStartFailed;
    }
    batch.Add(line);
  }
  return 0;
}
}  // namespace

int SaveBatchFileIn(const THeldFolder& folder, const AnsiString& folderName, const AnsiString& name,
                    const std::vector<AnsiString>& lines, TFilePlacing placing) {
  TStringList batch;
  if (const int refused = BatchLines(lines, batch)) return refused;
  const std::string text = batch.Text();
  TReplacingFileAt file(folder, name, 0666, folderName, placing);
  if (!file.Write(text.data(), text.size()) || !file.Commit()) {
    SetMessageParam(0, IncludeTrailingPathDelimiter(folderName) + name);
    return kWriteFileFail;
  }
  return 0;
}

int SaveBatchFile(const AnsiString& batchFile, const std::vector<AnsiString>& lines) {
  TStringList batch;
  if (const int refused = BatchLines(lines, batch)) return refused;
  try {
    batch.SaveToFile(batchFile);
  } catch (const std::exception&) {
    SetMessageParam(0, batchFile);
    return kWriteFileFail;
  }
  return 0;
}

int ExplainToolStart(int result, const AnsiString& resultFile, const AnsiString& tool) {
  if (result != kBatchFailed) return result;
  try {
    TStringList list;
    list.LoadFromFile(resultFile);
    if (list.Count() == 0 || StrToIntDef(Trim(list.Strings(0)), -1) != kCommandNotStarted) return result;
  } catch (...) {
    return result;
  }
  struct stat st {};
  const std::string path = ToOsPath(tool);
  int error = 0;
  if (::stat(path.c_str(), &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (::access(path.c_str(), X_OK) != 0)
    error = EACCES;
  // A program that looks runnable and still did not start: its format, or a
  // redirection the interpreter could not open.
  SetMessageParam(0, error != 0 ? ProgramFailureText(tool, error)
                                : tool + ": cannot be started (" + OsResultText(kCommandNotStarted) + ")");
  return kBatchStartFailed;
}

void CancelBuild() { g_buildCancelled.store(true); }
void EndRunningBatchGroups() {
  std::set<pid_t> groups;
  {
    std::lock_guard<std::mutex> guard(g_groupsLock);
    groups.swap(g_groups);
  }
  for (const pid_t pid : groups) kill(-pid, SIGKILL);
}

void ResetBuildCancel() { g_buildCancelled.store(false); }
bool BuildCancelled() { return g_buildCancelled.load() || TerminationRequested(); }

AnsiString GetBatchInterpreterPath() {
  return g_interpreter.empty() ? GetExeFolder() + "orvcmd" : g_interpreter;
}

int TAppSupport::RunBatchFile(AnsiString batchFile, AnsiString resultFile, int timeoutSeconds,
                              std::function<void(int)> progress) {
  const AnsiString marker = MarkerOf(resultFile);
  pid_t pid = 0;
  AnsiString parameter;
  const TBatchReport report;
  // A batch runs in its own folder, which its relative names mean; the
  // program's folder is never changed for it.
  batchFile = ExpandFileName(batchFile);
  if (const int refused = StartBatch(batchFile, resultFile, pid, parameter, report.fd, ExtractFilePath(batchFile))) {
    if (refused == kWriteFileFail) return NamedWriteFailure(refused);
    SetMessageParam(0, parameter);
    return refused;
  }

  // The time-out is a count of steps; below one second there is still one.
  // A step ends early when the batch's process exits, which is when its last
  // line has deleted the marker: the next step need not wait out the step.
  // A process that has ended with its marker still there has ended all the
  // same, before the batch did: nothing else would delete the marker.
  // Called through syscall: glibc's own declaration lacks C linkage for C++.
  const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int seconds = timeoutSeconds < 1 ? 1 : timeoutSeconds;
  const long long initial = static_cast<long long>(seconds) * 1000 / kPollMs;
  long long remaining = initial;
  long long ticks = 0;
  bool finished = false, cancelled = false, exited = false;
  while (remaining > 0) {
    ProcessMessages();
    // Told to end: the tool's output would be of no use to anyone.
    if (BuildCancelled()) {
      cancelled = true;
      break;
    }
    std::vector<pollfd> fds;
    if (exitFd >= 0) fds.push_back({exitFd, POLLIN, 0});
    WaitForAnExit(fds, kPollMs);
    exited = HasExited(pid, exitFd);
    if (progress) progress(static_cast<int>((initial - remaining) * 25000 / (static_cast<long long>(seconds) * 1000)));
    if (!FileExists(marker)) {
      finished = true;
      break;
    }
    if (exited) break;
    if (--remaining == 0 && StillWorking(pid, ticks)) remaining = initial;
  }
  if (exitFd >= 0) ::close(exitFd);
  if (cancelled) {
    EndBatchGroupsNow({pid});
    return kToolRunCancelled;
  }
  if (!finished && exited) {
    SetMessageParam(0, EndedRunnerText(pid, batchFile, report.fd));
    return kBatchStartFailed;
  }
  if (!finished) {
    EndBatchGroup(pid);
    SetMessageParam(0, TimedOutText(batchFile, seconds));
    return kBatchTimeout;
  }
  ReapFinished(pid);

  AnsiString parameter2;
  const int outcome = ReadBatchResult(batchFile, resultFile, parameter2, report.fd);
  if (outcome == kWriteFileFail) return NamedWriteFailure(outcome);
  if (outcome != 0) SetMessageParam(0, parameter2);
  return outcome;
}

TBatchPool::TBatchPool(int jobs, int timeoutSeconds, const AnsiString& folder, TFilePlacing markers)
    : slots_(jobs < 1 ? 1 : static_cast<std::size_t>(jobs)),
      timeoutMs_(1000u * static_cast<std::uint64_t>(timeoutSeconds < 1 ? 1 : timeoutSeconds)),
      folder_(folder), markers_(markers) {
  // A folder the walk refuses (another user may change a level of it) is
  // not held: its markers are written by their paths, which say why.
  if (!folder_.empty()) {
    held_ = std::make_unique<THeldFolder>(folder_);
    heldPath_ = IncludeTrailingPathDelimiter(folder_);
  }
}

TBatchPool::~TBatchPool() {
  // All at once: a build that gave up on them waits for none in turn.
  std::vector<pid_t> pids;
  for (const Running& r : running_) {
    if (r.exitFd >= 0) ::close(r.exitFd);
    if (r.reportFd >= 0) ::close(r.reportFd);
    pids.push_back(r.pid);
  }
  EndBatchGroupsNow(pids);
}

std::size_t TBatchPool::Add(const AnsiString& batchFile, const AnsiString& resultFile) {
  runs_.push_back({batchFile, resultFile});
  ended_flags_.push_back(0);
  return runs_.size() - 1;
}

void TBatchPool::Cancel(const std::function<void(std::size_t)>& finished) {
  std::vector<pid_t> pids;
  for (const Running& r : running_) {
    if (r.exitFd >= 0) ::close(r.exitFd);
    if (r.reportFd >= 0) ::close(r.reportFd);
    pids.push_back(r.pid);
  }
  EndBatchGroupsNow(pids);
  std::vector<std::size_t> ended;
  for (const Running& r : running_) ended.push_back(r.index);
  running_.clear();
  for (; next_ < runs_.size(); ++next_) ended.push_back(next_);
  for (const std::size_t index : ended) {
    runs_[index].result = kToolRunCancelled;
    runs_[index].parameter.clear();
    ended_flags_[index] = 1;
    ++ended_;
  }
  if (finished)
    for (const std::size_t index : ended) finished(index);
}

void TBatchPool::Poll(int waitMs, const std::function<void(std::size_t)>& finished) {
  if (BuildCancelled()) {
    Cancel(finished);
    return;
  }
  while (starting_ && running_.size() < slots_ && next_ < runs_.size()) {
    pid_t pid = 0;
    const std::size_t index = next_++;
    TBatchRun& run = runs_[index];
    const int reportFd = OpenBatchReport();
    run.result = StartBatch(run.batchFile, run.resultFile, pid, run.parameter, reportFd, folder_, held_.get(),
                            heldPath_, markers_);
    if (run.result != 0) {
      if (reportFd >= 0) ::close(reportFd);
      ++ended_;
      ended_flags_[index] = 1;
      if (finished) finished(index);
    } else {
      const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      running_.push_back({index, pid, exitFd, reportFd, false, GetTickCount64() + timeoutMs_, 0});
    }
  }
  if (running_.empty()) return;
  // Wakes as soon as any batch's process ends.
  std::vector<pollfd> fds;
  for (const Running& r : running_)
    if (r.exitFd >= 0) fds.push_back({r.exitFd, POLLIN, 0});
  if (waitMs > 0) WaitForAnExit(fds, waitMs);
  const std::uint64_t now = GetTickCount64();
  // A look between other work (the generation hands on a unit at a time):
  // while no batch's process has ended and none is past its time, all go on,
  // told by one wait on all of them instead of a wait and a look at the
  // marker for each. One whose marker is gone while its process still ends
  // is taken at the next look; the waits look at every marker.
  if (waitMs <= 0 && fds.size() == running_.size() && ::poll(fds.data(), fds.size(), 0) == 0 &&
      std::all_of(running_.begin(), running_.end(), [now](const Running& r) { return now < r.deadlineMs; }))
    return;
  for (std::size_t i = 0; i < running_.size();) {
    Running& r = running_[i];
    // Looked at before the marker: the batch's last line deletes it before
    // its process ends, so a process gone with its marker there ended first.
    r.exited = HasExited(r.pid, r.exitFd);
    const bool ended = !FileExists(MarkerOf(runs_[r.index].resultFile));
    if (!ended && !r.exited && (now < r.deadlineMs || StillWorking(r.pid, r.processorTicks))) {
      if (now >= r.deadlineMs) r.deadlineMs = now + timeoutMs_;
      ++i;
      continue;
    }
    if (r.exitFd >= 0) ::close(r.exitFd);
    TBatchRun& run = runs_[r.index];
    if (ended) {
      ReapFinished(r.pid);
      run.result = ReadBatchResult(run.batchFile, run.resultFile, run.parameter, r.reportFd);
    } else if (r.exited) {
      run.result = kBatchStartFailed;
      run.parameter = EndedRunnerText(r.pid, run.batchFile, r.reportFd);
    } else {
      EndBatchGroup(r.pid);
      run.result = kBatchTimeout;
      run.parameter = TimedOutText(run.batchFile, static_cast<long long>(timeoutMs_ / 1000));
    }
    if (r.reportFd >= 0) ::close(r.reportFd);
    ++ended_;
    ended_flags_[r.index] = 1;
    const std::size_t index = r.index;
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    // May add batches, and so move the runs.
    if (finished) finished(index);
  }
}

void TBatchPool::WaitStep(const std::function<void(std::size_t)>& finished) {
  ProcessMessages();
  Poll(kPollMs, finished);
  // A batch that ended at once leaves the step before its wait.
  PaintWhileBusy();
}

void RunBatchFiles(std::vector<TBatchRun>& runs, int jobs, int timeoutSeconds,
                   const std::function<void(int)>& progress, const std::function<void(std::size_t)>& finished) {
  TBatchPool pool(jobs, timeoutSeconds);
  for (const TBatchRun& run : runs) pool.Add(run.batchFile, run.resultFile);
  while (pool.Ended() < pool.Count()) {
    pool.WaitStep([&](std::size_t index) {
      runs[index].result = pool.Run(index).result;
      runs[index].parameter = pool.Run(index).parameter;
      if (finished) finished(index);
      for (std::size_t i = pool.Count(); i < runs.size(); ++i) pool.Add(runs[i].batchFile, runs[i].resultFile);
    });
    if (progress) progress(static_cast<int>(pool.Ended() * 100 / pool.Count()));
  }
}
