/*
 * Decodes message-box styles into answers, keeps the clock for the program's end, and supplies the
 * headless and scripted user interfaces with the global access point to them. Callers go through
 * UiServices(), which gives the installed implementation or a headless one built on first use. In
 * the scripted one, a box or dialog looks only at the front of a single queue, takes the entry if
 * it is of its own sort, and then records the call. The ending state lives in two atomics that any
 * thread can read without a lock. Clipboard and script data have separate mutexes.
 */
#include "sys/UiServices.h"

#include "sys/Encoding.h"

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <ctime>

// An unknown type gives the lone OK, so the list is never empty; the callers below rely on that
// when they use front().
std::vector<int> MessageBoxButtons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefaultAnswer(UINT style) {
  const std::vector<int> buttons = MessageBoxButtons(style);
  // The default-button bits count in steps of 0x100: MB_YESNOCANCEL | MB_DEFBUTTON2 gives index 1,
  // IDNO, while MB_YESNO | MB_DEFBUTTON3 gives index 2 of two buttons and so IDYES.
  const std::size_t index = (style & MB_DEFMASK) >> 8;
  // A default button the box does not have falls back to the first, as Windows does.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBoxCancelAnswer(UINT style) {
  const std::vector<int> buttons = MessageBoxButtons(style);
  // The order is the preference: MB_YESNOCANCEL gives IDCANCEL although it also has No, MB_YESNO
  // gives IDNO and MB_ABORTRETRYIGNORE gives IDABORT.
  for (int id : {IDCANCEL, IDNO, IDABORT})
    if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
  return buttons.front();
}

const TFileDialogEntry kFileDialogs[] = {
    {TFileDialog::ProjectOpen, "ProjectOpen"},
    {TFileDialog::ProjectNew, "ProjectNew"},
    {TFileDialog::ProjectSaveAs, "ProjectSaveAs"},
    {TFileDialog::NewProjectLocation, "NewProjectLocation"},
    {TFileDialog::PackedProject, "PackedProject"},
    {TFileDialog::ProjectDelete, "ProjectDelete"},
    {TFileDialog::LegacyImportSource, "LegacyImportSource"},
    {TFileDialog::LegacyImportTarget, "LegacyImportTarget"},
    {TFileDialog::SourcePageOpen, "SourcePageOpen"},
    {TFileDialog::SourcePageSaveAs, "SourcePageSaveAs"},
    {TFileDialog::GridCsvImport, "GridCsvImport"},
    {TFileDialog::GridCsvExport, "GridCsvExport"},
    {TFileDialog::ScriptOpen, "ScriptOpen"},
    {TFileDialog::ScriptSave, "ScriptSave"},
    {TFileDialog::ScriptFolder, "ScriptFolder"},
    {TFileDialog::ScriptFile, "ScriptFile"},
    {TFileDialog::ScriptItemFile, "ScriptItemFile"},
    {TFileDialog::HelpFolder, "HelpFolder"},
    {TFileDialog::RepositoryFolder, "RepositoryFolder"},
    {TFileDialog::RepositorySelect, "RepositorySelect"},
    {TFileDialog::LibraryFile, "LibraryFile"},
    {TFileDialog::LibraryImport, "LibraryImport"},
    {TFileDialog::LibraryExport, "LibraryExport"},
    {TFileDialog::MonitorImport, "MonitorImport"},
    {TFileDialog::MonitorExport, "MonitorExport"},
    {TFileDialog::CodeFile, "CodeFile"},
    {TFileDialog::FirmwareFile, "FirmwareFile"},
    {TFileDialog::FirmwareImageSource, "FirmwareImageSource"},
    {TFileDialog::FirmwareImageTarget, "FirmwareImageTarget"},
    {TFileDialog::TerminalSendFile, "TerminalSendFile"},
    {TFileDialog::DocumentationExport, "DocumentationExport"},
};
// The enumerators count from 0 after None, so DocumentationExport is 30 and the table needs 31
// rows. The check counts rows by that enumerator, so it has to stay the last one.
static_assert(static_cast<int>(TFileDialog::DocumentationExport) + 1 == std::size(kFileDialogs),
              "every file dialog has its row, in order");

