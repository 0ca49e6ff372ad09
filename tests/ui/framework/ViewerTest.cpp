// The shared image lists and the viewer base.
#include <gtest/gtest.h>

#include "ui/framework/QtTestApp.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/AppActionRegistry.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/ImageLists.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"

namespace fs = std::filesystem;

namespace {

// A w x h bitmap: magenta except a white block in its top-left quarter.
void WriteBitmap(const fs::path& file, int w, int h) {
  // The format has no alpha channel, so any transparency seen later must come from the way the
  // image list loads the file.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  // Integer halves: for 20 x 20 the white block covers 0 to 9 both ways, so (2, 2) is white while
  // (0, 19) and (19, 19) stay magenta.
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, Qt::white);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
}

// Gives each test a fresh list of 20 x 20 images in slot 1, filled on demand from a temporary
// folder that starts empty.
class ImageListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("orv_imgs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    folder = dir.string() + "/";
    lists = GetImageLists();
    ASSERT_EQ(lists->CreateList(TImageLists::ActionImages, nullptr, 20, 20, folder), 0);
  }
  void TearDown() override {
    // The lists are shared by the whole process. Left alive, slot 1 would still be taken and the
    // CreateList in the next SetUp would return -1.
    FreeImageLists();
    fs::remove_all(dir);
  }
  fs::path dir;
  AnsiString folder;
  TImageLists* lists = nullptr;
};

TEST_F(ImageListsTest, ImagesAreLoadedOnceByNameWithTheirMaskColourTransparent) {
  WriteBitmap(dir / "maclose.bmp", 20, 20);
  const int index = lists->GetImageIndex(1, "maclose");
  ASSERT_EQ(index, 0);
  const QImage shown = lists->GetImageList(1)->Pixmap(index)->toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(shown.pixel(19, 19)), 0);    // magenta
  EXPECT_EQ(qAlpha(shown.pixel(0, 19)), 0);
  EXPECT_EQ(qAlpha(shown.pixel(2, 2)), 255);    // white
  fs::remove(dir / "maclose.bmp");
  // The file is gone by now, so a second attempt to load it could not give 0.
  EXPECT_EQ(lists->GetImageIndex(1, "maclose"), 0);  // answered from the name list
  // Names are exact; the file is found without case.
  WriteBitmap(dir / "macloseproject.bmp", 20, 20);
  // A new name takes the next index, 1. It is stored as asked for, so the lower-case spelling is
  // unknown to FindImageName, although a file of exactly that name exists.
  EXPECT_EQ(lists->GetImageIndex(1, "MaCloseProject"), 1);
  EXPECT_EQ(lists->FindImageName(1, "macloseproject"), -1);
}

TEST_F(ImageListsTest, WhatCannotBeLoadedIsTriedAgainLater) {
  // A failed load must leave no trace under the name: the same call gives -1 while the file is
  // absent and 0 once it is there.
  EXPECT_EQ(lists->GetImageIndex(1, "later"), -1);
  WriteBitmap(dir / "later.bmp", 20, 20);
  EXPECT_EQ(lists->GetImageIndex(1, "later"), 0);
  WriteBitmap(dir / "big.bmp", 22, 20);  // not the list's size: one file, one image, or none
  EXPECT_EQ(lists->GetImageIndex(1, "big"), -1);
  FILE* f = std::fopen((dir / "junk.bmp").c_str(), "w");
  std::fputs("not a bitmap", f);
  std::fclose(f);
  EXPECT_EQ(lists->GetImageIndex(1, "junk"), -1);
  // Only "later" got in; the failed loads added no image.
  EXPECT_EQ(lists->GetImageList(1)->Count(), 1);
}

