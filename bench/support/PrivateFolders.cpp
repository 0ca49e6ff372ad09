// Every benchmark program runs in folders of its own, as every test program
// does and with the same pieces: HOME, the XDG folders, TMPDIR and
// ORVANTA_ROOT (and with it the registry) below a temporary folder that goes
// with the program. What a user registered, left open or set in the
// environment then neither changes a figure nor stops a run at a chooser, and
// a run leaves nothing behind in the user's folders.
//
// Set before main, ahead of the program's other static initializers, so that
// nothing made before main reads the user's folders either.
#include "support/TestIsolation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Never destroyed: the folder goes at exit, after the static destructors that
// may still write below it.
std::string* g_folder = nullptr;
pid_t g_owner = 0;

void RemovePrivateFolders() {
  // A child forked by a run that ends with exit() leaves the folder to the program.
  if (!g_folder || ::getpid() != g_owner) return;
  std::error_code ec;
  std::filesystem::remove_all(*g_folder, ec);
}

__attribute__((constructor(101))) void EnterPrivateFolders() {
  const std::string folder = orvtest::MakeTempFolder("orvb-");
  if (folder.empty()) {
    std::perror("no private folder for the benchmark");
    std::_Exit(1);
  }
  g_folder = new std::string(folder);
  g_owner = ::getpid();
  orvtest::UsePrivateFolders(folder);
  std::atexit(RemovePrivateFolders);
}

}  // namespace
