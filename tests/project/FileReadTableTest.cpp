// What an open makes of every element and attribute the writers write, in
// the forms another program or a damaged file gives them: each comes back
// whole, or the open says it naming the field and the item, or refuses the
// file naming where it is damaged. The rows are drawn from what the writers
// write at the test's time, for the shipped example project's items and a
// fresh item of every type: an element or attribute added later has its rows
// the day it is written.
#include "ProjectTestSupport.h"

#include "code_items/DataView.h"
#include "code_items/STCode.h"
#include "devices/AppDeviceCode.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/ProjectConverter.h"
#include "core/ProjectFileManager.h"
#include "items/ItemToXml.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "items/ZLibInterface.h"
#include "support/TestIsolation.h"
#include "support/ProjectManagerState.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace ptest;

namespace {

constexpr int kEveryPart = -1;

std::string Content(const xmlNode* node) {
  xmlChar* v = xmlNodeGetContent(node);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

std::string Attr(xmlNode* e, const std::string& name) {
  xmlAttr* a = xmlHasProp(e, reinterpret_cast<const xmlChar*>(name.c_str()));
  return a ? Content(reinterpret_cast<xmlNode*>(a)) : "<absent>";
}

// An attribute of a new node, as a parse makes it: the readers mark what
// they said on the node, once a document.
void SetAttr(xmlNode* e, const std::string& name, const std::string& value) {
  const auto* key = reinterpret_cast<const xmlChar*>(name.c_str());
  xmlUnsetProp(e, key);
  xmlSetProp(e, key, reinterpret_cast<const xmlChar*>(value.c_str()));
}

bool IsElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

// The element's text as XML reads it: its character data and sections.
std::string TextOf(const xmlNode* e) {
  std::string s;
  for (const xmlNode* c = e->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      s += reinterpret_cast<const char*>(c->content);
  return s;
}

bool HoldsText(const xmlNode* e) {
  for (const xmlNode* c = e->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content &&
        std::string(reinterpret_cast<const char*>(c->content)).find_first_not_of(" \t\r\n") != std::string::npos)
      return true;
  return false;
}

// Where an element stands below its item's element: each step the element's
// name and its place among the siblings of that name, so that the same
// element is found in a save of the item read back.
using TPath = std::vector<std::pair<std::string, int>>;

TPath PathOf(xmlNode* e, xmlNode* top) {
  TPath path;
  for (; e && e != top; e = e->parent) {
    int place = 0;
    for (xmlNode* s = e->prev; s; s = s->prev)
      if (IsElement(s) && xmlStrEqual(s->name, e->name)) ++place;
    path.insert(path.begin(), {reinterpret_cast<const char*>(e->name), place});
  }
  return path;
}

xmlNode* Follow(xmlNode* top, const TPath& path) {
  xmlNode* e = top;
  for (const auto& [name, place] : path) {
    int seen = 0;
    xmlNode* next = nullptr;
    for (xmlNode* c = e ? e->children : nullptr; c && !next; c = c->next)
      if (IsElement(c) && name == reinterpret_cast<const char*>(c->name) && seen++ == place) next = c;
    e = next;
  }
  return e;
}

std::string Signature(const std::string& className, const TPath& path) {
  std::string s = className;
  for (const auto& step : path) s += "/" + step.first;
  return s;
}

// Every element below an item's element, itself among them.
void Elements(xmlNode* e, std::vector<xmlNode*>& out) {
  out.push_back(e);
  for (xmlNode* c = e->children; c; c = c->next)
    if (IsElement(c)) Elements(c, out);
}

// One item as a save writes it, alone, in a document of its own.
struct TSaved {
  std::unique_ptr<TXmlDoc> doc = std::make_unique<TXmlDoc>();
  xmlNode* element = nullptr;
  std::string className;
  AnsiString name;
};

bool Save(TCustomXItem* item, TSaved& out) {
  xmlNode* holder = out.doc->NewElement("Copy");
  if (item->SaveToXml(holder, kEveryPart, true) != 0 || !IsElement(holder->children)) return false;
  out.element = holder->children;
  out.className = reinterpret_cast<const char*>(out.element->name);
  out.name = item->Name;
  return true;
}

// What an open of the element as it now stands makes of it, saved again:
// the new save's element (null when the item was refused) and what the open said.
struct TReadBack {
  TSaved saved;
  bool refused = true;
  int result = 0;
  std::vector<AnsiString> said;
};

TReadBack ReadBack(xmlNode* element) {
  TReadBack back;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { back.said.push_back(text); });
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(element, kEveryPart, result, 32));
  SetInfoReportHook(nullptr);
  back.refused = !loaded || result != 0;
  back.result = result;
  if (loaded && !back.refused) back.refused = !Save(loaded.get(), back.saved);
  return back;
}

class FileReadTable : public ModelTest {
 protected:
  TProjectFileManager* mgr = GetProjectFileManager();
  std::string root;
  TAppInfo saved_;
  std::vector<TSaved> items;

