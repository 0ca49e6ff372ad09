// The program (or the server) started as a user starts it: in `folder`, with
// a private folder tree in ORVANTA_ROOT, offscreen, its output in one file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace mainwindowtest {

// The process id, or -1.
inline pid_t SpawnWithRoot(const std::string& program, std::vector<std::string> args, const std::string& folder,
                           const std::string& orvantaRoot, const std::string& output) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"ORVANTA_ROOT=" + orvantaRoot, "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ORVANTA_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace mainwindowtest
