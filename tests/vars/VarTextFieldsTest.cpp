#include "VarsTestSupport.h"
#include "VarsXmlSupport.h"

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/XmlValues.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "vars/VarGridRules.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using varstest::Attr;
using varstest::DocPtr;
using varstest::EmptyPrivateData;

xmlNode* FirstVar(xmlNode* list) {
  for (xmlNode* c = list->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == "VAR") return c;
  return nullptr;
}

// `count` characters of UTF-8 `letter`, as the program's 8-bit texts hold them.
AnsiString Held(const std::string& utf8) {
  AnsiString out;
  AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
  return out;
}

std::string Repeat(const std::string& letter, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += letter;
  return out;
}

// One letter of each width a character takes: in Windows-1252, two, three
// and four UTF-8 bytes (Cyrillic, Greek, Chinese, beyond 16 bits).
const char* const kLetters[] = {"a", "\xC3\xA9", "\xD0\x96", "\xCE\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80"};

class VarTextFieldTable : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageLanguage(1); }
  void TearDown() override { SetMessageLanguage(0); }
};

// Every text field, with each width of letter, at a few lengths up to its
// limit: the record holds the text whole, the list's file holds it byte for
// byte, and a read of that file gives it back.
TEST_F(VarTextFieldTable, EveryFieldHoldsItsLimitOfEveryLetterThroughSaveAndOpen) {
  for (const TVarTextField& field : VarTextFields()) {
    for (const char* letter : kLetters) {
      for (const std::size_t count : {std::size_t{1}, field.Limit / 2 + 1, field.Limit}) {
        SCOPED_TRACE(std::string(field.Name) + " " + letter + " x" + std::to_string(count));
        const std::string utf8 = Repeat(letter, count);
        const AnsiString text = Held(utf8);
        TVarsMan list;
        TVarRecord* rec = varstest::Add(list, "V", 0, 0xC0, 1);
        (rec->*field.Set)(text);
        EXPECT_EQ((rec->*field.Get)(), text);
        EXPECT_TRUE(VarFieldRefusal("V", field, text).empty());

        DocPtr doc = EmptyPrivateData();
        xmlNode* e = xmlDocGetRootElement(doc.get());
        ASSERT_EQ(list.WriteXml(e), 0);
        xmlNode* var = FirstVar(e);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(Attr(var, field.Name), utf8);

        TVarsMan back;
        ASSERT_EQ(back.ReadXml(e), 0);
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ((back.GetVar(0)->*field.Get)(), text);
      }
    }
  }
}

// One character over the limit is refused naming the variable, the field and
// the limit; a setter reached anyway keeps the text whole, never a cut one or
// a piece of a mark that a save would write as '?' and hex digits.
TEST_F(VarTextFieldTable, OneCharacterOverIsRefusedByNameAndNeverCutInsideALetter) {
  for (const TVarTextField& field : VarTextFields()) {
    for (const char* letter : {"\xD0\x96", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80"}) {
      SCOPED_TRACE(std::string(field.Name) + " " + letter);
      const AnsiString over = Held(Repeat(letter, field.Limit + 1));
      const AnsiString refused = VarFieldRefusal("Tank_1", field, over);
      EXPECT_NE(refused.find("Tank_1"), AnsiString::npos) << refused;
      EXPECT_NE(refused.find(GetMessageText(field.Caption)), AnsiString::npos) << refused;
      EXPECT_NE(refused.find(" " + std::to_string(field.Limit)), AnsiString::npos) << refused;
      EXPECT_NE(refused.find(std::to_string(field.Limit + 1)), AnsiString::npos) << refused;
      TVarRecord rec{};
      (rec.*field.Set)(over);
      EXPECT_EQ((rec.*field.Get)(), over);
    }
  }
}

// A file another program wrote may give a field more characters than it
// holds, in plain ASCII too: the open keeps the text whole and says which
// variable and field, a save writes it back byte for byte, and the build's
// check of a name says its length.
TEST_F(VarTextFieldTable, AFilesTextOverItsLimitOpensWholeIsSaidAndSavesBack) {
  std::vector<AnsiString> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
  for (const TVarTextField& field : VarTextFields()) {
    for (const char* letter : {"a", "\xD0\x96"}) {
      SCOPED_TRACE(std::string(field.Name) + " " + letter);
      const std::string utf8 = Repeat(letter, field.Limit + 9);
      // Module and channel class are read only for an I/O variable.
      const std::string xml = "<PrivateData><VAR v_name=\"" + std::string(field.Name == std::string("v_name") ? utf8 : "Tank_1") +
                              "\" v_type=\"INT\" global=\"yes\" iovar=\"yes\" " +
                              (field.Name == std::string("v_name") ? std::string() : std::string(field.Name) + "=\"" + utf8 + "\"") +
                              "/></PrivateData>";
      DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0));
      ASSERT_TRUE(doc);
      reports.clear();
      TVarsMan list;
      ASSERT_EQ(list.ReadXml(xmlDocGetRootElement(doc.get())), 0);
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ((list.GetVar(0)->*field.Get)(), Held(utf8));
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find(GetMessageText(field.Caption)), AnsiString::npos) << reports[0];
      EXPECT_NE(reports[0].find(std::to_string(field.Limit + 9)), AnsiString::npos) << reports[0];
      EXPECT_NE(reports[0].find(" " + std::to_string(field.Limit)), AnsiString::npos) << reports[0];

      DocPtr out = EmptyPrivateData();
      xmlNode* e = xmlDocGetRootElement(out.get());
      ASSERT_EQ(list.WriteXml(e), 0);
      EXPECT_EQ(Attr(FirstVar(e), field.Name), utf8);
    }
  }
  SetInfoReportHook(nullptr);
  const AnsiString longName(40, 'N');
  EXPECT_FALSE(TVariables::IsValidIdentifier(longName));
  EXPECT_NE(TVariables::InvalidNameText(longName).find("40"), AnsiString::npos) << TVariables::InvalidNameText(longName);
}

