// The user data type item (type 10410): one named type derived directly, as a
// subrange, an enumeration, an array or a structure. It stores its definition
// in its XML element and answers what the variable lists, the C generation and
// the online inspection ask of a type: its size and alignment, its export
// layout, its type code, its CRC, its documentation tables and its address map.
// Walks that follow type names through other data types carry the chain of
// types being expanded, so a type that contains itself ends the walk.
#pragma once

#include "model/AppCustomXItem.h"
#include "vars/NamedItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int kLibraryDataTypesItemType = 11000;

struct TDataTypeEnumItem {
  AnsiString Name;
  AnsiString Value;
  AnsiString Description;
};

struct TDataTypeMember {
  AnsiString Name;
  AnsiString Type;
  AnsiString Dim;
  AnsiString Init;
  AnsiString Flags;
  AnsiString Description;
};

struct TDataTypeDefinition {
  std::int32_t dt_derivation = 0;  // 0 direct, 1 subrange, 2 enumerated, 3 array, 4 structure
  // How many derivations there are (dt_derivation runs below it).
  static constexpr std::int32_t kDerivations = 5;
  AnsiString dt_name;
  AnsiString dt_direct_iec;
  AnsiString dt_direct_i_val;
  std::int32_t dt_enum_iec = 0;
  AnsiString dt_enun_i_val;
  std::vector<TDataTypeEnumItem> EnumItems;
  std::int32_t dt_sub_iec = 0;
  // Every value of the 64-bit signed and unsigned bases: a ULINT's or an
  // LWORD's bounds above the LINT range too.
  __int128 dt_sub_min_val = 0;
  __int128 dt_sub_max_val = 0;
  AnsiString dt_sub_i_val;
  AnsiString dt_array_type;
  AnsiString dt_array_dim;
  AnsiString dt_array_i_val;
  AnsiString dt_array_flags;
  std::vector<TDataTypeMember> Members;
  AnsiString DocUrl;         // not stored
  AnsiString dut_desc;
  AnsiString ActionCaption;  // value text of the export row; not stored
  bool EditorOpened = false;
};

class TDataType;
// The data types being expanded by one walk, outermost first.
using TDataTypeChain = std::vector<const TDataType*>;

class TCustomDataType : public TAppPropertyXItem {
 public:
  TCustomDataType(const AnsiString& name, int typeId, int idClass);
  ~TCustomDataType() override;

  TDataTypeDefinition Def;

  void* GetDataBlock(int) override { return &Def; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
};

class TDataType : public TCustomDataType {
 public:
  TDataType(const AnsiString& name, int typeId, int idClass);
  ~TDataType() override;

  void SetModified(bool modified) override;
  // A data type of the project renamed takes its uses along (the
  // declarations and members typed with it, its typed literals, its C
  // names), or is refused with a word naming the use that cannot follow.
  bool Rename(const AnsiString& name) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  // The inherited walk, then the check of the definition; its findings are
  // posted as compile messages of the data type.
  void PropagatePath(const AnsiString& path) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void OpenInWorkPanel(const TItemEvent* event) override;

  virtual AnsiString GenEnumDoc(int& error);
  virtual AnsiString GenStructDoc(int& error);
  // -1 in `error` when this type, or a member's data type, is no structure.
  virtual AnsiString GenAddressMap(int& nameWidth, int& typeWidth, int& address, int indent, int& error);
  virtual int ImportCsv(const AnsiString& path);
  virtual int ExportCsv(const AnsiString& path);
  // Copies this data type of a project library into the current resource's
  // data types; the library keeps it. 0 (also when an overwrite is declined)
  // or a message id.
  int ImportFromLibrary();
  // Moves this data type of the project into a library the user chooses; 0
  // or a message id, with the project and the library as they were.
  int ExportToLibrary();

  AnsiString GenDoc(int& error);
  void ClearDefinition();

  // ---- element readers: the empty text beyond the end ----
  AnsiString GetEnumName(int index) const;
  AnsiString GetEnumValue(int index) const;
  AnsiString GetMemberName(int index) const;
  AnsiString GetMemberType(int index) const;
  AnsiString GetMemberDim(int index) const;
  AnsiString GetMemberInit(int index) const;
  AnsiString GetMemberFlags(int index) const;
  // The item of this enumeration an initial value names: the item alone
  // (Red) or qualified by the type's name (Light#Red), letter case aside;
  // a library's type also by its library's namespace before either
  // (Drv.Red, Drv.Light#Red). Null for any other text and for a type that is
  // no enumeration.
  const TDataTypeEnumItem* FindEnumItem(const AnsiString& value) const;
  static void AddEnumItem(const AnsiString& name, const AnsiString& value, const AnsiString& description,
                          TDataTypeDefinition& definition);
  void AddStructMember(AnsiString name, AnsiString type, AnsiString dim, AnsiString init, AnsiString flags,
                       AnsiString description);
  bool IsMemberNameDuplicated(const AnsiString& name) const;

  // ---- storage ----
  int CalcSize(bool padMembers, bool roundTotal, std::uint16_t& alignment) const;
  // 0 or 35321; raises `alignment`, never lowers it.
  int CalcAlignment(std::uint16_t& alignment) const;
  // 0, 35321, 35322, 35323 or 35135 (the member is already a compile message).
  int CheckExportAlignment(std::uint16_t count, std::uint16_t unit, std::uint16_t& misalignment,
                           std::uint16_t& offset) const;

  AnsiString GetCName() const;
  AnsiString GetQualifiedName() const;
  int TypeCodeOfName(const AnsiString& name) const;
  std::uint16_t CalcCrc() const;
  // The text CalcCrc sums: every field of the definition a build reads, run
  // together, or each ended by a NUL when `separated` (a subrange of -1..23
  // and one of -12..3 run together alike).
  AnsiString CrcText(bool separated = false) const;

