#include "project/Libraries.h"

#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "items/GroupFiles.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CustomPOULib.h"
#include "project/POULib.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kNamespaceInUse = 38072;
constexpr int kNameClash = 38071;
constexpr int kLibraryManagerPanel = 2106;

AnsiString Padded(const char* format, const AnsiString& a, const AnsiString& b, const AnsiString& c,
                  const AnsiString& d = AnsiString()) {
  // A name longer than the field is written whole.
  const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

AnsiString IdText(ItemId id) { return std::to_string(static_cast<unsigned>(id)); }

}  // namespace

// ---------------------------------------------------------------- TCustomLibraries

TCustomLibraries::TCustomLibraries(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kLibrariesType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomLibraries::ResetDefaults(-1);
}

TCustomLibraries::~TCustomLibraries() = default;

void TCustomLibraries::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x20) editorOpened_ = false;
}

bool TCustomLibraries::IsOfType(int typeId) { return typeId == kLibrariesType || TCustomXItem::IsOfType(typeId); }

// ---------------------------------------------------------------- TLibraries

TLibraries::TLibraries(const AnsiString& name, int typeId, int idClass) : TCustomLibraries(name, typeId, idClass) {}
TLibraries::~TLibraries() = default;

int TLibraries::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::LoadAttributes(element, mask)) return r;
  if (mask & 0x20)
    if (_xmlNode* editor = FindPrivateData(element, "LIBRARY_EDITOR"))
      editorOpened_ = FindXmlChild(editor, "OPENED") != nullptr;
  return 0;
}

int TLibraries::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::SaveAttributes(element, mask)) return r;
  if (mask & 0x20) {
    _xmlNode* editor = GetPrivateData(element, "LIBRARY_EDITOR");
    if (editor && editorOpened_) XmlAddTextElement(editor, "OPENED", AnsiString());
  }
  return 0;
}

TLibraries* TLibraries::GetCurrent() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return nullptr;
  return dynamic_cast<TLibraries*>(resource->FindDescendantOfType(kLibrariesType));
}

void TLibraries::CollectLibraries(TItemList* list, TCustomXItem* item) {
  if (!list || !item) return;
  for (int i = 0; i < item->GetChildCount(); ++i)
    if (auto* library = dynamic_cast<TPOULib*>(item->GetChild(i))) list->push_back(library);
}

int TLibraries::RefreshLibraries(TCustomXItem* item) {
  TItemList libraries;
  CollectLibraries(&libraries, item);
  for (TCustomXItem* library : libraries) static_cast<TPOULib*>(library)->ApplyAccessMarks();
  return 0;
}

namespace {
void CollectTypesBelow(TCustomXItem* item, TItemList* list) {
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    if (child->IsOfType(kDataTypeType))
      list->push_back(child);
    else
      CollectTypesBelow(child, list);
  }
}
}  // namespace

int TLibraries::CollectDataTypes(TCustomXItem* item, TItemList* list) {
  if (!item) return -1;
  if (list) CollectTypesBelow(item, list);
  return 0;
}

int TLibraries::CollectProjectDataTypes(TItemList* list) { return CollectDataTypes(GetCurrent(), list); }

void TLibraries::SelectLibraries(TCustomXItem* filter, ItemId& libraryId, ItemId& itemId) {
  if (!GetCurrent()) return;
  ItemId library = 0, item = 0;
  if (!AppItemServices().SelectLibrary(filter, library, item)) return;
  libraryId = library;
  itemId = item;
}

int TLibraries::GetHelpLines(TCustomXItem* item, const AnsiString& prefix, TStrings* lines) {
  TItemList libraries;
  CollectLibraries(&libraries, item);
  for (TCustomXItem* entry : libraries) {
    auto* library = static_cast<TPOULib*>(entry);
    if (!library->IsSystemLib()) continue;
    lines->Add(Padded("%-80s%s%s.html", library->Name, prefix, library->Name));
    TItemList pous;
    library->GetPOUs(&pous);
    const AnsiString& ns = library->Attributes().lib_namespace;
    for (TCustomXItem* pou : pous) {
      const AnsiString key = ns.empty() ? pou->Name : ns + "." + pou->Name;
      lines->Add(Padded("%-80s%s%s/%s.html", key, prefix, library->Name, pou->Name));
    }
  }
  return 0;
}

// ---------------------------------------------------------------- packing

namespace {

constexpr int kLibraryFileClass = 2;
constexpr int kCreatePathFail = 15482;
constexpr int kStoredWithoutViewState = -35;  // every bit but 0x02 and 0x20

int ConvertLibraryFile(const AnsiString& source, bool sourcePacked, const AnsiString& destination,
                       bool destinationPacked) {
  // Both folders are held before the library is read: what is written lands
  // beside what was read, whatever their paths come to name meanwhile.
  const TFolderHold from(ExtractFilePath(ExpandFileName(source)));
  if (const int refused = FolderHoldResult(from, kCreatePathFail)) return refused;
  const TFolderHold to(ExtractFilePath(ExpandFileName(destination)));
  if (const int refused = FolderHoldResult(to, kCreatePathFail)) return refused;
  MessageId result = 0;
  std::unique_ptr<TCustomXItem> item(GetProjectFileManager()->LoadItemFile(source, sourcePacked, -1, result));
  if (result != 0) return result;
  struct ZeroIdsScope {
    ZeroIdsScope() { SetZeroIds(true); }
    ~ZeroIdsScope() { SetZeroIds(false); }
  } zeroIds;
  // The mask reaches the items' attribute saves through the file writer's
  // save mode.
  return GetProjectFileManager()->SaveItemFile(destination, kLibraryFileClass, item.get(), destinationPacked,
                                               kStoredWithoutViewState);
}

}  // namespace

