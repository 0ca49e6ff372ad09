// The library item's base: stored attributes and their XML form, access
// protection (system libraries, protected libraries with a password, the full
// mode), the POUs' protection marks, look-ups of the library's POUs and data
// types, the base rows of the property sheet, and copying POUs between a
// library and the project.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>
#include <memory>

class TStringList;
class TStrings;

constexpr int kLibraryType = 11100;
constexpr int kVirtualLibFolderType = 11105;
constexpr int kLibrariesType = 10500;
constexpr int kExternalLibrariesType = 9900;
constexpr int kProgramsType = 11500;
constexpr int kDataTypesType = 10400;  // a resource's or library's data types
constexpr int kDataTypeType = 10410;

// Caption ids of the library's property rows.
enum : int {
  lrcConfigGroup = 31045,
  lrcTitle = 31046,
  lrcVersion = 31047,
  lrcAuthor = 31048,
  lrcNamespace = 31049,
  lrcDocSource = 31050,
  lrcExportDoc = 31051,
  lrcAccessGroup = 31020,
  lrcSystemLib = 31053,
  lrcProtectedLib = 31054,
  lrcPassword = 31021,
  lrcAccessLib = 31056,
  lrcVendor = 31057,
};

struct LibraryAttributes {
  AnsiString lib_title;
  AnsiString version;
  AnsiString author;
  AnsiString lib_namespace;
  AnsiString help_url;
  std::int32_t remote_doc = 0;  // 0 local, 1 remote
  bool system_lib = false;
  std::int32_t vendor_id = 0;
  bool protected_lib = false;
  AnsiString password;  // digest form, or a clear value read from an older file
  std::int32_t view_code = 1;
  std::int32_t view_api = 1;
  std::int32_t view_doc = 1;
};

class TCustomPOULib : public TAppPropertyXItem {
 public:
  TCustomPOULib(const AnsiString& name, int typeId, int idClass);
  ~TCustomPOULib() override;

  void ResetDefaults(int mask) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &attrs_; }
  bool IsOfType(int typeId) override { return typeId == kLibraryType || TCustomXItem::IsOfType(typeId); }

  void BuildPropertyRows(IPropertyEditor* editor) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;

  LibraryAttributes& Attributes() { return attrs_; }
  // The text of the library manager's tree node last selected while this
  // library was shown; run-time only, never stored.
  AnsiString LastNodeText;
  bool IsSystemLib() const { return attrs_.system_lib; }
  bool IsLocked() const { return accessLocked_; }
  void SetLocked(bool locked) { accessLocked_ = locked; }

  // The access check of the library's importers and exporters: 0, 35087 for a
  // system library, 35088 while it stays locked. The full mode opens every
  // library without a question, and each such opening is logged.
  int CheckAccess();
  // Asks for the password when one is set; true when access is then free.
  bool UnlockAccess();
  // Sets the protection mark of every POU of the library: 1 for a system
  // library and for a protected library while it is locked, else 0; 0 in the
  // full mode.
  int ApplyAccessMarks();
  int MarkFolderPOUs(TCustomXItem* item, std::int32_t mark);
  std::int32_t AccessMark() const;

  // Look-ups append to `list`; -1 when there is none.
  int GetPOUs(TItemList* list);
  int GetLibraryItems(TItemList* list);
  int GetDataTypes(TItemList* list) { return CollectDescendantsOfType(list, kDataTypeType); }
  int GetFunctionBlocks(TItemList* list) { return CollectDescendantsOfType(list, 11620); }
  int GetFunctions(TItemList* list) { return CollectDescendantsOfType(list, 11610); }
  int CollectDescendantsOfType(TItemList* list, int typeId);
  int CollectAllDescendants(TItemList* list);
  static int GetItemNames(const TItemList* list, TStrings* names);

  // A new password (clear text) in its stored form; "" removes the password.
  void SetPassword(const AnsiString& password);

  // Run-time texts.
  AnsiString lib_desc;
  AnsiString doc_export_caption;
  AnsiString access_caption;
  AnsiString password_entry;
  std::unique_ptr<TStringList> doc_source_list;

 protected:
  LibraryAttributes attrs_;
  bool accessLocked_ = false;
};

// Copies `source` into `target` through the item clipboard while `namesake`
// (may be null) is detached. 0: the copy is in `target`, the namesake still
// detached from `formerParent` for the caller to delete. Otherwise the
// namesake is back in the tree and the copy's or paste's code is returned,
// or -1 when the namesake would not detach.
int PasteCopyOver(TCustomXItem* source, TCustomXItem* target, TCustomXItem* namesake, TCustomXItem*& formerParent);
// Gives a detached namesake back: to `preferred` when it takes it, else to
// the parent it came from.
void PutBack(TCustomXItem* namesake, TCustomXItem* preferred, TCustomXItem* formerParent);

// Copies a POU of a project library into the current programs item.
int ImportLibraryPOU(TCustomXItem* pou);
// Copies a POU of the project into a library the user chooses.
int ExportPOUToLibrary(TCustomXItem* pou);
// The same for user data types (TDataType::ImportFromLibrary and
// ExportToLibrary reach them through the model's hooks).
int ImportLibraryDataType(TCustomXItem* type);
int ExportDataTypeToLibrary(TCustomXItem* type);