  void SetUp() override {
    ModelTest::SetUp();
    root = orvtest::TestOrvantaRoot();
    std::filesystem::create_directories(root + "/proj");
    TAppInfo* info = GetAppInfo();
    saved_ = *info;
    orvtest::SetTestInstallation(info, root + "/fixed/", true);
    info->DocRootTextId = 63015;
    orvtest::ClearProjectFileManager(mgr, 100110);
    // The preferences' projects folder resolves below the user's data folder;
    // their load starts none of the window's services.
    std::filesystem::create_directories(root + "/user");
    GetAppPaths()->SetUserDataFolder(root + "/user/");
    info->BrowserHelp = info->ServerLink = info->LuaEnabled = false;
    info->RemoteServerAccess = false;
    // The example's items as its file holds them, each on its own, and a
    // fresh item of every type there is.
    const std::string path = root + "/proj/Plant.dpk";
    std::filesystem::copy_file(ORV_EXAMPLE_PROJECT, path);
    ASSERT_EQ(mgr->LoadProject(path, -1), 0);
    mgr->SetProjectOpen(true);
    std::vector<TCustomXItem*> walk;
    for (int i = 0; i < LoadedItems().Count(); ++i)
      if (TCustomXItem* item = FindItemById(LoadedItems().GetId(i))) walk.push_back(item);
    for (std::size_t i = 0; i < walk.size(); ++i)
      for (int c = 0; c < walk[i]->GetChildCount(); ++c) walk.push_back(walk[i]->GetChild(c));
    for (TCustomXItem* item : walk) {
      TSaved s;
      if (Save(item, s)) items.push_back(std::move(s));
    }
    int index = TItemTypes::FirstIndex();
    for (int type = ItemTypes().NextTypeId(index); type != 0; type = ItemTypes().NextTypeId(index)) {
      // A data type of every derivation: each writes its own attributes.
      const int kinds = type == kDataTypeType ? TDataTypeDefinition::kDerivations : 1;
      for (int kind = 0; kind < kinds; ++kind) {
        std::unique_ptr<TCustomXItem> item(CreateXItem(type, "Item", 0));
        if (!item) continue;
        Fill(item.get(), kind);
        TSaved s;
        if (Save(item.get(), s)) items.push_back(std::move(s));
      }
    }
  }

