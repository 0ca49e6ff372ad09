// Texts as a user's project file holds them, in UTF-8: characters of every
// class (ASCII, ones Windows-1252 has a byte for, ones it has none for, one
// past the 16-bit characters) in STRING and WSTRING literals of a body, in
// start values, comparisons, function inputs and the text functions, read
// by the project's reader, built for the device and run on its emulated
// 32-bit core. A WSTRING holds each character it can as itself, a STRING its
// Windows-1252 byte ("$20AC" too); what neither holds is refused by name.
#include "DeviceRunSupport.h"

#include "core/MessageTexts.h"
#include "items/ItemToXml.h"
#include "stdlib/StdLibTestSupport.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace buildtest;

namespace {

// The ST of these tests is written in ASCII, with {name} where the user's
// file holds the character's UTF-8.
const std::pair<const char*, const char*> kCharacters[] = {
    {"{e}", "\xC3\xA9"},              // U+00E9, 1252's E9
    {"{euro}", "\xE2\x82\xAC"},       // U+20AC, 1252's 80
    {"{omega}", "\xCE\xA9"},          // U+03A9, none in 1252
    {"{kan}", "\xE6\xBC\xA2"},        // U+6F22, none in 1252
    {"{smile}", "\xF0\x9F\x98\x80"},  // U+1F600, past 16 bits
};

std::string Utf8(std::string text) {
  for (const auto& [name, utf8] : kCharacters)
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
      text.replace(at, std::strlen(name), utf8);
  return text;
}

// An item as the project file holds it: written by the save, its {names}
// made the characters' UTF-8 in the file's text, and read back.
TCustomXItem* AsFileHoldsIt(TCustomXItem* item) {
  TItemList items{item};
  int size = 0;
  std::unique_ptr<char[]> block(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, size, false, -1, false));
  if (!block) return nullptr;
  const std::string text = Utf8(std::string(block.get(), static_cast<std::size_t>(size)));
  TItemList loaded;
  TItemToXML reader;
  if (reader.LoadFromMemory(text.data(), static_cast<int>(text.size()), &loaded, false, -1, 0) != 0 ||
      loaded.size() != 1)
    return nullptr;
  return loaded.front();
}

// `pou`'s body and declarations replaced by what the project file gives.
void ReadFromFile(TCustomXItem* pou) {
  for (const int type : {kSTCodeType, kLocalVariablesType}) {
    TCustomXItem* item = pou->FindChildOfType(type);
    ASSERT_NE(item, nullptr);
    TCustomXItem* read = AsFileHoldsIt(item);
    ASSERT_NE(read, nullptr) << type;
    pou->DeleteChild(item);
    pou->InsertChild(read);
  }
}

class CrossTextCharacters : public DeviceBuildTest {
 protected:
  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    stdlibtest::RepositoryWithStandardLibrary();
  }
};

TEST_F(CrossTextCharacters, EveryCharacterClassInEveryPlaceComputesItsCharacters) {
  // A STRING function input, and a WSTRING one, give back what they took.
  TCustomXItem* fs = AddPou("FS", kFunctionType, "FS := x;", 16);
  DeclareIn(VarsOf(fs), "x", VarScope::Input, "STRING");
  TCustomXItem* fw = AddPou("FW", kFunctionType, "FW := x;", 21);
  DeclareIn(VarsOf(fw), "x", VarScope::Input, "WSTRING");
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "s", VarScope::Local, "STRING");
  DeclareIn(main, "w", VarScope::Local, "WSTRING");
  // Start values of every class, in both quotes where the type takes them.
  DeclareIn(main, "sA", VarScope::Local, "STRING", "'a{e}{euro}'");
  DeclareIn(main, "sQ", VarScope::Local, "STRING", "\"a{e}{euro}$20AC$0041\"");
  DeclareIn(main, "wO", VarScope::Local, "WSTRING", "\"{omega}{kan}\"");
  DeclareIn(main, "wE", VarScope::Local, "WSTRING", "\"{e}{euro}\"");
  DeclareIn(main, "wS", VarScope::Local, "WSTRING", "'{e}{euro}'");
  // Named constants, and types of their own start value.
  DeclareIn(main, "kS", VarScope::Local, "STRING", "\"{euro}$20AC\"", true);
  DeclareIn(main, "kW", VarScope::Local, "WSTRING", "\"{kan}\"", true);
  for (const auto& [name, base, initial] : {std::tuple{"TXW", "WSTRING", "\"{omega}{kan}\""},
                                           std::tuple{"TXS", "STRING", "\"{e}$20AC\""}}) {
    TDataType* type = AddDataType(name, 0);
    type->Def.dt_direct_iec = base;
    type->Def.dt_direct_i_val = initial;
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    TCustomXItem* read = AsFileHoldsIt(type);
    ASSERT_NE(read, nullptr) << name;
    types->DeleteChild(type);
    types->InsertChild(read);
    TLibsCache::DiscardCurrent();
  }
  DeclareIn(main, "tw", VarScope::Local, "TXW");
  DeclareIn(main, "ts", VarScope::Local, "TXS");
  // Each check: the statements before it and a BOOL the device must find TRUE.
  const std::vector<std::pair<std::string, std::string>> checks = {
      // In a body's assignment: each character as itself.
      {"w := \"{omega}\";", "w = \"$03A9\""},
      {"w := \"{kan}\";", "w = \"$6F22\""},
      {"w := \"a{e}{euro}\";", "w = \"a$00E9$20AC\""},
      {"w := \"{omega}{kan}\";", "LEN(w) = 2"},
      {"s := 'a{e}{euro}';", "s = 'a$E9$80'"},
      {"s := \"a{e}{euro}\";", "s = 'a$E9$80'"},
      // A $hhhh in a STRING place is one character, its 1252 byte.
      {"s := \"$20AC\";", "s = '$80' AND LEN(s) = 1"},
      {"s := \"$0041$00E9\";", "s = 'A$E9'"},
      // Start values.
      {"", "sA = 'a$E9$80'"},
      {"", "sQ = 'a$E9$80$80A'"},
      {"", "wO = \"$03A9$6F22\" AND LEN(wO) = 2"},
      {"", "wE = \"$00E9$20AC\""},
      {"", "wS = \"$00E9$20AC\""},
      {"", "kS = '$80$80' AND kW = \"$6F22\""},
      {"", "tw = \"$03A9$6F22\" AND ts = '$E9$80'"},
      // Comparisons, the literal on either side.
      {"s := '$80';", "s = \"$20AC\" AND s = \"{euro}\" AND NOT (s = ' AC')"},
      {"w := \"$03A9\";", "w = \"{omega}\" AND \"{omega}\" = w AND w <> \"{kan}\""},
      // Function inputs, and the text functions.
      {"", "FS(x := \"{euro}\") = '$80' AND FS(\"$20AC\") = '$80'"},
      {"", "FW(x := \"{kan}\") = \"$6F22\""},
      {"s := 'a$80b';", "FIND(s, \"$20AC\") = 2 AND FIND(s, \"{euro}\") = 2"},
      {"", "CONCAT('a', \"{euro}\") = 'a$80' AND CONCAT('x', \"$20AC\") = 'x$80'"},
      {"", "LEN(\"$20AC\") = 1 AND LEN('{e}{euro}') = 2 AND LEN(\"{omega}\") = 1"},
      // A comment holding any character is passed over.
      {"(* {omega} {kan} {smile} *) s := 'x'; // {smile}", "s = 'x'"},
  };
  ExpectChecksOnDevice(checks, [&] {
    ReadFromFile(mainProgram);
    ReadFromFile(fs);
  });
}