TEST_F(ImageListsTest, SlotErrors) {
  // The valid slots are 0 and 1, so these are the nearest values outside on either side.
  for (int slot : {-1, 2}) {
    EXPECT_EQ(lists->GetImageIndex(slot, "x"), -1);
    EXPECT_EQ(lists->GetImageList(slot), nullptr);
    EXPECT_EQ(lists->CreateList(slot, nullptr, 1, 1, ""), -1);
    EXPECT_EQ(lists->ReleaseList(slot), -1);
  }
  EXPECT_EQ(lists->GetImageIndex(0, "x"), -1);  // not created
  EXPECT_EQ(lists->ReleaseList(0), -1);
  // Creating a list in a taken slot must fail and leave the old list in place, with the same
  // pointer. The slot takes a new list only after ReleaseList.
  TCustomImageList* first = lists->GetImageList(1);
  EXPECT_EQ(lists->CreateList(1, nullptr, 20, 20, folder), -1);
  EXPECT_EQ(lists->GetImageList(1), first);
  EXPECT_EQ(lists->ReleaseList(1), 0);
  EXPECT_EQ(lists->GetImageList(1), nullptr);
  EXPECT_EQ(lists->CreateList(1, nullptr, 20, 20, folder), 0);
}

// Builds a row that is not an end row, since its CommandId is 1. The row starts zeroed and at most
// size - 1 characters are copied, so even a name that is cut short stays terminated.
CommandTableRow Row(const char* name, int caption) {
  CommandTableRow r{};
  r.CommandId = 1;
  std::strncpy(r.CommandName, name, sizeof r.CommandName - 1);
  r.CaptionId = caption;
  return r;
}

// Counts its living instances, which lets a test see whether a queue released the commands it
// held.
struct Probe : ICommand {
  static inline int alive = 0;
  Probe(int id, AnsiString p) : ICommand(id, std::move(p), false, false) { ++alive; }
  ~Probe() override { --alive; }
  int Execute() override { return 0; }
};

// Receives the viewers' notices in a window of its own and notes the code and parameter text of
// each posted command, in order of arrival.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    form = new TForm(nullptr);
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_CMDQUEUE_POST) {
        // The unique_ptr takes over the payload and frees it here. Asking for pkPostedCommand is
        // what makes the casts below valid, and a null result is skipped.
        std::unique_ptr<TPayload> p(payload_tokens::Take(TokenFromParam(w), pkPostedCommand));
        if (p) posted.push_back(static_cast<TPostedCommand*>(p.get())->Code), texts.push_back(static_cast<TPostedCommand*>(p.get())->Text);
        return 0;
      }
      TCommandQueue::HandleMessage(msg, w, l);
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    // Three real commands and an end row. The tests count on this: a table uses up three ids, and
    // &table.back() is an empty table.
    table = {Row("MaSyEdCopy", 31725), Row("MaSyEdCut", 31804), Row("MaSyEdPlain", 0), Row("", 0)};
    table.back().CommandId = CommandTableEnd;
  }
  void TearDown() override {
    form->Free();
    // No new notices may be addressed to the window from here on. Those already queued are handled
    // next, while the window still exists, and only then is it deleted.
    SetItemNoticeWindow(nullptr);
    while (HasPendingMessages()) ProcessMessages();
    delete window;
    ReleaseAppActionRegistry();
    ReleaseMenuBuilder();
  }
  TForm* form = nullptr;
  TWindowTarget* window = nullptr;
  std::vector<CommandTableRow> table;
  std::vector<int> posted;
  std::vector<AnsiString> texts;
};

TEST_F(ViewerTest, TablesGetIdsFromOneCounterAndNamesAreExact) {
  // Reading the counter does not advance it: the first table added below gets exactly this id.
  const int base = TCustomViewer::NextViewerCommandId();
  EXPECT_GE(base, 0x20000000);
  auto* a = new TCustomViewer(form, nullptr, 0, 0, 0);
  auto* b = new TCustomViewer(form, nullptr, 0, 0, 0);
  TCommandQueue* qa = a->AddCommandTable(table.data());
  TCommandQueue* qb = b->AddCommandTable(table.data());
  EXPECT_EQ(a->GetCommandBase(qa), base);
  // The first table took base to base + 2; its end row uses no id.
  EXPECT_EQ(b->GetCommandBase(qb), base + 3);
  EXPECT_EQ(a->GetCommandBase(qb), -1);
  EXPECT_EQ(a->FindCommand("MaSyEdCut"), base + 1);
  EXPECT_EQ(a->FindCommand("masyedcut"), -1);
  EXPECT_EQ(a->AddCommandTable(&table.back()), nullptr);  // empty
  // Starts at 1 because the viewer already holds one table; the refused empty one took no place.
  for (int i = 1; i < TCustomViewer::MaxTables; ++i) EXPECT_NE(a->AddCommandTable(table.data()), nullptr);
  EXPECT_EQ(a->AddCommandTable(table.data()), nullptr);  // a sixth
  delete a;
  delete b;
}