const char* FileDialogName(TFileDialog dialog) {
  for (const TFileDialogEntry& entry : kFileDialogs)
    if (entry.Dialog == dialog) return entry.Name;
  // TFileDialog::None has no row and ends here, with an empty string rather than null.
  return "";
}

namespace {
// Kept apart from the start time because an end can also begin through MarkEndingBegun() alone,
// with no termination requested.
std::atomic<bool> g_terminationRequested{false};
// Monotonic nanoseconds at the end's start, 0 before it.
std::atomic<long long> g_endingBegunNs{0};

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe, unlike a chrono clock's guarantees
  // The added nanosecond keeps the result above 0, the value that means no end has begun.
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec + 1;
}
}  // namespace

void SetTerminationRequested(bool on) {
  // The start is marked before the flag is stored, so a thread that sees the request also finds
  // the clock running. A repeated request keeps the first start.
  if (on) MarkEndingBegun();
  else g_endingBegunNs.store(0);
  g_terminationRequested.store(on);
}

void MarkEndingBegun() {
  long long none = 0;
  // The exchange succeeds only while the stored time is still 0, so later or simultaneous calls
  // cannot push the start forward.
  g_endingBegunNs.compare_exchange_strong(none, MonotonicNs());
}

bool EndingBegun() { return g_endingBegunNs.load() != 0; }

// With 300 ms passed, 1700 of the 2000 are left and a script gets 700; from 1000 ms on it gets 0.
// Before any end it is 1000.
int ScriptStopMsLeft() { return std::max(0, EndingMsLeft() - kEndingBoundMs / 2); }

int EndingMsLeft() {
  // Read once, so that a reset by another thread cannot slip in between the test for 0 and the
  // subtraction.
  const long long begun = g_endingBegunNs.load();
  if (begun == 0) return kEndingBoundMs;
  const long long passedMs = (MonotonicNs() - begun) / 1000000LL;
  // Compared as long long before the cast, so a very long time passed gives 0 instead of
  // overflowing the int.
  return passedMs >= kEndingBoundMs ? 0 : static_cast<int>(kEndingBoundMs - passedMs);
}

bool TerminationRequested() { return g_terminationRequested.load(); }

// ---- headless ----

int THeadlessUiServices::MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) {
  const int answer = MessageBoxDefaultAnswer(style);
  // Indexed by the answer itself, IDOK = 1 to IDNO = 7; the empty name only fills slot 0.
  static const char* const names[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "[%s] %s -> %s\n", AnsiToUtf8(caption).c_str(),
               AnsiToUtf8(text).c_str(), names[answer]);
  return answer;
}

bool THeadlessUiServices::OpenFileDialog(const TFileDialogOptions&, AnsiString&, std::vector<AnsiString>*) {
  return false;
}

bool THeadlessUiServices::SaveFileDialog(const TFileDialogOptions&, AnsiString&) { return false; }

bool THeadlessUiServices::SelectFolderDialog(const TFileDialogOptions&, AnsiString&) { return false; }

AnsiString THeadlessUiServices::GetClipboardText() {
  std::string data;
  // The result can be ignored because a missing format clears `data`, which gives an empty text.
  // The lock is taken inside that call; holding the mutex here as well would lock it twice.
  GetClipboardData("text/plain", data);
  return data;
}

bool THeadlessUiServices::SetClipboardText(const AnsiString& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // New clipboard contents replace every format, as a fresh copy does.
  clipboard_.assign(1, {"text/plain", text});
  return true;
}

// The return value tells a format that is absent from one stored with empty data, since `data`
// ends up empty in both cases.
bool THeadlessUiServices::GetClipboardData(const AnsiString& format, std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [f, d] : clipboard_)
    if (f == format) {
      data = d;
      return true;
    }
  data.clear();
  return false;
}

