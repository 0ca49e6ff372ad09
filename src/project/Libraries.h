// The folder of a resource that holds the project's libraries (copies of
// repository libraries, whole trees), and the base of the library repository.
// Its walks serve the libraries cache, the help map and the library chooser.
#pragma once

#include "model/AppCustomXItem.h"

class TStrings;

class TCustomLibraries : public TAppPropertyXItem {
 public:
  TCustomLibraries(const AnsiString& name, int typeId, int idClass);
  ~TCustomLibraries() override;

  void* GetDataBlock(int) override { return &editorOpened_; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

  bool IsEditorOpened() const { return editorOpened_; }
  // The library manager page sets this while it shows the item.
  void SetEditorOpened(bool opened) { editorOpened_ = opened; }

 protected:
  bool editorOpened_ = false;
};

class TLibraries : public TCustomLibraries {
 public:
  TLibraries(const AnsiString& name, int typeId, int idClass);
  ~TLibraries() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  // The validation walk, then the namespace check of the libraries.
  void PropagatePath(const AnsiString& path) override;
  void OpenInWorkPanel(const TItemEvent* event) override;

  // The current resource's libraries item, or null.
  static TLibraries* GetCurrent();
  // Appends the item's direct children that are libraries, in child order.
  static void CollectLibraries(TItemList* list, TCustomXItem* item);
  // Sets the POU protection marks of every library of the item; 0.
  static int RefreshLibraries(TCustomXItem* item);
  // Every user data type below the item; -1 for a null item.
  static int CollectDataTypes(TCustomXItem* item, TItemList* list);
  static int CollectProjectDataTypes(TItemList* list);
  // The library chooser for placing `filter` (a data type goes into a data
  // types container, anything else into a library or a virtual folder). The
  // out-parameters change only when something was chosen; without a current
  // libraries item no chooser is shown.
  static void SelectLibraries(TCustomXItem* filter, ItemId& libraryId, ItemId& itemId);
  // The help-map lines of the item's system libraries; 0.
  static int GetHelpLines(TCustomXItem* item, const AnsiString& prefix, TStrings* lines);

  // Libraries of `libraries` whose namespace another one shares (option 1),
  // or every library without namespace when there are two or more (option 2).
  // Sorts `libraries` by namespace.
  // Unpacks a library file into `folder` + file name + "UPK" (a plain item
  // file), or packs such a file back next to it with the library extension.
  // Both write every id as "0" and no view state; 0 or the load's or save's
  // message id.
  static int ResaveLibraryFile(const AnsiString& fileName, const AnsiString& folder);
  static int SaveAsLibraryFile(const AnsiString& fileName, const AnsiString& unused);

  static void FindSharedNamespaces(TItemList* result, TItemList* libraries, int option);
  static int CompareNamespaces(TCustomXItem* a, TCustomXItem* b);
};