TEST_F(ViewerTest, CommandsArePostedWithTheirParameterText) {
  TCustomViewer viewer(form, nullptr, 0, 0, 0);
  viewer.ExecuteCommand(0);  // no table: nothing
  viewer.AddCommandTable(table.data());
  const int base = viewer.GetCommandBase(viewer.Queue(0));
  // The first argument is a position in the table and the posted code is base plus that position.
  // The text arrives with its kind in front and a semicolon behind: "abc" as "Aabc;", 12 as
  // "i12;".
  viewer.ExecuteCommandWithText(1, "abc");
  viewer.ExecuteCommandWithInt(2, 12);
  viewer.ExecuteCommand(0);
  EXPECT_EQ(posted, (std::vector<int>{base + 1, base + 2, base}));
  EXPECT_EQ(texts, (std::vector<AnsiString>{"Aabc;", "i12;", ""}));
}

TEST_F(ViewerTest, ActionsToolBarsAndLifetime) {
  auto* viewer = new TCustomViewer(form, nullptr, 0, 0, 0);
  TCommandQueue* queue = viewer->AddCommandTable(table.data());
  queue->Factory = [](int id, const AnsiString& p) -> ICommand* { return new Probe(id, p); };
  // No count is passed with this array, so its last entry has to mark the end. The two commands
  // and the "-" between them become the three buttons counted below.
  const char* names[] = {"_STG_", "C||C", "MaSyEdCopy", "-", "MaSyEdCut", "_ETG_", ""};
  viewer->AddActions(queue, table.data(), names);
  EXPECT_EQ(viewer->ImageList(0), nullptr);  // no control bar yet: nothing built
  TControlBar* bar = viewer->CreateControlBar(form);
  ASSERT_NE(bar, nullptr);
  // A viewer has one control bar; a second request gives null and leaves the first as it is.
  EXPECT_EQ(viewer->CreateControlBar(form), nullptr);
  EXPECT_EQ(bar->Align(), alTop);
  form->SetBounds(0, 0, 400, 300);
  form->AlignControls();
  EXPECT_EQ(bar->Top(), 0);
  EXPECT_EQ(bar->Width(), form->ClientWidget()->width());
  // The earlier call built nothing and is not made up for later, so the actions are added again
  // now that the bar exists.
  viewer->AddActions(queue, table.data(), names);
  ASSERT_NE(viewer->ImageList(0), nullptr);
  ASSERT_EQ(bar->BarCount(), 1);
  EXPECT_EQ(bar->Bars(0)->ButtonCount(), 3);
  // Hiding an action lays the bar out again: the divider that now leads the
  // bar goes too.
  viewer->SetVisible(0, false);
  bool visible, enabled, checked;
  viewer->GetState(0, visible, enabled, checked);
  EXPECT_FALSE(visible);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(bar->Bars(0)->Buttons(1)->Visible());
  // With no queue all three flags are written as false; enabled was still true from the call
  // before.
  viewer->GetActionState(nullptr, 0, visible, enabled, checked);
  EXPECT_FALSE(visible || enabled || checked);
  TPopupMenu* popup = viewer->CreatePopupMenu(form, queue, names + 2);
  // The menu shares the viewer's images instead of having its own set.
  EXPECT_EQ(popup->Images, viewer->ImageList(0)->Images);
  // Destroying the viewer takes its actions out of the registry and releases
  // the commands its queue still holds.
  const int id = viewer->FindCommand("MaSyEdCopy");
  // The queue makes the command through Factory, hence one living Probe. No messages are pumped
  // before the delete, so it is still waiting when the viewer goes.
  queue->EnqueueCommand(id, "");
  EXPECT_EQ(Probe::alive, 1);
  int row = -1;
  delete viewer;
  EXPECT_EQ(GetAppActionRegistry()->FindAction(id, row), nullptr);
  EXPECT_EQ(Probe::alive, 0);
}

}  // namespace
