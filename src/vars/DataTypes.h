// The containers of user data types: a resource's or library's data types
// (type 10400) and a library's own data types item (type 11000). Neither keeps
// anything of its own. Beside them, the class-level reasoning about type
// names: the type code of any name, and the lists of names the editor offers.
#pragma once

#include "model/AppCustomXItem.h"

class TStrings;

class TCustomDataTypes : public TAppCustomXItem {
 public:
  TCustomDataTypes(const AnsiString& name, int typeId, int idClass);
  ~TCustomDataTypes() override;
  bool IsOfType(int typeId) override;
};

class TDataTypes : public TCustomDataTypes {
 public:
  using TCustomDataTypes::TCustomDataTypes;

  // 1..21 an elementary type, 50 a user type that reduces to none, 0 nothing.
  // With `follow`, direct and array derivations are followed to their end; a
  // chain that returns to a name already followed gives 0.
  static int GetTypeCode(const AnsiString& name, bool follow);
  // IEC's single characters, which the product has no values of: the text
  // type to use instead, or "" for any other name.
  static AnsiString TextTypeInsteadOf(const AnsiString& name);
  // Appends every user data type item below `item`, depth first; the data
  // types' own children are not visited.
  static void CollectDataTypeItems(TCustomXItem* item, TItemList* list);
  static void AddDataTypeNames(const TItemList& items, TStrings* names, TStrings* repeated);
  static void AddProjectLibraryDataTypeNames(TStrings* names, TStrings* repeated);
  static void AddRepositoryDataTypeNames(TStrings* names, TStrings* repeated);
  // Appends every type name the editor offers; `index` is the current name's
  // entry or -1.
  // `own`, the type being edited, is left out: no type is built of itself.
  static void FillTypeNameList(TStrings* names, const AnsiString& current, int& index, const AnsiString& own = AnsiString());
  // The current resource's data types container, or null.
  static TCustomXItem* CurrentDataTypes();
  // The first structure below `root` with a member that has no type (a row
  // added and left as it came), that member's name in `member`; or null.
  static TCustomXItem* FindUntypedMember(TCustomXItem* root, AnsiString& member);
};

class TCustomLibraryDataTypes : public TAppCustomXItem {
 public:
  TCustomLibraryDataTypes(const AnsiString& name, int typeId, int idClass);
  ~TCustomLibraryDataTypes() override;
  bool IsOfType(int typeId) override;
};

class TLibraryDataTypes : public TCustomLibraryDataTypes {
 public:
  using TCustomLibraryDataTypes::TCustomLibraryDataTypes;
};
