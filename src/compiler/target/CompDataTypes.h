// The user data types of a build, one emitter each, in the order their C
// definitions must come: elementary reductions first, then arrays and
// structures after the structures they use.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

class TCustomXItem;
class TDataType;
class TVarRecord;
class TVarsMan;

class TCompDataTypes {
 public:
  explicit TCompDataTypes(TDataType* dataType);
  virtual ~TCompDataTypes();
  TCompDataTypes(const TCompDataTypes&) = delete;
  TCompDataTypes& operator=(const TCompDataTypes&) = delete;

  // Registers an emitter for a data type item; 35261 (reported) for another item.
  static int AddDataType(TCustomXItem* item);
  // 0, 35251 for a name that classifies as nothing, or -1 after reporting
  // 35265 for types no order can satisfy (circular or missing).
  static int SortByDependencies();
  static void FreeAll();
  static int Count();
  static TCompDataTypes* GetItem(int index);
  // The data types below `parent` (containers, libraries and folders, depth
  // first), the first of a name winning.
  static void CollectDataTypes(TCustomXItem* parent, std::vector<TCustomXItem*>& list);
  // The emitter of a qualified type name, or null.
  static TCompDataTypes* FindByName(const AnsiString& typeName);

  // The C definition of the type for the application header: __IEC_<T>_t,
  // __INIT_<T> and the prototype of its function (__<T>_init for arrays and
  // structures, __SET_<T>_ENUM for subranges). `error` 0, 35212, 35220,
  // 35251, 38420 or 38421 (each but the declaration writer's reported
  // against the type).
  AnsiString GetDefinition(int& error);
  // That function's definition, for the application's C, once: any number of
  // units include the header. Empty for the other kinds, and for a type whose
  // definition failed; a structure's failures are reported.
  AnsiString GetFunctions();
  // The structure's init function; failures are reported, the text always closed.
  static AnsiString GetStructInitFunction(TDataType* type);
  // The members as local variable records of `vars`; 0 or -1.
  static int AddMemberVars(TDataType* type, TVarsMan& vars);
  // The statement that gives a variable of this type its start value;
  // `error` 38421 for an initial value that is no literal of the type.
  AnsiString GetVarInitCode(const AnsiString& target, const TVarRecord& var, bool nonRetain, int& error);
  // The statement that starts `target`, a variable of this plain type, from
  // the C value `value`: a text through its copy, as no assignment fills an
  // array.
  AnsiString StartFrom(const AnsiString& target, const AnsiString& value) const;
  // An element's initial value of a plain type (direct, subrange or
  // enumerated) in C: false for a text that is no literal of the type.
  bool ElementValueInC(const AnsiString& value, AnsiString& out) const;
  // The same for an element of this array type, of a plain type.
  bool ArrayElementValueInC(const AnsiString& value, AnsiString& out) const;
  // The type token: the C name upper-cased A-Z.
  AnsiString TypeToken() const;
  // The names GetDefinition gives C at file scope (the typedef, its macros and
  // functions, an enumeration's items), for the check that no other name of
  // the build is spelled as one of them.
  std::vector<AnsiString> FileScopeNames() const;

  // "namespace.name" inside a library with a namespace, else the name.
  AnsiString GetTypeName() const;
  AnsiString GetPreamble() const { return AnsiString(); }

  TDataType* FDataType;
};

// Whether an array type's elements are of a plain type (elementary, direct,
// subrange or enumerated): its init then takes their start value. Elements
// that are structures or arrays in turn are started by their own type's init.
bool ArrayOfPlainElements(const TDataType* arrayType);
// The array type an array type's elements are of, or null when they are not arrays.
const TDataType* ElementArrayType(const TDataType* arrayType);

// The values of a bracketed initial list ("[1, 2]", "[[1, 2], [3, 4]]",
// "[3(0)]") in element order, at most `count`; false for any other text.
bool InitialListValues(const AnsiString& text, int count, std::vector<AnsiString>& values);
