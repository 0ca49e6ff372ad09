/*
 * Holds a library's attributes, guards access to its POUs, and copies POUs between a library and
 * the project. The attributes travel between the XML element, the item's fields and the property
 * sheet. Access rests on the system flag, the protected flag and the lock that a matching password
 * opens; the outcome is pushed down to the POUs as a mark. Import and export run CheckAccess
 * first, then ask about a POU of the same name, close open pages and copy through the clipboard.
 * The replaced POU is deleted only once the paste has succeeded, and is put back otherwise.
 */
#include "project/CustomPOULib.h"

#include "core/SharedDialogs.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "project/PasswordHash.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <cstdint>

namespace {

// Message ids that double as results, with 0 for success. kPouExists is only asked as a question
// and is not returned.
constexpr int kSystemLibrary = 35087;
constexpr int kLibraryProtected = 35088;
constexpr int kImportFailed = 35073;
constexpr int kExportFailed = 35074;
constexpr int kNoLibraries = 35084;
constexpr int kPouExists = 35072;

// Passes through 32 unsigned bits so that a negative id is not sign-extended in a 64-bit LPARAM:
// -1 arrives as 0xFFFFFFFF.
LPARAM IdParam(ItemId id) { return static_cast<LPARAM>(static_cast<std::uint32_t>(id)); }

// A missing or empty attribute keeps the field, so older files keep the defaults.
void ReadText(_xmlNode* e, const char* name, AnsiString& field) {
  AnsiString v;
  if (XmlReadStringAttr(e, name, v) == 0 && !v.empty()) field = v;
}

// Written "0" or "1": any other number is said and the flag keeps its value,
// where its low bit alone once counted and 2 read as no flag at all.
void ReadFlag(_xmlNode* e, const char* name, bool& flag) {
  __int128 v = 0;
  if (XmlReadNumberAttr(e, name, 0, 1, v) == TNumberRead::Read) flag = v != 0;
}

bool IsPouElement(TCustomXItem* item) { return item && item->IsOfType(kPouElementType); }

}  // namespace

TCustomPOULib::TCustomPOULib(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kLibraryType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  // The property sheet's row gets a plain pointer to this list, so the list has to live as long as
  // the item does.
  doc_source_list = std::make_unique<TStringList>();
  doc_source_list->Add(AppItemServices().MessageText(31041));
  doc_source_list->Add(AppItemServices().MessageText(31042));
  TCustomPOULib::ResetDefaults(-1);
}

TCustomPOULib::~TCustomPOULib() = default;

void TCustomPOULib::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  // Bit 0x10 selects this class's own attributes, here as in loading and saving. Only the fields
  // assigned below are reset; title, author, namespace, help address, password and the two access
  // flags keep their values.
  if (!(mask & 0x10)) return;
  IAppItemServices& s = AppItemServices();
  doc_export_caption = s.MessageText(31039);
  access_caption = s.MessageText(31043);
  attrs_.version = s.MessageText(31044);
  attrs_.remote_doc = 0;
  attrs_.vendor_id = 0;
  attrs_.view_code = 1;
  attrs_.view_api = 1;
  attrs_.view_doc = 1;
}

int TCustomPOULib::LoadAttributes(_xmlNode* e, int mask) {
  if (int r = TAppPropertyXItem::LoadAttributes(e, mask)) return r;
  if (!(mask & 0x10)) return 0;
  // Each key on its own: a missing or empty one keeps the field's value.
  ReadText(e, "lib_title", attrs_.lib_title);
  ReadText(e, "version", attrs_.version);
  ReadText(e, "author", attrs_.author);
  ReadText(e, "lib_namespace", attrs_.lib_namespace);
  ReadText(e, "help_url", attrs_.help_url);
  XmlReadIntAttr(e, "remote_doc", attrs_.remote_doc);
  ReadFlag(e, "system_lib", attrs_.system_lib);
  XmlReadIntAttr(e, "vendor_id", attrs_.vendor_id);
  ReadFlag(e, "protected_lib", attrs_.protected_lib);
  ReadText(e, "password", attrs_.password);
  XmlReadIntAttr(e, "view_code", attrs_.view_code);
  XmlReadIntAttr(e, "view_api", attrs_.view_api);
  XmlReadIntAttr(e, "view_doc", attrs_.view_doc);
  return 0;
}

