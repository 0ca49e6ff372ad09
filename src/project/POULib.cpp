#include "project/POULib.h"

#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "project/PasswordHash.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace {

constexpr int kDuplicateLibraryName = 38070;
constexpr int kAskExportPouDocs = 35198;
constexpr int kAskAppendNameList = 35199;
const char* const kPasswordPlaceholder = "XXXXXXXXXX";

LPARAM IdParam(ItemId id) { return static_cast<LPARAM>(static_cast<std::uint32_t>(id)); }

AnsiString UnsignedText(ItemId id) { return std::to_string(static_cast<std::uint32_t>(id)); }

void SetRowFlag(TPropertyXItem* item, int captionId, DWORD flag, bool on) {
  if (PropertyRow* row = item->FindProperty(captionId)) {
    if (on)
      row->Flags |= flag;
    else
      row->Flags &= ~flag;
  }
}

// A whole decimal integer; 0 for anything else.
std::int64_t DecimalOrZero(const AnsiString& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0') return 0;
  return v;
}

}  // namespace

int CompareItemNames(const TCustomXItem* a, const TCustomXItem* b) {
  if (!a || !b) return 0;
  return CompareText(a->Name, b->Name);
}

TPOULib::TPOULib(const AnsiString& name, int typeId, int idClass) : TCustomPOULib(name, typeId, idClass) {}

TPOULib::~TPOULib() = default;

int TPOULib::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TCustomPOULib::LoadAttributes(element, mask)) return r;
  if (mask & 0x10) {
    lib_desc.clear();
    ReadPrivateData(element, "lib_desc", lib_desc);
    accessLocked_ = attrs_.system_lib || attrs_.protected_lib;
  }
  return 0;
}

int TPOULib::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomPOULib::SaveAttributes(element, mask);
  if (r == 0 && (mask & 0x10)) return WritePrivateData(element, "lib_desc", lib_desc);
  return r;
}

// ---- property sheet ----

void TPOULib::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kReadOnlyTextColor);
  TCustomPOULib::CustomizeView(editor);
}

void TPOULib::BuildPropertyRows(IPropertyEditor* editor) {
  password_entry = attrs_.password.empty() ? AnsiString() : AnsiString(kPasswordPlaceholder);
  TCustomPOULib::BuildPropertyRows(editor);
  const bool inRepository = InRepository();
  if (AppItemServices().IsFullMode()) {
    if (accessLocked_ || attrs_.system_lib || inRepository)
      AppItemServices().LogEvent("Full mode: library " + Name + " shown editable without its access check");
    return;
  }
  SetRowFlag(this, lrcSystemLib, pfHidden, true);
  if (accessLocked_ || inRepository) {
    for (int id : {lrcTitle, lrcVersion, lrcAuthor, lrcNamespace, lrcDocSource})
      SetRowFlag(this, id, pfReadOnly, true);
    for (int id : {lrcAccessGroup, lrcExportDoc, lrcSystemLib, lrcProtectedLib, lrcPassword})
      SetRowFlag(this, id, pfHidden, true);
  }
  if (accessLocked_ && !inRepository && !attrs_.system_lib)
    SetRowFlag(this, lrcAccessGroup, pfHidden, false);
  else
    SetRowFlag(this, lrcAccessLib, pfHidden, true);
  SetRowFlag(this, lrcVendor, pfHidden, true);
}

void TPOULib::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomPOULib::UpdatePropertyStates(captionId, response, editor);
  IAppItemServices& s = AppItemServices();
  switch (captionId) {
    case lrcPassword: {
      password_entry = Trim(password_entry);
      // The placeholder the sheet showed, committed unchanged, is not a new
      // password: taking it would lock the library with a text nobody typed.
      if (!attrs_.password.empty() && password_entry == kPasswordPlaceholder) break;
      if (!PasswordMatches(attrs_.password, password_entry)) {
        SetPassword(password_entry);
        if (password_entry.empty()) attrs_.protected_lib = false;
        response = prfRebuild;
      }
      break;
    }
    case lrcNamespace:
      s.DiscardLibrariesCache();
      break;
    case lrcDocSource:
      if (Parent && s.HasOpenFrame(Parent->Id)) {
        const AnsiString param = "A" + UnsignedText(Id) + ",0;";
        s.PostViewerCommand(Parent->Id, 1, param);
      }
      break;
    case lrcSystemLib:
      if (attrs_.system_lib) {
        attrs_.password.clear();
        attrs_.protected_lib = false;
        response = prfRebuild;
      }
      break;
    case lrcProtectedLib:
      if (!attrs_.protected_lib) attrs_.password.clear();
      break;
    default:
      break;
  }
}