int TLibraries::ResaveLibraryFile(const AnsiString& fileName, const AnsiString& folder) {
  return ConvertLibraryFile(fileName, FileClassTypes().HasFlag3(kLibraryFileClass),
                            folder + ExtractFileName(fileName) + "UPK", false);
}

int TLibraries::SaveAsLibraryFile(const AnsiString& fileName, const AnsiString&) {
  return ConvertLibraryFile(fileName, false, ChangeFileExt(fileName, FileClassTypes().GetExtension(kLibraryFileClass)),
                            FileClassTypes().HasFlag3(kLibraryFileClass));
}

// ---------------------------------------------------------------- namespace check

int TLibraries::CompareNamespaces(TCustomXItem* a, TCustomXItem* b) {
  auto* la = dynamic_cast<TCustomPOULib*>(a);
  auto* lb = dynamic_cast<TCustomPOULib*>(b);
  if (!la || !lb) return 0;
  return CompareText(AnsiUpperCase(la->Attributes().lib_namespace), AnsiUpperCase(lb->Attributes().lib_namespace));
}

void TLibraries::FindSharedNamespaces(TItemList* result, TItemList* libraries, int option) {
  if (!result || !libraries) return;
  std::stable_sort(libraries->begin(), libraries->end(),
                   [](TCustomXItem* a, TCustomXItem* b) { return CompareNamespaces(a, b) < 0; });
  std::vector<AnsiString> shared;
  auto upperNs = [](TCustomXItem* item) {
    auto* library = dynamic_cast<TCustomPOULib*>(item);
    return library ? AnsiUpperCase(library->Attributes().lib_namespace) : AnsiString();
  };
  for (std::size_t i = 0; i < libraries->size(); ++i) {
    TCustomXItem* library = (*libraries)[i];
    if (!library) continue;
    const AnsiString ns = upperNs(library);
    if ((option == 1 && ns.empty()) || (option == 2 && !ns.empty())) continue;
    if (std::find(shared.begin(), shared.end(), ns) != shared.end()) {
      if (std::find(result->begin(), result->end(), library) == result->end()) result->push_back(library);
    } else if (i + 1 < libraries->size() && (*libraries)[i + 1] && upperNs((*libraries)[i + 1]) == ns) {
      result->push_back(library);
      shared.push_back(ns);
    }
  }
}

void TLibraries::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  TItemList libraries, sharedNs, withoutNs, conflicts;
  CollectLibraries(&libraries, this);
  if (!libraries.empty()) {
    FindSharedNamespaces(&sharedNs, &libraries, 1);
    FindSharedNamespaces(&withoutNs, &libraries, 2);
  }
  // Every pair is compared, so that a clash among three libraries is not
  // missed; each clashing item is listed once.
  auto addOnce = [&conflicts](TCustomXItem* item) {
    if (std::find(conflicts.begin(), conflicts.end(), item) == conflicts.end()) conflicts.push_back(item);
  };
  for (std::size_t a = 0; withoutNs.size() > 1 && a < withoutNs.size(); ++a)
    for (std::size_t b = a + 1; b < withoutNs.size(); ++b) {
      TItemList first, second;
      static_cast<TCustomPOULib*>(withoutNs[a])->GetLibraryItems(&first);
      static_cast<TCustomPOULib*>(withoutNs[b])->GetLibraryItems(&second);
      for (TCustomXItem* x : first) {
        const AnsiString name = AnsiUpperCase(x->Name);
        for (TCustomXItem* y : second)
          if (AnsiUpperCase(y->Name) == name) {
            addOnce(x);
            addOnce(y);
          }
      }
    }
  if (sharedNs.size() > 1)
    for (TCustomXItem* library : sharedNs) AddPendingMessage(kNamespaceInUse, IdText(Id), IdText(library->Id));
  for (TCustomXItem* item : conflicts) AddPendingMessage(kNameClash, IdText(Id), IdText(item->Id));
  PostPendingMessages(path);
}

void TLibraries::OpenInWorkPanel(const TItemEvent* event) {
  IAppItemServices& s = AppItemServices();
  if (!event || !s.HasWorkViewer()) return;
  SendToMainWindow(WM_NAVIGATE_ITEM, kLibraryManagerPanel, static_cast<LPARAM>(Id));
  ProcessAppMessages();
  const ItemId shown = static_cast<ItemId>(std::strtoul(event->Text2.c_str(), nullptr, 10));
  if (shown != 0) SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(shown));
  PostToMainWindow(WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(shown), 0);
  ProcessAppMessages();
  s.GoToPageMessage(kLibraryManagerPanel, Id, *event);
}
