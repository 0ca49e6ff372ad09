// The dialog in which the user picks the library, or the place inside one,
// that a POU or a data type is exported to. Only the nodes that can take the
// item are enabled; the caller reads the chosen node's library and item ids.
#pragma once

#include <memory>
#include <vector>

#include "vcl/Forms.h"

class TBitBtn;
class TCustomXItem;
class TPanel;
class TTreeNode;
class TTreeView;

// The record of a node; a disabled node carries 0, 0.
struct LibNodeData {
  int LibraryId = 0;
  int ItemId = 0;
};

class TfmSelectFromList : public TForm {
 public:
  // `context` is only read, for its item type.
  TfmSelectFromList(TComponent* owner, TCustomXItem* context, const AnsiString& caption);
  ~TfmSelectFromList() override;

  void FillTree(TCustomXItem* item, TTreeNode* parent, int libraryId, TCustomXItem* context);
  // Of the current node; 0 without one.
  int GetSelectedLibId() const;
  int GetSelectedItemId() const;

  TPanel* GridPanel1;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TPanel* pnLibsInfo;
  TTreeView* tvLibInfo;

 private:
  // The nodes' records, owned here: they outlive the tree until the dialog goes.
  std::vector<std::unique_ptr<LibNodeData>> records_;
};

// The main window's choice of an export target (caption 39037): false after
// Cancel, the ids untouched.
bool SelectLibraryFromList(TComponent* owner, TCustomXItem* context, std::int32_t& libraryId, std::int32_t& itemId);
