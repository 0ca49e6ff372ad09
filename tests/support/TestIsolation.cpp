#include "support/TestIsolation.h"

#include "FileTestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvtest {

namespace {

std::string g_testFolder;

void MakeFolder(const std::string& path, mode_t mode = 0755) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  ::chmod(path.c_str(), mode);
}

// The process's state letter from /proc/<pid>/stat ('\0' when it is gone)
// and its parent.
char ProcessState(pid_t pid, pid_t* parent = nullptr) {
  const std::string stat = orvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::string line = stat.substr(0, stat.find('\n'));
  if (line.empty()) return '\0';
  // The command name in parentheses may hold anything, spaces included.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '\0';
  std::istringstream rest(line.substr(close + 2));
  char state = '\0';
  long ppid = 0;
  rest >> state >> ppid;
  if (parent) *parent = static_cast<pid_t>(ppid);
  return state;
}

bool Running(char state) { return state != '\0' && state != 'Z' && state != 'X'; }

std::string CommandLine(pid_t pid) {
  std::string text = orvtest::ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text.empty() ? "(gone)" : text;
}

// Every child, running or ended: the children lists of this process's
// threads where the kernel keeps them, else a walk over /proc.
std::set<pid_t> AllChildren() {
  std::set<pid_t> children;
  const pid_t self = ::getpid();
  bool listed = false;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + e->d_name + "/children";
      if (::access(path.c_str(), R_OK) != 0) continue;
      listed = true;
      std::istringstream in(orvtest::ReadAll(path));
      long pid = 0;
      while (in >> pid) children.insert(static_cast<pid_t>(pid));
    }
    ::closedir(tasks);
  }
  if (listed) return children;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (pid <= 0 || *end) continue;
      pid_t parent = 0;
      if (ProcessState(static_cast<pid_t>(pid), &parent) != '\0' && parent == self)
        children.insert(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
  }
  return children;
}

// A child not in `before`, ended, is reaped here: nobody else waits for an
// orphan that came to this process, and the test that started the others
// is over.
void ReapEnded(const std::set<pid_t>& before) {
  for (pid_t pid : AllChildren())
    if (!before.count(pid) && !Running(ProcessState(pid))) ::waitpid(pid, nullptr, WNOHANG);
}

std::set<pid_t> NewRunning(const std::set<pid_t>& before) {
  std::set<pid_t> left;
  for (pid_t pid : RunningChildren())
    if (!before.count(pid)) left.insert(pid);
  return left;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void SendSanitizerReportsTo(const std::string& folder) {
  const std::string reports = folder + "/sanitizer";
  MakeFolder(reports, 0700);
  // Each sanitizer writes <log_path>.<pid>; options already given stay.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* given = std::getenv(name);
    std::string options = given && *given ? std::string(given) + ":" : std::string();
    // Quoted: the sanitizers split their options at blanks and colons.
    options += "log_path=\"" + reports + "/report\"";
    ::setenv(name, options.c_str(), 1);
  }
}

std::vector<std::string> SanitizerReports(const std::string& folder) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/sanitizer", ec)) {
    texts.push_back(orvtest::ReadAll(entry.path()));
    if (texts.back().empty()) texts.back() = entry.path().string() + " (empty)";
  }
  return texts;
}
#else
void SendSanitizerReportsTo(const std::string&) {}
std::vector<std::string> SanitizerReports(const std::string&) { return {}; }
#endif

std::string MakeTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

namespace {

// A process and its start, as the kernel counts it (a process id taken
// again by another process has another start), in this process's namespace
// of process ids: a run beside in another namespace (a container sharing
// the folder) is not judged by ids that are not its.
std::string ProcessMark(pid_t pid) {
  std::error_code ec;
  const std::string space = std::filesystem::read_symlink("/proc/self/ns/pid", ec).string();
  const std::string stat = orvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  // A process ending between the open and the read leaves a short text.
  if (close == std::string::npos || close + 2 >= stat.size()) return {};
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // The state is field 3, the start time field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::to_string(pid) + " " + field + " " + space;
}

// The namespace part of a mark.
std::string SpaceOf(const std::string& mark) {
  const std::size_t at = mark.rfind(' ');
  return at == std::string::npos ? std::string() : mark.substr(at + 1);
}

constexpr const char* kRunMark = "run.owner";

}  // namespace

