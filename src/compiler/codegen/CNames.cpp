#include "compiler/codegen/CNames.h"

#include "compiler/codegen/StCodeGenerator.h"
#include "vars/VarRecord.h"

namespace {

AnsiString NamespacePrefix(const AnsiString& libNamespace) {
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

AnsiString UserTypeCName(const AnsiString& userTypeName) {
  const std::size_t dot = userTypeName.find('.');
  if (dot == AnsiString::npos) return userTypeName;
  AnsiString out = "_" + userTypeName;
  out[dot + 1] = '_';
  return out;
}

AnsiString CWStringLiteral(const std::u16string& units) {
  AnsiString out = "((const uint16_t[]){";
  for (const char16_t unit : units) out += std::to_string(static_cast<unsigned>(unit)) + ", ";
  return out + "0})";
}

AnsiString CStringLiteral(const AnsiString& bytes) {
  AnsiString out = "\"";
  bool afterQuestionMark = false;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7E || (c == '?' && afterQuestionMark)) {
      static const char digits[] = "01234567";
      out += '\\';
      out += digits[(c >> 6) & 7];
      out += digits[(c >> 3) & 7];
      out += digits[c & 7];
    } else {
      out += ch;
    }
    afterQuestionMark = c == '?';
  }
  return out + "\"";
}
