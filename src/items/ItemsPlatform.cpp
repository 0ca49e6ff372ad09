/*
 * Connects the item framework to the application core, the file system, the clipboard and the main
 * window. The core installs its hooks, item factory and notice window in globals here, and the
 * functions below look them up at each call, so a missing hook gives an empty text, a fallback
 * value or no action. Notices go first to the registered listeners, then to the window if one is
 * set.
 */
#include "items/ItemsPlatform.h"

#include "items/ClipboardDocument.h"
#include "items/ItemHooks.h"
#include "items/TaskProgress.h"
#include "items/XmlValues.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"

#include <cstdio>
#include <vector>

namespace {

// A function-local static exists from the first call on, so a factory can be installed while other
// files' globals are still being initialised.
TCreateXItemFn& Factory() {
  static TCreateXItemFn factory;
  return factory;
}

HWND g_window = nullptr;
// Constant-initialised: the core's installer may run before any other
// initialiser of the program.
TItemsCoreHooks g_core;

}  // namespace

void SetCreateXItemHook(TCreateXItemFn factory) { Factory() = std::move(factory); }

// Null comes back for an empty name or while no factory is set, so callers must check the result.
TCustomXItem* CreateXItem(int typeId, const AnsiString& name, int idClass) {
  if (name.empty() || !Factory()) return nullptr;
  return Factory()(typeId, name, idClass);
}

namespace {
TItemDestroyedFn g_destroyed = nullptr;
}
void SetItemDestroyedHook(TItemDestroyedFn hook) { g_destroyed = hook; }
TItemDestroyedFn ItemDestroyedHook() { return g_destroyed; }

// Replaces the whole set: a hook left null in `hooks` is off afterwards, even if an earlier call
// had set it.
void SetItemsCoreHooks(const TItemsCoreHooks& hooks) { g_core = hooks; }

namespace {
struct NoticeListener {
  TItemNoticeListener Fn;
  void* Context;
};
std::vector<NoticeListener> g_listeners;
}  // namespace

void AddItemNoticeListener(TItemNoticeListener listener, void* context) {
  if (listener) g_listeners.push_back({listener, context});
}

// Function and context must both match, and one entry goes per call: a pair added twice is told
// twice and needs two removals.
void RemoveItemNoticeListener(TItemNoticeListener listener, void* context) {
  for (auto it = g_listeners.begin(); it != g_listeners.end(); ++it)
    if (it->Fn == listener && it->Context == context) {
      g_listeners.erase(it);
      return;
    }
}

void TellItemNoticeListeners(UINT msg, WPARAM wParam, LPARAM lParam) {
  // By index: a listener may remove itself.
  for (std::size_t i = 0; i < g_listeners.size(); ++i) g_listeners[i].Fn(g_listeners[i].Context, msg, wParam, lParam);
}

void SetItemNoticeWindow(HWND window) { g_window = window; }
HWND ItemNoticeWindow() { return g_window; }

namespace items_platform {

AnsiString MessageText(int id) { return g_core.MessageText ? g_core.MessageText(id) : AnsiString(); }

void SetMessageParam0(const AnsiString& text) {
  if (g_core.SetMessageParam0) g_core.SetMessageParam0(text);
}

AnsiString MessageTextWith(int id, const std::vector<AnsiString>& params) {
  return g_core.MessageTextWith ? g_core.MessageTextWith(id, params) : AnsiString();
}

void SetMessageParam(int index, const AnsiString& text) {
  if (index == 0) return SetMessageParam0(text);
  if (g_core.SetMessageParam) g_core.SetMessageParam(index, text);
}

void ReportLoadWarning(int messageId, const std::vector<AnsiString>& params) {
  if (g_core.ReportLoadWarning) g_core.ReportLoadWarning(messageId, params);
}

void ReportRefusal(int messageId, const std::vector<AnsiString>& params) {
  if (g_core.ReportLoadWarning) g_core.ReportLoadWarning(messageId, params);
}

void LogWarning(const AnsiString& line) {
  if (g_core.LogWarning) g_core.LogWarning(line);
}

// An `error` of 0 gives `otherwise` even with the hook installed.
int PathNotMade(const AnsiString& folder, int error, int otherwise) {
  return g_core.PathNotMade && error != 0 ? g_core.PathNotMade(folder, error) : otherwise;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string OsPath(const AnsiString& path) { return ToOsPath(path); }

// The `::` matters: unqualified, the name would find this function and recurse without end.
bool FileExists(const AnsiString& path) { return ::FileExists(path); }

bool DirectoryExists(const AnsiString& path) { return ::DirectoryExists(path); }

bool WriteFileReplacing(const AnsiString& fileName, const char* data, std::size_t size) {
  return ReplaceFileContents(fileName, data, size) == TReplaceError::None;
}

bool WriteFileReplacingBy(const AnsiString& fileName, const std::function<bool(const TFileSink&)>& write,
                          bool commitAside) {
  TReplacingFile out(fileName);
  if (!out.Stream()) return false;
  // Returning before Commit is what keeps the old file when `write` or the sink fails.
  if (!write([&out](const char* data, std::size_t size) { return out.Write(data, size); })) return false;
  if (!commitAside) return out.Commit();
  bool committed = false;
  // The lambda refers to locals, so this relies on RunAside having run it before returning.
  RunAside([&] { committed = out.Commit(); });
  return committed;
}

bool ReadWholeFile(const AnsiString& fileName, std::string& data) { return ReadFileBytes(fileName, data); }


bool ClipboardSet(const char* format, const std::string& data) {
  // PrivateClipboardData takes a non-const string for both directions, hence the copy; if it
  // returns true, the UI services are not asked.
  std::string copy = data;
  if (PrivateClipboardData(true, format, copy)) return true;
  return UiServices().SetClipboardData(format, data);
}

bool ClipboardGet(const char* format, std::string& data) {
  if (PrivateClipboardData(false, format, data)) return true;
  return UiServices().GetClipboardData(format, data);
}

// Listeners run before this returns, but the window gets the message later from its queue, so
// anything `lParam` points to must live until then.
void PostNotice(UINT msg, WPARAM wParam, LPARAM lParam) {
  TellItemNoticeListeners(msg, wParam, lParam);
  if (g_window) PostMessage(g_window, msg, wParam, lParam);
}

void SendNotice(UINT msg, WPARAM wParam, LPARAM lParam) {
  TellItemNoticeListeners(msg, wParam, lParam);
  if (g_window) SendMessage(g_window, msg, wParam, lParam);
}

void ProcessMessages() {
  if (g_window) ::ProcessMessages();
}

}  // namespace items_platform
