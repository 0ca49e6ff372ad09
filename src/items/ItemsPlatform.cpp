#include "items/ItemsPlatform.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "items/ItemHooks.h"
#include "items/XmlValues.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"

#include <cstdio>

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

namespace {
TItemDestroyedFn g_destroyed = nullptr;
}
void SetItemDestroyedHook(TItemDestroyedFn hook) { g_destroyed = hook; }
TItemDestroyedFn ItemDestroyedHook() { return g_destroyed; }

void SetItemNoticeWindow(HWND window) { g_window = window; }
HWND ItemNoticeWindow() { return g_window; }

namespace items_platform {

AnsiString MessageText(int id) { return GetMessageText(id, -1); }
void SetMessageParam0(const AnsiString& text) { SetMessageParam(0, text, false); }

void ReportLoadWarning(int messageId, const AnsiString& param0, const AnsiString& param1) {
  // Filled in here rather than through the process-wide parameters, which may
  // hold a value set for a text that another caller is about to show.
  AnsiString raw = LoadMessageRawText(messageId);
  MessageKind kind;
  AnsiString text = GetLanguagePart(raw, GetMessageLanguage(), kind);
  if (text.empty()) {
    raw = LoadMessageRawText(messageId);
    text = GetLanguagePart(raw, 0, kind);
  }
  text = ReplaceAll(ReplaceAll(text, "@0@", param0), "@1@", param1);
  GetAppSupport()->ReportText(text, true);
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string OsPath(const AnsiString& path) { return ToOsPath(path); }

bool FileExists(const AnsiString& path) { return ::FileExists(path); }

bool DirectoryExists(const AnsiString& path) { return ::DirectoryExists(path); }

bool WriteFileReplacing(const AnsiString& fileName, const char* data, std::size_t size) {
  return ReplaceFileContents(fileName, data, size) == TReplaceError::None;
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