// What a text cannot hold is said by name, with the character and its line,
// by every road: never a '?' in its place.
class TextCharacterRefusals : public HostBuildTest {};

TEST_F(TextCharacterRefusals, EachNamesTheCharacterAndItsLine) {
  const AnsiString omega = UnheldMark(0x03A9), smile = UnheldMark(0x1F600);
  struct Row {
    const char* what;
    const char* type;     // of `v`
    const char* initial;  // its start value
    const char* body;     // its second line is the one said
    int id;
    std::vector<AnsiString> named;
  };
  const Row rows[] = {
      {"a STRING literal", "STRING", "", "v := v;\r\nv := '{omega}';", 38736, {"'" + omega + "'", omega, "03A9"}},
      {"a double-quoted literal in a STRING", "STRING", "", "v := v;\r\nv := \"a{omega}\";", 38736,
       {"\"a" + omega + "\"", omega, "03A9"}},
      {"an escape in a STRING", "STRING", "", "v := v;\r\nv := \"$03A9\";", 38736, {"\"$03A9\"", omega, "03A9"}},
      {"a comparison", "STRING", "", "v := v;\r\nIF v = \"$6F22\" THEN v := 'x'; END_IF;", 38736,
       {"\"$6F22\"", UnheldMark(0x6F22), "6F22"}},
      {"a single-quoted literal in a WSTRING", "WSTRING", "", "v := v;\r\nv := '{omega}';", 38736,
       {"'" + omega + "'", omega, "03A9"}},
      {"a character past 16 bits", "WSTRING", "", "v := v;\r\nv := \"{smile}\";", 38737,
       {"\"" + smile + "\"", smile, "1F600"}},
      {"a name", "INT", "", "v := v;\r\nv{omega} := 1;", 38738, {omega, "03A9"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan::Clear(&main.Records);
    DeclareIn(main, "v", VarScope::Local, row.type, row.initial);
    SetBody(row.body);
    ReadFromFile(mainProgram);
    GenerateC();
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(row.id, row.named)), std::string::npos) << said;
    bool onItsLine = false;
    ForEachCompileMessage([&](std::uint32_t, int id, const AnsiString& line, const AnsiString&) {
      onItsLine = onItsLine || (id == row.id && line == "2");
    });
    EXPECT_TRUE(onItsLine) << said;
  }
}

TEST_F(TextCharacterRefusals, StartValuesNameTheCharacter) {
  const AnsiString omega = UnheldMark(0x03A9);
  struct Row {
    const char* what;
    const char* type;
    const char* initial;
    int id;
    std::vector<AnsiString> named;
  };
  const Row rows[] = {
      {"a STRING's", "STRING", "'{omega}'", 38736, {"'" + omega + "'", omega, "03A9"}},
      {"a STRING's double-quoted", "STRING", "\"$03A9\"", 38736, {"\"$03A9\"", omega, "03A9"}},
      {"a WSTRING's past 16 bits", "WSTRING", "\"{smile}\"", 38737,
       {"\"" + UnheldMark(0x1F600) + "\"", UnheldMark(0x1F600), "1F600"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TErrorMsgsMan::FreeInstance();
    TVarsMan& main = VarsOf(mainProgram);
    TVarsMan::Clear(&main.Records);
    DeclareIn(main, "v", VarScope::Local, row.type, row.initial);
    SetBody("v := v;");
    ReadFromFile(mainProgram);
    GenerateC();
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find(MessageTextWith(row.id, row.named)), std::string::npos) << said;
  }
}

}  // namespace
