/*
 * Drives a property table from filling its rows to announcing an edit. Rows bind caption ids to
 * fields of a small record; an edit passes through the item's check, is written into the bound
 * variable and is then reported back to the item. The results show up in three places: the caption
 * ids and event types the test item collects, and the window messages the base fixture records. A
 * field-change message carries only a token for its text, and that text can be taken once.
 */
#include "items/PropertyXItem.h"
#include "sys/PayloadTokens.h"

#include "ItemTestSupport.h"
#include "sys/StringList.h"

#include <cstring>

using namespace itest;

namespace {

// Offers a target for several row kinds. A field's distance from the start of this record is the
// offset that a field-change notice names.
struct TRecord {
  TFixedText<32> Title{};
  std::int32_t Count = 0;
  bool Enabled = false;
  std::int32_t Choice = 0;
  char Folder[64] = "";
  AnsiString Font;
};

class TPropItem : public TPropertyXItem {
 public:
  TPropItem(const AnsiString& name, int typeId = kTypeLeaf) : TPropertyXItem(name, typeId, 3) {}
  // Returning null leaves the item without a record start to measure a variable's offset from.
  void* GetDataBlock(int) override { return NoRecord ? nullptr : &Data; }
  // Stands in for an item's own check of a new text. The response is overwritten on every call,
  // also when the edit is refused, so a refusal can still ask the editor for something.
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override {
    if (Refuse) accepted = false;
    if (Append) text += "!";
    response = TextResponse;
  }
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor*) override {
    Updates.push_back(captionId);
  }
  void OnObserverEvent(ItemId, TObsEventData* event) override { Events.push_back(&typeid(*event)); }

  TRecord Data;
  bool NoRecord = false;
  bool Refuse = false;
  bool Append = false;
  DWORD TextResponse = 0;
  std::vector<int> Updates;
  std::vector<const std::type_info*> Events;
};

class PropertyTest : public ItemsTest {
 protected:
  void TearDown() override {
    // Takes the texts no test collected, which would otherwise leak. Where a test has already
    // taken one, the token yields null and the delete does nothing.
    for (const Notice& n : recorder.Notices())
      if (n.Msg == WM_ITEM_FIELD_CHANGE) delete payload_tokens::Take(TokenFromParam(n.L), pkFieldChangeText);
    ItemsTest::TearDown();
  }
  int Count(UINT msg) { return recorder.Count(msg); }
  // Takes the text a field-change notice carries, as the main window does.
  static AnsiString FieldText(const Notice& n) {
    // Taking the payload passes ownership to this function, so a second call for the same notice
    // finds no live token.
    std::unique_ptr<TPayload> p(payload_tokens::Take(TokenFromParam(n.L), pkFieldChangeText));
    return p ? static_cast<TTextPayload*>(p.get())->Text : AnsiString("<no live token>");
  }
  std::vector<Notice> Of(UINT msg) {
    std::vector<Notice> out;
    for (const Notice& n : recorder.Notices())
      if (n.Msg == msg) out.push_back(n);
    return out;
  }
  // The editor's side of an edit of an integer row.
  static void EditInt(TPropItem& item, int captionId, AnsiString text) {
    bool accepted = true;
    DWORD response = 0;
    // The check comes first because it may refuse or alter the text. Its response is kept and
    // handed on to the final call.
    item.ChangeProperty(captionId, text, accepted, response);
    if (!accepted) return;
    // The editor's side writes the value, not the item, so the variable must hold the new number
    // before the item is told of the change.
    PropertyRow* row = item.FindProperty(captionId);
    *static_cast<std::int32_t*>(row->Variable) = std::atoi(text.c_str());
    item.PropertyChanged(captionId, response, nullptr);
  }
};

}  // namespace

