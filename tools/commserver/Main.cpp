// orv-commserver: the communication server that the program and its tests
// talk to when no outside server is installed. Exit codes: 0 after a close
// request or a signal, 2 a wrong option, an input file (--device-file,
// --auth-file) that is missing, a folder, not a regular file, a link,
// another user's, unreadable, too large or malformed, an --auth-file in a
// folder other users may write into, a folder (--state-dir,
// --items-dir, --files-dir, --control's) that other users may change or
// write into, or a server that cannot start; each says why in one line on
// stderr.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sys/SysUtils.h"
#include "sys/ToolNumber.h"
#include "commserver/Server.h"
#include "core/InstallKeys.h"
#include "core/InstalledPrograms.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

namespace {

commserver::Server* volatile g_server = nullptr;
volatile sig_atomic_t g_stopAsked = 0;

// A signal before the server runs (while its files are read) is kept and
// ends the start with 0, as a signal ends a running server.
void OnSignal(int) {
  g_stopAsked = 1;
  if (commserver::Server* server = g_server) server->Stop();
}

const char kUsage[] =
    "usage: orv-commserver [options]\n"
    "  --port N            TCP port (default 4500; 0 = any free port)\n"
    "  --bind ADDR         TCP address (default 127.0.0.1)\n"
    "  --udp-port N        device search port (default 65528; 0 = any free port)\n"
    "  --udp-bind ADDR     device search address (default 127.0.0.1)\n"
    "  --window-class NAME presence name (default TZEL_RTW)\n"
    "  --auth-file FILE    \"user password\" lines; clients must authenticate\n"
    "  --server-state N    state reported to clients (default 1, ready)\n"
    "  --no-state-report   send no state report and no ready call\n"
    "  --device-file FILE  devices of the model (key=value lines)\n"
    "  --control PATH      Unix socket for line commands that set the model\n"
    "  --progress-ms N     progress report interval of held-back transfers (default 1000; 0 = none)\n"
    "  --items-dir DIR     item documents served by path and stored by id\n"
    "  --files-dir DIR     files served by name\n"
    "  --state-dir DIR     keep the device state here across restarts\n"
    "  --no-run            hold downloaded ORVSIM images without running them\n"
    "  --time-scale X      emulated seconds per host second (default 1; 0.01..100)\n"
    "  --budget N          instructions one cycle may take (default 50000000)\n"
    "  --log               one line per pack, request and connection on stderr\n"
    "  --owner-pid PID     end when process PID ends (the program that started it)\n"
    "  --register NAME     write this program's path into the registry key of\n"
    "                      installation NAME (Software\\Pendrel\\ZelServer\\1.0\\NAME\\RTW) and exit\n"
    "exit status: 0 after a close request or a signal, 2 a wrong option or input file, or no start\n";

bool ToInt(const char* text, long low, long high, int& value) {
  long long v = 0;
  if (!ParseToolNumber(text, low, high, v)) return false;
  value = static_cast<int>(v);
  return true;
}

int Fail(const std::string& message) {
  std::cerr << "orv-commserver: " << message << "\n";
  return 2;
}

// A folder the server keeps its state in or serves files from, held for the
// server's life, so that every file below it is reached through it and never
// through a link: walked as the program walks a folder a user names, and
// itself the user's with nobody else writing into it, sticky bit or not (a
// state file or a document another user put there first would be taken for
// the user's, and would keep the user's own from being saved). Null, with
// `why` (to follow the folder's name), when refused.
std::unique_ptr<TFolderHold> HoldOwnFolder(const AnsiString& dir, std::string& why) {
  errno = 0;
  auto hold = std::make_unique<TFolderHold>(dir);
  const int walkError = errno;
  struct stat st {};
  if (!hold->Replaceable().empty()) {
    why = " lies below " + ToOsPath(hold->Replaceable()) + ", which other users may change (a folder, or a link)";
  } else if (!hold->IsOpen()) {
    why = walkError == ENOTDIR || walkError == ELOOP
              ? std::string(" is not a folder")
              : std::string(": ") + std::strerror(walkError != 0 ? walkError : ENOENT);
  } else if (fstat(hold->Folder().Descriptor(), &st) != 0) {
    why = std::string(": ") + std::strerror(errno);
  } else if (OthersMayWriteInto(hold->Folder().Descriptor(), st)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const bool others = st.st_uid != 0 && st.st_uid != geteuid();
    why = std::string(others ? " is another user's folder" : " is a folder other users may write into") + " (owner " +
          std::to_string(st.st_uid) + ", mode " + mode + "): what they put there would be taken for this server's";
  } else {
    return hold;
  }
  return nullptr;
}

// Why `name` is no installation's name, "" when it is one. It becomes one
// key below the server's, and the installations are listed by it: a line
// break would split the hive's line, blanks around it are a script's
// quoting that no one would type again to find it, and "/", "\\", "." or
// ".." would make it a path rather than a name.
std::string InstallationNameProblem(const std::string& name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
  if (name.front() == ' ' || name.back() == ' ') return "begins or ends with a blank";
  if (name.find_first_of("/\\") != std::string::npos) return "holds a / or a \\, which would make it a path of keys";
  if (name == "." || name == "..") return "is " + name + ", which would make it a path of keys";
  return {};
}

// The key through which the program finds and starts the server of an
// installation. The hive holds the program's texts: the path is converted
// once, here, and a folder whose name those texts cannot hold is refused by
// name rather than registered as another one.
int Register(const std::string& installation) {
  if (const std::string why = InstallationNameProblem(installation); !why.empty())
    return Fail("--register " + Utf8ForDisplay(installation) + ": the installation name " + why);
  const std::string self = OsProgramPath();
  if (self.empty()) {
    std::cerr << "orv-commserver: cannot tell its own path\n";
    return 2;
  }
  if (const std::string why = UnheldPathReason(self); !why.empty())
    return Fail("its own file " + Utf8ForDisplay(self) + " " + why +
                ": the program could not start it from there; install it in a folder whose name it can hold");
  // The build writes the installation's paths into its command files a line
  // each: a line break in one would cut the command in two.
  if (std::any_of(self.begin(), self.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return Fail("its own file " + Utf8ForDisplay(self) +
                " holds a line break or another control character, which the program's builds cannot carry; "
                "install it in a folder whose name has none");
  const AnsiString path = HeldOsPath(self);
  const AnsiString name = HeldOsPath(installation, "--register");
  const AnsiString key = MakeRegistryKey("Pendrel", "ZelServer", "1.0", name, "RTW");
  if (WriteRegistryPathUser(key, "all", path) != 0) {
    std::cerr << "orv-commserver: cannot write the registry key " << AnsiToUtf8(key) << "\n";
    return 2;
  }
  std::cout << AnsiToUtf8(key) << "\n";
  return 0;
}

bool IsValueOption(const std::string& arg) {
  for (const char* option : {"--port", "--bind", "--udp-port", "--udp-bind", "--window-class", "--auth-file",
                             "--server-state", "--device-file", "--control", "--progress-ms", "--items-dir",
                             "--files-dir", "--state-dir", "--time-scale", "--budget", "--owner-pid", "--register"})
    if (arg == option) return true;
  return false;
}

}  // namespace

int Run(int argc, char** argv) {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  commserver::ServerOptions options;
  std::string windowClass = "TZEL_RTW";
  bool run = true;
  int ownerPid = 0;
  double timeScale = 1.0;
  long long budget = 50000000;
  std::vector<std::unique_ptr<TFolderHold>> holds;
  // The presence and the registry live in the folders the environment
  // names; one the program's texts cannot hold would be another folder to
  // the program that looks for this server there.
  if (const char* variable = UnrepresentableFolderVariable())
    return Fail(std::string("the folder ") + Utf8ForDisplay(std::getenv(variable)) + " that " + variable + " names " +
                UnheldPathReason(std::getenv(variable)) + ": give " + variable + " another folder");
  // As the program refuses it: the registration would go below this start
  // folder, where the program never looks.
  if (const char* variable = RelativeFolderVariable())
    return Fail(std::string(variable) + " names " + QuotedForDisplay(std::getenv(variable)) +
                ", which is no whole path of a folder (it does not begin with \"/\"): the registry and the presence "
                "would be made below the folder the server was started in; name the folder by its whole path");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto value = [&]() -> const char* { return argv[++i]; };
    // A value left empty (a script's unset variable) or missing before the
    // next option is never taken for one: the option would name nothing, or
    // the next option would be lost as its value.
    // None of the values begins with "-": one that does is an option,
    // mistyped ("-g") or not, that would be registered or made as a name.
    if (hasValue && arg.rfind("--", 0) == 0 && IsValueOption(arg)) {
      if (const std::string why = ToolOptionValueProblem(arg, argv[i + 1], "-"); !why.empty())
        return Fail(why + "\n" + kUsage);
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--no-state-report") {
      options.stateReport = false;
    } else if (arg == "--no-run") {
      run = false;
    } else if (arg == "--log") {
      options.log = &std::cerr;
    } else if (arg.rfind("--", 0) != 0) {
      return Fail("not an option: " + QuotedForDisplay(arg) + "\n" + kUsage);
    } else if (!hasValue) {
      return Fail((IsValueOption(arg) ? ToolOptionValueProblem(arg, nullptr) : "unknown option: " + QuotedForDisplay(arg)) + "\n" + kUsage);
    } else if (arg == "--port" || arg == "--udp-port") {
      if (!ToInt(value(), 0, 65535, arg == "--port" ? options.port : options.udpPort))
        return Fail(arg + " needs a port number 0..65535");
    } else if (arg == "--owner-pid") {
      if (!ToInt(value(), 1, 0x7FFFFFFF, ownerPid)) return Fail("--owner-pid needs a process id");
    } else if (arg == "--register") {
      return Register(value());
    } else if (arg == "--bind") {
      options.bind = value();
    } else if (arg == "--udp-bind") {
      options.udpBind = value();
    } else if (arg == "--window-class") {
      windowClass = value();
    } else if (arg == "--server-state") {
      if (!ToInt(value(), 0, 4, options.serverState)) return Fail("--server-state needs 0..4");
    } else if (arg == "--progress-ms") {
      if (!ToInt(value(), 0, 600000, options.progressMs)) return Fail("--progress-ms needs 0..600000");
    } else if (arg == "--time-scale") {
      char* end = nullptr;
      const char* text = value();
      timeScale = std::strtod(text, &end);
      // strtod passes over blanks before the number; they are refused as a
      // port's are.
      if (!*text || std::isspace(static_cast<unsigned char>(*text)) || *end || !(timeScale >= 0.01 && timeScale <= 100))
        return Fail("--time-scale needs 0.01..100");
    } else if (arg == "--budget") {
      if (!ParseToolNumber(value(), 1000, 10000000000LL, budget)) return Fail("--budget needs 1000..10000000000");
    } else if (arg == "--control") {
      options.control = value();
      HeldOsPath(options.control, arg);
    } else if (arg == "--items-dir" || arg == "--files-dir" || arg == "--state-dir") {
      std::string& dir = arg == "--items-dir" ? options.itemsDir : arg == "--files-dir" ? options.filesDir : options.stateDir;
      dir = value();
      std::string why;
      auto hold = HoldOwnFolder(HeldOsPath(dir, arg), why);
      if (!hold) return Fail(arg + ": " + dir + why);
      holds.push_back(std::move(hold));
    } else if (arg == "--auth-file" || arg == "--device-file") {
      const std::string path = value();
      std::string content, error;
      int osError = 0;
      const std::uint64_t limit = arg == "--auth-file" ? kAuthFileLimit : kDeviceFileLimit;
      const TInputFailure failure = ReadOwnInputFile(path, content, osError, limit);
      if (failure != TInputFailure::None)
        return Fail(arg + ": " + path + " " + InputFailureText(failure, osError, limit));
      if (arg == "--auth-file") {
        // The logins decide who may steer the user's devices: a folder
        // others may write into, sticky or not, is refused as --state-dir's
        // is, so that no file of theirs ever stands at the name between two
        // starts. What is wrong with the file itself is said first.
        const std::string folder = std::filesystem::absolute(path).lexically_normal().parent_path().string();
        std::string why;
        if (!HoldOwnFolder(HeldOsPath(folder, arg), why)) return Fail(arg + ": " + path + ": its folder " + folder + why);
      }
      const bool ok = arg == "--auth-file" ? commserver::ParseAuthFile(content, options.credentials, error)
                                           : commserver::ParseDeviceFile(content, options.devices, error);
      if (!ok) return Fail(path + ": " + error);
    } else {
      return Fail((arg.rfind('-', 0) == 0 ? "unknown option: " : "not an option: ") + QuotedForDisplay(arg) + "\n" + kUsage);
    }
  }

  // Device files may come before or after these options; they apply to all.
  for (auto& d : options.devices) {
    d.run = run;
    d.timeScale = timeScale;
    d.budget = static_cast<std::uint64_t>(budget);
  }

  if (IsProgramPresent(windowClass)) return Fail("another server holds the presence \"" + windowClass + "\"");
  // Taken before the sockets: an owner already gone wants no server.
  int ownerFd = -1;
  if (ownerPid != 0) {
    ownerFd = static_cast<int>(syscall(SYS_pidfd_open, ownerPid, 0));
    if (ownerFd < 0 && errno == ESRCH) return Fail("the owner process " + std::to_string(ownerPid) + " is gone");
  }
  if (g_stopAsked) return 0;
  commserver::Server server(options);
  g_server = &server;
  // Cleared on every way out: the handler must never reach a server gone.
  struct TForget {
    ~TForget() { g_server = nullptr; }
  } forget;
  if (g_stopAsked) return 0;
  std::string error;
  if (!server.Open(error)) return Fail(error);
  // The presence is what a starting program waits for before it connects, so
  // it appears only once the sockets listen.
  TProgramPresence presence(windowClass);
  if (!presence.Held()) {
    if (IsProgramPresent(windowClass)) return Fail("another server holds the presence \"" + windowClass + "\"");
    return Fail("cannot make the presence file " + ToOsPath(ProgramPresenceFile(windowClass)) +
                (presence.Error() != 0 ? std::string(": ") + std::strerror(presence.Error()) : std::string()));
  }
  // Through the one writer that keeps a failed write's reason: the ending's
  // line about a lost stdout names it rather than guessing.
  WriteStdout("tcp-port " + std::to_string(server.TcpPort()) + "\nudp-port " + std::to_string(server.UdpPort()) + "\n");
  if (ownerPid != 0) {
    // Waits for the owner's end for as long as the process lives; the end
    // then comes as a close request does. A kernel without process file
    // descriptors is asked twice a second instead.
    const pid_t parent = getppid();
    std::thread([ownerFd, ownerPid, parent] {
      if (ownerFd >= 0) {
        pollfd p{ownerFd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
      } else {
        while (!(kill(ownerPid, 0) != 0 && errno == ESRCH) && !(parent == ownerPid && getppid() != parent))
          usleep(500000);
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }
  server.Run();
  return 0;
}

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orv-commserver", 2, Run, argc, argv);
}