  // ---- types used by the members ----
  int CollectUsedTypes();
  void AddUsedType(TDataType* usedType);
  bool HasUsedTypes() const { return usedTypes && !usedTypes->empty(); }
  const std::vector<TDataType*>* UsedTypes() const { return usedTypes.get(); }

  // True when following the member types through the libraries returns to a
  // type on the chain; `typeName` then names the type whose member closes the
  // loop and `memberType` that member's type.
  bool HasDataRecursion(AnsiString& typeName, AnsiString& memberType);

  // The chain-carrying forms of the walks, for the twins in TVariables.
  int CalcSizeIn(bool padMembers, bool roundTotal, std::uint16_t& alignment, TDataTypeChain& chain) const;
  int CalcAlignmentIn(std::uint16_t& alignment, TDataTypeChain& chain) const;
  int CheckExportAlignmentIn(std::uint16_t count, std::uint16_t unit, std::uint16_t& misalignment,
                             std::uint16_t& offset, TDataTypeChain& chain) const;

 private:
  std::unique_ptr<std::vector<TDataType*>> usedTypes;  // not owning

  int TypeCodeOfNameIn(const AnsiString& name, TDataTypeChain& chain) const;
  AnsiString GenAddressMapIn(int& nameWidth, int& typeWidth, int& address, int indent, int& error,
                             TDataTypeChain& chain);
  static bool FindMemberRecursion(std::vector<AnsiString>& chain, TDataType* type, AnsiString& typeName,
                                  AnsiString& memberType);
  void CheckDefinition();
};

// The integer an enumeration is stored in: INT until its definition names
// one, as a definition read from a file without one is taken.
inline std::int32_t EnumBaseCode(const TDataTypeDefinition& def) { return def.dt_enum_iec != 0 ? def.dt_enum_iec : 3; }

// An enumeration item's own value as its text gives it: a whole number in
// any form an IEC integer literal takes (16#10, 2#1000, 1_000, +5), blanks
// around it allowed. False for anything else and for a number past 64 bits.
// The check, the C definition, the CASE labels and the watch read an item's
// value here alone, so that each takes what the others take.
bool ReadEnumItemValue(const AnsiString& text, std::int64_t& value);
// The value each item of an enumeration stands for, in item order, as its C
// definition counts them: a value of its own, or one past the item before.
// False, with the items counted so far, at a value that is no whole number.
bool EnumItemValues(const TDataTypeDefinition& def, std::vector<std::pair<std::int64_t, AnsiString>>& values);

// The subrange a data type is, followed through the direct types over one
// (TYPE D : SR3), null for any other type; a chain that comes back to a type
// ends there.
const TDataType* SubrangeOf(const TDataType* type);
// The enumeration a data type is, followed likewise (TYPE D : Colour), null
// for any other type.
const TDataType* EnumerationOf(const TDataType* type);
// The elementary type a type's values are of, followed through the direct
// types (TYPE B8 : BYTE, TYPE D : SR3): a subrange's base, 0 for an
// enumeration, a structure, an array or a chain that comes back to a type.
std::int32_t ElementaryBaseOf(const TDataType* type);
// Whether an integer literal of the subrange's base type (5, INT#16#A) is one
// of the subrange's values; the values as messages write them ("0..10").
bool SubrangeLiteralHolds(const TDataTypeDefinition& subrange, const AnsiString& literal);
AnsiString SubrangeValuesText(const TDataTypeDefinition& subrange);
// A subrange's bound as the editor takes it and a file gives it: a whole
// number of the 64-bit signed or unsigned range in any form the file number
// grammar reads (Int128ToStr's decimal, 16#10, 1_000), an empty text 0;
// false for any other text.
bool ParseSubrangeBound(const AnsiString& text, __int128& bound);

// Finds a data type by a name as read (ScopedItemName's), ignoring case, as
// the libraries cache will: until the cache exists the current resource's
// data types container is searched. A name written inside a library is read
// through ReadItemName first: its bare name may be the library's own POU.
TDataType* FindDataType(const AnsiString& name);
// The data type `name` written inside `where` stands for (ReadItemName's);
// null when it stands for a POU, an elementary type or nothing. The
// definitions of a library's types name its other types bare; the lookups of
// their bases, elements and members go through this and ScopedItemName.
TDataType* FindScopedDataType(const TCustomXItem* where, const AnsiString& name);
// The namespace of the library `where` lies in (or is); empty outside one.
AnsiString EnclosingLibraryNamespace(const TCustomXItem* where);
// Replaces the search for tests and tools; an empty function restores it.
void SetDataTypeFinder(std::function<TDataType*(const AnsiString&)> finder);
// The first data type below `root` whose name equals `name` ignoring case.
TDataType* FindDataTypeBelow(TCustomXItem* root, const AnsiString& name);
// Registers the lookups that the variable lists reach data types through.
void InstallDataTypeHooks();

// The parts of a list's text at its commas outside quotes, parentheses and
// brackets, each trimmed; false for one left open or closed unopened.
bool SplitTopLevel(const AnsiString& text, std::vector<AnsiString>& parts);

// The members a structure's initial value gives, each with its literal (as
// the declaration writes it): by name, as IEC writes it ((k := 3, flag :=
// TRUE)), or in the members' order as a list ([3, TRUE]). False for a member
// named twice or not at all, an empty value, more values than members, or
// a text of neither form.
bool StructureMemberValues(const TDataTypeDefinition& d, const AnsiString& value,
                           std::vector<std::pair<std::size_t, AnsiString>>& given);