// A local that refers to a global shares its name: what the open says of
// each names the one meant, a POU's variable as the build names it.
TEST_F(VarTextFieldTable, WhatTheOpenSaysOfALocalNamesItsPou) {
  std::vector<AnsiString> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
  const std::string var = "<VAR v_name=\"counter\" v_type=\"DINT\" desc=\"" + std::string(130, 'd') + "\"/>";
  const std::string xml = "<TIECPrograms><TProgram name=\"Main\"><TLocalVariables name=\"Vars_01\"><PrivateData>" +
                          var + "</PrivateData></TLocalVariables></TProgram><TGlobalVariables name=\"G\"><PrivateData>" +
                          var + "</PrivateData></TGlobalVariables></TIECPrograms>";
  DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0));
  ASSERT_TRUE(doc);
  xmlNode* locals = xmlDocGetRootElement(doc.get())->children->children;
  xmlNode* globalList = xmlDocGetRootElement(doc.get())->children->next;
  TVariables pouList("Vars_01", kLocalVariablesType, 3), globalsList("G", kGlobalVariablesType, 3);
  ASSERT_EQ(pouList.LoadAttributes(locals, 0x10), 0);
  ASSERT_EQ(globalsList.LoadAttributes(globalList, 0x10), 0);
  SetInfoReportHook(nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("'Main/counter'"), AnsiString::npos) << reports[0];
  EXPECT_NE(reports[1].find("'counter'"), AnsiString::npos) << reports[1];
  EXPECT_EQ(pouList.Vars->GetVar(0)->GetDesc(), AnsiString(130, 'd'));
}

// What the tester met: a 25-letter Russian description, a WSTRING start value
// of 37 omegas and a Russian global name come back as they were written.
TEST_F(VarTextFieldTable, TheReportedTextsComeBackWhole) {
  const AnsiString desc = Held("\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xBF\xD0\xB5\xD1\x80\xD0\xB0\xD1\x82\xD1\x83\xD1\x80\xD0\xB0 "
                               "\xD0\xB2\xD0\xBE\xD0\xB4\xD1\x8B \xD0\xB2 \xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB5 1");
  const AnsiString start = Held("\"" + Repeat("\xCE\xA9", 37) + "\"");
  const AnsiString name = Held("\xD0\xA3\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBD\xD1\x8C\xD0\x91\xD0\xB0\xD0\xBA\xD0\xB0");
  TVarRecord rec{};
  rec.SetDesc(desc);
  rec.SetInitialValue(start);
  rec.SetName(name);
  EXPECT_EQ(rec.GetDesc(), desc);
  EXPECT_EQ(rec.GetInitialValue(), start);
  EXPECT_EQ(rec.GetName(), name);
  // Two records of one text are the same bytes: a record compared whole
  // (the grid's "did this row change") sees no change where there is none.
  TVarRecord again{};
  again.SetDesc(desc);
  again.SetInitialValue(start);
  again.SetName(name);
  EXPECT_EQ(std::memcmp(&rec, &again, sizeof rec), 0);
  // The start value is judged by its characters, as the type holds them.
  EXPECT_TRUE(TVariables::CheckValue("WSTRING", start, ""));
  EXPECT_FALSE(TVariables::CheckValue("WSTRING", Held("\"" + Repeat("\xCE\xA9", 256) + "\""), ""));
}