// Changes the item as well as the element: the password field is replaced by its storage form
// before it is written. An error from the base class ends the save before any library attribute is
// written.
int TCustomPOULib::SaveAttributes(_xmlNode* e, int mask) {
  if (int r = TAppPropertyXItem::SaveAttributes(e, mask)) return r;
  if (!(mask & 0x10)) return 0;
  // A password read in clear from an older file is never written back in clear.
  attrs_.password = PasswordForStorage(attrs_.password);
  XmlWriteStringAttr(e, "lib_title", attrs_.lib_title);
  XmlWriteStringAttr(e, "version", attrs_.version);
  XmlWriteStringAttr(e, "author", attrs_.author);
  XmlWriteStringAttr(e, "lib_namespace", attrs_.lib_namespace);
  XmlWriteStringAttr(e, "help_url", attrs_.help_url);
  XmlWriteIntAttr(e, "remote_doc", attrs_.remote_doc);
  // Flags go out strictly as 1 or 0, the only two numbers ReadFlag accepts.
  XmlWriteIntAttr(e, "system_lib", attrs_.system_lib ? 1 : 0);
  XmlWriteIntAttr(e, "vendor_id", attrs_.vendor_id);
  XmlWriteIntAttr(e, "protected_lib", attrs_.protected_lib ? 1 : 0);
  XmlWriteStringAttr(e, "password", attrs_.password);
  XmlWriteIntAttr(e, "view_code", attrs_.view_code);
  XmlWriteIntAttr(e, "view_api", attrs_.view_api);
  XmlWriteIntAttr(e, "view_doc", attrs_.view_doc);
  return 0;
}

void TCustomPOULib::SetPassword(const AnsiString& password) { attrs_.password = MakePasswordDigest(password); }

// ---- property sheet ----

void TCustomPOULib::BuildPropertyRows(IPropertyEditor* editor) {
  TAppPropertyXItem::BuildPropertyRows(editor);
  AddPropertyGroup(lrcConfigGroup, pfGroupHead);
  AddTextObjectProperty(lrcTitle, &attrs_.lib_title);
  AddTextObjectProperty(lrcVersion, &attrs_.version);
  AddTextObjectProperty(lrcAuthor, &attrs_.author);
  AddTextObjectProperty(lrcNamespace, &attrs_.lib_namespace);
  AddListProperty(lrcDocSource, doc_source_list.get(), &attrs_.remote_doc);
  AddActionProperty(lrcExportDoc, &doc_export_caption);
  AddPropertyGroup(lrcAccessGroup, pfGroupHead);
  AddBoolProperty(lrcSystemLib, nullptr, nullptr, &attrs_.system_lib);
  AddBoolProperty(lrcProtectedLib, nullptr, nullptr, &attrs_.protected_lib);
  // The row edits password_entry, so the stored password is not put on the sheet. It is added even
  // for an unprotected library, only hidden, so that UpdatePropertyStates can find it and reveal
  // it later.
  AddTextObjectProperty(lrcPassword, &password_entry, pfMasked | (attrs_.protected_lib ? 0 : pfHidden));
  AddActionProperty(lrcAccessLib, &access_caption);
  AddIntProperty(lrcVendor, 0, 0x7FFFFFFF, &attrs_.vendor_id);
}

