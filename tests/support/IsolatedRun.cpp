// Runs a shell test as the test main runs a test: in private folders of its
// own, which are removed afterwards, and failing (exit code 1 unless the
// test failed already) when it leaves a process running, which is then
// killed so that it holds neither a port nor ctest's output pipe, or when a
// program it started gave a sanitizer report.
// usage: orv-isolated-run <program> [arguments...]
#include "support/TestIsolation.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
    return 2;
  }
  const std::string folder = orvtest::MakeTempFolder("orvt-");
  if (folder.empty()) {
    std::perror("no private test folder");
    return 2;
  }
  orvtest::AdoptOrphans();
  orvtest::UsePrivateFolders(folder);
  orvtest::SendSanitizerReportsTo(folder);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(rc));
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::vector<std::string> left = orvtest::EndLeftoverChildren({}, std::chrono::seconds(10));
  for (const std::string& line : left) std::fprintf(stderr, "a process was left running (killed): %s\n", line.c_str());
  if (!left.empty() && rc == 0) rc = 1;
  // After the leftovers: a killed program's report is in by now too.
  const std::vector<std::string> reports = orvtest::SanitizerReports(folder);
  for (const std::string& report : reports) std::fprintf(stderr, "sanitizer report:\n%s\n", report.c_str());
  if (!reports.empty() && rc == 0) rc = 1;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return rc;
}