bool THeadlessUiServices::SetClipboardData(const AnsiString& format, const std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Storing another format drops the text too, so GetClipboardText() is empty afterwards.
  clipboard_.assign(1, {format, data});
  return true;
}

bool THeadlessUiServices::MessageBeep(UINT) { return true; }

bool THeadlessUiServices::PlaySoundFile(const AnsiString&) { return false; }

// ---- global access ----

namespace {
std::atomic<IUiServices*> g_installed{nullptr};

IUiServices& Headless() {
  // A local static is built on first use, so even a call during static initialisation elsewhere
  // finds it ready.
  static THeadlessUiServices headless;
  return headless;
}
}  // namespace

IUiServices& UiServices() {
  // Pairs with the release store in SetUiServices(), so a thread that sees the pointer also sees
  // the object behind it fully built. The caller keeps a plain reference, so a replaced
  // implementation must outlive its calls.
  IUiServices* s = g_installed.load(std::memory_order_acquire);
  return s ? *s : Headless();
}

void SetUiServices(IUiServices* services) { g_installed.store(services, std::memory_order_release); }

// ---- scripted ----

void TScriptedUiServices::QueueAnswer(int id) {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  queue_.push_back(Entry{true, id, false, {}});
}

void TScriptedUiServices::QueueEnding() {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  // The answer 0 is a placeholder: the cancelling button depends on the box's style, which is
  // known only when MessageBox() takes the entry.
  Entry e{true, 0, false, {}};
  e.Ending = true;
  queue_.push_back(e);
}

void TScriptedUiServices::QueueFileName(const AnsiString& name) {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  queue_.push_back(Entry{false, 0, true, {name}});
}

void TScriptedUiServices::QueueFileNames(const std::vector<AnsiString>& names) {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  // An empty list queues the same entry as QueueCancel().
  queue_.push_back(Entry{false, 0, !names.empty(), names});
}

void TScriptedUiServices::QueueCancel() {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  queue_.push_back(Entry{false, 0, false, {}});
}

void TScriptedUiServices::QueueColor(std::uint32_t color) {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  queue_.push_back(Entry{false, 0, true, {}, true, color});
}

// Any dialog entry at the front is used up, but only an accepted colour entry counts as a choice;
// a queued file name here means cancelled.
bool TScriptedUiServices::ChooseColor(std::uint32_t& color) {
  bool accept = false;
  std::uint32_t chosen = 0;
  {
    // The lock ends with this block because Record() takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(scriptMutex_);
    if (!queue_.empty() && !queue_.front().IsBox) {
      accept = queue_.front().Accept && queue_.front().IsColor;
      chosen = queue_.front().Color;
      queue_.pop_front();
    }
  }
  TUiCall call{TUiCallKind::ChooseColor, "", "", 0, accept ? 1 : 0};
  // The record keeps the preset colour, not the chosen one.
  call.Style = color;
  Record(call);
  if (accept) color = chosen;
  return accept;
}

bool TScriptedUiServices::ChooseFont(AnsiString& fontText, bool effects) {
  TFileDialogOptions options(TFileDialog::None);
  options.FileName = fontText;
  std::vector<AnsiString> names;
  if (!NextDialog(TUiCallKind::ChooseFont, options, names)) return false;
  (void)effects;
  // An accepted entry without names leaves the preset text as it was.
  if (!names.empty()) fontText = names.front();
  return true;
}

bool TScriptedUiServices::InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& text) {
  TFileDialogOptions options(TFileDialog::None);
  // NextDialog() records Title as the call's Text and Filter as its Caption, so an input box shows
  // up with its caption in Text and its prompt in Caption.
  options.Title = caption;
  options.Filter = prompt;
  options.FileName = text;
  std::vector<AnsiString> names;
  if (!NextDialog(TUiCallKind::InputQuery, options, names)) return false;
  if (!names.empty()) text = names.front();
  return true;
}

std::vector<TUiCall> TScriptedUiServices::Calls() const {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  return calls_;
}

std::size_t TScriptedUiServices::PendingAnswers() const {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  return queue_.size();
}