void TCustomPOULib::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TAppPropertyXItem::UpdatePropertyStates(captionId, response, editor);
  if (captionId != lrcProtectedLib) return;
  // The flag on the row keeps the state for the next time the rows are shown, while
  // SetFieldVisible below changes an editor that is already open.
  if (PropertyRow* row = FindProperty(lrcPassword)) {
    if (attrs_.protected_lib)
      row->Flags &= ~pfHidden;
    else
      row->Flags |= pfHidden;
  }
  if (editor) editor->SetFieldVisible(lrcPassword, attrs_.protected_lib);
  response = prfRebuild;
}

// ---- access ----

int TCustomPOULib::CheckAccess() {
  // The order decides the answer: full mode passes everything, a system library is refused without
  // a password question, and only then does the lock count.
  IAppItemServices& s = AppItemServices();
  if (s.IsFullMode()) {
    if (attrs_.system_lib || accessLocked_)
      s.LogEvent("Full mode: library " + Name + " opened without its access check");
    return 0;
  }
  if (IsSystemLib()) return kSystemLibrary;
  // The lock is tested again after the question, because UnlockAccess clears it only on a matching
  // password. A library still locked then gives 35088.
  if (IsLocked()) UnlockAccess();
  if (IsLocked()) return kLibraryProtected;
  return 0;
}

bool TCustomPOULib::UnlockAccess() {
  AnsiString answer;
  // Without a stored password no dialog appears. A cancelled dialog leaves the answer empty,
  // whatever had been typed.
  if (!attrs_.password.empty()) {
    IAppItemServices& s = AppItemServices();
    AnsiString typed;
    if (s.ShowEntryDialog(s.MessageText(38080), s.MessageText(38081), 2, typed)) answer = typed;
  }
  // A match opens the lock, but a mismatch does not close it: a library already unlocked stays so.
  // The marks are renewed in either case.
  if (PasswordMatches(attrs_.password, answer)) accessLocked_ = false;
  ApplyAccessMarks();
  return !accessLocked_;
}

// Gives 1 for POUs to be marked and 0 otherwise. A protected library goes from 1 to 0 once
// unlocked, but a system library stays at 1 outside full mode, even with its lock open.
std::int32_t TCustomPOULib::AccessMark() const {
  if (AppItemServices().IsFullMode()) return 0;
  if (attrs_.system_lib) return 1;
  if (attrs_.protected_lib && accessLocked_) return 1;
  return 0;
}

int TCustomPOULib::ApplyAccessMarks() {
  MarkFolderPOUs(this, AccessMark());
  return 0;
}

// Recurses through virtual folders only, so POUs at any folder depth get the mark. Children of
// other types are passed over, and nothing beneath a POU is visited.
int TCustomPOULib::MarkFolderPOUs(TCustomXItem* item, std::int32_t mark) {
  if (!item) return 0;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    if (!child) continue;
    if (child->IsOfType(kPouElementType)) {
      if (auto* pou = dynamic_cast<IPouElementInfo*>(child)) pou->SetProtectionMark(mark);
    } else if (child->TypeId == kVirtualLibFolderType) {
      MarkFolderPOUs(child, mark);
    }
  }
  return 0;
}

// ---- look-ups ----

int TCustomPOULib::CollectAllDescendants(TItemList* list) {
  if (!list) return -1;
  CollectDescendants(list);
  return 0;
}

int TCustomPOULib::CollectDescendantsOfType(TItemList* list, int typeId) {
  if (!list) return -1;
  // Filters a temporary list by exact TypeId, so items of a derived type do not count. Matches are
  // appended and what the caller's list already held stays.
  TItemList all;
  CollectDescendants(&all);
  for (TCustomXItem* item : all)
    if (item && item->TypeId == typeId) list->push_back(item);
  return 0;
}

int TCustomPOULib::GetPOUs(TItemList* list) {
  // Function blocks come before functions; a nonzero result from the first step skips the second.
  if (int r = GetFunctionBlocks(list)) return r;
  return GetFunctions(list);
}

