// The C spelling of every name the generated code shares between a POU's
// body and its declarations; both sides call these so they agree byte for byte
// (each name's letters as IecCName spells them).
#pragma once

class TCustomXItem;

#include "compiler/iec/CLiterals.h"
#include "sys/WinTypes.h"

class TVarRecord;

// A POU's C function and data names: upper-case A-Z, with the library's
// namespace in front when it has one.
AnsiString PouCName(const AnsiString& pouName, const AnsiString& libNamespace);
// A member of a called instance.
AnsiString MemberCName(const AnsiString& declaredName);
// A constant of a POU or of a resource's global list.
AnsiString ConstantCName(const AnsiString& ownerName, const AnsiString& libNamespace, const AnsiString& name);
// Whether a constant is a C #define of its value (an elementary one): the
// others are variables their declaration starts, which nothing writes.
bool IsDefinedConstant(const TVarRecord& var);
// A value of an enumeration data type.
AnsiString EnumValueCName(const AnsiString& typeName, const AnsiString& value);
// The accessor of an I/O point of the device's mapping: a function answering
// the address of the point's place in the I/O image. Lower-case letters set
// it apart from every name the project's names are spelled as.
AnsiString IoPointCName(const AnsiString& pointName);
// The structure of a resource's global variables.
AnsiString GlobalsCName(const AnsiString& resourceName);
// One global variable as the units that name it reach it: an object of its
// own name that the resource's unit places at the member's offset in the
// structure (GlobalsCName), so that a unit declares the globals it names and
// no other, and a global added, renamed or retyped leaves the units that do
// not name it as they were. The lower-case tail sets it apart from every name
// a project's names are spelled as.
AnsiString GlobalCName(const AnsiString& globalsCName, const AnsiString& memberCName);
// A program's data object: "__" and its C name, the symbol by which the
// catalogue finds the program's variables on the device.
AnsiString ProgramDataCName(const AnsiString& pouName, const AnsiString& libNamespace);

// The names below are written only by the declarations of a build, never by a
// POU body.
// A POU's instance structure and init function token (__IEC_<t>_t, __<t>_init):
// its C name with the library namespace in front, letter case kept.
AnsiString PouTypeCName(const AnsiString& pouName, const AnsiString& libNamespace);
// A user data type's token: its C name (namespace in front) upper-cased A-Z.
AnsiString DataTypeToken(const AnsiString& typeCName);
// The C name of a declared user type name: "ns.Name" becomes "_ns_Name" (only
// the first point), a name without a point stays as it is.
// While a TDeclaringScope of a library's item lives, a bare name reads as
// that library's own item of the name where it has one (ScopedItemName).
AnsiString UserTypeCName(const AnsiString& userTypeName);
// The same for a name already spelled as its type declares it, read as it
// is: where the name is no longer (or not yet) its type's, as the old and
// new names of a rename, a look-up would answer for another type or none.
AnsiString DeclaredUserTypeCName(const AnsiString& declaredTypeName);

// The item whose declarations the C being written belongs to, for this
// thread; nested scopes restore the outer one.
class TDeclaringScope {
 public:
  explicit TDeclaringScope(const TCustomXItem* item);
  ~TDeclaringScope();
  TDeclaringScope(const TDeclaringScope&) = delete;
  TDeclaringScope& operator=(const TDeclaringScope&) = delete;

 private:
  const TCustomXItem* outer_;
};
// A user type's name as written in the declaring scope (ScopedItemName).
AnsiString DeclaredTypeName(const AnsiString& written);