void TPOULib::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomPOULib::PropertyActivated(captionId, response, editor);
  if (captionId == lrcExportDoc)
    ExportDocumentation();
  else if (captionId == lrcAccessLib && UnlockAccess())
    response = prfRebuild;
}

// ---- documentation ----

int TPOULib::ExportDocumentation() {
  IAppItemServices& s = AppItemServices();
  const AnsiString lowerName = AnsiLowerCase(Name);
  const AnsiString folder = "libs/" + lowerName + "/";
  s.SetMessageParam(0, Name, false);
  int result = 0;
  if (s.ShowMessageById(kAskExportPouDocs) == 0) {
    std::vector<AnsiString> nameLines;
    TItemList pous;
    GetPOUs(&pous);
    for (TCustomXItem* pou : pous) {
      if (!pou) continue;
      nameLines.push_back("   " + lowerName + "/" + AnsiLowerCase(pou->Name));
      auto* info = dynamic_cast<IPouElementInfo*>(pou);
      result = s.ExportLibraryDocumentation(folder, pou->Name, false, info ? info->GetPouDescription() : AnsiString());
      if (result != 0) break;
      s.ReportText("POU " + pou->Name + ", doc exportada", true);
    }
    if (result == 0 && !nameLines.empty() && s.ShowMessageById(kAskAppendNameList) == 0) {
      lib_desc += "\n";
      for (const AnsiString& line : nameLines) lib_desc += line + "\r\n";
      SetModified(true);
    }
  }
  if (result == 0) result = s.ExportLibraryDocumentation("libs/", Name, true, lib_desc);
  s.ReportMessage(result, 1);
  return result;
}

// ---- validation ----

void TPOULib::PropagatePath(const AnsiString& path) {
  TCustomPOULib::PropagatePath(path);
  TItemList items;
  GetLibraryItems(&items);
  std::stable_sort(items.begin(), items.end(),
                   [](const TCustomXItem* a, const TCustomXItem* b) { return CompareItemNames(a, b) < 0; });
  TItemList duplicates;
  std::set<AnsiString> names;  // upper-cased
  auto addOnce = [&duplicates](TCustomXItem* item) {
    if (std::find(duplicates.begin(), duplicates.end(), item) == duplicates.end()) duplicates.push_back(item);
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    TCustomXItem* item = items[i];
    if (!item) continue;
    const AnsiString upper = AnsiUpperCase(item->Name);
    if (names.count(upper)) {
      addOnce(item);
    } else if (i + 1 < items.size() && items[i + 1] && AnsiUpperCase(items[i + 1]->Name) == upper) {
      addOnce(item);
      names.insert(upper);
    }
  }
  for (TCustomXItem* item : duplicates)
    AddPendingMessage(kDuplicateLibraryName, UnsignedText(Id), UnsignedText(item->Id));
  PostPendingMessages(path);
}

// ---- navigation ----

void TPOULib::OpenInWorkPanel(const TItemEvent* event) {
  TCustomPOULib::OpenInWorkPanel(event);
  IAppItemServices& s = AppItemServices();
  if (!s.HasWorkViewer()) return;
  SendToMainWindow(WM_NAVIGATE_ITEM, kLibraryManagerPage, IdParam(Parent ? Parent->Id : 0));
  ProcessAppMessages();
  const std::int64_t shown = event ? DecimalOrZero(event->Text2) : 0;
  if (shown != 0) SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(shown)));
  PostToMainWindow(WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(static_cast<std::uint32_t>(Id)), 0);
  ProcessAppMessages();
}
