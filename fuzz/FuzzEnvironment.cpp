// Every target, under libFuzzer or the seed replay, runs with its own home,
// data folders and registry inside the run's private folder: an input that
// makes the code under test write settings, recent files or registry keys
// changes nothing of the user who runs it, and runs beside each other do not
// meet.
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path& own = fuzz::PrivateFolder();
  const std::filesystem::path home = own / "home";
  std::filesystem::create_directories(home);
  const struct {
    const char* name;
    std::filesystem::path value;
  } folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_STATE_HOME", home / ".local/state"},
      {"XDG_RUNTIME_DIR", own / "run"},
      {"ORVANTA_ROOT", own / "root"},
      {"ORVANTA_REGISTRY", own / "registry"},
      {"ORVANTA_DOCUMENTS", home / "Documents"},
  };
  for (const auto& f : folders) {
    std::filesystem::create_directories(f.value);
    ::setenv(f.name, f.value.c_str(), 1);
  }
  std::filesystem::permissions(own / "run", std::filesystem::perms::owner_all);
  return 0;
}
