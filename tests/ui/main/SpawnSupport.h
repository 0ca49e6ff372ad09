// The program (or the server) started as a user starts it: in `folder`, with
// a private folder tree in ORVANTA_ROOT, offscreen, its output in one file.
#pragma once

#include "core/AppCommandTable.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "LoopbackListener.h"
#include "core/TextHelpers.h"
#include "project/PasswordHash.h"
#include "sys/Encoding.h"
#include "support/Waits.h"

#include <gtest/gtest.h>

extern char** environ;

namespace mainwindowtest {

// Starts `program` with `args` in `folder`: the environment is `env` followed
// by every entry of this process's own that starts with none of `replaced`;
// stdout and stderr go to the file `output`, or stderr to `errors` when given.
// The process id, or -1.
// `input`, when not -1, becomes its stdin.
inline pid_t SpawnInto(const std::string& program, std::vector<std::string> args, const std::string& folder,
                       std::vector<std::string> env, const std::vector<const char*>& replaced,
                       const std::string& output, const std::string& errors = {}, int input = -1) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool own = false;
    for (const char* name : replaced) own = own || entry.rfind(name, 0) == 0;
    if (!own) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The LD_PRELOAD entry that gives `library` to a program: the loader splits
// the list at blanks and colons, and the build's path may hold either (a
// clone below "ünïcödé (2)"), so the entry names a link to it in `folder`, a
// folder of the test's own below its TMPDIR, whose name is plain. Children
// of the program find it by the same name.
inline std::string PreloadEntry(const std::string& library, const std::string& folder) {
  namespace fs = std::filesystem;
  if (library.empty()) return "LD_PRELOAD=";
  fs::create_directories(folder);
  const fs::path link = fs::path(folder) / fs::path(library).filename();
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(library, link, ec);
  const std::string entry = link.string();
  if (ec || entry.find_first_of(" \t:") != std::string::npos)
    ADD_FAILURE() << "no link the loader takes whole for " << library << ": " << entry
                  << (ec ? " (" + ec.message() + ")" : std::string(" (the suite's TMPDIR needs a plain name)"));
  return "LD_PRELOAD=" + entry;
}

// Whether the started program has ended; it stays unreaped, so that
// StopSpawned still learns its exit code.
inline bool SpawnedEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The process id, or -1. `extra` adds NAME=value entries; `errors`, when
// given, takes stderr apart from stdout.
inline pid_t SpawnWithRoot(const std::string& program, std::vector<std::string> args, const std::string& folder,
                           const std::string& orvantaRoot, const std::string& output,
                           const std::vector<std::string>& extra = {}, const std::string& errors = {}) {
  std::vector<std::string> env{"ORVANTA_ROOT=" + orvantaRoot, "QT_QPA_PLATFORM=offscreen"};
  env.insert(env.end(), extra.begin(), extra.end());
  return SpawnInto(program, std::move(args), folder, std::move(env), {"ORVANTA_", "QT_QPA_PLATFORM=", "DISPLAY="},
                   output, errors);
}

// The program (or the server) started as SpawnWithRoot does, but with a home
// of its own: HOME, the XDG folders and the temporary folder below `home`
// (made here), ORVANTA_ROOT as given (made on first use by the program
// itself), nothing of the user's session; `extra` adds NAME=value entries.
// `errors`, when given, takes stderr apart from stdout.
inline pid_t SpawnPrivate(const std::string& program, std::vector<std::string> args, const std::string& folder,
                          const std::string& home, const std::string& orvantaRoot, const std::string& output,
                          const std::vector<std::string>& extra = {}, int input = -1,
                          const std::string& errors = {}) {
  namespace fs = std::filesystem;
  for (const char* sub : {".config", ".local/share", ".cache", "tmp"}) fs::create_directories(home + "/" + sub);
  fs::create_directories(home + "/run");
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env{"HOME=" + home,
                               "XDG_CONFIG_HOME=" + home + "/.config",
                               "XDG_DATA_HOME=" + home + "/.local/share",
                               "XDG_CACHE_HOME=" + home + "/.cache",
                               "XDG_RUNTIME_DIR=" + home + "/run",
                               "TMPDIR=" + home + "/tmp",
                               "ORVANTA_ROOT=" + orvantaRoot,
                               "QT_QPA_PLATFORM=offscreen"};
  // An entry of `extra` replaces the default of its name (a window on a
  // display: QT_QPA_PLATFORM=xcb and DISPLAY).
  for (const std::string& e : extra) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return SpawnInto(program, std::move(args), folder, std::move(env),
                   {"HOME=", "XDG_", "TMPDIR=", "ORVANTA_", "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, output,
                   errors, input);
}

// The exit code of a program that ends by itself within `limit`; -1 for one
// that ended otherwise, -2 for one still running then (it is killed).
inline int AwaitExit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // -1 alone does not say which signal: a crash and an untaken signal differ.
  if (WIFSIGNALED(status)) std::fprintf(stderr, "process %d ended by signal %d\n", static_cast<int>(pid), WTERMSIG(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGTERM, then AwaitExit.
inline int StopWithin(pid_t pid, std::chrono::seconds limit) {
  kill(pid, SIGTERM);
  return AwaitExit(pid, limit);
}

// Ends a started program as the user's session would and gives its exit code.
inline int StopSpawned(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline pid_t StartXServerOnce(std::string& display, int wanted) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"Xvfb", ":" + std::to_string(wanted), "-displayfd", "3", "-nolisten", "tcp",
                                "-screen", "0", "1024x768x24"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c = 0;
  pollfd p{fds[0], POLLIN, 0};
  while (rc == 0 && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (rc != 0) return -1;
  if (number.empty()) {
    StopSpawned(pid);
    return -1;
  }
  // Serving the number it named: another server started at the same moment
  // may have taken it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  ("/tmp/.X11-unix/X" + number).copy(sa.sun_path, sizeof sa.sun_path - 1);
  const bool serves = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  if (!serves) {
    StopSpawned(pid);
    return -1;
  }
  display = ":" + number;
  return pid;
}

// An X server of the test's own, on a display number it picks itself; its
// process id and the display (":N"), or -1 when there is none to start.
inline pid_t StartXServer(std::string& display) {
  // Numbers of this test's own, away from the ones sessions and xvfb-run take;
  // a machine that shares its displays among runs names the run's own
  // ("180-189" in ORVTEST_X_DISPLAYS).
  int first = 200, count = 700;
  if (const char* range = std::getenv("ORVTEST_X_DISPLAYS")) {
    int low = 0, high = -1;
    if (std::sscanf(range, "%d-%d", &low, &high) == 2 && low > 0 && high >= low) {
      first = low;
      count = high - low + 1;
    }
  }
  for (int attempt = 0; attempt < 5; ++attempt)
    if (const pid_t pid = StartXServerOnce(display, first + (getpid() * 7 + attempt * 131) % count); pid > 0) return pid;
  return -1;
}

// A private folder tree with the application data's scripts folder, which
// the program runs scripts from. The program is staged under its
// installation's five folder names, which name its data folders too.
inline void PrepareScriptRoot(const std::string& orvantaRoot, const std::string& program) {
  std::filesystem::path names;
  std::filesystem::path folder = std::filesystem::path(program).parent_path();
  for (int i = 0; i < 5; ++i, folder = folder.parent_path()) names = folder.filename() / names;
  std::filesystem::create_directories(std::filesystem::path(orvantaRoot) / "CommonAppData" / names / "scripts");
}

inline std::string ReadWhole(const std::string& path) { return orvtest::ReadAll(path); }

// Waits, bounded, for a script's result file to end with "done"; false when
// the program ended or the time ran out first.
inline bool AwaitScriptDone(const std::string& file, pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadWhole(file).find("done\n") != std::string::npos) return true;
    if (SpawnedEnded(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ReadWhole(file).find("done\n") != std::string::npos;
}

// The "name result" lines of a script's result file.
inline std::map<std::string, int> ScriptResults(const std::string& text) {
  std::map<std::string, int> results;
  std::istringstream in(text);
  std::string name;
  int value = 0;
  while (in >> name && name != "done" && in >> value) results[name] = value;
  return results;
}

// Waits, bounded, until `done` holds; false when the time ran out or the
// program `pid` (when above 0) ended without it.
inline bool UntilOrExit(const std::function<bool()>& done, pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (pid > 0 && SpawnedEnded(pid)) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A port no other program is handed while the test holds it; bound and
// never listening, it refuses every connection until a server given it
// listens there.
using TLoopbackPort = ::TLoopbackPort;
using TRefusingLoopbackPort = ::TLoopbackPort;

// Whether something accepts connections at the IPv4 `address` and `port`.
inline bool Accepts(int port, std::uint32_t address = INADDR_LOOPBACK) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(address);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// How often `what` stands in `text`.
// Every command of the command table as a hidden start's -X list gives it
// alone, with a value of its kind where it needs one (`absent`, a path that
// names nothing; 1): its name and its list.
inline std::vector<std::pair<std::string, std::string>> EachCommandAlone(const std::string& absent) {
  std::vector<std::pair<std::string, std::string>> commands;
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    std::string list = row->CommandName;
    const CommandValues values = GetCommandValues(row->CommandId);
    for (int i = 0; i < values.Required; ++i)
      list += std::string(i == 0 ? ":" : "") + (values.Kinds[i] == 'i' ? "1" : absent) + ";";
    commands.emplace_back(row->CommandName, list);
  }
  return commands;
}

inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Every process but `except` and this one whose current folder lies under
// `under`: a build's interpreter runs and its compilers start in the build
// folder.
inline std::vector<pid_t> ProcessesWorkingUnder(const std::string& under, pid_t except = 0) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == except || pid == getpid()) continue;
    std::error_code ec;
    const std::filesystem::path cwd =
        std::filesystem::read_symlink(std::filesystem::path("/proc") / e->d_name / "cwd", ec);
    if (!ec && cwd.string().rfind(under, 0) == 0) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// One line to a server's control socket (--control) and its answer line; ""
// when the socket is not there or the server closed it unanswered.
inline std::string ControlLine(const std::string& socketPath, const std::string& line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  socketPath.copy(sa.sun_path, sizeof sa.sun_path - 1);
  std::string answer;
  const std::string out = line + "\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
    char c = 0;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (recv(fd, &c, 1, 0) != 1 || c == '\n') break;
      answer += c;
    }
  }
  close(fd);
  return answer;
}

// The first file below `folder` that holds `text`, but a write's temporary.
inline std::string FileWith(const std::string& folder, const std::string& text) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    // A replacing write's temporary ("<name>.XXXXXX~") holds the text too
    // while it is written, and is gone under its name a moment later.
    const std::string name = e.path().filename().string();
    if (!name.empty() && name.back() == '~') continue;
    if (e.is_regular_file() && ReadWhole(e.path().string()).find(text) != std::string::npos) return e.path().string();
  }
  return {};
}

// The environment context's listen section switched on with `port` and a
// password, as the preferences page stores them; false without the section.
inline bool SwitchListenOn(const std::string& context, int port, const char* user, const char* password) {
  std::string text = ReadWhole(context);
  std::smatch found;
  if (!std::regex_search(text, found, std::regex("<[^<>]*listen_enabled=\"[^\"]*\"[^<>]*>"))) return false;
  std::string section = found.str();
  section = std::regex_replace(section, std::regex("listen_enabled=\"[^\"]*\""), "listen_enabled=\"1\"");
  section = std::regex_replace(section, std::regex("listen_port=\"[^\"]*\""), "listen_port=\"" + std::to_string(port) + "\"");
  // Replaced by hand: the digest's '$' signs mean something to a regex replacement.
  const std::string digest = " password=\"" + std::string(MakePasswordDigest(password)) + "\"";
  // The user name in the stored (scrambled) form, which holds no character
  // that XML must escape.
  AnsiString scrambled;
  ScrambleText(user, scrambled, false);
  const std::string name = " userName=\"" + AnsiToUtf8(scrambled) + "\"";
  for (const std::string& attribute : {digest, name}) {
    const std::string key = attribute.substr(0, attribute.find('=') + 2);
    if (const std::size_t at = section.find(key); at == std::string::npos) {
      section.insert(section.size() - (section.compare(section.size() - 2, 2, "/>") == 0 ? 2 : 1), attribute);
    } else {
      section.replace(at, section.find('"', at + key.size()) + 1 - at, attribute);
    }
  }
  text.replace(static_cast<std::size_t>(found.position(0)), static_cast<std::size_t>(found.length(0)), section);
  std::ofstream(context, std::ios::binary | std::ios::trunc) << text;
  return true;
}

#ifdef ORV_COMMSERVER_EXE
// The server as its own process, on a port the system picks, which it names
// in its output. Its device at address 255, as the server models it by
// default, runs the firmware version the program ships; `devices` gives the
// device file's text, `extra` further options. The process id, or -1 (the
// server stopped) when it did not come up.
inline pid_t StartCommServer(const std::string& folder, const std::string& orvantaRoot, const std::string& log,
                             int& port, const std::string& devices = "[device]\naddress=255\n",
                             const std::vector<std::string>& extra = {}) {
  const std::string deviceFile = folder + "/devices";
  std::ofstream(deviceFile) << devices;
  std::vector<std::string> args{"--port", "0", "--udp-port", "0", "--device-file", deviceFile, "--log"};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = SpawnWithRoot(ORV_COMMSERVER_EXE, args, folder, orvantaRoot, log);
  if (pid <= 0) return -1;
  const std::regex line("(^|\n)tcp-port ([0-9]+)\n");
  const bool up = UntilOrExit(
      [&] {
        const std::string text = ReadWhole(log);
        std::smatch found;
        if (!std::regex_search(text, found, line)) return false;
        port = std::stoi(found[2].str());
        return Accepts(port);
      },
      pid, std::chrono::seconds(60));
  if (!up) {
    StopSpawned(pid);
    return -1;
  }
  return pid;
}
#endif

// The environment context's servers pointed at `port` of this computer, as
// the server page stores it; false without a server in it.
inline bool PointServersAt(const std::string& context, int port) {
  const std::string text = ReadWhole(context);
  if (text.find(" server.port=\"") == std::string::npos) return false;
  std::ofstream(context, std::ios::binary | std::ios::trunc)
      << std::regex_replace(text, std::regex(" server\\.port=\"[0-9]*\""), " server.port=\"" + std::to_string(port) + "\"");
  return true;
}

// Ends a started process the test has not seen end, however the test ends.
struct TStopAtEnd {
  pid_t pid;
  ~TStopAtEnd() {
    if (pid > 0) StopSpawned(pid);
  }
};

#ifdef ORV_ORVANTA_EXE
// The program's first start, hidden, lays out the environment with its
// server, which then points at `port` of this computer. Empty, or what went
// wrong.
inline std::string LayOutEnvironmentFor(const std::string& folder, const std::string& orvantaRoot, int port) {
  const pid_t program = SpawnWithRoot(ORV_ORVANTA_EXE, {"-g"}, folder, orvantaRoot, folder + "/first.txt");
  if (program <= 0) return "the program did not start";
  std::string context;
  const bool laidOut = UntilOrExit([&] { return !(context = FileWith(orvantaRoot, " server.port=\"")).empty(); },
                                   program, std::chrono::seconds(120));
  const int code = StopSpawned(program);
  if (!laidOut) return "the first start laid out no environment: " + ReadWhole(folder + "/first.txt");
  if (code != 0) return "the first start ended with " + std::to_string(code);
  if (!PointServersAt(context, port)) return "the environment names no server";
  return {};
}
#endif

}  // namespace mainwindowtest