int TCustomPOULib::GetLibraryItems(TItemList* list) {
  if (int r = GetDataTypes(list)) return r;
  return GetPOUs(list);
}

int TCustomPOULib::GetItemNames(const TItemList* list, TStrings* names) {
  if (!list || !names) return -1;
  // Null entries add no name, so a name's index equals its item's index only in a list without
  // nulls. ExportPOUToLibrary relies on that match to get from a name back to its POU.
  for (TCustomXItem* item : *list)
    if (item) names->Add(item->Name);
  return 0;
}

// ---- POUs between libraries and the project ----

namespace {

// The search starts at the parent, so an item that is itself a library does not find itself. With
// nested parents the closest library wins.
TCustomPOULib* NearestLibrary(TCustomXItem* item) {
  for (TCustomXItem* p = item ? item->Parent : nullptr; p; p = p->Parent)
    if (p->TypeId == kLibraryType) return dynamic_cast<TCustomPOULib*>(p);
  return nullptr;
}

TCustomXItem* FindPastedPou(TCustomXItem* target, const AnsiString& name) {
  TCustomXItem* child = target->FindChildByName(name);
  return IsPouElement(child) ? child : nullptr;
}

}  // namespace

// A namesake left detached would be lost with the user's item in it.
void PutBack(TCustomXItem* namesake, TCustomXItem* preferred, TCustomXItem* formerParent) {
  // AddItem returns 0 when it has taken the item. Otherwise the former parent gets it back.
  if (preferred && preferred->AddItem(namesake) == 0) return;
  if (formerParent) formerParent->InsertChild(namesake);
}

// Copying comes first because a failure there leaves the tree untouched. The namesake is then
// detached so that the paste finds the name free. After a success it is still detached, and the
// caller must delete it or put it back; after a failed paste it has already been put back here.
int PasteCopyOver(TCustomXItem* source, TCustomXItem* target, TCustomXItem* namesake, TCustomXItem*& formerParent) {
  formerParent = nullptr;
  const std::vector<ItemId> ids{source->Id};
  int result = LoadedItems().CopyToClipboard(&ids, -1);
  if (result != 0) return result;
  if (namesake && !(formerParent = namesake->DetachFromParent())) return -1;
  result = LoadedItems().PasteInto(target->Id, -1);
  if (result != 0 && namesake) PutBack(namesake, target, formerParent);
  return result;
}

namespace {
// The POU editor pages, of a C and of an ST body.
constexpr int kCPouPage = 2104;
constexpr int kSTPouPage = 2105;
}  // namespace

int ImportLibraryPOU(TCustomXItem* pou) {
  // Only a POU somewhere beneath the libraries item can be imported, and the access check below is
  // made on its nearest library.
  if (!pou || !pou->FindParentOfType(kLibrariesType)) return kImportFailed;
  TCustomPOULib* library = NearestLibrary(pou);
  if (!library) return kImportFailed;
  if (int r = library->CheckAccess()) return r;
  IAppItemServices& s = AppItemServices();
  TCustomXItem* target = s.GetCurrentPrograms();
  if (!target) return kImportFailed;

  const AnsiString name = pou->Name;
  TCustomXItem* namesake = target->FindChildByName(name);
  if (namesake) {
    s.SetMessageParam(0, name, false);
    if (s.ShowMessageById(kPouExists) != 0) return kDialogCancelled;  // kept: nothing was copied
  }
  // Pages are matched by item name, so the page of the library's own POU closes as well as that of
  // the project's namesake.
  for (ItemId id : s.WorkViewerItemIds()) {
    TCustomXItem* shown = FindItemById(id);
    if (shown && shown->Name == name) {
      SendToMainWindow(WM_CLOSE_PANEL, 0, IdParam(id));
      ProcessAppMessages();
    }
  }
  // A page of the POU that its save question kept open (Cancel, Escape, a
  // Yes whose save did not happen) still shows what was typed there: the
  // import would delete the POU beneath it.
  if (namesake && (s.HasWorkPage(kCPouPage, namesake->Id) || s.HasWorkPage(kSTPouPage, namesake->Id)))
    return kDialogCancelled;  // kept: nothing was copied

  TCustomXItem* formerParent = nullptr;
  int result = PasteCopyOver(pou, target, namesake, formerParent);
  if (namesake) {
    if (result == 0) {
      // The old POU goes only now that its replacement is in the tree. On a failure PasteCopyOver
      // has already dealt with it, and only the result is changed to the import message.
      LoadedItems().DeleteItem(namesake->Id);
      if (TCustomXItem* pasted = FindPastedPou(target, name)) PostToMainWindow(WM_SHOW_ITEM, 0, IdParam(pasted->Id));
    } else {
      result = kImportFailed;
    }
  }
  ProcessAppMessages();
  if (result == 0) {
    // Gives messages still queued, such as the WM_SHOW_ITEM posted above, a chance to be handled
    // before the main window hears that the target changed.
    for (int i = 0; i < 100; ++i) ProcessAppMessages();
    SendToMainWindow(WM_ITEM_CHANGED, 0, IdParam(target->Id));
  }
  return result;
}