  // What an item writes only when it holds it: an I/O variable, a data
  // type's derivation, bodies, descriptions, a device code's block.
  static void Fill(TCustomXItem* item, int kind) {
    if (auto* list = dynamic_cast<TVariables*>(item); list && list->Vars) {
      TVarRecord* io = list->Vars->AddVar("Valve", "Valve <1> & \"2\"", "%IX0.1", 0x4, 0x80, 1, "", "", "TRUE");
      io->SetSlot(3);
      io->SetChannel(4);
      io->SetChannelMod(5);
      io->SetOffset(6);
      io->SetModule("DI8");
      io->SetChannelClass("DI");
      io->SetIOType(1);
      io->SetStartChannel(7);
      list->Vars->Names->Add("Valve");
    }
    if (auto* type = dynamic_cast<TDataType*>(item)) {
      TDataTypeDefinition& d = type->Def;
      d.dt_derivation = kind;
      d.dt_direct_iec = "INT";
      d.dt_sub_iec = 3;
      d.dt_sub_min_val = -5;
      d.dt_sub_max_val = 90;
      d.dt_enum_iec = 3;
      d.EnumItems = {{"Idle", "0", "at rest"}, {"Run", "4", "running"}};
      d.dt_array_type = "INT";
      d.dt_array_dim = "[1..4]";
      d.Members = {{"a", "INT", "", "1", "", "first"}, {"b", "REAL", "", "", "", ""}};
      d.dut_desc = "A type\r\nof two lines";
    }
    if (auto* pou = dynamic_cast<TCustomPOUElement*>(item)) pou->Description = "What it does\r\nand why";
    if (auto* st = dynamic_cast<TSTCode*>(item)) {
      st->SetCodeText("x := 1;\r\nIF x < 2 THEN y := ']]>'; END_IF;\r\n");
      st->SetDescription("Body");
    }
    if (auto* c = dynamic_cast<TCCode*>(item)) c->SetCodeText("int f(void) { return 1 < 2 && 3 > 2; }\r\n");
    if (auto* lib = dynamic_cast<TCustomPOULib*>(item)) lib->lib_desc = "Library\r\ndescription";
    if (auto* code = dynamic_cast<TCustomCustomDeviceCode*>(item)) {
      code->Header.used_blocks = 1;
      DeviceCodeBlock& b = code->Header.blocks[0];
      b.block_type = 10;
      b.cont_dest = kBlockIntelHex;
      b.i_addr = 0x8000;
      b.block_len = 16;
      b.HEX_BLOCK = ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n";
      b.FUN_SYM_BLOCK = "f 8000";
      b.OBJ_SYM_BLOCK = "o 8010";
      b.block_crc = 77;
    }
    if (auto* app = dynamic_cast<TCustomAppDeviceCode*>(item)) {
      app->OutsideInputs = "/usr/include/stdio.h";
      app->BuildParts = "part 1\npart 2";  // lines as a build writes them
    }
    if (auto* view = dynamic_cast<TDataView*>(item)) view->AddViewVar(view->AddView())->Name = "Valve";
    // The preferences are read only with the vendors the installation lists.
    if (auto* profile = dynamic_cast<TAppProfileModel*>(item)) profile->vendor_list = {7, 0};
  }

  void TearDown() override {
    items.clear();
    mgr->CloseProject();
    mgr->ProjectOpen = false;
    mgr->WorkFolder.clear();
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    FreeLoadedItems();
    ReleaseProjectConverter();
    ReleaseAppPaths();
    *GetAppInfo() = saved_;
    std::filesystem::remove_all(root);
    ModelTest::TearDown();
  }

