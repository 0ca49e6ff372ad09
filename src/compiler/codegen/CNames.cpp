/*
 * Builds C identifiers by joining prefixes, separators and names, upper-casing some parts and
 * keeping the spelling of others. Most functions depend on their arguments alone. User type names
 * written in source are the exception: they are first resolved against a thread-wide declaring
 * scope, then turned into C form, so the scope object must be alive before such a name is read.
 */
#include "compiler/codegen/CNames.h"

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IECDataDef.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"

namespace {

AnsiString NamespacePrefix(const AnsiString& libNamespace) {
  // An empty namespace adds no underscores at all; "Lib" gives "_Lib_".
  return libNamespace.empty() ? AnsiString() : "_" + libNamespace + "_";
}

}  // namespace

AnsiString PouCName(const AnsiString& pouName, const AnsiString& libNamespace) {
  return AsciiUpper(NamespacePrefix(libNamespace) + pouName);
}

AnsiString MemberCName(const AnsiString& declaredName) { return AsciiUpper(declaredName); }

bool IsDefinedConstant(const TVarRecord& var) {
  return var.IsConstant() && IsElementaryType(var.GetTypeCode()) && !var.IsArray();
}

// Only the owner is upper-cased; namespace and constant name keep the caller's letters: Main, Lib,
// kMax give "___Lib_MAIN__kMax".
AnsiString ConstantCName(const AnsiString& ownerName, const AnsiString& libNamespace, const AnsiString& name) {
  // Two underscores between owner and name, which no name holds: Main's
  // K_MAX and Main_K's MAX are two defines.
  return "__" + NamespacePrefix(libNamespace) + AsciiUpper(ownerName) + "__" + name;
}

AnsiString EnumValueCName(const AnsiString& typeName, const AnsiString& value) { return typeName + "__" + value; }

AnsiString IoPointCName(const AnsiString& pointName) { return "__io_" + AsciiUpper(pointName); }

AnsiString GlobalsCName(const AnsiString& resourceName) { return "__" + AsciiUpper(resourceName); }

AnsiString GlobalCName(const AnsiString& globalsCName, const AnsiString& memberCName) {
  return globalsCName + "__" + memberCName + "_g";
}

AnsiString ProgramDataCName(const AnsiString& pouName, const AnsiString& libNamespace) {
  return "__" + PouCName(pouName, libNamespace);
}

AnsiString PouTypeCName(const AnsiString& pouName, const AnsiString& libNamespace) {
  return NamespacePrefix(libNamespace) + pouName;
}

AnsiString DataTypeToken(const AnsiString& typeCName) { return AsciiUpper(typeCName); }

namespace {
// Not owned; null means no scope is open on this thread.
thread_local const TCustomXItem* tDeclaringScope = nullptr;
}  // namespace

// The outer item is saved before the body overwrites it, so scopes must end in reverse order of
// their creation.
TDeclaringScope::TDeclaringScope(const TCustomXItem* item) : outer_(tDeclaringScope) { tDeclaringScope = item; }
TDeclaringScope::~TDeclaringScope() { tDeclaringScope = outer_; }

AnsiString DeclaredTypeName(const AnsiString& written) {
  // IEC names are one name in any letter case: `drv.pt` is the type
  // declared Drv.Pt, whose C names follow its declaration's spelling.
  const TNamedItem named = ReadItemName(tDeclaringScope, written);
  // A name that resolves to no item still yields text.
  return named.item ? named.Declared() : named.name;
}

AnsiString UserTypeCName(const AnsiString& written) { return DeclaredUserTypeCName(DeclaredTypeName(written)); }

AnsiString DeclaredUserTypeCName(const AnsiString& userTypeName) {
  const std::size_t dot = userTypeName.find('.');
  if (dot == AnsiString::npos) return userTypeName;
  AnsiString out = "_" + userTypeName;
  // The leading underscore shifts the point by one: in "Drv.Pt" it is at 3, in "_Drv.Pt" at 4,
  // giving "_Drv_Pt", the same form PouTypeCName builds.
  out[dot + 1] = '_';
  return out;
}

