// The directory chooser, driven through the modal-form hook as its caller
// would show it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <functional>

#include "ui/framework/DirectoryList.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/StdCtrls.h"

namespace {

void SendDirListKey(QWidget* w, Qt::Key key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
  QApplication::sendEvent(w, &e);
}

struct DirListRun {
  TModalResult result = mrNone;
  AnsiString selected;
};

// Shows the dialog as its caller does and lets `drive` act as the user.
DirListRun ShowDirList(std::initializer_list<const char*> entries, const AnsiString& base,
                       const std::function<void(TfmDirList&)>& drive) {
  EnsureQtApplication();
  TfmDirList form(nullptr);
  for (const char* e : entries) form.ListBox1->Items()->Add(e);
  form.BasePath = base;
  form.SelectedPath = "before";
  SetModalFormHook([&](TForm*) { drive(form); });
  DirListRun run;
  run.result = form.ShowModal();
  SetModalFormHook(nullptr);
  run.selected = form.SelectedPath;
  return run;
}

TEST(DirectoryListTest, FormAsCreated) {
  EnsureQtApplication();
  TfmDirList form(nullptr);
  EXPECT_EQ(form.Caption(), "Selecione");
  EXPECT_EQ(form.btConfirm->Caption(), "Confirma");
  EXPECT_EQ(form.btCancel->Caption(), "Cancela");
  EXPECT_FALSE(form.btConfirm->Enabled());
  EXPECT_TRUE(form.btConfirm->Default());
  EXPECT_FALSE(form.btCancel->Cancel);
  EXPECT_EQ(form.ListBox1->ItemIndex(), -1);
  EXPECT_TRUE(form.BasePath.empty());
  EXPECT_TRUE(form.SelectedPath.empty());
  // The buttons sit below the empty first row, cancel above confirm.
  form.Show();
  QApplication::processEvents();
  EXPECT_GT(form.btCancel->Top(), form.GridPanel1->Height() / 2);
  EXPECT_GT(form.btConfirm->Top(), form.btCancel->Top() + form.btCancel->Height());
}

TEST(DirectoryListTest, ChoosingAnEntry) {
  const struct {
    const char* base;
    const char* pick;  // entry chosen with the mouse
    bool byKeys;       // chosen with the arrow keys and confirmed with Enter
    const char* selected;
  } cases[] = {
      {"/data/projects/", "Plant\xC7", false, "/data/projects/Plant\xC7"},  // 8-bit text kept
      {"/data/projects", "Plant", false, "/data/projectsPlant"},           // no separator added
      {"", "Plant", true, "Plant"},
  };
  for (const auto& c : cases) {
    const DirListRun run = ShowDirList({"Other", c.pick}, c.base, [&](TfmDirList& form) {
      QListWidget* list = form.ListBox1->ListWidget();
      if (c.byKeys) {
        SendDirListKey(list, Qt::Key_Down);
        SendDirListKey(list, Qt::Key_Down);
        EXPECT_TRUE(form.btConfirm->Enabled());
        SendDirListKey(list, Qt::Key_Return);
      } else {
        list->setCurrentRow(1);
        EXPECT_TRUE(form.btConfirm->Enabled());
        form.btConfirm->Button()->click();
      }
    });
    EXPECT_EQ(run.result, mrOk) << c.base;
    EXPECT_EQ(run.selected, c.selected) << c.base;
  }
}

TEST(DirectoryListTest, DoubleClickOnAnEntryConfirmsIt) {
  const DirListRun run = ShowDirList({"A", "B"}, "/x/", [](TfmDirList& form) {
    QListWidget* list = form.ListBox1->ListWidget();
    list->setCurrentRow(0);
    emit list->itemDoubleClicked(list->item(0));
  });
  EXPECT_EQ(run.result, mrOk);
  EXPECT_EQ(run.selected, "/x/A");
}

TEST(DirectoryListTest, NothingSelectedKeepsTheDialogOpen) {
  const DirListRun run = ShowDirList({"A", "B"}, "/x/", [](TfmDirList& form) {
    // A double-click on the empty part of the list.
    form.ListBox1->OnDblClick(form.ListBox1);
    EXPECT_EQ(form.ModalResult(), mrNone);
    // Enter does nothing while confirm is disabled.
    SendDirListKey(form.ListBox1->ListWidget(), Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrNone);

    // Once enabled, confirm stays enabled after the selection is cleared, and
    // pressing it then neither ends the dialog nor sets a path.
    form.ListBox1->ListWidget()->setCurrentRow(1);
    form.ListBox1->ListWidget()->clearSelection();
    EXPECT_EQ(form.ListBox1->ItemIndex(), -1);
    EXPECT_TRUE(form.btConfirm->Enabled());
    form.btConfirm->Button()->click();
    EXPECT_EQ(form.ModalResult(), mrNone);
    EXPECT_EQ(form.SelectedPath, "before");

    form.btCancel->Button()->click();
  });
  EXPECT_EQ(run.result, mrCancel);
  EXPECT_EQ(run.selected, "before");
}

TEST(DirectoryListTest, CancellingOrClosingLeavesThePathAsItWas) {
  for (bool close : {false, true}) {
    const DirListRun run = ShowDirList({"A"}, "/x/", [close](TfmDirList& form) {
      form.ListBox1->ListWidget()->setCurrentRow(0);
      if (close) {
        form.Close();
      } else {
        form.btCancel->Button()->click();
      }
    });
    EXPECT_EQ(run.result, mrCancel) << close;
    EXPECT_EQ(run.selected, "before") << close;
  }
  // An empty list: confirm never comes on.
  const DirListRun empty = ShowDirList({}, "/x/", [](TfmDirList& form) {
    form.ListBox1->OnDblClick(form.ListBox1);
    EXPECT_FALSE(form.btConfirm->Enabled());
    form.Close();
  });
  EXPECT_EQ(empty.result, mrCancel);
}

}  // namespace