TEST_F(PropertyTest, TableHoldsAtMostOneHundredRows) {
  TPropItem item("P");
  std::int32_t v = 0;
  item.AddIntProperty(1, 0, 10, &v);  // no table yet
  int count = -1;
  EXPECT_EQ(item.GetPropertyTable(count), nullptr);
  EXPECT_EQ(count, 0);

  item.BeginPropertyTable();
  // The ids run from 1000 to 1100. The row for 1100 is the 101st and is dropped without disturbing
  // the others, so index 99 holds 1099.
  for (int i = 0; i < 101; ++i) item.AddIntProperty(1000 + i, 0, 10, &v, 0, 0, i == 0 ? "first" : nullptr);
  PropertyRow* rows = item.GetPropertyTable(count);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(rows[99].CaptionId, 1099);
  EXPECT_EQ(item.FindProperty(1100), nullptr);
  EXPECT_EQ(*rows[0].CaptionText, "first");

  // The pointer held in rows must not be used after this call.
  item.BeginPropertyTable();  // releases the first table
  EXPECT_EQ(item.PropertyCount(), 0);
  EXPECT_EQ(item.FindProperty(1000), nullptr);
  // Beginning a table leaves an empty one in place, while clearing leaves none at all.
  item.ClearPropertyTable();
  EXPECT_FALSE(item.HasPropertyTable());
}

TEST_F(PropertyTest, AddersFillTheirKinds) {
  TPropItem item("P");
  TStringList entries;
  item.BeginPropertyTable();
  item.AddPropertyGroup(1, pfGroupHead);
  item.AddTextProperty(2, item.Data.Title);
  item.AddIntProperty(3, -5, 50, &item.Data.Count, pfHex);
  item.AddBoolProperty(4, "", "On", &item.Data.Enabled);
  item.AddListProperty(5, &entries, &item.Data.Choice);
  item.AddFolderProperty(6, item.Data.Folder);
  item.AddTextObjectProperty(7, &item.Data.Font);
  item.AddActionProperty(8, nullptr);
  item.AddIntProperty(3, 0, 1, &item.Data.Count);  // same caption id: never reached

  const struct {
    int caption, kind;
  } kinds[] = {{1, pkGroup}, {2, pkText}, {3, pkInt}, {4, pkBool}, {5, pkList}, {6, pkFolder}, {7, pkTextObject}, {8, pkAction}};
  for (const auto& k : kinds) EXPECT_EQ(item.FindProperty(k.caption)->Kind, k.kind) << k.caption;

  PropertyRow* text = item.FindProperty(2);
  // The 32-byte field leaves room for 31 characters and the terminating null, while the capacity
  // counts all 32 bytes.
  EXPECT_EQ(text->LimitA, 31);
  EXPECT_EQ(text->Capacity, sizeof item.Data.Title);
  EXPECT_EQ(item.FindProperty(6)->Capacity, sizeof item.Data.Folder);
  PropertyRow* integer = item.FindProperty(3);
  // An integer row keeps its upper bound in LimitA and its lower bound in LimitB, the reverse of
  // the order in which the adder takes them.
  EXPECT_EQ(integer->LimitA, 50);
  EXPECT_EQ(integer->LimitB, -5);
  EXPECT_EQ(integer->Flags, pfHex);
  PropertyRow* flag = item.FindProperty(4);
  EXPECT_EQ(flag->FalseText, nullptr);  // an empty state text is no text
  EXPECT_EQ(*flag->TrueText, "On");
  EXPECT_EQ(item.FindProperty(5)->List, &entries);

  const int expanded[] = {1, 42, 3};
  // Caption 42 has no row and is passed over. Caption 3 is an integer row, so marking goes by
  // caption id and not by kind.
  item.MarkExpandedGroups(expanded, 3);
  EXPECT_TRUE(item.FindProperty(1)->Flags & pfExpanded);
  int count = 0;
  PropertyRow* rows = item.GetPropertyTable(count);
  EXPECT_TRUE(rows[2].Flags & pfExpanded);
  EXPECT_FALSE(rows[8].Flags & pfExpanded);  // the second row with caption 3
}

