#include "items/ItemsPlatform.h"

#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "items/XmlValues.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

TCreateXItemFn& Factory() {
  static TCreateXItemFn factory;
  return factory;
}

HWND g_window = nullptr;

}  // namespace

void SetCreateXItemHook(TCreateXItemFn factory) { Factory() = std::move(factory); }

TCustomXItem* CreateXItem(int typeId, const AnsiString& name, int idClass) {
  if (name.empty() || !Factory()) return nullptr;
  return Factory()(typeId, name, idClass);
}

void SetItemNoticeWindow(HWND window) { g_window = window; }
HWND ItemNoticeWindow() { return g_window; }

namespace items_platform {

AnsiString MessageText(int id) { return GetMessageText(id, -1); }
void SetMessageParam0(const AnsiString& text) { SetMessageParam(0, text, false); }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string OsPath(const AnsiString& path) { return ToOsPath(path); }

bool FileExists(const AnsiString& path) { return ::FileExists(path); }

bool DirectoryExists(const AnsiString& path) { return ::DirectoryExists(path); }

bool WriteFileReplacing(const AnsiString& fileName, const char* data, std::size_t size) {
  const std::string target = OsPath(fileName);
  if (target.empty()) return false;
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x~", static_cast<unsigned>(rng() & 0xFFFFFF));
    temp = target + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool ReadWholeFile(const AnsiString& fileName, std::string& data) {
  std::FILE* f = std::fopen(OsPath(fileName).c_str(), "rb");
  if (!f) return false;
  data.clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

AnsiString FromOsName(const std::string& name) { return FromOsPath(name); }

bool ClipboardSet(const char* format, const std::string& data) { return UiServices().SetClipboardData(format, data); }

bool ClipboardGet(const char* format, std::string& data) { return UiServices().GetClipboardData(format, data); }

void PostNotice(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_window) PostMessage(g_window, msg, wParam, lParam);
}

void SendNotice(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_window) SendMessage(g_window, msg, wParam, lParam);
}

void ProcessMessages() {
  if (g_window) ::ProcessMessages();
}

}  // namespace items_platform