  // Every element of every item whose element an open takes as it was
  // written (`unreadAlone` names those it does not: an item that reads
  // another's state); a row is taken once, from the first item that writes it.
  template <class Row>
  void ForEachElement(Row row, std::set<std::string>* unreadAlone = nullptr) {
    for (TSaved& item : items) {
      const TReadBack as = ReadBack(item.element);
      if (as.refused) {
        if (unreadAlone) unreadAlone->insert(item.className + " (" + std::to_string(as.result) + ")");
        continue;
      }
      // An element a save of the item on its own does not write (a POU's
      // editor state, written only in its project) has no row here.
      std::vector<xmlNode*> elements;
      Elements(item.element, elements);
      for (xmlNode* e : elements) {
        const TPath path = PathOf(e, item.element);
        if (Follow(as.saved.element, path)) row(item, e, path);
      }
    }
  }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// The forms a file may give a number in: the IEC ones of the same value
// (based, with '_' between digits, signed), and texts no field takes as a
// number (no number, a fraction, a number past every width).
struct TForm {
  std::string text;
  bool same;  // the value as written; else no number a field takes
};

std::vector<TForm> FormsOf(const std::string& written) {
  const TFileInteger n = ParseFileInteger(written);
  const bool negative = n.Value < 0;
  const unsigned long long magnitude = static_cast<unsigned long long>(negative ? -n.Value : n.Value);
  const std::string sign = negative ? "-" : "";
  auto based = [&](unsigned base) {
    std::string digits;
    unsigned long long m = magnitude;
    do {
      digits.insert(digits.begin(), "0123456789ABCDEF"[m % base]);
      m /= base;
    } while (m);
    return sign + std::to_string(base) + "#" + digits;
  };
  std::string grouped = std::to_string(magnitude);
  for (std::size_t at = grouped.size(); at > 3; at -= 3) grouped.insert(at - 3, "_");
  return {{based(16), true},
          {based(2), true},
          {based(8), true},
          {sign + (magnitude < 10 ? "0_" : "") + grouped, true},
          {negative ? written : "+" + written, true},
          {"x", false},
          {"1.5", false},
          {"99999999999999999999999", false},
          // Just past the widths a field may have: read as written, or said.
          {"256", false},
          {"65536", false},
          {"4294967296", false},
          {"-1", false},
          {"-32769", false}};
}

// A field of a real number (a date) holds a number past every integer's
// width as the real it is, written back in its own form.
bool SameReal(const std::string& a, const std::string& b) {
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  return !a.empty() && !b.empty() && *endA == 0 && *endB == 0 && x == y && b.find_first_not_of("0123456789") == std::string::npos && b.size() > 19;
}

// A field of 8, 16 or 32 bits takes its bits in either form, as the writers
// wrote both (-1 and 255 are one byte): read so, the number is whole.
bool SameBits(const std::string& a, const std::string& b) {
  const TFileInteger x = ParseFileInteger(a), y = ParseFileInteger(b);
  if (x.Read != TNumberRead::Read || y.Read != TNumberRead::Read || x.Value == y.Value) return false;
  for (const int bits : {8, 16, 32}) {
    const __int128 lo = -(static_cast<__int128>(1) << (bits - 1)), hi = (static_cast<__int128>(1) << bits) - 1;
    if (x.Value >= lo && x.Value <= hi && y.Value >= lo && y.Value <= hi && ((x.Value - y.Value) & hi) == 0) return true;
  }
  return false;
}

// Every attribute written as a number, given each form: read as the number
// it is, or as the text it is (a text field), or said by the open naming the
// field and the item. Never another value in silence: a default, a wrapped
// or a narrowed one.
TEST_F(FileReadTable, EveryNumberAFileGivesIsReadWholeOrSaidByFieldAndItem) {
  std::vector<std::string> faults;
  int rows = 0;
  std::set<std::string> unreadAlone, seen;
  ForEachElement([&](TSaved& item, xmlNode* e, const TPath& path) {
    std::vector<std::string> names;
    for (xmlAttr* a = e->properties; a; a = a->next) names.push_back(reinterpret_cast<const char*>(a->name));
    for (const std::string& name : names) {
      const std::string was = Attr(e, name);
      if (ParseFileInteger(was).Read != TNumberRead::Read) continue;
      if (!seen.insert(Signature(item.className, path) + "@" + name).second) continue;
      ++rows;
      for (const TForm& form : FormsOf(was)) {
        SetAttr(e, name, form.text);
        const TReadBack back = ReadBack(item.element);
        SetAttr(e, name, was);
        xmlNode* again = back.refused ? nullptr : Follow(back.saved.element, path);
        const std::string got = again ? Attr(again, name) : "<refused>";
        if (got == form.text || (form.same && got == was) || SameReal(got, form.text) || SameBits(got, form.text))
          continue;
        // Named by the field and by the item, or by the row of a list the
        // element is (a variable, named as the build names it).
        const std::string row = Attr(e, "v_name");
        bool said = false;
        for (const AnsiString& s : back.said)
          said = said || (s.find(" " + name + " ") != AnsiString::npos &&
                          (s.find(item.name) != AnsiString::npos || (row != "<absent>" && s.find(row) != AnsiString::npos)));
        if (!said)
          faults.push_back(Signature(item.className, path) + " " + name + "=\"" + form.text + "\" (written " + was +
                           ") -> " + got + (back.said.empty() ? ", nothing said" : ", said: " + back.said.front()));
      }
    }
  }, &unreadAlone);
  EXPECT_GT(rows, 150);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << rows << " rows:\n" << Joined(faults);
  // An item no open takes on its own has no rows: few, and named.
  EXPECT_LT(unreadAlone.size(), 4u) << Joined({unreadAlone.begin(), unreadAlone.end()});
}

// The element's text in another form, as XML holds it all the same: every
// section as escaped text (as another program writes a CDATA section), all
// of it as one section, or cut in three pieces of each.
enum class TTextForm { Escaped, Section, Pieces };

void Rewrite(xmlNode* e, TTextForm form) {
  const std::string text = TextOf(e);
  for (xmlNode* c = e->children; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
    c = next;
  }
  auto add = [&](const std::string& piece, bool section) {
    xmlNode* node = section ? xmlNewCDataBlock(e->doc, reinterpret_cast<const xmlChar*>(piece.data()),
                                               static_cast<int>(piece.size()))
                            : xmlNewDocTextLen(e->doc, reinterpret_cast<const xmlChar*>(piece.data()),
                                               static_cast<int>(piece.size()));
    xmlAddChild(e, node);
  };
  // A section cannot hold its own end: that part goes as text.
  const bool sectionable = text.find("]]>") == std::string::npos;
  if (form == TTextForm::Escaped || !sectionable) return add(text, false);
  if (form == TTextForm::Section) return add(text, true);
  std::size_t a = text.size() / 3, b = 2 * text.size() / 3;
  while (a > 0 && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
  while (b > a && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
  add(text.substr(0, a), true);
  add(text.substr(a, b - a), false);
  add(text.substr(b), true);
}

// Every element that holds a text, in each form the text may come in: the
// same text after an open and a save, never none, as a body written as
// escaped text once was (and the build then sent a program that did nothing).
TEST_F(FileReadTable, EveryTextElementReadsTheSameAsSectionEscapedTextOrPieces) {
  std::vector<std::string> faults;
  int rows = 0;
  std::set<std::string> unreadAlone;
  std::set<std::string> seen;
  ForEachElement([&](TSaved& item, xmlNode* e, const TPath& path) {
    if (!HoldsText(e) || !seen.insert(Signature(item.className, path)).second) return;
    ++rows;
    const std::string text = TextOf(e);
    for (const TTextForm form : {TTextForm::Escaped, TTextForm::Section, TTextForm::Pieces}) {
      xmlNode* kept = xmlCopyNode(e, 1);
      Rewrite(e, form);
      const TReadBack back = ReadBack(item.element);
      xmlNode* again = back.refused ? nullptr : Follow(back.saved.element, path);
      xmlReplaceNode(e, kept);
      xmlFreeNode(e);
      e = kept;
      const std::string got = again ? TextOf(again) : "<refused " + std::to_string(back.result) + ">";
      if (got != text)
        faults.push_back(Signature(item.className, path) + " as " + std::to_string(static_cast<int>(form)) +
                         ": \"" + got.substr(0, 60) + "\" for \"" + text.substr(0, 60) + "\"");
    }
  }, &unreadAlone);
  EXPECT_GT(rows, 5);
  EXPECT_TRUE(unreadAlone.empty()) << Joined({unreadAlone.begin(), unreadAlone.end()});
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << rows << " rows:\n" << Joined(faults);
}

// Every attribute and every text the writers write, with a control
// character or bytes that are no UTF-8 in it: the file is refused, named,
// with the line and column where the damage stands.
TEST_F(FileReadTable, ADamagedAttributeOrTextIsRefusedWithItsLineAndColumn) {
  const std::string file = root + "/damaged.xml", mark = "DAMAGE_HERE";
  const struct {
    const char* bytes;
    const char* said;
  } damages[] = {{"\x01", "it holds a control character at line "}, {"\xC3(", "it holds bytes that are not UTF-8 at line "}};
  std::vector<std::string> faults;
  int rows = 0;
  auto row = [&](TSaved& item, const std::string& where) {
    ++rows;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(xmlDocGetRootElement(item.element->doc)->doc, &mem, &size, "UTF-8");
    const std::string text(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) return faults.push_back(where + ": the mark is not in the file");
    int line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    for (const auto& d : damages) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, at) << d.bytes << text.substr(at + mark.size());
      TItemList loaded;
      const int result = LoadItemFile(file, &loaded, false, nullptr, -1);
      for (TCustomXItem* i : loaded) delete i;
      const AnsiString told = GetMessageText(result);
      const std::string expected = "The file " + file + " cannot be opened: " + d.said + std::to_string(line) +
                                   ", column " + std::to_string(column) + ".";
      if (result != 43872 || told.rfind(expected, 0) != 0) faults.push_back(where + ": " + std::to_string(result) + " " + told);
    }
  };
  std::set<std::string> seen;
  ForEachElement([&](TSaved& item, xmlNode* e, const TPath& path) {
    std::vector<std::string> names;
    for (xmlAttr* a = e->properties; a; a = a->next) names.push_back(reinterpret_cast<const char*>(a->name));
    for (const std::string& name : names) {
      if (!seen.insert(Signature(item.className, path) + "@" + name).second) continue;
      const std::string was = Attr(e, name);
      SetAttr(e, name, mark + was);
      row(item, Signature(item.className, path) + " " + name);
      SetAttr(e, name, was);
    }
    if (!HoldsText(e) || !seen.insert(Signature(item.className, path)).second) return;
    for (xmlNode* c = e->children; c; c = c->next) {
      if ((c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) || !c->content) continue;
      const std::string was = reinterpret_cast<const char*>(c->content);
      xmlNodeSetContent(c, reinterpret_cast<const xmlChar*>((mark + was).c_str()));
      row(item, Signature(item.className, path) + " text");
      xmlNodeSetContent(c, reinterpret_cast<const xmlChar*>(was.c_str()));
      break;
    }
  });
  EXPECT_GT(rows, 500);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << rows << " rows:\n" << Joined(faults);
}

// A project file damaged where its project's name stands, read on every road
// that reads it from a copy of its own: the pack reads a copy in a scratch
// folder, the unpack and the open read the member where they extracted it.
// Each names the file as the user knows it (a packed one with its part) and
// where it is damaged, never the copy: the pack named the scratch copy.
TEST_F(FileReadTable, ADamagedProjectFileIsNamedAsTheUserKnowsItOnEveryRoad) {
  ASSERT_EQ(mgr->CloseProject(), 0);
  const std::string proj = root + "/proj/", other = root + "/other/", stage = root + "/stage/";
  std::filesystem::create_directories(other);
  std::filesystem::create_directories(stage);
  ASSERT_EQ(GetAppSupport()->UnpackProject(proj + "Plant.dpk"), 0);
  std::filesystem::remove(proj + "Plant.dpk");
  std::string text;
  {
    std::ifstream in(proj + "Plant.lsp", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t at = text.find("name=\"Project\"") + 6;
  ASSERT_NE(at, std::string::npos + 6);
  const std::size_t lineStart = text.rfind('\n', at) + 1;
  const std::string where = "line " + std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1) +
                            ", column " + std::to_string(at - lineStart + 1) + ".";
  text.insert(at, "\x01");
  std::ofstream(proj + "Plant.lsp", std::ios::binary | std::ios::trunc) << text;
  // The same member in a packed file, as a pack writes its members.
  const std::string member = PackXmlBytes(text.data(), text.size());
  std::ofstream(stage + "Plant.lsp", std::ios::binary) << member;
  TStringList names;
  names.Add("Plant.lsp");
  std::int32_t crc = 0;
  TZLibInterface zip;
  ASSERT_EQ(zip.CompressGroup(stage, &names, "", other + "Plant.dpk", crc, nullptr), 0);

  const struct {
    const char* road;
    std::function<int()> read;
    std::string named;
  } roads[] = {
      {"pack", [&] { return GetAppSupport()->PackProject(proj + "Plant.lsp", proj); }, proj + "Plant.lsp"},
      {"unpack", [&] { return GetAppSupport()->UnpackProject(other + "Plant.dpk"); },
       other + "Plant.dpk (its part Plant.lsp)"},
      {"open", [&] { return mgr->LoadProject(other + "Plant.dpk", -1); }, other + "Plant.dpk (its part Plant.lsp)"},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    EXPECT_EQ(r.read(), 43872);
    const AnsiString told = GetMessageText(43872);
    EXPECT_EQ(told.rfind("The file " + r.named + " cannot be opened: it holds a control character at " + where, 0), 0u)
        << told;
  }
  EXPECT_FALSE(std::filesystem::exists(proj + "Plant.dpk"));
}

// What a script's XML library makes of a project file parsed and written
// back unchanged: Python's ElementTree writes each CDATA section as escaped
// text, here with every element's attributes in another order and laid out
// with tabs. The example unpacked, so rewritten and packed again opens as the
// example: the same tree, the ST body whole (where it once packed the body
// as none, and the build sent a program that did nothing).
TEST_F(FileReadTable, AProjectAScriptsXmlLibraryWroteBackOpensAndPacksAsTheOriginal) {
  const std::string python = "/usr/bin/python3";
  ASSERT_EQ(::access(python.c_str(), X_OK), 0) << "scripts/deps.sh installs python3";
  TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(project, nullptr);
  const int mask = -1 & ~kProfileOptionBits;
  TXmlDoc kept;
  _xmlNode* holder = kept.NewElement("Copy");
  ASSERT_EQ(project->SaveToXml(holder, mask, false), 0);
  auto* body = dynamic_cast<TSTCode*>(project->FindDescendantOfType(kSTCodeType));
  ASSERT_NE(body, nullptr);
  const AnsiString text = body->GetCodeText();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(mgr->CloseProject(), 0);

  const std::string proj = root + "/proj/", script = root + "/rewrite.py";
  ASSERT_EQ(GetAppSupport()->UnpackProject(proj + "Plant.dpk"), 0);
  std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                           "tree = ET.parse(sys.argv[1])\n"
                           "for e in tree.iter():\n"
                           "    pairs = sorted(e.attrib.items(), reverse=True)\n"
                           "    e.attrib.clear()\n"
                           "    e.attrib.update(pairs)\n"
                           "if hasattr(ET, 'indent'):\n"
                           "    ET.indent(tree, space='\\t')\n"
                           "tree.write(sys.argv[1], encoding='UTF-8', xml_declaration=True)\n";
  int rewritten = 0;
  for (const auto& entry : std::filesystem::directory_iterator(proj)) {
    const std::string file = entry.path().string();
    if (entry.path().extension() == ".dpk" || entry.path().extension() == ".dmf") continue;
    std::ifstream in(file, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(in), {});
    if (head.rfind("<?xml", 0) != 0) continue;
    const bool hadSection = head.find("<![CDATA[") != std::string::npos;
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(python.c_str(), python.c_str(), script.c_str(), file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file;
    std::ifstream back(file, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(back), {});
    // The form this is about.
    if (hadSection) {
      EXPECT_EQ(now.find("<![CDATA["), std::string::npos) << file;
    }
    ++rewritten;
  }
  ASSERT_GT(rewritten, 0);
  std::filesystem::remove(proj + "Plant.dpk");
  ASSERT_EQ(GetAppSupport()->PackProject(proj + "Plant.lsp", proj), 0);

  ASSERT_EQ(mgr->LoadProject(proj + "Plant.dpk", -1), 0);
  mgr->SetProjectOpen(true);
  TCustomXItem* again = FindItemById(LoadedItems().FindMainRootId());
  ASSERT_NE(again, nullptr);
  auto* againBody = dynamic_cast<TSTCode*>(again->FindDescendantOfType(kSTCodeType));
  ASSERT_NE(againBody, nullptr);
  EXPECT_EQ(againBody->GetCodeText(), text);
  int result = -1;
  std::unique_ptr<TCustomXItem> before(CreateItemFromXml(holder->children, mask, result, 32));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(before->CompareTree(again), 0);
}

}  // namespace