TEST_F(PropertyTest, AcceptedEditPostsNoticesAndSendsEvents) {
  TPropItem item("P");
  // The item observes itself, so its own hook collects the events it sends.
  item.AddObserver<TObserverXItem::TOEAllObservableEvents>(item.Id);
  item.BeginPropertyTable();
  item.AddIntProperty(31411, 0, 1000, &item.Data.Count);

  EditInt(item, 31411, "100");
  EXPECT_EQ(item.Data.Count, 100);
  EXPECT_TRUE(item.Modified);
  EXPECT_EQ(item.Updates, std::vector<int>{31411});
  ASSERT_EQ(item.Events.size(), 2u);
  EXPECT_EQ(*item.Events[0], typeid(TPropertyXItem::TOEChanging));
  EXPECT_EQ(*item.Events[1], typeid(TPropertyXItem::TOEChanged));

  ASSERT_EQ(Count(WM_ITEM_CHANGING), 1);
  EXPECT_EQ(static_cast<ItemId>(Of(WM_ITEM_CHANGING)[0].L), item.Id);
  auto changed = Of(WM_ITEM_CHANGED);
  ASSERT_EQ(changed.size(), 1u);
  // This message carries the caption id in W and the item id in L. The field-change message below
  // has the item id in W and the text's token in L.
  EXPECT_EQ(changed[0].W, 31411u);
  EXPECT_EQ(static_cast<ItemId>(changed[0].L), item.Id);
  auto field = Of(WM_ITEM_FIELD_CHANGE);
  ASSERT_EQ(field.size(), 1u);
  EXPECT_EQ(static_cast<ItemId>(field[0].W), item.Id);
  // Computed from the addresses, so the expected text follows the record's layout. The parts are
  // caption id, offset, a kind letter and the value.
  const auto offset = reinterpret_cast<char*>(&item.Data.Count) - reinterpret_cast<char*>(&item.Data);
  EXPECT_EQ(FieldText(field[0]), "31411:" + std::to_string(offset) + ":I:100");
  EXPECT_EQ(FieldText(field[0]), "<no live token>");  // handed over once
}

TEST_F(PropertyTest, TheNoticeCarriesTheTextAsReceived) {
  TPropItem item("P");
  item.Append = true;  // the item's check appends a character
  item.BeginPropertyTable();
  item.AddTextObjectProperty(5, &item.Data.Font);
  AnsiString text = "abc";
  bool accepted = true;
  DWORD response = 0;
  item.ChangeProperty(5, text, accepted, response);
  EXPECT_EQ(text, "abc!");
  // The altered text is what gets stored, yet the notice is expected to carry the text from before
  // the check.
  item.Data.Font = text;
  item.PropertyChanged(5, response, nullptr);
  auto field = Of(WM_ITEM_FIELD_CHANGE);
  ASSERT_EQ(field.size(), 1u);
  const AnsiString notice = FieldText(field[0]);
  // Compares only from the last colon on, which leaves out the layout-dependent offset.
  EXPECT_EQ(notice.substr(notice.rfind(':')), ":abc");
}

TEST_F(PropertyTest, RefusedEditChangesNothing) {
  TPropItem item("P");
  item.AddObserver<TObserverXItem::TOEAllObservableEvents>(item.Id);
  item.Refuse = true;
  item.TextResponse = prfRebuild;
  item.BeginPropertyTable();
  item.AddIntProperty(7, 0, 10, &item.Data.Count);
  AnsiString text = "99";
  bool accepted = true;
  DWORD response = 0;
  item.ChangeProperty(7, text, accepted, response);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(response, prfRebuild);
  // The refused text stays available from the item although nothing was stored.
  EXPECT_EQ(item.KeptText(), "99");
  EXPECT_FALSE(item.Modified);
  EXPECT_TRUE(item.Events.empty());
  // A refusal comes before any message, so not even the changing notice is posted.
  EXPECT_TRUE(recorder.Notices().empty());
}