// The clipboard, the display setting and a termination request set off by QueueEnding() all
// survive this.
void TScriptedUiServices::Clear() {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  queue_.clear();
  calls_.clear();
}

void TScriptedUiServices::Record(TUiCall call) {
  std::lock_guard<std::mutex> lock(scriptMutex_);
  calls_.push_back(std::move(call));
}

int TScriptedUiServices::MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) {
  int answer = MessageBoxDefaultAnswer(style);
  {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    // A queued dialog answer stays for the dialog it was meant for.
    if (!queue_.empty() && queue_.front().IsBox) {
      answer = queue_.front().Answer;
      if (queue_.front().Ending) {
        // Called with the script lock held, which is fine as it touches only atomics. A MB_YESNO
        // box then answers IDNO.
        SetTerminationRequested(true);
        answer = MessageBoxCancelAnswer(style);
      }
      queue_.pop_front();
    }
  }
  Record(TUiCall{TUiCallKind::MessageBox, text, caption, style, answer});
  return answer;
}

// A box entry at the front is left in place and the dialog counts as cancelled, even if a dialog
// entry waits behind it.
bool TScriptedUiServices::NextDialog(TUiCallKind kind, const TFileDialogOptions& options,
                                     std::vector<AnsiString>& names) {
  bool accept = false;
  {
    std::lock_guard<std::mutex> lock(scriptMutex_);
    if (!queue_.empty() && !queue_.front().IsBox) {
      accept = queue_.front().Accept;
      names = queue_.front().Names;
      queue_.pop_front();
    }
  }
  if (!accept) names.clear();
  Record(TUiCall{kind, options.Title, options.Filter, 0, accept ? 1 : 0, options});
  return accept;
}

bool TScriptedUiServices::OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                                         std::vector<AnsiString>* fileNames) {
  std::vector<AnsiString> names;
  if (!NextDialog(TUiCallKind::OpenFile, options, names)) return false;
  fileName = names.empty() ? AnsiString() : names.front();
  if (fileNames) {
    // Without MultiSelect, two queued names come back as the first alone. On a cancel neither
    // output is touched.
    if (!options.MultiSelect && names.size() > 1) names.resize(1);
    *fileNames = names;
  }
  return true;
}

bool TScriptedUiServices::SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) {
  std::vector<AnsiString> names;
  if (!NextDialog(TUiCallKind::SaveFile, options, names)) return false;
  fileName = names.empty() ? AnsiString() : names.front();
  return true;
}

bool TScriptedUiServices::SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) {
  std::vector<AnsiString> names;
  if (!NextDialog(TUiCallKind::SelectFolder, options, names)) return false;
  folder = names.empty() ? AnsiString() : names.front();
  return true;
}

AnsiString TScriptedUiServices::GetClipboardText() {
  // The base call releases its own mutex before Record() takes the script one, so the two are
  // never held together.
  AnsiString text = THeadlessUiServices::GetClipboardText();
  Record(TUiCall{TUiCallKind::GetClipboard, text, "text/plain", 0, 0});
  return text;
}

bool TScriptedUiServices::SetClipboardText(const AnsiString& text) {
  Record(TUiCall{TUiCallKind::SetClipboard, text, "text/plain", 0, 0});
  return THeadlessUiServices::SetClipboardText(text);
}

bool TScriptedUiServices::MessageBeep(UINT type) {
  Record(TUiCall{TUiCallKind::Beep, {}, {}, type, 0});
  return true;
}

bool TScriptedUiServices::PlaySoundFile(const AnsiString& fileName) {
  Record(TUiCall{TUiCallKind::PlaySound, fileName, {}, 0, 0});
  // Reports success without looking for the file, where the headless version returns false.
  return true;
}

// These three are not pure, so an implementation without such choosers, like the headless one,
// inherits a plain cancel.
bool IUiServices::ChooseColor(std::uint32_t&) { return false; }
bool IUiServices::ChooseFont(AnsiString&, bool) { return false; }
bool IUiServices::InputQuery(const AnsiString&, const AnsiString&, AnsiString&) { return false; }
