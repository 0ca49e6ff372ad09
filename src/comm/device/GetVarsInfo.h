// The catalogue of the variables online inspection can read in the device:
// per container (the current resource, its I/O mapping, each PROGRAM) a flat
// list of entries with their qualified paths, types, sizes and run-time
// addresses, rebuilt on demand from the project and the last build's symbols.
// GUI thread only.
#pragma once

#include "comm/device/VarSpec.h"
#include "compiler/target/SymbolsProgram.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

class TCustomXItem;
class TDataType;
struct TVarRecord;
using TVarRecordList = std::vector<TVarRecord*>;

// What a direct address text says, for editors that only need to know its
// area (an input cannot be written). Area and size class are meaningful only
// when `error` is 0; the marks then name the area.
struct DirectAddressInfo {
  bool is_memory = false;
  bool is_input = false;
  bool is_output = false;
  std::int32_t area = 0;        // 0 M, 1 I, 2 Q
  std::int32_t size_class = 0;  // 1 X, 2 B, 3 W, 4 D, 5 L, 6 V
  std::uint16_t bit_size = 0;   // 0 for V, whose width the text chooses
  std::uint32_t number = 0;
  std::int32_t error = 0;  // 0, or the address parser's message id
  AnsiString text;
};

class TGetVarsInfo {
 public:
  TGetVarsInfo();
  virtual ~TGetVarsInfo();

  TItemsStructVarsList Items;
  // The program whose symbols the entries' addresses were laid out from: the
  // last rebuild that had any. A rebuild while the symbols are emptied (a
  // build reloads them) keeps it, as the rows keep those addresses.
  SymbolsProgram Program;

  // ---- rebuild and layout ----
  // Reloads the symbol cache, then rebuilds: from the snapshot of the image
  // the device was given, or from `codeFile` when one is named.
  int Update(const AnsiString& codeFile = AnsiString());
  // Rebuilds from the symbol cache as it stands.
  int Rebuild();
  int ResolveItemVariables(TVarsSpecInfoList& list, const AnsiString& name, std::uint32_t& baseAddress, bool io);
  int AssignAddresses(std::uint32_t start, TVarsSpecInfoList& list);

  // ---- type expansion ----
  TCustomXItem* FindTypeItem(const AnsiString& typeName);
  int AddTypeEntries(TVarsSpecInfoList& list, const AnsiString& container, VarSpec* parent, VarSpec tmpl,
                     const AnsiString& path, const AnsiString& typeName);
  int AddDataTypeEntries(TDataType* type, TVarsSpecInfoList& list, bool protectedFlag, VarSpec* parent,
                         VarSpec tmpl, const AnsiString& path, const AnsiString& typeName,
                         const AnsiString& container);
  // The entries of a variable of an array type whose elements are
  // structures, instances or arrays in turn (`element`, as named in `type`'s
  // scope): `parent` becomes the header of that many compound elements.
  int AddCompoundElements(TDataType* type, const AnsiString& element, TVarsSpecInfoList& list, VarSpec* parent,
                          bool marker, const AnsiString& path, const AnsiString& container);
  // `owner` declares `vars`: their type names are read in its scope (a
  // library's block names its own types bare).
  int ExpandVariableList(const TVarRecordList* vars, const TCustomXItem* owner, TVarsSpecInfoList& list,
                         const AnsiString& container, const AnsiString& typeName, AnsiString instancePath,
                         VarSpec& work, const VarSpec& instance, VarSpec* last, bool mark);
  int ExpandStructMembers(TVarsSpecInfoList& list, const AnsiString& container, AnsiString workPath,
                          const AnsiString& basePath, TDataType* type, VarSpec& work, const VarSpec& parent);
  // Element entries of the working entry; `outer` >= 0 writes two indexes.
  // Returns the last entry stored, null for none.
  VarSpec* ExpandArrayElements(TVarsSpecInfoList& list, VarSpec& work, std::uint32_t count, std::int32_t outer);
  VarSpec* ResolveAndAddEntry(TVarsSpecInfoList& list, VarSpec& entry);
  // An array of elementary values: its header entry, then (when it may be
  // listed) one entry per element. Returns the header.
  VarSpec* AddElementaryArray(TVarsSpecInfoList& list, VarSpec& work, std::uint64_t count);
  static bool IsParameter(const TVarRecord* var);

  // ---- alignment ----
  int TypeAlignment(const AnsiString& typeName, std::uint16_t& alignment);
  int DataTypeAlignment(const TDataType* type, std::uint16_t& alignment);
  int VarListAlignment(const TVarRecordList& vars, const TCustomXItem* owner, std::uint16_t& alignment);
  static std::uint32_t AlignUp(std::uint32_t value, std::uint16_t alignment);

