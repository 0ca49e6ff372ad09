// Every text field of every record a project keeps (the communication
// server's, driver's and channel's, a variable's), drawn from the records'
// own field lists, with letters of two, three and four bytes, at its limit
// and one past it, through the roads a project takes: save and open, Save As
// and open, a packed save (its files packed into the project's file) and its
// unpacking open; and at entry. Each road gives every
// field back as it was, and an open says each field over its limit once.
#include "comm/config/CommConfigTestSupport.h"

#include "comm/config/CommRecords.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/ProjectConverter.h"
#include "core/ProjectFileManager.h"
#include "items/FixedText.h"
#include "items/ZLibInterface.h"
#include "sys/StringList.h"
#include "items/LoadedItems.h"
#include "support/TestIsolation.h"
#include "support/ProjectManagerState.h"
#include "sys/Encoding.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

using namespace commtest;

namespace {

namespace fs = std::filesystem;

// A letter of each width a character outside Windows-1252 takes in UTF-8:
// two bytes (Cyrillic), three (Chinese), four (beyond 16 bits).
const char* const kLetters[] = {"\xD0\x96", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80"};

AnsiString Held(const std::string& utf8) {
  AnsiString out;
  AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
  return out;
}

// `count` characters: one that tells the field apart, then the wide letter.
AnsiString TextFor(std::size_t field, const char* letter, std::size_t count) {
  std::string utf8(1, static_cast<char>('A' + field));
  for (std::size_t i = 1; i < count; ++i) utf8 += letter;
  return Held(utf8);
}

// One record of the project: its item's type, the record in the item, and
// the record's own list of its text fields.
struct TRecordKind {
  const char* Name;
  int ItemType;
  void* (*Record)(TCustomXItem*);
  const std::vector<TRecordTextField>& (*Fields)();
};

const TRecordKind kCommRecords[] = {
    {"server", 971, [](TCustomXItem* i) -> void* { return &dynamic_cast<TCommServer*>(i)->Record(); },
     &ServerTextFields},
    {"driver", 972, [](TCustomXItem* i) -> void* { return &dynamic_cast<TCommDriver*>(i)->Record(); },
     &DriverTextFields},
    {"channel", 973, [](TCustomXItem* i) -> void* { return &dynamic_cast<TCommChannel*>(i)->Settings(); },
     &ChannelTextFields},
};

std::vector<TRecordTextField> VarFields() {
  std::vector<TRecordTextField> fields;
  for (const TVarTextField& f : VarTextFields()) fields.push_back(f.Text());
  return fields;
}

class RecordTextTable : public CommConfigTest {
 protected:
  std::string root;
  TAppInfo saved;
  std::vector<AnsiString> said;

  void SetUp() override {
    CommConfigTest::SetUp();
    root = orvtest::TestOrvantaRoot();
    for (const char* sub : {"/appdata", "/userdata", "/proj", "/as", "/packed"})
      fs::create_directories(root + sub);
    GetAppPaths()->SetAppDataFolder(FromOsPath(root + "/appdata"));
    GetAppPaths()->SetUserDataFolder(FromOsPath(root + "/userdata/"));
    ASSERT_NE(NewRoot(100100, "Env"), nullptr);
    TAppInfo* info = GetAppInfo();
    saved = *info;
    orvtest::SetTestInstallation(info, FromOsPath(root + "/work/"), false);
    TProjectFileManager* mgr = GetProjectFileManager();
    orvtest::ClearProjectFileManager(mgr, 100110);
    SetInfoReportHook([this](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  }
  void TearDown() override {
    SetInfoReportHook(nullptr);
    TProjectFileManager* mgr = GetProjectFileManager();
    mgr->ProjectOpen = false;
    mgr->WorkFolder.clear();
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    FreeLoadedItems();
    ReleaseProjectConverter();
    *GetAppInfo() = saved;
    CommConfigTest::TearDown();
    ReleaseAppPaths();
    fs::remove_all(root);
  }

  TCustomXItem* Project() { return FindItemById(LoadedItems().FindMainRootId()); }
  TCustomXItem* First(int type) {
    TCustomXItem* project = Project();
    return project ? project->FindDescendantOfType(type) : nullptr;
  }
  TVarRecord* Variable() {
    auto* list = dynamic_cast<TVariables*>(First(kGlobalVariablesType));
    return list && list->Vars && list->Vars->Count() > 0 ? list->Vars->GetVar(0) : nullptr;
  }

  // A new project with one server, its drivers and their channels, and one
  // global I/O variable.
  void NewProject(const std::string& path) {
    TProjectFileManager* mgr = GetProjectFileManager();
    ASSERT_EQ(mgr->NewProject(FromOsPath(path)), 0);
    mgr->SetProjectOpen(true);
    if (!First(970)) {
      TCustomXItem* resource = First(10600);
      ASSERT_NE(resource, nullptr);
      TCustomXItem* list = resource->AddNewChild(970, 63);
      ASSERT_NE(list, nullptr);
    }
    auto* servers = dynamic_cast<TCommServers*>(First(970));
    ASSERT_NE(servers, nullptr);
    if (!First(971)) {
      ASSERT_NE(servers->AddNewChild(971, 63), nullptr);
    }
    ASSERT_EQ(servers->ApplyDefaultServerSetup(), 0);
    ASSERT_NE(First(973), nullptr);
    auto* globals = dynamic_cast<TVariables*>(First(kGlobalVariablesType));
    ASSERT_NE(globals, nullptr);
    globals->Vars->AddVar("V", "", "", 0, VarScope::Global | VarScope::IOVar, 3, "", "", "");
    dynamic_cast<TCommServer*>(First(971))->Record().savePassword = 1;
  }

  // Every field of every record set to its own text of `length(limit)`
  // characters.
  std::map<std::string, AnsiString> Fill(const char* letter, const std::function<std::size_t(std::size_t)>& length) {
    std::map<std::string, AnsiString> texts;
    std::size_t n = 0;
    for (const TRecordKind& kind : kCommRecords) {
      void* record = kind.Record(First(kind.ItemType));
      for (const TRecordTextField& f : kind.Fields()) {
        const AnsiString text = TextFor(n++, letter, length(f.Limit));
        f.In(record).Set(text);
        texts[std::string(kind.Name) + "." + f.Key] = text;
      }
      First(kind.ItemType)->SetModified(true);
    }
    TVarRecord* var = Variable();
    for (const TVarTextField& f : VarTextFields()) {
      const AnsiString text = TextFor(n++, letter, length(f.Limit));
      (var->*f.Set)(text);
      texts[std::string("variable.") + f.Name] = text;
    }
    First(kGlobalVariablesType)->SetModified(true);
    return texts;
  }

  // Field by field, the project's records against what was set.
  void Compare(const std::map<std::string, AnsiString>& texts, const std::string& road) {
    SCOPED_TRACE(road);
    for (const TRecordKind& kind : kCommRecords) {
      TCustomXItem* item = First(kind.ItemType);
      ASSERT_NE(item, nullptr) << kind.Name;
      for (const TRecordTextField& f : kind.Fields()) {
        const std::string key = std::string(kind.Name) + "." + f.Key;
        EXPECT_EQ(f.View(kind.Record(item)), texts.at(key)) << key;
      }
    }
    TVarRecord* var = Variable();
    ASSERT_NE(var, nullptr);
    for (const TRecordTextField& f : VarFields()) {
      const std::string key = std::string("variable.") + f.Key;
      EXPECT_EQ(f.View(var), texts.at(key)) << key;
    }
  }

  std::size_t FieldCount() const {
    std::size_t n = VarTextFields().size();
    for (const TRecordKind& kind : kCommRecords) n += kind.Fields().size();
    return n;
  }

  // What the last open said of fields over their limits.
  std::size_t OverLimitSaid() {
    std::size_t n = 0;
    for (const AnsiString& text : said) n += text.find("was opened with the field") != AnsiString::npos;
    for (const AnsiString& text : services.Reports) n += text.find("was opened with the field") != AnsiString::npos;
    said.clear();
    services.Reports.clear();
    return n;
  }

  void Reopen(const std::string& path) {
    TProjectFileManager* mgr = GetProjectFileManager();
    ASSERT_EQ(mgr->CloseProject(), 0);
    said.clear();
    services.Reports.clear();
    ASSERT_EQ(mgr->LoadProject(FromOsPath(path), -1), 0);
    mgr->SetProjectOpen(true);
  }
};

// The table: every record's every field x every letter x the limit and one
// past x save and open, Save As and open, packed save and unpacking open.
TEST_F(RecordTextTable, EveryFieldOfEveryRecordComesBackFromEveryRoad) {
  const std::string path = root + "/proj/Plant.lsp";
  for (const char* letter : kLetters) {
    for (const std::size_t over : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(letter) + (over ? " one past the limit" : " at the limit"));
      fs::remove_all(root + "/proj");
      fs::create_directories(root + "/proj");
      NewProject(path);
      if (HasFatalFailure()) return;
      const std::map<std::string, AnsiString> texts =
          Fill(letter, [over](std::size_t limit) { return limit + over; });
      const std::size_t expectSaid = over ? FieldCount() : 0;

      TProjectFileManager* mgr = GetProjectFileManager();
      ASSERT_EQ(mgr->SaveProject(FromOsPath(path), -1), 0);
      Reopen(path);
      Compare(texts, "save and open");
      EXPECT_EQ(OverLimitSaid(), expectSaid);

      const std::string as = root + "/as/Copy.lsp";
      fs::remove_all(root + "/as");
      fs::create_directories(root + "/as");
      ASSERT_EQ(mgr->SaveProject(FromOsPath(as), -1), 0);
      Reopen(as);
      Compare(texts, "Save As and open");
      EXPECT_EQ(OverLimitSaid(), expectSaid);

      // Packed, as the program keeps a project: the save packs its files
      // into the project's file, the open unpacks them.
      GetAppInfo()->PackedProjects = true;
      const std::string packed = root + "/packed/Packed.dpk";
      ASSERT_EQ(mgr->SaveProject(FromOsPath(packed), -1), 0);
      {
        // The project's file is the packed group of its files.
        TZLibInterface zip;
        TStringList members;
        std::int32_t sum = 0;
        fs::create_directories(root + "/packed/members");
        ASSERT_EQ(zip.UncompressGroup(FromOsPath(packed), FromOsPath(root + "/packed/members/"), &members, sum, 0), 0);
        EXPECT_GT(members.Count(), 0);
        fs::remove_all(root + "/packed/members");
      }
      Reopen(packed);
      Compare(texts, "packed save, unpacked open");
      EXPECT_EQ(OverLimitSaid(), expectSaid);
      GetAppInfo()->PackedProjects = false;
      ASSERT_EQ(mgr->CloseProject(), 0);
    }
  }
}

// Every attribute a communication item writes is a text field of its
// record's list or a number: a text field added to a record and its item
// without its row in the list (and so without its limit, its entry check
// and the rows above) fails here.
TEST_F(RecordTextTable, EveryTextAttributeTheItemsWriteHasItsRow) {
  NewProject(root + "/proj/Plant.lsp");
  if (HasFatalFailure()) return;
  Fill("\xD0\x96", [](std::size_t) { return std::size_t{5}; });
  const std::set<std::string> notFields = {"dll_name"};
  for (const TRecordKind& kind : kCommRecords) {
    std::set<std::string> keys;
    for (const TRecordTextField& f : kind.Fields()) keys.insert(f.Key);
    ptest::TXmlDoc doc;
    _xmlNode* e = SaveOwn(*First(kind.ItemType), doc);
    for (const std::string& name : AttrNames(e)) {
      const std::string value = ptest::TXmlDoc::Attr(e, name.c_str());
      char* end = nullptr;
      std::strtoll(value.c_str(), &end, 10);
      const bool number = !value.empty() && *end == 0;
      EXPECT_TRUE(keys.count(name) || number || notFields.count(name)) << kind.Name << ": " << name << "=" << value;
    }
  }
}

// At entry, a row that edits a record's text field takes the limit of any
// letter whole and refuses one past it in words, naming the item, the field
// and the limit, the field as it was; a name field is the item's name, and
// its rename is refused the same way. Every field of every record is one or
// the other, or a row the program fills (read-only).
TEST_F(RecordTextTable, EntryTakesTheLimitAndRefusesOnePastByName) {
  NewProject(root + "/proj/Plant.lsp");
  if (HasFatalFailure()) return;
  for (const TRecordKind& kind : kCommRecords) {
    auto* item = dynamic_cast<TPropertyXItem*>(First(kind.ItemType));
    ASSERT_NE(item, nullptr);
    void* record = kind.Record(item);
    std::set<std::size_t> reached;
    // A channel shows one Ethernet block at a time: each kind in turn.
    for (const std::int32_t subType : {kSubTypeTcp, kSubTypeUdpBroadcast}) {
      if (kind.ItemType == 973) {
        static_cast<ChannelRecord*>(record)->driver_type = kDriverTypeEthernet;
        static_cast<ChannelRecord*>(record)->driver_subtype = subType;
      }
      RowIds(*item);
      int count = 0;
      PropertyRow* rows = item->GetPropertyTable(count);
      std::vector<std::pair<int, const TRecordTextField*>> edits;
      for (int r = 0; r < count; ++r) {
        if (rows[r].Kind != pkText) continue;
        const std::ptrdiff_t at = static_cast<char*>(rows[r].Variable) - static_cast<char*>(record);
        const TRecordTextField* field = nullptr;
        for (const TRecordTextField& f : kind.Fields())
          if (static_cast<std::ptrdiff_t>(f.Offset) == at) field = &f;
        ASSERT_NE(field, nullptr) << kind.Name << " row " << rows[r].CaptionId << " edits no listed field";
        reached.insert(field->Offset);
        EXPECT_EQ(static_cast<std::size_t>(rows[r].LimitA), field->Limit) << field->Key;
        if (!(rows[r].Flags & pfReadOnly)) edits.emplace_back(rows[r].CaptionId, field);
      }
      for (const auto& [caption, field] : edits) {
        for (const char* letter : kLetters) {
          SCOPED_TRACE(std::string(kind.Name) + " " + field->Key + " " + letter);
          const AnsiString fits = TextFor(0, letter, field->Limit);
          bool accepted = false;
          Edit(*item, caption, fits, nullptr, &accepted);
          EXPECT_TRUE(accepted);
          EXPECT_EQ(field->View(record), fits);
          said.clear();
          Edit(*item, caption, TextFor(1, letter, field->Limit + 1), nullptr, &accepted);
          EXPECT_FALSE(accepted);
          EXPECT_EQ(field->View(record), fits);
          ASSERT_EQ(said.size(), 1u);
          EXPECT_NE(said[0].find("'" + item->Name + "'"), AnsiString::npos) << said[0];
          EXPECT_NE(said[0].find(GetMessageText(caption)), AnsiString::npos) << said[0];
          EXPECT_NE(said[0].find(" " + std::to_string(field->Limit)), AnsiString::npos) << said[0];
        }
      }
    }
    for (const TRecordTextField& f : kind.Fields()) {
      if (reached.count(f.Offset)) continue;
      // The name field: the item's rename, whose names are ASCII; a file
      // gives it any letters (the table above).
      EXPECT_EQ(f.Caption, 38212) << kind.Name << ": " << f.Key << " has no entry";
      const AnsiString before = item->Name;
      services.Reports.clear();
      EXPECT_FALSE(item->Rename(AnsiString(f.Limit + 1, 'N')));
      EXPECT_EQ(item->Name, before);
      ASSERT_EQ(services.Reports.size(), 1u);
      EXPECT_NE(services.Reports[0].find("'" + before + "'"), AnsiString::npos) << services.Reports[0];
      EXPECT_NE(services.Reports[0].find(" " + std::to_string(f.Limit)), AnsiString::npos) << services.Reports[0];
      // A letter no item name holds, a wide one or an accented one of
      // Windows-1252: refused in words naming the item and the letter,
      // where the tree put the old name back in silence.
      for (const char* letter : {kLetters[0], kLetters[2], "\xC3\xA7"}) {
        SCOPED_TRACE(std::string(kind.Name) + " renamed with " + letter);
        services.Reports.clear();
        said.clear();
        EXPECT_FALSE(item->Rename(TextFor(2, letter, 5)));
        EXPECT_EQ(item->Name, before);
        std::vector<AnsiString> told = services.Reports;
        told.insert(told.end(), said.begin(), said.end());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("'" + before + "'"), AnsiString::npos) << told[0];
        EXPECT_NE(told[0].find("(" + Held(letter) + ")"), AnsiString::npos) << told[0];
      }
      const AnsiString fits(f.Limit, 'M');
      EXPECT_TRUE(item->Rename(fits));
      TakeCommItemName(item);
      EXPECT_EQ(f.View(record), fits);
      EXPECT_TRUE(item->Rename(before));
    }
  }
}

}  // namespace
