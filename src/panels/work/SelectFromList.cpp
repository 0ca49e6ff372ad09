/*
 * Shows a modal tree of libraries and returns the ids of the node the user picked. The constructor
 * builds the controls and then lets FillTree walk the current libraries recursively, giving each
 * node a LibNodeData record that records_ owns and the node only points to. The two getters read
 * the current node's record after the dialog closes. SelectLibraryFromList wraps the whole
 * exchange and copies the ids out only after OK.
 */
#include "panels/work/SelectFromList.h"

#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "project/Libraries.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/TreeView.h"

namespace {

constexpr int kLibraryType = 11100;
constexpr int kVirtualFolderType = 11105;
constexpr int kDataTypesType = 10400;
constexpr int kDataTypeType = 10410;
constexpr int kFunctionType = 11610;
constexpr int kFunctionBlockType = 11620;
constexpr int kMsgSelectLibrary = 39037;

// An item refused here is dropped with its whole subtree, because FillTree skips it before
// descending.
bool Listed(int type) {
  switch (type) {
    case kLibraryType: case kVirtualFolderType: case kDataTypesType: case kDataTypeType: case kFunctionType:
    case kFunctionBlockType:
      return true;
    default:
      return false;
  }
}

// A click closes the modal form with `result`. Left 19 plus width 81 leaves 19 on the right of the
// 119 wide panel, which centres the button.
TBitBtn* NewButton(TWinControl* parent, const char* name, const char* caption, int result, int top) {
  auto* b = new TBitBtn(parent);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->ModalResult = result;
  b->SetBounds(19, top, 81, 41);
  return b;
}

}  // namespace

TfmSelectFromList::TfmSelectFromList(TComponent* owner, TCustomXItem* context, const AnsiString& caption)
    : TForm(owner) {
  SetName("fmSelectFromList");
  SetCaption(caption);
  SetBorderStyle(bsDialog);
  Position = poOwnerFormCenter;
  SetBounds(0, 0, 475, 308);
  GridPanel1 = new TPanel(this);
  GridPanel1->SetName("GridPanel1");
  GridPanel1->SetParent(this);
  GridPanel1->SetBevelOuter(bvNone);
  GridPanel1->SetWidth(119);
  GridPanel1->SetAlign(alRight);
  BitBtn2 = NewButton(GridPanel1, "BitBtn2", "Cancela", mrCancel, 146);
  BitBtn1 = NewButton(GridPanel1, "BitBtn1", "Confirma", mrOk, 237);
  BitBtn1->SetDefault(true);
  pnLibsInfo = new TPanel(this);
  pnLibsInfo->SetName("pnLibsInfo");
  pnLibsInfo->SetParent(this);
  pnLibsInfo->SetBevelOuter(bvNone);
  pnLibsInfo->SetAlign(alClient);
  tvLibInfo = new TTreeView(this);
  tvLibInfo->SetName("tvLibInfo");
  tvLibInfo->SetParent(pnLibsInfo);
  tvLibInfo->SetAlign(alClient);
  tvLibInfo->SetMultiSelect(true);
  tvLibInfo->ReadOnly = true;
  if (TImageLists* lists = GetImageLists()) tvLibInfo->SetImages(lists->GetImageList(TImageLists::ItemImages));
  tvLibInfo->Items()->Clear();
  if (TLibraries* libraries = TLibraries::GetCurrent()) FillTree(libraries, nullptr, 0, context);
}

// Members are destroyed before the TForm base, so without this records_ would go while the nodes
// still held pointers into it.
TfmSelectFromList::~TfmSelectFromList() {
  // The tree goes before the records its nodes point to.
  tvLibInfo->Items()->Clear();
}

// libraryId is passed by value, so a library's id reaches its descendants but not the caller's
// level. For library 7 holding virtual folder 12, the records are {7, 7} and {7, 12}; when the
// context is a data type, the folder is disabled with {0, 0} and the data-types node is enabled in
// its place.
void TfmSelectFromList::FillTree(TCustomXItem* item, TTreeNode* parent, int libraryId, TCustomXItem* context) {
  if (!item) return;
  const bool forDataType = context && context->TypeId == kDataTypeType;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TCustomXItem* child = item->GetChild(i);
    if (!child || !Listed(child->TypeId)) continue;
    if (child->TypeId == kLibraryType) libraryId = child->Id;
    const bool choosable = child->TypeId == kLibraryType ||
                           child->TypeId == (forDataType ? kDataTypesType : kVirtualFolderType);
    auto record = std::make_unique<LibNodeData>();
    if (choosable) *record = {libraryId, static_cast<int>(child->Id)};
    TTreeNode* node = tvLibInfo->Items()->AddChildObject(parent, child->Name, record.get());
    // Moving the unique_ptr, or growing the vector, leaves the record at its address, so the
    // pointer given to the node stays valid.
    records_.push_back(std::move(record));
    const int image = ItemTypes().GetImageIndex(child->TypeId);
    node->SetImageIndex(image);
    node->SelectedIndex = image;
    node->SetEnabled(choosable);
    if (child->GetChildCount() > 0) FillTree(child, node, libraryId, context);
  }
}

int TfmSelectFromList::GetSelectedLibId() const {
  TTreeNode* node = tvLibInfo->Selected();
  auto* record = node ? static_cast<LibNodeData*>(node->Data) : nullptr;
  return record ? record->LibraryId : 0;
}

int TfmSelectFromList::GetSelectedItemId() const {
  TTreeNode* node = tvLibInfo->Selected();
  auto* record = node ? static_cast<LibNodeData*>(node->Data) : nullptr;
  return record ? record->ItemId : 0;
}

// True means only that OK was pressed: with no current node, or a disabled one, both ids come back
// 0.
bool SelectLibraryFromList(TComponent* owner, TCustomXItem* context, std::int32_t& libraryId, std::int32_t& itemId) {
  TfmSelectFromList dialog(owner, context, GetMessageText(kMsgSelectLibrary));
  if (dialog.ShowModal() != mrOk) return false;
  libraryId = dialog.GetSelectedLibId();
  itemId = dialog.GetSelectedItemId();
  return true;
}