std::string MakeRunFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  std::error_code ec;
  // Other runs make and remove their folders here meanwhile: every step
  // takes its error code, as a range-for's step would throw it.
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) continue;
    std::ifstream in(entry.path() / kRunMark);
    std::string mark;
    if (!std::getline(in, mark) || mark.empty()) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(mark.c_str()));
    if (pid <= 0 || SpaceOf(mark) != SpaceOf(ProcessMark(::getpid())) || ProcessMark(pid) == mark) continue;
    std::error_code removing;
    std::filesystem::remove_all(entry.path(), removing);
  }
  const std::string folder = MakeTempFolder(prefix);
  if (!folder.empty()) std::ofstream(std::filesystem::path(folder) / kRunMark) << ProcessMark(::getpid()) << "\n";
  return folder;
}

void UsePrivateFolders(const std::string& folder) {
  const std::string home = folder + "/home";
  const std::pair<const char*, std::string> folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_STATE_HOME", home + "/.local/state"},
      {"TMPDIR", folder + "/tmp"},
      {"ORVANTA_ROOT", folder + "/root"},
  };
  std::vector<std::string> dropped{"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ORVANTA_", 8) == 0) dropped.emplace_back(*e, std::strchr(*e, '=') - *e);
  for (const std::string& name : dropped) ::unsetenv(name.c_str());
  for (const auto& [name, path] : folders) {
    MakeFolder(path);
    ::setenv(name, path.c_str(), 1);
  }
  // Qt refuses a runtime folder that others may enter.
  MakeFolder(folder + "/run", 0700);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
}

EnvironmentSnapshot::EnvironmentSnapshot() {
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) entries_.emplace_back(std::string(*e, eq - *e), std::string(eq + 1));
  }
}

void EnvironmentSnapshot::Restore() const {
  std::map<std::string, std::string> wanted(entries_.begin(), entries_.end());
  std::vector<std::string> extra;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string name(*e, eq - *e);
    const auto it = wanted.find(name);
    if (it == wanted.end())
      extra.push_back(std::move(name));
    else if (it->second == eq + 1)
      wanted.erase(it);
  }
  for (const std::string& name : extra) ::unsetenv(name.c_str());
  for (const auto& [name, value] : wanted) ::setenv(name.c_str(), value.c_str(), 1);
}

void AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::set<pid_t> RunningChildren() {
  std::set<pid_t> running;
  for (pid_t pid : AllChildren())
    if (Running(ProcessState(pid))) running.insert(pid);
  return running;
}

std::vector<std::string> EndLeftoverChildren(const std::set<pid_t>& before, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::set<pid_t> left = NewRunning(before);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = NewRunning(before);
  }
  std::vector<std::string> killed;
  // What a killed process started comes to this process in its turn; a
  // bounded number of rounds, as a process may keep starting others.
  for (int round = 0; round < 50 && !left.empty(); ++round) {
    for (pid_t pid : left) {
      killed.push_back(std::to_string(pid) + " " + CommandLine(pid));
      ::kill(pid, SIGKILL);
    }
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < gone) {
      bool all = true;
      for (pid_t pid : left) all = all && !Running(ProcessState(pid));
      if (all) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReapEnded(before);
    left = NewRunning(before);
  }
  ReapEnded(before);
  return killed;
}

const std::string& TestFolder() { return g_testFolder; }

std::string TestOrvantaRoot() { return g_testFolder + "/root"; }

bool SignalOwnProcess(pid_t pid, int signal) {
  if (pid <= 0 || g_testFolder.empty()) return false;
  // The descriptor holds the process it was opened on: whatever takes the
  // number after it is read is never signalled.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  const std::string environ = orvtest::ReadAll("/proc/" + std::to_string(pid) + "/environ");
  const std::string mine = "ORVANTA_ROOT=" + TestOrvantaRoot();
  bool ours = false;
  for (std::size_t at = 0; at < environ.size() && !ours;) {
    std::size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    ours = environ.compare(at, end - at, mine) == 0;
    at = end + 1;
  }
  const bool sent = ours && ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
  ::close(fd);
  return sent;
}

namespace detail {
void SetTestFolder(const std::string& folder) { g_testFolder = folder; }
}  // namespace detail

}  // namespace orvtest
