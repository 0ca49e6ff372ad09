// The communication server started as its own process, as a user runs it:
// on free ports, its log in a file, its control socket at a given path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace devpathtest {

// orv-commserver on free ports with its log in a file. It dies with the test
// even when the test aborts, so that no server is left holding ctest's pipes.
class ServerProcess {
 public:
  // `devices`: the device file's text (one device at 255 by default);
  // `control`: the control socket's path, none when empty; `options`: the
  // server's further options (by default its log, images held without a run).
  ServerProcess(const std::filesystem::path& folder, const std::string& control,
                const std::string& devices = "[device]\naddress=255\n",
                std::vector<std::string> options = {"--log", "--no-run"})
      : log_(folder / "server.log") {
    const std::filesystem::path deviceFile = folder / "devices";
    std::ofstream(deviceFile) << devices;
    std::vector<std::string> args{ORV_COMMSERVER_EXE, "--port", "0", "--udp-port", "0", "--device-file",
                                  deviceFile.string(), "--window-class", "ORV_TEST_" + std::to_string(getpid())};
    if (!control.empty()) args.insert(args.end(), {"--control", control});
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const int logFd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      dup2(logFd, 2);
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    close(fds[1]);
    close(logFd);
    out_ = fds[0];
    port_ = ReadPort();
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  int Port() const { return port_; }
  std::string Log() const {
    std::ifstream in(log_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The log from here on.
  void Mark() { mark_ = Log().size(); }
  std::string Since() const { return Log().substr(std::min(mark_, Log().size())); }

 private:
  int ReadPort() {
    std::string text;
    char c = 0;
    while (text.find("udp-port") == std::string::npos) {
      pollfd pf{out_, POLLIN, 0};
      if (poll(&pf, 1, 10000) <= 0 || read(out_, &c, 1) != 1) return -1;
      text += c;
    }
    const auto at = text.find("tcp-port ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 9);
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = -1;
  std::size_t mark_ = 0;
};

}  // namespace devpathtest