int ExportPOUToLibrary(TCustomXItem* pou) {
  if (!pou) return kExportFailed;
  IAppItemServices& s = AppItemServices();
  ItemId libraryId = 0, targetId = 0;
  s.SelectLibrary(pou, libraryId, targetId);
  auto* library = dynamic_cast<TCustomPOULib*>(FindItemById(libraryId));
  TCustomXItem* target = FindItemById(targetId);
  // Both the library and the place inside it must resolve to items; a selection that yields
  // neither ends here.
  if (!library || !target) return kNoLibraries;
  if (int r = library->CheckAccess()) return r;

  // The namesake is sought in the whole library and without regard to case, so exporting "Motor"
  // also meets a "MOTOR" in another folder than the target.
  TItemList pous;
  library->GetPOUs(&pous);
  TStringList names;
  TCustomPOULib::GetItemNames(&pous, &names);
  TCustomXItem* namesake = nullptr;
  for (int i = 0; i < names.Count(); ++i)
    if (CompareText(names[i], pou->Name) == 0) {
      namesake = pous[static_cast<std::size_t>(i)];
      break;
    }
  if (namesake) {
    s.SetMessageParam(0, pou->Name, false);
    if (s.ShowMessageById(kPouExists) != 0) return kDialogCancelled;  // kept: nothing was copied
  }
  // A page that will not close must not hold the export in a loop.
  for (int attempt = 0; attempt < 16 && s.HasOpenFrame(pou->Id); ++attempt) {
    SendToMainWindow(WM_CLOSE_PANEL, 0, IdParam(pou->Id));
    ProcessAppMessages();
  }

  TCustomXItem* formerParent = nullptr;
  // No PutBack is needed on this path, since PasteCopyOver restores the namesake itself when the
  // paste fails.
  if (PasteCopyOver(pou, target, namesake, formerParent) != 0) {
    ProcessAppMessages();
    return kExportFailed;
  }
  ProcessAppMessages();
  // A paste that reports success is still checked by looking for the POU directly under the
  // target. If it is not there, the detached namesake is returned to the library instead of being
  // deleted.
  TCustomXItem* pasted = FindPastedPou(target, pou->Name);
  if (!pasted) {
    if (namesake) PutBack(namesake, library, formerParent);
    library->ApplyAccessMarks();
    return kExportFailed;
  }
  if (namesake) LoadedItems().DeleteItem(namesake->Id);
  PostToMainWindow(WM_SHOW_ITEM, 0, IdParam(pasted->Id));
  // The pasted POU has not yet been given this library's mark, so the marks are applied afresh
  // over all its folders.
  library->ApplyAccessMarks();
  return 0;
}
