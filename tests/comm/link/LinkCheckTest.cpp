// The link check tool, run as the user runs it, against the server in-process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "FileTestSupport.h"
#include "commserver/CommServerTestSupport.h"

namespace {

// Runs the link check executable through the shell and compares its exit code and merged output
// with what is expected while a server thread in this process listens, for an address it does not
// have, once that server is gone, and for malformed arguments.
struct ToolRun {
  int exitCode = -1;
  std::string out;
};

ToolRun LinkCheck(const std::string& arguments) {
  ToolRun r;
  FILE* p = popen((orvtest::ShellWord(ORV_LINKCHECK_EXE) + " " + arguments + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  // A tool killed by a signal has no exit status and reads as -1, which matches none of the
  // expected 0, 1 and 2.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(LinkCheck, ReportsEachStepAndTheReplyOrWhyTheServerIsNotThere) {
  int port;
  {
    commserver_test::ServerThread server;
    ASSERT_TRUE(server.Opened());
    port = server.Port();
    const ToolRun ok = LinkCheck("--host 127.0.0.1 --port " + std::to_string(port));
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    for (const char* line : {"connection state 7\n", "driver 1\n", "device 255 state 3\n", "reply 80 bytes: 04 08"})
      EXPECT_NE(ok.out.find(line), std::string::npos) << line << "\n" << ok.out;
    const ToolRun missing = LinkCheck("--host 127.0.0.1 --port " + std::to_string(port) + " --address 9");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("20385"), std::string::npos) << missing.out;
  }
  const auto started = std::chrono::steady_clock::now();
  // The server went with its block; its port number, kept outside, now leads to nobody, and the
  // tool must say so within five seconds.
  const ToolRun down = LinkCheck("--host 127.0.0.1 --port " + std::to_string(port));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(down.exitCode, 1);
  EXPECT_NE(down.out.find("20032"), std::string::npos) << down.out;
  EXPECT_EQ(LinkCheck("--port x").exitCode, 2);
  EXPECT_EQ(LinkCheck("--command 4").exitCode, 2);
}

}  // namespace
