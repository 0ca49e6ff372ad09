#include "compiler/codegen/CNames.h"

#include "compiler/codegen/StCodeGenerator.h"

namespace {

AnsiString NamespacePrefix(const AnsiString& libNamespace) {
  return libNamespace.empty() ? AnsiString() : "_" + libNamespace + "_";
}

}  // namespace

AnsiString PouCName(const AnsiString& pouName, const AnsiString& libNamespace) {
  return AsciiUpper(NamespacePrefix(libNamespace) + pouName);
}

AnsiString MemberCName(const AnsiString& declaredName) { return AsciiUpper(declaredName); }

AnsiString ConstantCName(const AnsiString& ownerName, const AnsiString& libNamespace, const AnsiString& name) {
  return "__" + NamespacePrefix(libNamespace) + AsciiUpper(ownerName) + "_" + name;
}

AnsiString EnumValueCName(const AnsiString& typeName, const AnsiString& value) { return typeName + "__" + value; }

AnsiString GlobalsCName(const AnsiString& resourceName) { return "__" + AsciiUpper(resourceName); }
