/*
 * Checks a communication driver item (type 972) between its parent server (971) and its channels
 * (973): names and numbers, stored attributes, applying a sub-type, and the property rows. Tests
 * that need a tree take the server as child 0 of a new 970 root and add drivers with DriverUnder;
 * the others build a lone driver with Make. Several write straight into Record() and then call
 * RowIds, so that the rows are built from the new values before they are read or edited. Notices()
 * and services gather over a test, so a count covers everything done since the last clear.
 */
#include "comm/config/CommConfigTestSupport.h"

using namespace commtest;

namespace {

class DriverItemTest : public CommConfigTest {
 protected:
  // A driver under a server, with its automatic channel.
  TCommDriver* DriverUnder(TCustomXItem* server, const AnsiString& name) {
    int messageId = 0;
    // The child is made and found again by id, so the server must be one that LoadedItems already
    // holds; a lone item from Make would not do here.
    const ItemId id = LoadedItems().CreateChild(server->Id, 972, 0, messageId);
    EXPECT_EQ(messageId, 0);
    auto* driver = dynamic_cast<TCommDriver*>(FindItemById(id));
    driver->Rename(name);
    // This makes the channel that later tests reach as GetChild(0) or SelectedChannel().
    EXPECT_EQ(LoadedItems().CreateDefaultChildren(id, false, 0), 0);
    return driver;
  }
};

TEST_F(DriverItemTest, ListsInTheLanguageOfConstruction) {
  // Accented letters are single Windows-1252 bytes. The literal for the Portuguese radio entry is
  // split because the d after \xE1 is itself a hex digit and would be read into the escape.
  struct Case { int language; std::vector<std::string> types, subTypes; } cases[] = {
      {1, {"Not defined", "Serial", "Ethernet"},
       {"NONE", "Cable", "Modem", "Radio", "RS485", "TCP/IP", "UDP", "UDP-Broadcast"}},
      {0, {"N\xE3o definido", "Serial", "Ethernet"},
       {"NENHUM", "Cabo", "Modem", "R\xE1" "dio", "RS485", "TCP/IP", "UDP", "UDP-Broadcast"}}};
  for (const Case& c : cases) {
    SetMessageLanguage(c.language);
    auto d = Make<TCommDriver>(972, "D");
    // The language is switched to the other one before any list is read: lists built on reading
    // would show the wrong case's texts and fail.
    SetMessageLanguage(1 - c.language);
    EXPECT_EQ(ListTexts(d->DriverTypeList()), c.types);
    EXPECT_EQ(ListTexts(d->SubTypeList()), c.subTypes);
    EXPECT_EQ(d->ChannelList()->Count(), 0);
    const DriverRecord& r = d->Record();
    EXPECT_EQ(r.driver_name.View(), "D");
    EXPECT_EQ(r.driver_type, 0);
    EXPECT_EQ(r.frame_timeout, 0);
    EXPECT_EQ(r.selected_channel, 0);
    EXPECT_FALSE(d->Modified);
    EXPECT_TRUE(d->IsOfType(972));
    EXPECT_FALSE(d->IsOfType(973));
    EXPECT_FALSE(d->IsOfType(971));
  }
}

TEST_F(DriverItemTest, ChildNamesCountWithTwoDigits) {
  auto d = Make<TCommDriver>(972, "D");
  EXPECT_EQ(d->NewChildName(973), "Channel_01");
  d->InsertChild(CreateXItem(973, "Channel_02", 0));
  // Channel_02 alone leaves 01 as the next name, so the name comes from the numbers in use and not
  // from the count of children, which would give 02.
  EXPECT_EQ(d->NewChildName(973), "Channel_01");
  d->InsertChild(CreateXItem(973, "Channel_01", 0));
  EXPECT_EQ(d->NewChildName(973), "Channel_03");
  for (int i = 3; i <= 99; ++i) d->InsertChild(CreateXItem(973, "Channel_" + std::string(i < 10 ? "0" : "") + std::to_string(i), 0));
  // Two digits are a minimum width: with 01 to 99 taken, the next name simply grows to three.
  EXPECT_EQ(d->NewChildName(973), "Channel_100");
}

TEST_F(DriverItemTest, InsertingAnUnnumberedDriverNumbersItsSiblings) {
  TCustomXItem* list = NewRoot(970, "S");
  TCustomXItem* server = list->GetChild(0);
  TCommDriver* a = DriverUnder(server, "A");
  TCommDriver* b = DriverUnder(server, "B");
  EXPECT_EQ(a->Record().driver_number, 1000);
  EXPECT_EQ(b->Record().driver_number, 2000);
  // A number out of step, to show that the next unnumbered driver renumbers its siblings by
  // position times 1000: B, second, goes from 5000 back to 2000 and C gets 3000.
  b->Record().driver_number = 5000;
  TCommDriver* c = DriverUnder(server, "C");
  EXPECT_EQ(b->Record().driver_number, 2000);
  EXPECT_EQ(c->Record().driver_number, 3000);
  auto numbered = Make<TCommDriver>(972, "N");
  numbered->Record().driver_number = 7000;
  // A renumbering would turn 1234 back into 1000. It stays, because the driver inserted next
  // brings its own number, 7000.
  a->Record().driver_number = 1234;
  server->InsertChild(numbered.release());
  EXPECT_EQ(a->Record().driver_number, 1234);
}

TEST_F(DriverItemTest, SaveAndLoadGiveTheSameRecordWithTwentySevenKeysInOrder) {
  TCustomXItem* list = NewRoot(970, "S");
  TCommDriver* d = DriverUnder(list->GetChild(0), "D");
  ASSERT_EQ(d->ApplySubType(&d->Record(), 10), 0);
  DriverRecord& r = d->Record();
  // Values that a careless conversion would change: a negative number, an id with the top bit set
  // (negative as a 32-bit integer) and a name with bytes above 0x7F.
  r.connect_retry = -1;
  r.selected_channel = static_cast<std::int32_t>(0x80000005u);
  r.driver_name.Set("Acentua\xE7\xE3o");
  ptest::TXmlDoc doc;
  _xmlNode* e = SaveOwn(*d, doc);
  const std::vector<std::string> keys = AttrNames(e);
  ASSERT_EQ(keys.size(), 27u);
  EXPECT_EQ(keys[0], "driver.driver_type");
  EXPECT_EQ(keys[2], "driver.driver_eth_subtype");
  EXPECT_EQ(keys[3], "driver.driver_number");
  EXPECT_EQ(keys[26], "selected_channel");
  EXPECT_EQ(ptest::TXmlDoc::Attr(e, "driver.connect_retry"), "-1");
  auto fresh = Make<TCommDriver>(972, "Other");
  EXPECT_EQ(fresh->LoadAttributes(e, 0x10), 0);
  // The whole record is compared byte for byte, so anything left from the fresh item's own name,
  // Other, would fail as well.
  EXPECT_EQ(std::memcmp(&fresh->Record(), &r, sizeof r), 0);
}

TEST_F(DriverItemTest, LoadKeepsIntegersAndTextsWholeAndZeroesMissingTypeKeys) {
  ptest::TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TCommDriver");
  SetAttr(e, "driver.frame_timeout", "");
  SetAttr(e, "driver.connect_timeout", "abc");
  SetAttr(e, "driver.driver_eth_subtype", "7");  // no meaning, kept as stored
  SetAttr(e, "driver.description", AnsiString(300, 'd').c_str());
  auto d = Make<TCommDriver>(972, "D");
  // Values set before the load tell keeping from zeroing: the missing type key turns 2 into 0,
  // while the empty and the non-numeric time-outs leave 1234 and 55 as they were.
  d->Record().driver_type = 2;
  d->Record().frame_timeout = 1234;
  d->Record().connect_timeout = 55;
  EXPECT_EQ(d->LoadAttributes(e, 0x01), 0);
  EXPECT_EQ(d->Record().driver_type, 0);
  EXPECT_EQ(d->Record().driver_eth_subtype, 7);
  EXPECT_EQ(d->Record().frame_timeout, 1234);
  EXPECT_EQ(d->Record().connect_timeout, 55);
  EXPECT_TRUE(d->Record().driver_name.Empty());
  EXPECT_EQ(d->Record().description.View(), AnsiString(300, 'd'));
  const DriverRecord before = d->Record();
  // Sub-type 7 can be loaded but not applied: the call returns -1 and must leave every byte of the
  // record alone.
  EXPECT_EQ(d->ApplySubType(&d->Record(), 7), -1);
  EXPECT_EQ(std::memcmp(&before, &d->Record(), sizeof before), 0);
}

TEST_F(DriverItemTest, ApplySubTypeResetsTheFirstChannelAndDescribesIt) {
  auto d = Make<TCommDriver>(972, "D");
  EXPECT_EQ(d->ApplySubType(&d->Record(), 4), 0);
  EXPECT_TRUE(d->Record().description.Empty());
  EXPECT_TRUE(d->Modified);
  auto* ch = dynamic_cast<TCommChannel*>(CreateXItem(973, "Channel_01", 0));
  d->InsertChild(ch);
  // A value the second ApplySubType must overwrite, although the sub-type is the same as before;
  // the description then reads COM1 with the default line settings.
  ch->Settings().ser_channel.port_number = 9;
  EXPECT_EQ(d->ApplySubType(&d->Record(), 4), 0);
  EXPECT_EQ(d->Record().selected_channel, ch->Id);
  EXPECT_EQ(ch->Settings().driver_type, 1);
  EXPECT_EQ(d->Record().description.View(), "COM1 38400-8-n-1 [1..255]");
}

TEST_F(DriverItemTest, RowsAndTheirFollowUps) {
  TCustomXItem* list = NewRoot(970, "S");
  auto* server = dynamic_cast<TCommServer*>(list->GetChild(0));
  TCommDriver* d = DriverUnder(server, "D");
  ASSERT_EQ(d->ApplySubType(&d->Record(), 10), 0);
  EXPECT_EQ(RowIds(*d).size(), 17u);
  EXPECT_EQ(ListTexts(d->ChannelList()), (std::vector<std::string>{"None", "Channel_01"}));
  d->Record().driver_eth_subtype = 11;
  EXPECT_EQ(RowIds(*d).size(), 11u);
  d->Record().driver_type = 1;
  // The Ethernet sub-type goes back to 10, which gave 17 rows above. With the type now serial
  // there are still 11, so a left-over Ethernet sub-type does not count.
  d->Record().driver_eth_subtype = 10;
  EXPECT_EQ(RowIds(*d).size(), 11u);
  EXPECT_EQ(ListTexts(d->SubTypeList()), (std::vector<std::string>{"Cable", "Modem", "Radio", "RS485"}));

  // The sub-type row applies the chosen sub-type; the type row rebuilds.
  d->Record().driver_type = 2;
  RowIds(*d);
  // Drops the notices of the set-up, so that the count of 2 below belongs to the two edits alone.
  Notices().clear();
  // The edit passes a position in the list, not a sub-type number: position 2 stores sub-type 12,
  // in the driver and in its selected channel.
  EXPECT_EQ(Edit(*d, 31330, "2") & prfRebuild, 0u);
  EXPECT_EQ(d->Record().driver_eth_subtype, 12);
  EXPECT_EQ(d->SelectedChannel()->Settings().driver_subtype, 12);
  EXPECT_EQ(Edit(*d, 31329, "1") & prfRebuild, prfRebuild);
  EXPECT_EQ(d->Record().driver_ser_subtype, 4);
  EXPECT_EQ(RowIds(*d).size(), 11u);
  int status = 0;
  for (const ptest::Notice& n : Notices()) status += n.Msg == WM_COMM_STATUS_CHANGED;
  EXPECT_EQ(status, 2);

  // Serial is refused once the driver has several channels, with a reason.
  d->Record().driver_type = 2;
  d->InsertChild(CreateXItem(973, "Channel_02", 0));
  bool accepted = true;
  Edit(*d, 31329, "1", nullptr, &accepted);
  EXPECT_FALSE(accepted);
  // Asked is never cleared in this test, so a single entry also shows that the earlier change to
  // serial, with one channel, asked nothing.
  EXPECT_EQ(services.Asked, (std::vector<int>{38500}));
  EXPECT_EQ(d->Record().driver_type, 2);
}

TEST_F(DriverItemTest, AForeignSelectedChannelResolvesToNothingAndIsCleared) {
  TCustomXItem* list = NewRoot(970, "S");
  TCustomXItem* server = list->GetChild(0);
  TCommDriver* a = DriverUnder(server, "A");
  TCommDriver* b = DriverUnder(server, "B");
  // A sibling driver, a channel of that sibling, and an id meant to match no item: a selection
  // counts only when it is the driver's own child.
  for (ItemId foreign : {b->Id, b->GetChild(0)->Id, ItemId(987654)}) {
    a->Record().selected_channel = foreign;
    EXPECT_EQ(a->SelectedChannel(), nullptr) << foreign;
    // Reset first, so the check below shows that building the rows clears the bad id without
    // marking the driver as changed.
    a->Modified = false;
    RowIds(*a);
    EXPECT_EQ(a->Record().selected_channel, 0);
    EXPECT_FALSE(a->Modified);
  }
  a->Record().selected_channel = a->GetChild(0)->Id;
  EXPECT_EQ(a->SelectedChannel(), a->GetChild(0));
}

TEST_F(DriverItemTest, CloseLinkRowShowsAnyNonZeroAsYesAndStoresOneOrZero) {
  auto d = Make<TCommDriver>(972, "D");
  d->ApplySubType(&d->Record(), 10);
  d->Record().close_link_on_limit = 5;
  RowIds(*d);
  // The row edits a bool of its own, not the record's integer. RowIds fills it from the 5, and an
  // edit writes back 0 or 1, so the 5 does not return.
  EXPECT_TRUE(*static_cast<bool*>(d->FindProperty(31342)->Variable));
  Edit(*d, 31342, "0");
  EXPECT_EQ(d->Record().close_link_on_limit, 0);
  Edit(*d, 31342, "1");
  EXPECT_EQ(d->Record().close_link_on_limit, 1);
}

}  // namespace
