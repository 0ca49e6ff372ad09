#include "sys/Library.h"

#include "sys/Encoding.h"

#include <dlfcn.h>

#include <cstring>

namespace {
thread_local AnsiString t_loadError;

bool EndsWithDll(const AnsiString& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return strcasecmp(tail, ".dll") == 0;
}
}  // namespace

AnsiString LibraryFileName(const AnsiString& name) {
  if (!EndsWithDll(name)) return name;
  std::size_t slash = name.find_last_of("/\\");
  const std::size_t start = slash == AnsiString::npos ? 0 : slash + 1;
  return name.substr(0, start) + "lib" + name.substr(start, name.size() - 4 - start) + ".so";
}

HMODULE LoadLibrary(const char* name) {
  if (!name || !*name) {
    t_loadError = "no library name";
    return nullptr;
  }
  const AnsiString file = LibraryFileName(name);
  // A bare name would be searched on the loader's path; a name with a folder
  // is taken as a file path like every other path of the system.
  const std::string os = file.find_first_of("/\\") == AnsiString::npos ? file : ToOsPath(file);
  void* handle = dlopen(os.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    t_loadError = why ? LocaleTextToAnsi(why) : AnsiString("cannot load library");
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  return dlclose(module) == 0 ? TRUE : FALSE;
}

AnsiString LibraryLoadError() { return t_loadError; }
