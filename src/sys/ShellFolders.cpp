#include "sys/ShellFolders.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>


namespace {

AnsiString Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? FromOsPath(v) : AnsiString();
}

AnsiString Home() {
  AnsiString h = Env("HOME");
  if (!h.empty()) return ExcludeTrailingPathDelimiter(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return FromOsPath(pw->pw_dir);
  return "/tmp";
}

AnsiString Root() {
  const AnsiString r = Env("ORVANTA_ROOT");
  return r.empty() ? r : ExcludeTrailingPathDelimiter(r);
}

AnsiString ConfigHome() { return XdgFolder(TXdgFolder::Config); }

AnsiString DataHome() { return XdgFolder(TXdgFolder::Data); }

// The home folder as the system names it.
std::string OsHome() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs, as xdg-user-dir
// reads it, as the system names it; "" when unset or home itself.
std::string OsUserDocuments() {
  std::string text;
  ReadFileBytes(UserDirsFile(), text, kSettingsFileLimit);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::string home = OsHome();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    if (v.empty() || v[0] != '/' || v == home) return {};
    return v;
  }
  return {};
}

AnsiString UserDocuments() {
  const std::string os = OsUserDocuments();
  return os.empty() ? Home() + "/Documents" : FromOsPath(os);
}

AnsiString Documents() {
  const AnsiString own = Env("ORVANTA_DOCUMENTS");
  if (!own.empty()) return ExcludeTrailingPathDelimiter(own);
  const AnsiString r = Root();
  if (!r.empty()) return r + "/Documents";
  return UserDocuments();
}

// "" for an unknown folder.
AnsiString FolderFor(int csidl) {
  const AnsiString r = Root();
  auto pick = [&](const char* own, const char* underRoot, const AnsiString& fallback) -> AnsiString {
    const AnsiString v = Env(own);
    if (!v.empty()) return ExcludeTrailingPathDelimiter(v);
    if (!r.empty()) return r + "/" + underRoot;
    return fallback;
  };
  switch (csidl) {
    case CSIDL_APPDATA:
      return pick("ORVANTA_APPDATA", "AppData", ConfigHome());
    case CSIDL_LOCAL_APPDATA:
      return pick("ORVANTA_LOCAL_APPDATA", "LocalAppData", DataHome());
    case CSIDL_COMMON_APPDATA:
      return pick("ORVANTA_COMMON_APPDATA", "CommonAppData", DataHome() + "/orvanta-common");
    case CSIDL_PERSONAL:
      return Documents();
    case CSIDL_COMMON_DOCUMENTS:
      return r.empty() || !Env("ORVANTA_DOCUMENTS").empty() ? Documents() : r + "/CommonDocuments";
    case CSIDL_PROGRAM_FILES: {
      if (!r.empty()) return r + "/ProgramFiles";
      const AnsiString dir = ExcludeTrailingPathDelimiter(ProgramDir());
      const AnsiString up = ExtractFileDir(dir);
      return up.empty() ? AnsiString("/") : up;
    }
    default:
      return {};
  }
}

}  // namespace

HRESULT SHGetFolderPath(HWND, int csidl, HANDLE, DWORD, AnsiString& path) {
  const AnsiString folder = FolderFor(csidl & ~CSIDL_FLAG_MASK);
  if (folder.empty()) {
    path.clear();
    return E_INVALIDARG;
  }
  path = folder;
  if ((csidl & CSIDL_FLAG_CREATE) && !ForceDirectories(folder)) return E_FAIL;
  return S_OK;
}

AnsiString RegistryFolder() {
  const AnsiString own = Env("ORVANTA_REGISTRY");
  if (!own.empty()) return ExcludeTrailingPathDelimiter(own);
  const AnsiString r = Root();
  if (!r.empty()) return r + "/registry";
  return ConfigHome() + "/orvanta/registry";
}

AnsiString XdgFolder(TXdgFolder folder) {
  struct Base {
    const char* variable;
    const char* underHome;  // null: no default
  };
  static const Base bases[] = {{"XDG_CONFIG_HOME", "/.config"},
                               {"XDG_DATA_HOME", "/.local/share"},
                               {"XDG_CACHE_HOME", "/.cache"},
                               {"XDG_STATE_HOME", "/.local/state"},
                               {"XDG_RUNTIME_DIR", nullptr}};
  const Base& base = bases[static_cast<int>(folder)];
  const AnsiString value = Env(base.variable);
  if (!value.empty() && value[0] == '/') return ExcludeTrailingPathDelimiter(value);
  return base.underHome ? Home() + base.underHome : AnsiString();
}

namespace {
constexpr const char* kFolderVariables[] = {"HOME",
                                            "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME",
                                            "XDG_CACHE_HOME",
                                            "XDG_STATE_HOME",
                                            "XDG_RUNTIME_DIR",
                                            "TMPDIR",
                                            "ORVANTA_ROOT",
                                            "ORVANTA_APPDATA",
                                            "ORVANTA_LOCAL_APPDATA",
                                            "ORVANTA_COMMON_APPDATA",
                                            "ORVANTA_DOCUMENTS",
                                            "ORVANTA_REGISTRY"};
}  // namespace

void AnchorFolderVariables() {
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return;
    cwd.resize(cwd.size() * 2);
  }
  const std::string start = cwd.data();
  for (const char* name : kFolderVariables) {
    // A relative XDG folder is no folder at all under the XDG rules: it is
    // passed over where it is read.
    if (std::string(name).rfind("XDG_", 0) == 0) continue;
    // A relative HOME or ORVANTA_ROOT is refused by the start instead: each
    // start from another folder would find other settings and make a new
    // tree of the program's folders there.
    if (std::strcmp(name, "HOME") == 0 || std::strcmp(name, "ORVANTA_ROOT") == 0) continue;
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] == '/') continue;
    const std::string anchored = start + (start.back() == '/' ? "" : "/") + v;
    ::setenv(name, anchored.c_str(), 1);
  }
}

const char* OverlongFolderVariable() {
  for (const char* name : kFolderVariables) {
    const char* v = std::getenv(name);
    if (v && std::strlen(v) > kFolderVariableLimit) return name;
  }
  return nullptr;
}

const char* UnrepresentableFolderVariable() {
  for (const char* name : kFolderVariables) {
    const char* v = std::getenv(name);
    bool lossy = false;
    if (v && *v) FromOsPath(v, &lossy);
    if (lossy) return name;
  }
  return nullptr;
}

AnsiString UserHomeFolder() { return Home(); }

AnsiString UserDirsFile() { return ConfigHome() + "/user-dirs.dirs"; }

std::string UnheldDocumentsFolder() {
  // Named by the program's own variables, the desktop's folder is not used.
  if (!Env("ORVANTA_DOCUMENTS").empty() || !Root().empty()) return {};
  const std::string os = OsUserDocuments();
  bool lossy = false;
  if (!os.empty()) FromOsPath(os, &lossy);
  return lossy ? os : std::string();
}

const char* RelativeFolderVariable() {
  for (const char* name : {"HOME", "ORVANTA_ROOT"}) {
    const char* value = std::getenv(name);
    if (value && *value && value[0] != '/' && UnheldPathReason(value).empty()) return name;
  }
  return nullptr;
}

AnsiString UserCacheFolder() { return XdgFolder(TXdgFolder::Cache); }
