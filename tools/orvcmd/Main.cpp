// orvcmd <batch file>: runs a build batch file as the Windows command
// interpreter would run it. The exit code is the batch's; a line the batch
// cannot run ends it with 9009 (seen as 49), as cmd ends it, and a file that
// cannot be read (missing, a folder, not a regular file, unreadable, larger
// than a batch may be), an empty one or a wrong call ends with 1; each says
// why in one line on stderr.
#include "sys/SysUtils.h"
#include "BatchScript.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The batch holds Windows-1252 text; the file system speaks UTF-8.
std::string OsText(const std::string& ansi) { return ToOsPath(ansi); }

// A file the batch could not write, said on stderr in the form the program
// that ran the batch reads back (AppSupportBatch's ReportedWriteFailure):
// the path, then the errno, so that a full disk is named as one.
void ReportWriteFailure(const std::string& ansiPath, int error) {
  std::fprintf(stderr, "orvcmd: cannot write %s (errno %d: %s)\n", OsText(ansiPath).c_str(), error,
               std::strerror(error));
}

class PosixHost : public orvcmd::IBatchHost {
 public:
  int RunTool(const orvcmd::BatchCommand& command) override {
    const std::string program = OsText(command.program);
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
      return orvcmd::kUnknownCommand;
    std::vector<std::string> args{program};
    for (const auto& a : command.arguments) args.push_back(AnsiToUtf8(a));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The redirections are opened here, as every file the program writes
    // is, never through a link; the tool gets the descriptors.
    std::vector<int> opened;
    const auto closeOpened = [&] {
      for (const int fd : opened) ::close(fd);
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& r : command.redirects) {
      const int fd = OpenAppendFile(r.path, true);
      if (fd < 0) {
        ReportWriteFailure(r.path, errno);
        posix_spawn_file_actions_destroy(&actions);
        closeOpened();
        return orvcmd::kUnknownCommand;
      }
      opened.push_back(fd);
      posix_spawn_file_actions_adddup2(&actions, fd, r.fd);
    }
    // What the tool prints on stdout (a compiler's messages, which the
    // program reads back from the batch's output file) passes through here:
    // written to a full disk or a closed stdout it would be lost with the
    // batch's status 0. Relayed, a loss is seen and said (EndStdout).
    int relay[2] = {-1, -1};
    const bool relayed = std::none_of(command.redirects.begin(), command.redirects.end(),
                                      [](const orvcmd::Redirect& r) { return r.fd == 1; }) &&
                         ::pipe2(relay, O_CLOEXEC) == 0;
    if (relayed) posix_spawn_file_actions_adddup2(&actions, relay[1], 1);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeOpened();
    if (relayed) {
      ::close(relay[1]);
      char buffer[16384];
      for (;;) {
        const ssize_t n = ::read(relay[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Read to the end even once a write failed: the tool must not block.
        WriteStdout(std::string(buffer, static_cast<std::size_t>(n)));
      }
      ::close(relay[0]);
    }
    if (rc != 0) return orvcmd::kUnknownCommand;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // How a tool failed is said in the form the program that ran the batch
    // reads back (AppSupportBatch's ReportedToolEnd): the batch's result is
    // only a number, and a crash's number looks like any other failure's.
    if (WIFEXITED(status)) {
      if (WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "orvcmd: tool %s ended with status %d\n", program.c_str(), WEXITSTATUS(status));
      return WEXITSTATUS(status);
    }
    if (!WIFSIGNALED(status)) return 1;
    std::fprintf(stderr, "orvcmd: tool %s ended by signal %d (%s)\n", program.c_str(), WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
  }

  bool WriteText(const std::string& path, const std::string& text) override {
    TReplacingFile out(path, 0644);
    if (out.Stream() && out.Write(text.data(), text.size()) && out.Commit()) return true;
    ReportWriteFailure(path, out.OsError());
    return false;
  }

  void DeleteFile(const std::string& path) override { ::unlink(OsText(path).c_str()); }

  void Refused(std::size_t line, const std::string& text, const char* why) override {
    // A line of a file that is no batch may be anything: a short piece says which.
    std::string piece = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    for (char& c : piece)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::string shown = OsText(piece);
    std::fprintf(stderr, "orvcmd: %s:%zu: %s: %s\n", batch.c_str(), line, why, shown.c_str());
  }

  std::string batch;
};

int Run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvcmd <batch file>\n");
    return 1;
  }
  if (argv[1][0] == '-') {
    std::fprintf(stderr, "orvcmd: unknown option %s\nusage: orvcmd <batch file>\n", QuotedForDisplay(argv[1]).c_str());
    return 1;
  }
  // An empty or blank name (a caller's unset variable) names no file.
  if (const std::string why = ToolOptionValueProblem("<batch file>", argv[1]); !why.empty()) {
    std::fprintf(stderr, "orvcmd: %s\nusage: orvcmd <batch file>\n", why.c_str());
    return 1;
  }
  std::string bytes;
  int error = 0;
  const TInputFailure failure = ReadOsInputFile(argv[1], bytes, error, kBatchFileLimit);
  if (failure != TInputFailure::None) {
    std::fprintf(stderr, "orvcmd: %s %s\n", argv[1], InputFailureText(failure, error, kBatchFileLimit).c_str());
    return 1;
  }
  // The build never writes a batch of nothing: an empty file is a wrong name
  // or a batch whose writing failed, which no silent success may hide.
  if (bytes.find_first_not_of(" \t\r\n\x1a") == std::string::npos) {
    std::fprintf(stderr, "orvcmd: %s is empty: it holds no command to run\n", argv[1]);
    return 1;
  }
  PosixHost host;
  host.batch = argv[1];
  return orvcmd::RunBatch(bytes, host);
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orvcmd", 1, Run, argc, argv);
}
