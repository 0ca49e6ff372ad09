/*
 * Answers what item code asks of the application when nothing richer is installed. Calls go
 * through AppItemServices(), which picks the installed object or the built-in one anew each time,
 * so callers should not keep the reference across a change of services. The message defaults load
 * a text by id, cut it down to its English part and show it in a message box. The window helpers
 * at the end ask the current services for the main window and do nothing without one.
 */
#include "project/AppItemServices.h"

#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/StringTable.h"
#include "sys/UiServices.h"

#include <cctype>

namespace {

IAppItemServices g_default;
// Held but not owned: whoever installs an object must keep it alive until another one, or null, is
// set. Null brings g_default back.
IAppItemServices* g_services = nullptr;

// "KKK:" at the start of a stored text.
bool HasKindPrefix(const AnsiString& text) {
  if (text.size() < 4 || text[3] != ':') return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isupper(static_cast<unsigned char>(text[i])) && !std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// The English part of a bilingual text, the only part of a single one.
AnsiString EnglishPart(const AnsiString& raw) {
  // With "YNQ:Ja||Yes" the prefix goes first, leaving "Ja||Yes", and the result is "Yes". A third
  // part is cut off: "a||b||c" gives "b".
  AnsiString text = HasKindPrefix(raw) ? raw.substr(4) : raw;
  const auto sep = text.find("||");
  if (sep == AnsiString::npos) return text;
  const auto end = text.find("||", sep + 2);
  return text.substr(sep + 2, end == AnsiString::npos ? AnsiString::npos : end - sep - 2);
}

}  // namespace

AnsiString IAppItemServices::MessageText(int messageId) { return EnglishPart(LoadResString(messageId)); }

void IAppItemServices::SetMessageParam(int, const AnsiString&, bool) {}

int IAppItemServices::ShowMessageById(int messageId) {
  const AnsiString raw = LoadResString(messageId);
  // Tested on the raw text, because EnglishPart drops the prefix that marks a question.
  const bool question = raw.size() > 3 && (raw.compare(0, 2, "YN") == 0 || raw.compare(0, 2, "YC") == 0);
  const int answer = UiServices().MessageBox(EnglishPart(raw), "Orvanta", question ? MB_YESNO : MB_OK);
  // OK and Yes give 0, No gives -1, Retry -3, and whatever else comes back gives -2.
  return answer == IDOK || answer == IDYES ? 0 : answer == IDNO ? -1 : answer == IDRETRY ? -3 : -2;
}

int IAppItemServices::ShowMessageString(const AnsiString& text) {
  UiServices().MessageBox(EnglishPart(text), "Orvanta", MB_OK);
  return 0;
}

bool IAppItemServices::IsFullMode() { return false; }
void IAppItemServices::LogEvent(const AnsiString&) {}
void IAppItemServices::ReportText(const AnsiString&, bool) {}
void IAppItemServices::ReportMessage(int, int) {}

int IAppItemServices::ExportLibraryDocumentation(const AnsiString&, const AnsiString&, bool, const AnsiString&) {
  return 35049;  // no documentation folder known without the environment profile
}

TCustomXItem* IAppItemServices::GetCurrentPrograms() { return nullptr; }
HWND IAppItemServices::MainWindow() { return ItemNoticeWindow(); }
int IAppItemServices::WorkPanelIdForItemType(int) { return 0; }
bool IAppItemServices::HasWorkViewer() { return false; }
std::vector<ItemId> IAppItemServices::WorkViewerItemIds() { return {}; }
bool IAppItemServices::HasOpenFrame(ItemId) { return false; }
bool IAppItemServices::PostViewerCommand(ItemId, int, const AnsiString&) { return false; }

void IAppItemServices::UpdateEditorState(TCodeImplem*) {}

bool IAppItemServices::ShowEntryDialog(const AnsiString&, const AnsiString&, int, AnsiString&) { return false; }

void IAppItemServices::AddCompileMessage(ItemId, int, const AnsiString&, const AnsiString&, const AnsiString&, int) {}
void IAppItemServices::DiscardLibrariesCache() {}
// Both ids are zeroed so that a caller who overlooks the false result does not go on with old ids.
bool IAppItemServices::SelectLibrary(ItemId& libraryId, ItemId& targetId) {
  libraryId = 0;
  targetId = 0;
  return false;
}

IAppItemServices& AppItemServices() { return g_services ? *g_services : g_default; }
void SetAppItemServices(IAppItemServices* services) { g_services = services; }

void SendToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HWND w = AppItemServices().MainWindow()) SendMessage(w, msg, wParam, lParam);
}

void PostToMainWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HWND w = AppItemServices().MainWindow()) PostMessage(w, msg, wParam, lParam);
}

void ProcessAppMessages() {
  if (AppItemServices().MainWindow()) ProcessMessages();
}
