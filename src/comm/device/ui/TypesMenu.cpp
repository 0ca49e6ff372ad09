#include "comm/device/ui/TypesMenu.h"

#include "comm/device/GetVarsInfo.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "project/ExternalLibraries.h"
#include "project/Libraries.h"
#include "project/POULib.h"
#include "sys/StringList.h"
#include "ui/framework/ImageLists.h"
#include "vcl/Menus.h"

#include <vector>

namespace {

constexpr int kTypesFolderType = 10400;
constexpr int kUserTypeType = 10410;
constexpr int kLocalVarsType = 10320;
constexpr int kFunctionBlockType = 11620;
constexpr int kLibFolderType = 11105;
constexpr int kAnyClassMask = 191;

TMenuItem* Entry(TMenuItem* owner, const AnsiString& caption, int imageIndex, const TNotifyEvent& onClick) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  item->SetImageIndex(imageIndex);
  item->OnClick = onClick;
  return item;
}

int ImageOf(const TCustomXItem* item) { return ItemTypes().GetImageIndex(item->TypeId); }

void DropIfEmpty(TMenuItem* menu) {
  if (menu->Count() == 0) delete menu;
}

}  // namespace

void BuildTypesMenu(TGetVarsInfo* info, TPopupMenu* menu, TCustomXItem* context, int flags,
                    const TNotifyEvent& onClick) {
  menu->Images = GetImageLists()->GetImageList(0);
  TMenuItem* root = menu->Items();
  // Groups whose bit is clear stay unlisted, owned by the menu.
  auto* natives = new TMenuItem(menu);
  auto* blocks = new TMenuItem(menu);
  auto* dataTypes = new TMenuItem(menu);
  int position = 0;
  const bool contextIsType = context && context->TypeId == kUserTypeType;
  const TCustomXItem* ownerPou = context && context->TypeId == kLocalVarsType ? context->Parent : nullptr;

  if (flags & tmNativeTypes) {
    natives->SetCaption(GetMessageText(39018));
    root->Insert(position++, natives);
    TStringList names;
    TIECDataDef::ListTypesInClass(&names, kAnyClassMask);
    for (int i = 0; i < names.Count(); ++i) natives->Insert(i, Entry(natives, names[i], -1, onClick));
  }
  if (flags & tmUserDataTypes) {
    dataTypes->SetCaption(GetMessageText(39019));
    dataTypes->SetImageIndex(ItemTypes().GetImageIndex(kTypesFolderType));
    root->Insert(position++, dataTypes);
    if (TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes()) {
      std::vector<TMenuItem*> entries;
      for (int i = 0; i < types->GetChildCount(); ++i) {
        TCustomXItem* child = types->GetChild(i);
        if (!child || (contextIsType && child->Name == context->Name)) continue;
        entries.push_back(Entry(dataTypes, child->Name, ImageOf(child), onClick));
      }
      AddMenuEntries(dataTypes, entries, menu);
    }
  }
  if (flags & tmFunctionBlocks) {
    blocks->SetCaption(GetMessageText(39020));
    blocks->SetImageIndex(ItemTypes().GetImageIndex(kFunctionBlockType));
    root->Insert(position++, blocks);
    if (TCustomXItem* pous = GetAppSupport()->GetCurrentPrograms()) {
      std::vector<TMenuItem*> entries;
      for (int i = 0; i < pous->GetChildCount(); ++i) {
        TCustomXItem* child = pous->GetChild(i);
        if (!child || child->TypeId != kFunctionBlockType || (ownerPou && child->Name == ownerPou->Name)) continue;
        entries.push_back(Entry(blocks, child->Name, ImageOf(child), onClick));
      }
      AddMenuEntries(blocks, entries, menu);
    }
  }
  if (flags & tmProjectLibraries) AddLibraryMenus(info, TLibraries::GetCurrent(), blocks, flags, onClick, dataTypes);
  if (flags & tmRepositoryLibraries)
    AddLibraryMenus(info, TExternalLibraries::GetInstance(), blocks, flags, onClick, dataTypes);
  if ((flags & tmTypeGroups) && context && context->TypeId == kLocalVarsType && GetAppSupport()->Mode == 1) {
    auto* groups = new TMenuItem(menu);
    groups->SetCaption(GetMessageText(39021));
    root->Insert(position++, groups);
    TStringList names;
    TIECDataDef::ListGenericTypes(&names);
    for (int i = 0; i < names.Count(); ++i) groups->Insert(i, Entry(groups, names[i], -1, onClick));
  }
}

void AddLibraryMenus(TGetVarsInfo* info, TCustomXItem* container, TMenuItem* blocks, int flags,
                     const TNotifyEvent& onClick, TMenuItem* dataTypes) {
  if (!container) return;
  // A repository library the project holds too is the project's copy, listed
  // once with the project's libraries.
  TCustomXItem* project = container == TLibraries::GetCurrent() ? nullptr : TLibraries::GetCurrent();
  for (int i = 0; i < container->GetChildCount(); ++i) {
    auto* library = dynamic_cast<TPOULib*>(container->GetChild(i));
    if (!library || library->GetChildCount() == 0) continue;
    if (project && project->FindChildByName(library->Name)) continue;
    auto* typesMenu = Entry(dataTypes, library->Name, ImageOf(library), {});
    dataTypes->Add(typesMenu);
    auto* blocksMenu = Entry(blocks, library->Name, ImageOf(library), {});
    blocks->Add(blocksMenu);
    AddLibraryItems(info, blocksMenu, typesMenu, flags, library->Attributes().lib_namespace, onClick, library);
    DropIfEmpty(blocksMenu);
    DropIfEmpty(typesMenu);
  }
}

void AddLibraryItems(TGetVarsInfo* info, TMenuItem* blocks, TMenuItem* dataTypes, int flags, AnsiString prefix,
                     const TNotifyEvent& onClick, TCustomXItem* parent) {
  if (!parent) return;
  const auto caption = [&](const TCustomXItem* item) {
    return (flags & tmQualifiedLibraryNames) && !prefix.empty() ? prefix + "." + item->Name : item->Name;
  };
  for (int i = 0; i < parent->GetChildCount(); ++i) {
    TCustomXItem* child = parent->GetChild(i);
    if (!child) continue;
    switch (child->TypeId) {
      case kFunctionBlockType: blocks->Add(Entry(blocks, caption(child), ImageOf(child), onClick)); break;
      case kUserTypeType: dataTypes->Add(Entry(dataTypes, caption(child), ImageOf(child), onClick)); break;
      case kLibFolderType: {
        auto* folder = Entry(blocks, child->Name, ImageOf(child), {});
        blocks->Add(folder);
        AddLibraryItems(info, folder, dataTypes, flags, prefix, onClick, child);
        DropIfEmpty(folder);
        break;
      }
      case kTypesFolderType: AddLibraryItems(info, blocks, dataTypes, flags, prefix, onClick, child); break;
      default: break;
    }
  }
}
