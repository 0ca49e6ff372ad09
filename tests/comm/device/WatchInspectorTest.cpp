// The variable watch: literal-address expressions, watch records of catalogue
// variables, following VAR_IN_OUT pointers, formats, and values typed as text
// written in the bytes of their type.
#include "comm/device/VarsInspector.h"
#include "comm/device/DisplayFormats.h"
#include "core/MessageTexts.h"
#include "project/POUElement.h"
#include "InspectionTestSupport.h"
#include "VarsCatalogueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace {

using namespace insptest;
using namespace cattest;

// Satisfies the client registration. The tests below judge by the requests on the link and not by
// the values delivered.
struct Values {
  void OnValue(std::int32_t, const AnsiString&, std::int32_t, std::int32_t, const std::uint8_t*) { ++count; }
  TInspectValueEvent Event() { return TInspectValueEvent::Bind<&Values::OnValue>(this); }
  int count = 0;
};

// Puts a scripted link under the inspector in place of a real connection. Reads are answered from
// memory_, and the link records the read and write requests for the tests to examine.
class WatchInspectorTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    previousMode_ = GetAppSupport()->Mode;
    previousLanguage_ = GetMessageLanguage();
    SetMessageLanguage(1);
    inspector_ = std::make_unique<TVarsInspector>(1);
    auto link = std::make_unique<ScriptedLink>();
    // The inspector owns the link once SetLink() has it; this plain pointer is valid only as long
    // as the inspector lives.
    link_ = link.get();
    inspector_->SetLink(std::move(link));
    inspector_->SetCyclePause(0);
    link_->script = [this](const Bytes& request) {
      // One request may hold several entries. Their bytes are joined in the order asked for, and
      // an address nothing was planted at reads as 0.
      Bytes reply;
      for (const insptest::Entry& e : EntriesOf(request))
        for (std::uint32_t i = 0; i < e.count; ++i) reply.push_back(memory_[e.address + i]);
      return ScriptedLink::Answer{0, reply};
    };
    ASSERT_EQ(0, inspector_->RegisterClient(client_, values_.Event()));
  }
  void TearDown() override {
    // The inspector goes first, while the catalogue and the project its watches came from still
    // exist.
    inspector_.reset();
    GetAppSupport()->Mode = previousMode_;
    SetMessageLanguage(previousLanguage_);
    CatalogueTest::TearDown();
  }
  void Plant32(std::uint32_t address, std::uint32_t value) {
    // Low byte first, as the inspector expects a pointer: 0x3000 is stored as 00 30 00 00.
    for (int i = 0; i < 4; ++i) memory_[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // Gathers the start addresses from all recorded reads, since one read can cover several blocks.
  std::vector<std::uint32_t> ReadAddresses() const {
    std::vector<std::uint32_t> out;
    for (const auto& r : link_->reads)
      for (const insptest::Entry& e : EntriesOf(r.request)) out.push_back(e.address);
    return out;
  }

  std::unique_ptr<TVarsInspector> inspector_;
  ScriptedLink* link_ = nullptr;
  std::map<std::uint32_t, std::uint8_t> memory_;
  Values values_;
  std::int32_t client_ = 0;
  std::int32_t previousMode_ = -1;
  int previousLanguage_ = 1;
};

// A text is a literal address when its first character other than a space is a digit; anything
// else gives false and error -1, and AddWatch() then treats it as a name. Error 35309 means a
// malformed text and 35310 a count outside the limit of 240.
TEST(WatchInspectorLiteral, ParsesAddressCountSyntaxAndListFlag) {
  // Syntax is 0 for decimal, 1 for 0x and 2 for 16#, and a count in hexadecimal sets it too:
  // "100[0x10]" gives address 100, count 16, syntax 1. A count of -1 wraps to 65535 in its 16 bits
  // and is then refused as too large. The list flag is set by "-L" in either case, even inside the
  // brackets, where the text itself is refused.
  struct Case {
    const char* text;
    bool literal;
    std::int32_t error;
    std::uint32_t address;
    std::uint16_t count, syntax;
    bool list;
  } cases[] = {
      {" 1 024", true, 0, 1024, 0, 0, false},
      {"16#1F", true, 0, 31, 0, 2, false},
      {"0x200[16]", true, 0, 512, 16, 1, false},
      {"100[0x10]", true, 0, 100, 16, 1, false},
      {"100[240]", true, 0, 100, 240, 0, false},
      {"100[241]", true, 35310, 100, 241, 0, false},
      {"100[-1]", true, 35310, 100, 65535, 0, false},
      {"100[]", true, 35309, 100, 0, 0, false},
      {"100[x]", true, 35309, 100, 0, 0, false},
      {"100[4]-l", true, 0, 100, 4, 0, true},
      {"100[4]-Lxyz", true, 0, 100, 4, 0, true},
      {"100[4]abc", true, 0, 100, 4, 0, false},
      {"100-L", true, 35309, 0, 0, 0, false},
      // IEC digit groups are read as the number they group.
      {"16#2000_0000", true, 0, 0x20000000, 0, 2, false},
      {"0xFFFFFFFF", true, 0, 0xFFFFFFFF, 0, 1, false},
      {"4294967296", true, 35309, 0, 0, 0, false},
      {"12abc", true, 35309, 0, 0, 0, false},
      {"0x", true, 35309, 0, 0, 1, false},
      {"16#", true, 35309, 0, 0, 0, false},
      {"0x1000[4-L]", true, 35309, 0x1000, 0, 1, true},
      {"100[", true, 35309, 0, 0, 0, false},
      {"", false, -1, 0, 0, 0, false},
      {"   ", false, -1, 0, 0, 0, false},
      {"-1", false, -1, 0, 0, 0, false},
      {"Speed", false, -1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    bool list = false;
    std::uint16_t count = 0, syntax = 0;
    std::uint32_t address = 0;
    std::int32_t error = 0;
    EXPECT_EQ(c.literal, TVarsInspector::ParseLiteralAddress(c.text, list, count, syntax, address, error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
    // After a malformed text the address, count and syntax depend on how far parsing got, so they
    // are not compared. The list flag is checked in all cases.
    if (c.error != 35309) {
      EXPECT_EQ(c.address, address) << c.text;
      EXPECT_EQ(c.count, count) << c.text;
      EXPECT_EQ(c.syntax, syntax) << c.text;
    }
    EXPECT_EQ(c.list, list) << c.text;
  }
  // A long text of digits is refused, not overflowed.
  bool list = false;
  std::uint16_t count = 0, syntax = 0;
  std::uint32_t address = 0;
  std::int32_t error = 0;
  EXPECT_TRUE(TVarsInspector::ParseLiteralAddress(AnsiString(4096, '9'), list, count, syntax, address, error));
  EXPECT_EQ(35309, error);
}

TEST_F(WatchInspectorTest, LiteralWatchesInFullMode) {
  // Mode 1 is the full mode, in which an address can be watched without a declared variable.
  GetAppSupport()->Mode = 1;
  auto names = [](const TInspectVarSpecList& r) {
    std::vector<AnsiString> out;
    for (int i = 0; i < r.Count(); ++i) out.push_back(r.Get(i)->Entry()->path);
    return out;
  };
  auto single = inspector_->AddWatch("16#20000000", client_);
  ASSERT_NE(single, nullptr);
  ASSERT_EQ(1, single->Count());
  const InspectVarSpec* one = single->Get(0);
  EXPECT_NE(0, one->blockId);
  // Without a count one byte is watched and shown in hexadecimal.
  EXPECT_EQ(1u, one->Entry()->size);
  EXPECT_EQ(0x20000000u, one->Entry()->address);
  EXPECT_EQ("BYTE", one->Entry()->type_name);
  EXPECT_EQ("16#20000000", one->Entry()->path);
  EXPECT_EQ(0, one->option);
  EXPECT_FALSE(one->severalBytes);
  EXPECT_EQ(dfHex, inspector_->Clients()->FindBlockInfo(client_, one->blockId)->FormatId);

  // A count alone gives one block of that many bytes, shown as a list of bytes.
  auto block = inspector_->AddWatch("0x1000[4]", client_);
  ASSERT_EQ(1, block->Count());
  EXPECT_EQ(4u, block->Get(0)->Entry()->size);
  EXPECT_EQ(doByteList, block->Get(0)->option);
  EXPECT_TRUE(block->Get(0)->severalBytes);

  // With "-L" each byte becomes a watch of its own. The names are written in the notation of the
  // text, so the byte after 16#FF is 16#100 and not 16#256.
  EXPECT_EQ(names(*inspector_->AddWatch("0x1000[4]-L", client_)),
            (std::vector<AnsiString>{"0x1000", "0x1001", "0x1002", "0x1003"}));
  EXPECT_EQ(names(*inspector_->AddWatch("16#FF[2]-L", client_)), (std::vector<AnsiString>{"16#FF", "16#100"}));
  EXPECT_EQ(names(*inspector_->AddWatch("4096[2]-L", client_)), (std::vector<AnsiString>{"4096", "4097"}));
  EXPECT_EQ(1, inspector_->AddWatch("0x1000[1]-L", client_)->Count());

  struct Refused {
    const char* text;
    std::int32_t client;
    std::int32_t error;
  } refused[] = {{"0x1000[300]", client_, 35310}, {"0x1000[300]-L", client_, 35310}, {"12abc", client_, 35309},
                 {"0x1000[4-L]", client_, 35309}, {"0x10", 9999, 35290}};
  // A refused literal still gives a record with one row, which has no block and carries the error
  // for display. That differs from an unknown variable name, which gives no record at all.
  for (const Refused& r : refused) {
    auto record = inspector_->AddWatch(r.text, r.client);
    ASSERT_NE(record, nullptr) << r.text;
    ASSERT_EQ(1, record->Count()) << r.text;
    EXPECT_EQ(0, record->Get(0)->blockId) << r.text;
    EXPECT_EQ(r.error, record->Get(0)->Entry()->error) << r.text;
  }

  // Outside full mode the same text is a variable name, and there is none.
  GetAppSupport()->Mode = 0;
  Rebuild();
  // The digits are not parsed in this mode: the text is looked up in the catalogue, finds nothing
  // and yields null.
  EXPECT_EQ(nullptr, inspector_->AddWatch("16#1000", client_));
}

TEST_F(WatchInspectorTest, FormatsOfWatches) {
  // Pairs of type code and format number, for example 1 (BOOL) to 1, 3 (INT) to 2 and 10 (REAL) to
  // 8. Codes without a format of their own, such as the user type 50 or -1, fall back to 0.
  const std::pair<int, int> defaults[] = {{0, 0},  {1, 1},  {3, 2},  {7, 3},  {10, 8}, {12, 11}, {13, 10}, {14, 12},
                                          {15, 9}, {16, 7}, {17, 4}, {20, 4}, {21, 0}, {50, 0},  {51, 0},  {-1, 0}};
  for (const auto& [code, format] : defaults) EXPECT_EQ(format, TVarsInspector::DefaultFormatForType(code)) << code;

  std::int32_t block = 0;
  ASSERT_EQ(0, inspector_->RegisterBlock(client_, 0x100, 4, block, 0, 0));
  EXPECT_EQ(0, inspector_->SetVarFormat(client_, block, 0, "HORA"));
  EXPECT_EQ(12, inspector_->Clients()->FindBlockInfo(client_, block)->FormatId);
  // An unknown format name is not an error: the call returns 0 and the block goes back to format
  // 0. A caller cannot tell from the result that the name was wrong.
  EXPECT_EQ(0, inspector_->SetVarFormat(client_, block, 0, "NOPE"));
  EXPECT_EQ(0, inspector_->Clients()->FindBlockInfo(client_, block)->FormatId);

  AnsiString out = "kept";
  // An empty value is refused before the output is touched.
  EXPECT_EQ(35305, TVarsInspector::FormatVarValue("", "HEXA", out, 1, 0));
  EXPECT_EQ("kept", out);
  EXPECT_EQ(0, TVarsInspector::FormatVarValue("255", "HEXA", out, 1, 0));
  EXPECT_NE("kept", out);
}

TEST_F(WatchInspectorTest, VariableWatchesOfTheCatalogue) {
  Struct("POINT_T", {{"x", "INT", "", "", "", ""}, {"y", "INT", "", "", "", ""}});
  Global("Pos", USER, "", "POINT_T");
  Global("Limit", INT_, "", "", 0x1);
  Global("Speed", INT_);
  Rebuild();

  auto pos = inspector_->AddWatch("RES1.Pos", client_);
  ASSERT_NE(pos, nullptr);
  ASSERT_EQ(3, pos->Count());
  // The structure's own row has no block, since only its members are read. Its row is still listed
  // so that the members have a parent.
  EXPECT_EQ(0, pos->Get(0)->blockId);
  EXPECT_EQ("RES1.Pos.x", pos->Get(1)->Entry()->path);
  EXPECT_NE(0, pos->Get(1)->blockId);
  EXPECT_EQ("RES1.Pos.y", pos->Get(2)->Entry()->path);
  EXPECT_NE(0, pos->Get(2)->blockId);
  EXPECT_FALSE(pos->namesResourceOrProgram);

  auto limit = inspector_->AddWatch("Limit", client_);
  ASSERT_NE(limit, nullptr);
  ASSERT_EQ(1, limit->Count());
  // A constant has no storage to read, so it is listed without a block.
  EXPECT_EQ(0, limit->Get(0)->blockId);

  auto resource = inspector_->AddWatch("RES1", client_);
  ASSERT_NE(resource, nullptr);
  EXPECT_TRUE(resource->namesResourceOrProgram);

  // A global's member by the global's own name, as the editors name a
  // global, is the member the resource's path names: the same entry, read
  // at the same place; a member the global lacks is none.
  for (const char* path : {"Pos.y", "pos.y"}) {
    SCOPED_TRACE(path);
    auto member = inspector_->AddWatch(path, client_);
    ASSERT_NE(member, nullptr) << "a global's member by the global's name was not found";
    ASSERT_EQ(1, member->Count());
    EXPECT_EQ(AnsiUpperCase(member->Get(0)->Entry()->path), "RES1.POS.Y");
    EXPECT_EQ(pos->Get(2)->Entry()->address, member->Get(0)->Entry()->address);
    EXPECT_NE(0, member->Get(0)->blockId);
  }
  EXPECT_EQ(nullptr, inspector_->AddWatch("Pos.z", client_));
  // Speed is a plain INT, so nothing can follow its name.
  EXPECT_EQ(nullptr, inspector_->AddWatch("Speed.x", client_));

  EXPECT_EQ(nullptr, inspector_->AddWatch("Nothing", client_));
  EXPECT_EQ(nullptr, inspector_->AddWatch("", client_));
}

// The rows of an array of plain values are made from its first element; they
// must be exactly the entries the catalogue lists, read where those lie.
TEST_F(WatchInspectorTest, ArrayRowsAreTheEntriesTheCatalogueLists) {
  Struct("POINT_T", {{"x", "INT", "", "", "", ""}, {"y", "INT", "", "", "", ""}});
  Global("Flag", BOOL_);
  Global("Table", INT_, "0..9");
  Global("Grid", DINT_, "1..2,0..2");
  Global("Bits", BOOL_, "1..3");
  Global("Points", USER, "0..1", "POINT_T");
  Rebuild();
  // For an array of plain values the watch list keeps two entries, the array and its first
  // element, whatever the length; the other rows are derived. An array of structures keeps 5 here,
  // because its members cannot be derived that way.
  struct Case {
    const char* path;
    int watchEntries;  // what the watch's catalogue list keeps of the path
  } cases[] = {{"RES1.Table", 2}, {"grid", 2}, {"RES1.Bits", 2}, {"RES1.Points", 5}};
  std::vector<std::unique_ptr<TInspectVarSpecList>> records;
  std::vector<std::uint32_t> expected;
  for (const Case& c : cases) {
    // GetVarSpecs() gives the full list that the rows are compared with; GetWatchSpecs() gives the
    // shortened one that the watch starts from.
    std::unique_ptr<TVarsSpecInfoList> listed(GetVarsInfo()->GetVarSpecs(c.path));
    std::unique_ptr<TVarsSpecInfoList> kept(GetVarsInfo()->GetWatchSpecs(c.path));
    ASSERT_NE(listed, nullptr) << c.path;
    ASSERT_NE(kept, nullptr) << c.path;
    EXPECT_EQ(c.watchEntries, kept->Count()) << c.path;
    auto record = inspector_->AddWatch(c.path, client_);
    ASSERT_NE(record, nullptr) << c.path;
    ASSERT_EQ(listed->Count(), record->Count()) << c.path;
    for (int i = 0; i < listed->Count(); ++i) {
      const ::VarSpec& e = *listed->Get(i);
      const InspectVarSpec* item = record->Get(i);
      // Address, level and error are read from the row itself before Entry() is asked for, so both
      // ways of getting at a row are checked.
      EXPECT_EQ(std::make_tuple(e.address, e.level, e.error), std::make_tuple(item->Address(), item->Level(), item->Error()))
          << e.path;
      ASSERT_NE(item->Entry(), nullptr) << e.path;
      EXPECT_TRUE(*item->Entry() == e) << e.path << " watched as " << item->Entry()->path;
      // Rows without a block, such as the array itself, are not read and do not count among the
      // expected addresses.
      if (item->blockId == 0) continue;
      EXPECT_EQ(0, inspector_->SetBlockActive(client_, item->blockId, true));
      expected.push_back(e.address);
    }
    // The record has to be kept, because freeing it would end its watches before the reads are
    // checked.
    records.push_back(std::move(record));
  }
  // 10 + 6 + 3 elements and the two members of each of 2 points.
  ASSERT_EQ(23u, expected.size());
  // The client is made active after all blocks are set up, so the reads that follow cover the
  // complete set.
  ASSERT_EQ(0, inspector_->SetClientActive(client_, true));
  // Neighbouring blocks may go out as one read: each element lies inside one.
  const auto covered = [&](std::uint32_t address) {
    for (const auto& r : link_->reads)
      for (const insptest::Entry& e : EntriesOf(r.request))
        if (address >= e.address && address < e.address + e.count) return true;
    return false;
  };
  // Waits until each element has been read at least once, alone or inside a larger read.
  ASSERT_TRUE(PumpUntil([&] { return std::all_of(expected.begin(), expected.end(), covered); }));

  // A row written goes to its element; the rows outlive the first one's.
  TInspectVarSpecList& table = *records[0];
  // Taken before the deletion, while RES1.Table[9] is still at index 10.
  const std::uint32_t last = table.Get(10)->Address();
  // Index 1 is the first element, the one the other rows are made from. They must not depend on it
  // staying in the record, and the last element moves to index 9.
  table.DeleteSpec(1);
  InspectVarSpec* row = table.Get(9);
  ASSERT_EQ("RES1.Table[9]", row->Entry()->path);
  link_->writes.clear();
  ASSERT_EQ(0, inspector_->WriteVarFromText(client_, row->blockId, "-2", *row->Entry()));
  ASSERT_EQ(1u, link_->writes.size());
  // A write is the address in four bytes, low byte first, then a length byte and the value: 2
  // bytes, FE FF for -2.
  EXPECT_EQ((Bytes{static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8),
                   static_cast<std::uint8_t>(last >> 16), static_cast<std::uint8_t>(last >> 24), 2, 0xFE, 0xFF}),
            link_->writes[0]);
}

// Declares VAR_IN_OUT variables, whose place in MAIN holds a pointer and not the value. The
// inspector has to read the pointer first and then move the watch to its target.
class WatchInspectorPointers : public WatchInspectorTest {
protected:
  void SetUp() override {
    WatchInspectorTest::SetUp();
    TPOUElement* main = Pou(kProgramType, "Main");
    Var(main, "A", kInOut, INT_);
    Var(main, "B", kInOut, DINT_);
    Symbol("__MAIN", kBase + 0x200);
    // The program and its symbol were added after the base fixture ran, so the catalogue is
    // rebuilt here.
    Rebuild();
  }
};

TEST_F(WatchInspectorPointers, BothPointersOfOneTickMoveTheirWatches) {
  auto a = inspector_->AddWatch("Main.A", client_);
  auto b = inspector_->AddWatch("Main.B", client_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(1, a->Count());
  InspectVarSpec* itemA = a->Get(0);
  InspectVarSpec* itemB = b->Get(0);
  // Until it is resolved, an entry's address is where the pointer lies. It is kept here because
  // the entry is changed later.
  const std::uint32_t pointerA = itemA->Entry()->address;
  const std::uint32_t pointerB = itemB->Entry()->address;
  EXPECT_NE(0u, pointerA);
  // AddWatch() only queues the pointer reads; nothing has been resolved yet.
  EXPECT_EQ(2, inspector_->PendingCount());
  // Each pointer is read as a 4-byte unsigned number on the inspector's own client.
  const ClientInfo* own = inspector_->Clients()->FindClient(inspector_->OwnClientId());
  ASSERT_NE(nullptr, own);
  ASSERT_EQ(2u, own->Blocks.size());
  for (const ClientDataInfo& block : own->Blocks) EXPECT_EQ(dfDecUnsigned, block.FormatId);
  Plant32(pointerA, 0x3000);
  Plant32(pointerB, 0x4000);
  // Both pointers become known in the same stretch of polling, and handling the first must not
  // lose or disturb the second.
  ASSERT_TRUE(PumpUntil([&] { return inspector_->PendingCount() == 0; }));
  EXPECT_EQ(0x3000u, itemA->Entry()->address);
  EXPECT_EQ(0x4000u, itemB->Entry()->address);
  EXPECT_TRUE(itemA->Entry()->ref_resolved);
  // Both blocks are now read at their targets.
  inspector_->SetBlockActive(client_, itemA->blockId, true);
  inspector_->SetBlockActive(client_, itemB->blockId, true);
  // Forgets the pointer reads, so that only reads made after the move can satisfy the wait below.
  link_->reads.clear();
  ASSERT_TRUE(PumpUntil([&] {
    const auto at = ReadAddresses();
    return std::count(at.begin(), at.end(), 0x3000u) > 0 && std::count(at.begin(), at.end(), 0x4000u) > 0;
  }));
  // A write goes to the target, in the size of the value there.
  link_->writes.clear();
  ASSERT_EQ(0, inspector_->WriteVarFromText(client_, itemA->blockId, "5", *itemA->Entry()));
  ASSERT_EQ(1u, link_->writes.size());
  // Target 0x3000 with the low byte first, then length 2 for the INT and not the 4 of the pointer,
  // then 5.
  EXPECT_EQ((Bytes{0x00, 0x30, 0x00, 0x00, 2, 5, 0}), link_->writes[0]);
  // The resolved address is kept: a later watch reads no pointer.
  auto again = inspector_->AddWatch("Main.A", client_);
  EXPECT_EQ(0x3000u, again->Get(0)->Entry()->address);
  EXPECT_EQ(0, inspector_->PendingCount());
}

TEST_F(WatchInspectorPointers, ANullPointerOrAFreedWatchEndsTheWait) {
  auto a = inspector_->AddWatch("Main.A", client_);
  const std::uint32_t pointerA = a->Get(0)->Entry()->address;
  Plant32(pointerA, 0);
  ASSERT_TRUE(PumpUntil([&] { return inspector_->PendingCount() == 0; }));
  // A null pointer ends the wait without a target: the entry keeps the pointer's own address and
  // stays unresolved, so it can be told from a resolved one.
  EXPECT_EQ(pointerA, a->Get(0)->Entry()->address);
  EXPECT_FALSE(a->Get(0)->Entry()->ref_resolved);

  // Freed before its pointer is read: nothing waits, nothing reaches the item.
  auto b = inspector_->AddWatch("Main.B", client_);
  EXPECT_EQ(1, inspector_->PendingCount());
  Plant32(b->Get(0)->Entry()->address, 0x5000);
  // Freeing the record withdraws its pending read. A pointer was planted, so a reply that still
  // came through would have an address to deliver.
  b.reset();
  EXPECT_EQ(0, inspector_->PendingCount());
  auto c = inspector_->AddWatch("Main.B", client_);
  EXPECT_EQ(1, inspector_->PendingCount());
  // Removing just the block has to cancel the wait too, while the record itself lives on.
  inspector_->UnregisterBlock(client_, c->Get(0)->blockId);
  EXPECT_EQ(0, inspector_->PendingCount());
  // An item deleted from its record ends its wait as a freed record does.
  auto e = inspector_->AddWatch("Main.B", client_);
  EXPECT_EQ(1, inspector_->PendingCount());
  e->DeleteSpec(0);
  EXPECT_EQ(0, e->Count());
  EXPECT_EQ(0, inspector_->PendingCount());
  // The condition is never true, so this simply keeps polling for a while. A late reply to one of
  // the cancelled reads would arrive here and reach an item that is gone.
  PumpUntil([] { return false; }, 100);
  // The record outlives the inspector without reaching it.
  auto d = inspector_->AddWatch("Main.B", client_);
  // The order is deliberate: the record is freed after its inspector and must not call back into
  // it to release its block.
  inspector_.reset();
  d.reset();
}

TEST_F(WatchInspectorTest, WritesValueTextsInTheBytesOfTheirType) {
  std::int32_t block = 0;
  // Each case is a type, its size, the text typed, the expected result and the bytes that should
  // be sent. A refused text lists no bytes.
  struct Case {
    const char* type;
    std::uint32_t size;
    const char* text;
    std::int32_t result;
    Bytes value;
  };
  const double tenth = 0.1;
  // The expected bytes of 0.1 are copied from the host's own double, which matches the request's
  // low-byte-first order on a little-endian host.
  Bytes lreal(8);
  std::memcpy(lreal.data(), &tenth, 8);
  // Range checks follow the type: -1 is refused for USINT but taken for BYTE as the bit pattern
  // FF. REAL accepts a comma or a point, and 1.5 is 0x3FC00000. A STRING of size 8 holds 7
  // characters, since the last byte is the closing zero. For TOD, T#1s becomes 1000000, or
  // 0x0F4240, in 8 bytes.
  const Case cases[] = {
      // BOOL takes the four words its refusal names, in any case, and no other.
      {"BOOL", 1, "TRUE", 0, {1}},
      {"BOOL", 1, "tRuE", 0, {1}},
      {"BOOL", 1, "false", 0, {0}},
      {"BOOL", 1, "1", 0, {1}},
      {"BOOL", 1, "0", 0, {0}},
      {"BOOL", 1, "2", 35307, {}},
      {"BOOL", 1, "-1", 35307, {}},
      {"BOOL", 1, "on", 35307, {}},
      {"BOOL", 1, "yes", 35307, {}},
      {"BOOL", 1, "16#1", 35307, {}},
      {"SINT", 1, "300", 35307, {}},
      {"SINT", 1, "-128", 0, {0x80}},
      {"USINT", 1, "255", 0, {0xFF}},
      {"USINT", 1, "-1", 35307, {}},
      {"BYTE", 1, "-1", 0, {0xFF}},
      {"INT", 2, "-2", 0, {0xFE, 0xFF}},
      {"UINT", 2, "65536", 35307, {}},
      {"DWORD", 4, "0x10", 0, {16, 0, 0, 0}},
      {"DWORD", 4, "16#10", 35307, {}},
      {"DINT", 4, "-2147483647", 0, {1, 0, 0, 0x80}},
      {"DINT", 4, "-2147483648", 35307, {}},
      {"DINT", 4, "2147483648", 35307, {}},
      {"LINT", 8, "-1", 0, Bytes(8, 0xFF)},
      {"LINT", 8, "4294967296", 0, {0, 0, 0, 0, 1, 0, 0, 0}},
      {"ULINT", 8, "18446744073709551615", 0, Bytes(8, 0xFF)},
      {"REAL", 4, "1,5", 0, {0, 0, 0xC0, 0x3F}},
      {"REAL", 4, "1.5", 0, {0, 0, 0xC0, 0x3F}},
      {"REAL", 4, "abc", 35307, {}},
      {"REAL", 4, "", 35307, {}},
      {"LREAL", 8, "0.1", 0, lreal},
      {"STRING", 8, "ABC", 0, {'A', 'B', 'C', 0, 0, 0, 0, 0}},
      {"STRING", 8, "ABCDEFG", 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}},
      {"STRING", 8, "ABCDEFGH", 35307, {}},
      {"TOD", 8, "T#1s", 0, {0x40, 0x42, 0x0F, 0, 0, 0, 0, 0}},
      {"DATE", 8, "ON", 35211, {}},
      {"WSTRING", 8, "x", 35307, {}},
      {"POINT_T", 4, "1", 35307, {}},
  };
  for (const Case& c : cases) {
    block = 0;
    // Each case gets a fresh block of its own size, so nothing set for one type carries over to
    // the next.
    ASSERT_EQ(0, inspector_->RegisterBlock(client_, 0x2000, static_cast<std::uint16_t>(c.size), block, 0, 0));
    ASSERT_EQ(0, inspector_->SetBlockActive(client_, block, true));
    ::VarSpec entry;
    entry.iec_type = c.type;
    entry.size = c.size;
    // Differs from the block's 0x2000 on purpose: the write has to go to the address in the entry
    // it is given.
    entry.address = 0x12345678;
    link_->writes.clear();
    EXPECT_EQ(c.result, inspector_->WriteVarFromText(client_, block, c.text, entry)) << c.type << " " << c.text;
    if (c.result != 0) {
      // A refused text must be stopped before the link; a partial or zero value must not reach the
      // device.
      EXPECT_TRUE(link_->writes.empty()) << c.type << " " << c.text;
    } else {
      EXPECT_EQ(1u, link_->writes.size()) << c.type << " " << c.text;
      if (link_->writes.empty()) continue;
      // 0x12345678 with the low byte first, then the length, then the value from the table.
      Bytes expected = {0x78, 0x56, 0x34, 0x12, static_cast<std::uint8_t>(c.size)};
      expected.insert(expected.end(), c.value.begin(), c.value.end());
      EXPECT_EQ(expected, link_->writes[0]) << c.type << " " << c.text;
    }
    inspector_->UnregisterBlock(client_, block);
  }
}

// An enumeration made in this run has no base chosen yet: it is an INT as
// after a reopen, and its row takes its items' names (in any case) as well
// as their numbers; other words are refused with nothing sent.
TEST_F(WatchInspectorTest, AnEnumerationMadeInThisRunIsWrittenByItsItemsNames) {
  // Derivation 2 makes the type an enumeration. The check below confirms that no base type is set
  // yet, which is the state this test is about.
  TDataType* mode = Type("DUTY_T", 2);
  ASSERT_EQ(mode->Def.dt_enum_iec, 0);
  // Items without a number count up from 0, so DUTY is 0 and STANDBY is 1; FAULTED carries its own
  // number, 7.
  mode->Def.EnumItems = {{"DUTY", "", ""}, {"STANDBY", "", ""}, {"FAULTED", "7", ""}};
  Global("Pump", USER, "", "DUTY_T");
  Rebuild();
  auto record = inspector_->AddWatch("RES1.Pump", client_);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(1, record->Count());
  const InspectVarSpec* item = record->Get(0);
  ASSERT_NE(item->Entry(), nullptr);
  ASSERT_NE(item->blockId, 0);
  EXPECT_EQ(item->Entry()->iec_type, "INT");
  // The size follows from the INT base and decides how many bytes a write sends.
  EXPECT_EQ(item->Entry()->size, 2u);
  ASSERT_EQ(0, inspector_->SetBlockActive(client_, item->blockId, true));
  const struct {
    const char* text;
    std::int32_t result;
    Bytes value;
  } cases[] = {{"STANDBY", 0, {1, 0}}, {"faulted", 0, {7, 0}}, {" Duty ", 0, {0, 0}}, {"7", 0, {7, 0}},
               {"RUNNING", 35307, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    link_->writes.clear();
    EXPECT_EQ(c.result, inspector_->WriteVarFromText(client_, item->blockId, c.text, *item->Entry()));
    if (c.result != 0) {
      EXPECT_TRUE(link_->writes.empty());
      continue;
    }
    ASSERT_EQ(1u, link_->writes.size());
    // Skips the four address bytes and the length byte, leaving only the value.
    EXPECT_EQ(Bytes(link_->writes[0].begin() + 5, link_->writes[0].end()), c.value);
  }
}

// A library's enumeration takes its items as a body names them too: by the
// type, the namespace or both; a qualifier of another type or library names
// no item.
TEST_F(WatchInspectorTest, ALibrarysEnumerationIsWrittenByItsItemsQualifiedNames) {
  std::int32_t block = 0;
  ASSERT_EQ(0, inspector_->RegisterBlock(client_, 0x2000, 4, block, 0, 0));
  ASSERT_EQ(0, inspector_->SetBlockActive(client_, block, true));
  ::VarSpec entry;
  entry.iec_type = "DINT";
  // The namespace and the type name are joined by a dot, and each part can qualify an item.
  entry.type_name = "Drv.Mode";
  entry.size = 4;
  entry.address = 0x2000;
  // The names are supplied by hand, so no library has to be loaded. 100000 does not fit in 2
  // bytes, which shows that the DINT base is used: 0x000186A0 is sent as A0 86 01 00.
  entry.enum_names = std::make_shared<TEnumValueNames>(TEnumValueNames{{1, "Small"}, {100000, "Huge"}});
  const struct {
    const char* text;
    std::int32_t result;
    Bytes value;
  } cases[] = {{"Huge", 0, {0xA0, 0x86, 0x01, 0}},    {"drv.mode#small", 0, {1, 0, 0, 0}},
               {"Mode#Huge", 0, {0xA0, 0x86, 0x01, 0}}, {" DRV.Small ", 0, {1, 0, 0, 0}},
               {"Aux.Huge", 35307, {}},                 {"Other#Huge", 35307, {}},
               {"Aux.Mode#Huge", 35307, {}},            {"Drv.", 35307, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    link_->writes.clear();
    EXPECT_EQ(c.result, inspector_->WriteVarFromText(client_, block, c.text, entry));
    if (c.result != 0) {
      EXPECT_TRUE(link_->writes.empty());
      continue;
    }
    ASSERT_EQ(1u, link_->writes.size());
    EXPECT_EQ(Bytes(link_->writes[0].begin() + 5, link_->writes[0].end()), c.value);
  }
  inspector_->UnregisterBlock(client_, block);
}

TEST_F(WatchInspectorTest, RetypesAndMovesWatches) {
  std::int32_t block = 0;
  ASSERT_EQ(0, inspector_->RegisterBlock(client_, 0x100, 1, block, 0, 0));
  // An unknown type name is refused.
  EXPECT_EQ(35306, inspector_->SetVarType(client_, block, "NOTYPE"));
  // DINT widens the block from 1 byte to 4, as the read at the end shows.
  EXPECT_EQ(0, inspector_->SetVarType(client_, block, "DINT"));
  // Address 0 is refused like a text that is no number, and the block keeps its place.
  EXPECT_EQ(-1, inspector_->SetVarAddress(client_, block, "0"));
  EXPECT_EQ(-1, inspector_->SetVarAddress(client_, block, "abc"));
  EXPECT_EQ(0, inspector_->SetVarAddress(client_, block, "0x2000"));
  ASSERT_EQ(0, inspector_->SetBlockActive(client_, block, true));
  ASSERT_TRUE(PumpUntil([&] { return !link_->reads.empty(); }));
  // The very first read already uses the new address and size; nothing is read at the old 0x100.
  EXPECT_EQ((std::vector<insptest::Entry>{{0x2000, 4}}), EntriesOf(link_->reads[0].request));
}

}  // namespace