  // ---- paths, containers and addresses ----
  AnsiString QualifyName(const AnsiString& path, bool upper);
  int GetAddress(const AnsiString& path, std::uint32_t& address);
  int StoreSpec(const VarSpec* spec);
  int FindContainer(const AnsiString& path, AnsiString& container, std::uint32_t& baseAddress);
  static int GetIOVarAddress(const AnsiString& name, std::uint32_t& address, std::uint32_t& size);
  static int GetSymbolAddress(const AnsiString& name, std::uint32_t& address, std::uint16_t& size);
  bool IsIOVariable(const AnsiString& name);
  int BuildIOEntries(TVarsSpecInfoList& list);
  TVarsSpecInfoList* GetVarSpecs(const AnsiString& path);
  // The same entries, those the catalogue holds as they are shared with it
  // rather than copied: for a holder that only reads them (the watch).
  TVarsSpecInfoList* GetVarSpecsShared(const AnsiString& path);
  // The shared entries too, but the elements of an array of elementary
  // values after its first left out: the first stands for them all (its
  // RunLength), so that a watch of a large array walks no entry per element.
  TVarsSpecInfoList* GetWatchSpecs(const AnsiString& path);
  // The entry the catalogue lists for element `index` of the array whose
  // first element entry is `first`, with its address at the same offset.
  static void ArrayElementSpec(const VarSpec& first, std::uint32_t index, VarSpec& out);
  int ExpandReference(TVarsSpecInfoList& result, VarSpec& reference, const AnsiString& refPath);
  bool FindDirectAddressOwner(AnsiString& owner, const AnsiString& address);
  bool IsResourceGlobal(const AnsiString& name, AnsiString& resource);
  // Whether a dotted path starts with a global of the current resource by
  // the global's own name ("gBatch.nPct"), as the editors name it, and not
  // with a resource or program: it then stands for the resource's path.
  bool StartsWithResourceGlobal(const AnsiString& path);
  int LookupConstantSymbol(const AnsiString& key, AnsiString& typeName, AnsiString& value);

  // ---- directly addressed variables ----
  // Places a variable of the list (globals or I/O mapping) declared at a
  // direct address: `name` becomes the symbol that holds it, with the type,
  // element size and byte offset inside that symbol. 0, -1, or the message
  // id of the address parse or range query.
  int ResolveDirectVar(TCustomXItem* varList, AnsiString& name, std::int32_t& typeCode, std::uint32_t& elementSize,
                       std::uint32_t& offset);
  static DirectAddressInfo ParseDirectAddressInfo(const AnsiString& text);
  // Where a name lies at run time: 0, or 35228 when no symbol holds it.
  int ResolveSymbol(const AnsiString& name, std::int32_t& typeCode, std::uint32_t& elementSize,
                    std::uint32_t& offset, std::uint32_t& address);

  // ---- path texts ----
  static AnsiString ExtractBaseName(const AnsiString& path);
  static AnsiString ExtractParentName(const AnsiString& path);
  static AnsiString FirstPathPart(const AnsiString& path);
  static AnsiString StripArrayIndex(const AnsiString& name);
  static AnsiString ReplacePathHead(const AnsiString& path, const AnsiString& head);

 private:
  // Upper-cased type names under expansion on the current path, so that a
  // type containing itself ends instead of recursing.
  std::vector<AnsiString> expanding_;
  TVarsSpecInfoList* CollectVarSpecs(const AnsiString& path, bool share, bool runs);
  // Paths being followed by GetAddress / GetVarSpecs through references.
  std::vector<AnsiString> following_;
};

TGetVarsInfo* GetVarsInfo();
// The catalogue when one was made, without making it.
TGetVarsInfo* ExistingVarsInfo();
void FreeGetVarsInfo();

// Rebuilds the catalogue and reports on the console: the entry count (only
// when the update succeeded and `ofABuild`, the catalogue read a build's
// code file) and one line per container whose data symbol is missing; `echo`, when given, gets
// the same lines (a hidden run writes them where scripts read). Then tells
// whoever follows the catalogue that it changed. Returns the update's result.
// `codeFile` as for TGetVarsInfo::Update.
int UpdateDebugInfo(void (*echo)(const AnsiString& line) = nullptr, const AnsiString& codeFile = AnsiString(),
                    bool ofABuild = true);

// Called after every rebuild through UpdateDebugInfo; null for none.
using TCatalogueChangedHook = void (*)();
void SetCatalogueChangedHook(TCatalogueChangedHook hook);