// Every attribute the list's writer puts on a variable is a text field of the
// table above or one of the few that are no text: an attribute added later
// without its row (and so without its limit and its check) fails here.
TEST_F(VarTextFieldTable, EveryAttributeTheWriterWritesHasItsRow) {
  const std::set<std::string> notTexts = {
      "v_type",  "has_i_val", "nonretain", "retain",  "constant",    "dummy",        "public",      "protected",
      "private", "internal",  "input",     "output",  "inout",       "external",     "iovar",       "local",
      "temp",    "global",    "slot",      "channel", "channel_mod", "offset",       "io_type",     "start_channel"};
  std::set<std::string> texts;
  for (const TVarTextField& field : VarTextFields()) texts.insert(field.Name);
  TVarsMan list;
  TVarRecord* rec = varstest::Add(list, "all", 0x1FF, 0xFF, 50, "1", "T", "[1..2]", "%MW1", "d");
  rec->SetModule("M");
  rec->SetChannelClass("C");
  DocPtr doc = EmptyPrivateData();
  xmlNode* e = xmlDocGetRootElement(doc.get());
  ASSERT_EQ(list.WriteXml(e), 0);
  xmlNode* var = FirstVar(e);
  ASSERT_NE(var, nullptr);
  for (xmlAttr* a = var->properties; a; a = a->next) {
    const std::string name = reinterpret_cast<const char*>(a->name);
    EXPECT_TRUE(texts.count(name) || notTexts.count(name)) << name << " has no row";
  }
}

// The CSV import takes a line whose texts fit, in any letters, and refuses
// the whole file naming the variable and the field for one that does not.
TEST_F(VarTextFieldTable, CsvImportKeepsLettersAndRefusesATextOverItsLimit) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/csv_fields/";
  std::filesystem::create_directories(dir);
  TVarsMan list;
  const AnsiString desc = Held(Repeat("\xE6\xBC\xA2", 127));
  varstest::Add(list, "Level", 0, 0x40, 4, "", "", "", "", desc);
  ASSERT_EQ(vargrid::WriteCsvFile(dir + "ok.csv", list), 0);
  std::vector<TVarRecord*> back;
  AnsiString refusal;
  ASSERT_EQ(vargrid::ReadCsvFile(dir + "ok.csv", back, &refusal), 0) << AnsiToUtf8(refusal);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->GetDesc(), desc);
  TVarsMan::Clear(&back);

  {
    std::ofstream out(dir + "over.csv", std::ios::binary);
    out << "\xEF\xBB\xBF" << "Level; VAR_GLOBAL; INT; ; ; ; ; " << Repeat("\xD0\x96", 128) << ";\r\n";
  }
  EXPECT_EQ(vargrid::ReadCsvFile(dir + "over.csv", back, &refusal), vargrid::kCsvFieldOverLimit);
  EXPECT_TRUE(back.empty());
  EXPECT_NE(refusal.find("Level"), AnsiString::npos) << refusal;
  EXPECT_NE(refusal.find("127"), AnsiString::npos) << refusal;
  std::filesystem::remove_all(dir);
}

// A list's encoding is what its byte-order mark declares: UTF-8 behind the
// mark comes in with its letters; without one, a file whose every byte
// outside ASCII is UTF-8 (as a spreadsheet saves it) is read as UTF-8, any
// other as Windows-1252, as the export of every earlier version wrote it.
TEST_F(VarTextFieldTable, CsvImportReadsTheEncodingItsMarkDeclaresOrItsBytesAreWrittenIn) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/csv_nomark/";
  std::filesystem::create_directories(dir);
  const std::string ru = "\xD0\x9D\xD0\xB0\xD1\x81\xD0\xBE\xD1\x81", el = "\"\xCE\xA9\xCE\xB8\"";
  struct Case {
    const char* file;
    std::string bytes;
    AnsiString desc, init;
  } cases[] = {
      {"utf8.csv", "\xEF\xBB\xBFPump; VAR_GLOBAL; WSTRING; ; ; " + el + "; ; " + ru + " 1;\r\n", Held(ru + " 1"), Held(el)},
      {"cp1252.csv", "Pump; VAR_GLOBAL; STRING; ; ; 'a\xE7\xE3o'; ; Descri\xE7\xE3o;\r\n", "Descri\xE7\xE3o",
       "'a\xE7\xE3o'"},
      {"sheet.csv", "Pump; VAR_GLOBAL; STRING; ; ; 'Caf\xC3\xA9'; ; " + ru + ";\r\n", Held(ru), "'Caf\xE9'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    {
      std::ofstream out(dir + c.file, std::ios::binary);
      out << c.bytes;
    }
    std::vector<TVarRecord*> back;
    AnsiString refusal;
    ASSERT_EQ(vargrid::ReadCsvFile(dir + c.file, back, &refusal), 0) << AnsiToUtf8(refusal);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->GetDesc(), c.desc) << AnsiToUtf8(back[0]->GetDesc());
    EXPECT_EQ(back[0]->GetInitialValue(), c.init) << AnsiToUtf8(back[0]->GetInitialValue());
    TVarsMan::Clear(&back);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
