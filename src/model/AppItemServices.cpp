#include "model/AppItemServices.h"

#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "model/ErrorMsgsMan.h"
#include "model/ModelHooks.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"

namespace {

IAppItemServices g_default;
IAppItemServices* g_services = nullptr;

constexpr int kOutputFileNotCreated = 15472;

}  // namespace

AnsiString IAppItemServices::MessageText(int messageId) { return GetMessageText(messageId, -1); }

void IAppItemServices::SetMessageParam(int index, const AnsiString& text, bool keep) {
  ::SetMessageParam(index, text, keep);
}

int IAppItemServices::ShowMessageById(int messageId) { return ::ShowMessageById(messageId, 0); }

int IAppItemServices::ShowMessageString(const AnsiString& text) { return ::ShowMessageString(text); }

bool IAppItemServices::IsFullMode() { return GetAppSupport()->Mode == 1; }

void IAppItemServices::LogEvent(const AnsiString& text) {
  if (TDebugEventLogger* logger = GetDebugLog()->Logger) logger->Log(text, lcEvents);
}

void IAppItemServices::ReportText(const AnsiString& text, bool activate) {
  GetAppSupport()->ReportText(text, activate);
}
void IAppItemServices::ReportMessage(int messageId, int activate) {
  GetAppSupport()->ReportMessage(messageId, activate);
}

int IAppItemServices::ExportLibraryDocumentation(const AnsiString& relativeFolder, const AnsiString& itemName,
                                                 bool ask, const AnsiString& text) {
  try {
    return GetAppSupport()->ExportDocumentationFile(relativeFolder, itemName, text, ask);
  } catch (const EFCreateError&) {
    return kOutputFileNotCreated;
  }
}

TCustomXItem* IAppItemServices::GetCurrentPrograms() { return GetAppSupport()->GetCurrentPrograms(); }
HWND IAppItemServices::MainWindow() { return ItemNoticeWindow(); }
namespace {
TWorkPanelLookup gWorkPanelLookup = nullptr;
}

void SetWorkPanelLookup(TWorkPanelLookup lookup) { gWorkPanelLookup = lookup; }

int IAppItemServices::WorkPanelIdForItemType(int typeId) { return gWorkPanelLookup ? gWorkPanelLookup(typeId) : 0; }
bool IAppItemServices::HasWorkViewer() { return false; }
std::vector<ItemId> IAppItemServices::WorkViewerItemIds() { return {}; }
bool IAppItemServices::HasOpenFrame(ItemId) { return false; }
bool IAppItemServices::PostViewerCommand(ItemId, int, const AnsiString&) { return false; }

void IAppItemServices::UpdateEditorState(TCodeImplem*) {}
bool IAppItemServices::HasActiveWorkPage() { return false; }
bool IAppItemServices::HasWorkPage(int, ItemId) { return false; }
bool IAppItemServices::IsActiveWorkPage(int, ItemId) { return false; }
void IAppItemServices::ReopenPageEditors(int, ItemId) {}
bool IAppItemServices::ShowBodyEdit(TCodeImplem*) { return false; }
void IAppItemServices::FollowRenameIntoWatches(TCustomXItem*, const TWatchPathRule&, const TWatchTypeRule&) {}
int IAppItemServices::StoreOpenEditors() { return 0; }
void IAppItemServices::SelectCodePage(int, ItemId) {}
void IAppItemServices::GoToPagePosition(int, ItemId, int, int) {}
bool IAppItemServices::GetDocEditorState(ItemId, int&, int&, int&, int&) { return false; }

bool IAppItemServices::ShowEntryDialog(const AnsiString&, const AnsiString&, int, AnsiString&) { return false; }
void IAppItemServices::ResetCompileMessagesPage(ItemId) {}
bool IAppItemServices::HasCompileMessagesPage(ItemId) { return false; }
bool IAppItemServices::AddCompileMessagesRecord(ItemId, const AnsiString&) { return false; }
bool IAppItemServices::GoToPageMessage(int, ItemId, const TItemEvent&) { return false; }
bool IAppItemServices::PostToWorkPage(int, ItemId, UINT, WPARAM, LPARAM) { return false; }
void IAppItemServices::SelectPropertyRow(int) {}

void IAppItemServices::AddCompileMessage(ItemId itemId, int messageId, const AnsiString& text1,
                                         const AnsiString& text2, const AnsiString& text3, int kind) {
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(itemId), messageId, text1, text2, text3, kind);
}
void IAppItemServices::DiscardLibrariesCache() { model_hooks::DiscardLibrariesCache(); }
bool IAppItemServices::SelectLibrary(TCustomXItem*, ItemId& libraryId, ItemId& targetId) {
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
