/*
 * Checks what application items do beyond the kernel's items: telling the main window of changes
 * and openings, collecting compile messages until one item posts them, and answering neutrally
 * where a type has nothing of its own. The fixture records window notices and compile calls, and
 * its services stand between the items and the window, so a test steers an item by changing a
 * service field and then reads the records. The services are global, and a test that replaces them
 * has to put the fixture's back.
 */
#include "model/AppCustomXItem.h"

#include "core/AppSupport.h"
#include "project/ProjectTestSupport.h"

using namespace ptest;

namespace {

class TPlain : public TAppCustomXItem {
 public:
  using TAppCustomXItem::TAppCustomXItem;
};
class TProp : public TAppPropertyXItem {
 public:
  using TAppPropertyXItem::TAppPropertyXItem;
};
// Derives straight from the kernel class, to set its bare answers against those of the application
// classes.
class TKernelOnly : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  void ResetDefaults(int) override {}
};

using AppItemsTest = ProjectTest;

}  // namespace

TEST_F(AppItemsTest, ModifiedNoticeOnlyWhenSetWithTrackingAndWindow) {
  TPlain plain("Plain", kVirtualLibFolderType, 3);
  TProp prop("Prop", kProgramsType, 3);
  // Two of the calls below count, the first pair; clearing the flag, setting it with tracking off
  // and setting it without a window post nothing.
  for (TCustomXItem* item : {static_cast<TCustomXItem*>(&plain), static_cast<TCustomXItem*>(&prop)}) {
    SCOPED_TRACE(item->Name);
    notices.clear();
    item->SetModified(true);
    item->SetModified(true);  // every call posts
    item->SetModified(false);
    item->SetChangeTracking(false);
    item->SetModified(true);  // as while loading
    item->SetChangeTracking(true);
    services.Window = nullptr;
    item->SetModified(true);
    // Put back so that the second item's round can post again.
    services.Window = window.Handle();
    ASSERT_EQ(Count(WM_ITEM_CHANGED), 2);
    EXPECT_EQ(notices[0].W, 0u);
    EXPECT_EQ(static_cast<ItemId>(notices[0].L), item->Id);
    EXPECT_TRUE(item->Modified);
  }
}

TEST_F(AppItemsTest, OpeningSendsNavigateOnlyForTypesWithAPanel) {
  // The number registered here for the type comes back as W of the navigate notice.
  services.Panels[kProgramsType] = 2200;
  TProp withPanel("Programs", kProgramsType, 3);
  TPlain without("Folder", kVirtualLibFolderType, 3);
  withPanel.OpenInWorkPanel(nullptr);
  ASSERT_EQ(notices.size(), 2u);  // sent: handled before the call returns
  EXPECT_EQ(notices[0].Msg, WM_NAVIGATE_ITEM);
  EXPECT_EQ(notices[0].W, 2200u);
  EXPECT_EQ(static_cast<ItemId>(notices[0].L), withPanel.Id);
  EXPECT_EQ(notices[1].Msg, WM_SHOW_ITEM);
  notices.clear();
  TItemEvent event;
  event.Id = without.Id;
  // An event carries just an id. The item is looked up from it, and an id that no item has ends
  // quietly.
  DispatchItemEvent(event);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Msg, WM_SHOW_ITEM);
  EXPECT_EQ(static_cast<ItemId>(notices[0].L), without.Id);
  notices.clear();
  event.Id = 0x12345;  // nobody
  DispatchItemEvent(event);
  EXPECT_TRUE(notices.empty());
}

TEST_F(AppItemsTest, PendingMessagesPerBaseAttributedToThePoster) {
  TProp finder("Finder", kProgramsType, 3);
  TProp poster("Poster", kLibraryType, 3);
  TPlain plain("Plain", kVirtualLibFolderType, 3);

  poster.PostPendingMessages("");  // nothing added: no call, store stays absent
  EXPECT_TRUE(services.Compile.empty());
  EXPECT_TRUE(TAppPropertyXItem::PendingStore().Empty());

  // The pending store belongs to the class, not to the object: what finder adds, poster sends
  // under its own id. TPlain items have another store, so the third message stays out of this
  // post.
  finder.AddPendingMessage(100, "a1", "a2");
  finder.AddPendingMessage(101, "b1", "b2");
  plain.AddPendingMessage(200, "p1", "p2");
  finder.AddPendingMessage(100, "a1", "a2");  // equal entries are all kept
  poster.PostPendingMessages("");
  ASSERT_EQ(services.Compile.size(), 3u);
  for (const auto& m : services.Compile) {
    EXPECT_EQ(m.Item, poster.Id);
    EXPECT_EQ(m.Kind, 0);
    EXPECT_EQ(m.Text3, "");
  }
  EXPECT_EQ(services.Compile[1].Id, 101);
  EXPECT_EQ(services.Compile[1].Text2, "b2");
  // Posting empties the store, so a repeat adds nothing to the three.
  poster.PostPendingMessages("");
  EXPECT_EQ(services.Compile.size(), 3u);

  // The plain items' store kept its message.
  plain.PostPendingMessages("");
  ASSERT_EQ(services.Compile.size(), 4u);
  EXPECT_EQ(services.Compile[3].Id, 200);
  EXPECT_EQ(services.Compile[3].Item, plain.Id);
}

TEST_F(AppItemsTest, NeutralDefaultsAndNameRule) {
  TXmlDoc doc;
  _xmlNode* e = doc.NewElement("X");
  TKernelOnly kernel("K", kProgramsType, 3);
  TPlain plain("Plain", kVirtualLibFolderType, 3);
  TProp prop("Prop", kProgramsType, 3);
  // The kernel's base answers 15460 where the application classes answer 0.
  EXPECT_EQ(kernel.LoadAttributes(e, -1), 15460);
  EXPECT_EQ(plain.LoadAttributes(e, -1), 0);
  EXPECT_EQ(plain.SaveAttributes(e, -1), 0);
  EXPECT_EQ(prop.SaveAttributes(e, -1), 0);
  EXPECT_EQ(e->properties, nullptr);

  // Resetting clears the flag on a property item and leaves it alone on a plain one.
  plain.Modified = prop.Modified = true;
  plain.ResetDefaults(-1);
  prop.ResetDefaults(-1);
  EXPECT_TRUE(plain.Modified);
  EXPECT_FALSE(prop.Modified);

  // Names may hold a blank while the wide charset is on, so that state is checked before the
  // rename.
  EXPECT_TRUE(WideNameCharsetEnabled());
  EXPECT_TRUE(plain.Rename("With Space"));
}

TEST_F(AppItemsTest, DefaultServicesAnswerFromTheApplicationCore) {
  // Null brings in the built-in services, so the reference has to be fetched after this call.
  SetAppItemServices(nullptr);
  IAppItemServices& s = AppItemServices();
  EXPECT_EQ(s.MessageText(31042), "Remote");
  EXPECT_EQ(s.MainWindow(), window.Handle());  // the item notice window
  EXPECT_FALSE(s.IsFullMode());
  GetAppSupport()->Mode = 1;
  EXPECT_TRUE(s.IsFullMode());
  GetAppSupport()->Mode = -1;
  SetDocumentationSettingsHook(nullptr);
  EXPECT_EQ(s.ExportLibraryDocumentation("libs/", "MyLib", false, "text"), 35049);
  AnsiString value = "unchanged";
  // A dialog that isn't shown answers false and must leave the caller's value as it was.
  EXPECT_FALSE(s.ShowEntryDialog("c", "p", 2, value));
  EXPECT_EQ(value, "unchanged");
  SetAppItemServices(&services);
}