TEST_F(PropertyTest, UnannouncedEditsStillMarkAndUpdate) {
  // Each case: the item is marked modified and its dependent rows updated, but
  // neither the field notice nor the item-changed message is posted and no
  // TOEChanged goes out.
  enum Case { NoAnnounceFlag, OwnerGone, NoRecord, TrackingOff };
  for (Case c : {NoAnnounceFlag, OwnerGone, NoRecord, TrackingOff}) {
    SCOPED_TRACE(c);
    // The recorder outlives each pass of the loop, so messages of the previous case would be
    // counted again.
    recorder.Notices().clear();
    TPropItem item("P");
    // Registered for the changed event alone. The changing event would otherwise fill the list
    // that is expected to stay empty.
    item.AddObserver<TPropertyXItem::TOEChanged>(item.Id);
    ItemId owner = 0;
    if (c == OwnerGone) {
      // Creating and deleting an item yields an owner id that is not zero but no longer resolves.
      auto* other = new TPropItem("Other");
      owner = other->Id;
      delete other;
    }
    item.NoRecord = c == NoRecord;
    item.ChangeTracking = c != TrackingOff;
    item.BeginPropertyTable();
    item.AddIntProperty(9, 0, 10, &item.Data.Count, c == NoAnnounceFlag ? pfNoAnnounce : 0, owner);
    EditInt(item, 9, "3");
    EXPECT_TRUE(item.Modified);
    EXPECT_EQ(item.Updates, std::vector<int>{9});
    EXPECT_TRUE(item.Events.empty());
    EXPECT_EQ(Count(WM_ITEM_FIELD_CHANGE), 0);
    EXPECT_EQ(Count(WM_ITEM_CHANGED), 0);
    // Only switched-off tracking suppresses the changing message too; the other three cases still
    // post it.
    EXPECT_EQ(Count(WM_ITEM_CHANGING), c == TrackingOff ? 0 : 1);
  }
}

TEST_F(PropertyTest, FieldChangeNoticeByKind) {
  TPropItem item("P");
  item.Data.Font = "Arial,10";
  // Each case gives a row kind, the value text and an offset. Most kinds pass both through, but
  // the hex kind turns 255 into FF and the folder kind reports offset 0 although 40 was given.
  const struct {
    int kind;
    const char* value;
    std::ptrdiff_t offset;
    const char* expected;  // null: no notice
  } cases[] = {
      {pkText, "abc", 4, "1:4:C:abc"},   {pkInt, "100", 76, "1:76:I:100"}, {pkHex, "255", 8, "1:8:H:FF"},
      {pkReal, "1.5", 8, "1:8:R:1.5"},   {pkBool, "1", 8, "1:8:I:1"},      {pkList, "2", 8, "1:8:I:2"},
      {pkFolder, "c:\\x", 40, "1:0:E:c:\\x"}, {8, "1", 8, "1:8:I:1"},     {9, "1", 8, "1:8:I:1"},
      {11, "t", 8, "1:8:A:t"},           {pkTextObject, "t", 8, "1:8:A:t"}, {13, "t", 8, "1:8:C:t"},
      {pkItemSelect, "7", 8, "1:8:I:7"}, {pkFont, "ignored", 8, "1:8:F:Arial,10"},
      {pkGroup, "x", 8, nullptr},        {pkAction, "x", 8, nullptr},      {16, "x", 8, nullptr},
      {0, "x", 8, nullptr},              {18, "x", 8, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    PropertyRow row;
    row.CaptionId = 1;
    row.Kind = c.kind;
    // The font kind reads its text from this variable and not from the value passed in, so
    // "ignored" comes out as "Arial,10".
    row.Variable = &item.Data.Font;
    AnsiString text;
    const bool announced = item.FormatFieldChange(&row, c.offset, c.value, text);
    EXPECT_EQ(announced, c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST_F(PropertyTest, ProtectionFieldValuesAndReset) {
  // Protection comes from the flags of the registered type. Both items below are of the same class
  // and differ only in type id.
  ItemTypes().Register(9100, 0, "TProtected", itfProtected, 0);
  TPropItem locked("L", 9100);
  TPropItem open("O");
  EXPECT_TRUE(locked.IsProtected());
  EXPECT_FALSE(open.IsProtected());
  EXPECT_EQ(open.GetFieldValue(1, 2), 15450);
  EXPECT_EQ(open.SetFieldValue(1, 2), 15450);
  open.Modified = true;
  open.ResetDefaults(0);
  EXPECT_TRUE(open.Modified);
  // Of the two arguments tried, -1 clears the modified mark and 0 leaves it set.
  open.ResetDefaults(-1);
  EXPECT_FALSE(open.Modified);
}
