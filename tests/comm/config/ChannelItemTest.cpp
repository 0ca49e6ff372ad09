/*
 * Follows a channel item of type 973 from construction through default resets, saving, loading and
 * property-row edits. The tests take the live record by reference from Settings(), so writing to
 * it sets up the item's state directly, and the item's methods then run against that state.
 * Attributes go through an XML element: SaveOwn writes it, and LoadAttributes reads it into a
 * second item for comparison. Row checks depend on order: RowIds has to rebuild the table before
 * RowHidden or Edit can find a row that matches the record.
 */
#include "comm/config/CommConfigTestSupport.h"

using namespace commtest;

namespace {

class ChannelItemTest : public CommConfigTest {};

TEST_F(ChannelItemTest, NewChannelHoldsItsNameAndTheTcpDefaults) {
  auto ch = Make<TCommChannel>(973, "Channel_01");
  ASSERT_NE(ch, nullptr);
  const ChannelRecord& r = ch->Settings();
  // Index 0 gives the address of the live record, not of a copy.
  EXPECT_EQ(ch->GetDataBlock(0), &ch->Settings());
  EXPECT_EQ(r.channel_name.View(), "Channel_01");
  EXPECT_EQ(r.driver_type, 2);
  EXPECT_EQ(r.driver_subtype, 10);
  EXPECT_EQ(r.eth_channel.port_number, 502);
  SerialChannelBlock serial{};
  // The reference block is zero except for this field, so the byte comparison shows that a new
  // channel leaves the rest of its serial block at zero.
  serial.max_frame_len = 256;
  EXPECT_EQ(std::memcmp(&r.ser_channel, &serial, sizeof serial), 0);
  const EthernetChannelBlock zero{};
  EXPECT_EQ(std::memcmp(&r.udpb_channel, &zero, sizeof zero), 0);
  EXPECT_FALSE(ch->Modified);
  EXPECT_EQ(ch->PortList()->Count(), 32);
  // The list counts from 0 and the port names from 1: entry 0 is COM1 and entry 31 is COM32.
  for (int n = 0; n < 32; ++n) EXPECT_EQ(ch->PortList()->Strings(n), "COM" + std::to_string(n + 1));
  EXPECT_EQ(ch->BaudRateList()->Count(), 8);
  EXPECT_EQ(ListTexts(ch->ParityList()), (std::vector<std::string>{"NONE", "Odd", "Even"}));
  EXPECT_EQ(ch->StopBitsList()->Count(), 2);
  EXPECT_EQ(ch->DataBitsList()->Count(), 2);
  EXPECT_TRUE(ch->IsOfType(973));
  EXPECT_FALSE(ch->IsOfType(972));
}

TEST_F(ChannelItemTest, ListsKeepTheLanguageOfConstruction) {
  SetMessageLanguage(0);
  auto ch = Make<TCommChannel>(973, "C");
  // The switch comes after construction, so the parity texts must still be those of language 0.
  // They are compared as Latin-1 bytes.
  SetMessageLanguage(1);
  EXPECT_EQ(ListTexts(ch->ParityList()), (std::vector<std::string>{"NENHUMA", "\xCDmpar", "Par"}));
}

TEST_F(ChannelItemTest, ResetCopiesTheNameAndAppliesDefaultsOnlyForOwnAttributes) {
  auto ch = Make<TCommChannel>(973, "C");
  // Sub-type 12 differs from the 10 that a new channel gets, so the later reset to defaults
  // becomes visible.
  SetChannelDefaults(&ch->Settings(), 12);
  ch->Settings().ser_channel.port_number = 7;
  ch->Name = "Renamed";
  ch->Modified = true;
  // With no bits set, only the name is copied into the record; the sub-type and the Modified flag
  // stay.
  ch->ResetDefaults(0);
  EXPECT_EQ(ch->Settings().channel_name.View(), "Renamed");
  EXPECT_EQ(ch->Settings().driver_subtype, 12);
  EXPECT_TRUE(ch->Modified);
  // Bit 1 clears Modified but does not bring back the defaults: the sub-type is still 12.
  ch->ResetDefaults(2);
  EXPECT_FALSE(ch->Modified);
  EXPECT_EQ(ch->Settings().driver_subtype, 12);
  // -1 has all bits set and so includes the one that applies the defaults. Sub-type 10 writes the
  // Ethernet block, which is why the serial port 7 set above survives.
  ch->ResetDefaults(-1);
  EXPECT_EQ(ch->Settings().driver_subtype, 10);
  EXPECT_EQ(ch->Settings().udpb_channel.port_number, 65528);  // the broadcast block stays
  EXPECT_EQ(ch->Settings().ser_channel.port_number, 7);
}

TEST_F(ChannelItemTest, SaveAndLoadGiveTheSameRecordWithKeysInTheirOrder) {
  auto ch = Make<TCommChannel>(973, "C");
  ChannelRecord& r = ch->Settings();
  // Each call fills its own block and leaves the other's settings. With the TCP defaults from
  // construction, all three blocks then hold values that a lost key would change.
  SetChannelDefaults(&r, 3);
  SetChannelDefaults(&r, 12);
  // The literal is in two parts because a hex escape takes in all hex digits that follow it, and
  // the next letter, a, is one.
  r.channel_name.Set("Ca\xE7" "a");  // Latin-1 survives the UTF-8 file
  r.ser_channel.id_remap.remap_id = -4;
  r.driver_type = 1;
  r.driver_subtype = 3;
  ptest::TXmlDoc doc;
  _xmlNode* e = SaveOwn(*ch, doc);
  const std::vector<std::string> keys = AttrNames(e);
  // Position matters as well as count: the name comes first, and the two kind keys come after all
  // three blocks.
  ASSERT_EQ(keys.size(), 32u);
  EXPECT_EQ(keys[0], "channel.channel_name");
  EXPECT_EQ(keys[11], "channel.ser_channel.delay_to_transmmit");
  EXPECT_EQ(keys[29], "channel.udpb_channel.subnet_mask");
  EXPECT_EQ(keys[30], "channel.driver_type");
  EXPECT_EQ(keys[31], "channel.driver_subtype");

  auto fresh = Make<TCommChannel>(973, "Other");
  // The element was saved under bit 4 and is loaded under bit 0, so either bit alone is enough.
  // The byte comparison covers the whole record, including the name that replaces "Other".
  EXPECT_EQ(fresh->LoadAttributes(e, 0x01), 0);
  EXPECT_EQ(std::memcmp(&fresh->Settings(), &r, sizeof r), 0);

  // Neither bit 0 nor bit 4: nothing is read or written.
  ptest::TXmlDoc none;
  EXPECT_TRUE(AttrNames(SaveOwn(*ch, none, 0x02)).empty());
  auto untouched = Make<TCommChannel>(973, "U");
  EXPECT_EQ(untouched->LoadAttributes(e, 0x02), 0);
  EXPECT_EQ(untouched->Settings().channel_name.View(), "U");
}

TEST_F(ChannelItemTest, MissingAndBadValuesOnLoad) {
  ptest::TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TCommChannel");
  SetAttr(e, "channel.ser_channel.baud_rate", "fast");
  SetAttr(e, "channel.driver_subtype", "x");
  SetAttr(e, "channel.eth_channel.gateway_ip", std::string(300, '9').c_str());
  auto ch = Make<TCommChannel>(973, "C");
  // A new channel has 0 here, so 6 lets a kept value be told from a fallback to zero.
  ch->Settings().ser_channel.baud_rate = 6;
  EXPECT_EQ(ch->LoadAttributes(e, 0x10), 0);
  const ChannelRecord& r = ch->Settings();
  EXPECT_EQ(r.ser_channel.baud_rate, 6);           // not a number: kept
  EXPECT_EQ(r.eth_channel.port_number, 502);       // missing integer: kept
  EXPECT_TRUE(r.eth_channel.device_ip.Empty());    // missing text: empty
  EXPECT_EQ(r.driver_type, 0);                     // kind keys fall back to 0
  EXPECT_EQ(r.driver_subtype, 0);
  EXPECT_EQ(r.eth_channel.gateway_ip.View(), std::string(300, '9'));  // kept whole
  EXPECT_TRUE(r.eth_channel.subnet_mask.Empty());  // the next field is untouched
  // The single report is for the 300-character text and names both the limit of 63 and the length
  // found. The two values that are not numbers add no report.
  ASSERT_EQ(services.Reports.size(), 1u);
  EXPECT_NE(services.Reports[0].find(" 63"), AnsiString::npos) << services.Reports[0];
  EXPECT_NE(services.Reports[0].find("300"), AnsiString::npos) << services.Reports[0];
}

TEST_F(ChannelItemTest, OverLongNamesAndTextsAreKeptWholeAndNeverOverrunTheirFields) {
  // 64 is the first length past the limit of 63; the others run well beyond the field.
  for (std::size_t length : {64u, 128u, 300u}) {
    auto ch = Make<TCommChannel>(973, AnsiString(length, 'N'));
    EXPECT_EQ(ch->Settings().channel_name.View(), AnsiString(length, 'N'));
    ptest::TXmlDoc doc;
    _xmlNode* e = SaveOwn(*ch, doc);
    // Only the text attributes are replaced. The integer attributes keep the defaults that both
    // items were built with, so loading them must change nothing.
    for (const TRecordTextField& field : ChannelTextFields()) SetAttr(e, field.Key, AnsiString(length, 'z').c_str());
    auto loaded = Make<TCommChannel>(973, "L");
    // This is a copy, while Settings() returns a reference that would change along with the load.
    const ChannelRecord before = loaded->Settings();
    loaded->LoadAttributes(e, 0x10);
    const ChannelRecord& r = loaded->Settings();
    for (const TRecordTextField& field : ChannelTextFields())
      EXPECT_EQ(field.View(&r), AnsiString(length, 'z')) << length << " " << field.Key;
    // Only the texts changed: the integers between them kept their bytes.
    EXPECT_EQ(r.eth_channel.port_number, before.eth_channel.port_number);
    EXPECT_EQ(r.udpb_channel.port_number, before.udpb_channel.port_number);
  }
}

TEST_F(ChannelItemTest, RowsFollowTheKindAndTheRemapSwitch) {
  auto ch = Make<TCommChannel>(973, "C");
  ChannelRecord& r = ch->Settings();
  // Type 1 shows the serial rows. Type 2 shows nine rows, whose first id depends on whether the
  // sub-type is 12. Types 0 and 3 have none.
  struct Case { int type, subType; std::size_t rows; int first; } cases[] = {
      {0, 0, 0, 0}, {1, 4, 14, 31400}, {2, 10, 9, 31414}, {2, 11, 9, 31414}, {2, 12, 9, 31423}, {3, 10, 0, 0}};
  for (const Case& c : cases) {
    r.driver_type = c.type;
    r.driver_subtype = c.subType;
    const std::vector<int> ids = RowIds(*ch);
    ASSERT_EQ(ids.size(), c.rows) << c.type << "/" << c.subType;
    if (c.rows) {
      EXPECT_EQ(ids.front(), c.first);
    }
  }
  r.driver_type = 1;
  // Only the value 1 counts as switched on; 2 hides the three rows just as 0 does.
  for (int remap : {0, 1, 2}) {
    r.ser_channel.id_remap.enable_remap = remap;
    // Called for the rebuild alone: the hidden flags are set while the rows are built, so a
    // changed record needs a new table.
    RowIds(*ch);
    for (int row : {31411, 31412, 31413}) EXPECT_EQ(RowHidden(*ch, row), remap != 1) << remap;
  }

  // Switching the Ethernet remap on through its row shows the three rows and rebuilds.
  r.driver_type = 2;
  r.driver_subtype = 10;
  r.eth_channel.id_remap.enable_remap = 0;
  RowIds(*ch);
  ptest::TVisibilityEditor grid;
  EXPECT_EQ(Edit(*ch, 31419, "1", &grid) & prfRebuild, prfRebuild);
  EXPECT_EQ(r.eth_channel.id_remap.enable_remap, 1);
  EXPECT_TRUE(grid.Visible[31420] && grid.Visible[31421] && grid.Visible[31422]);
  RowIds(*ch);
  EXPECT_FALSE(RowHidden(*ch, 31420));
  // A port number decides no other row's visibility, so this edit stores 600 without asking for a
  // rebuild.
  EXPECT_EQ(Edit(*ch, 31415, "600", &grid) & prfRebuild, 0u);
  EXPECT_EQ(r.eth_channel.port_number, 600);
}

TEST_F(ChannelItemTest, RowEditPostsTheStatusNoticeWithOrWithoutADriver) {
  auto ch = Make<TCommChannel>(973, "C");
  RowIds(*ch);
  // Drops what was posted earlier, so that only the edit's notices are counted.
  Notices().clear();
  Edit(*ch, 31415, "700");
  int status = 0;
  // The comparison adds 1 or 0. Other notices may be posted too, but exactly one must be the
  // status change.
  for (const ptest::Notice& n : Notices()) status += n.Msg == WM_COMM_STATUS_CHANGED;
  EXPECT_EQ(status, 1);
}

}  // namespace
