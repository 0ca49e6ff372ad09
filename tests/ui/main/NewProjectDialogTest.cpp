// The new-project dialog, typed into and clicked through its real widgets
// while it is shown modally, and the record and folder that follow from it.
#include "support/TestIsolation.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/AppInfo.h"
#include "core/MessageTexts.h"
#include "items/FileClassTypes.h"
#include "sys/UiServices.h"
#include "ui/main/NewProjectDialog.h"
#include "ui/main/NewProjectRecord.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/QtTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Sends real key events to the Qt line edit inside the control, so the dialog's change handlers
// run as for a user. The text goes in at the cursor and what is there stays: "Plant" followed by
// "2" gives "Plant2".
void Type(TEdit* edit, const char* text) { QTest::keyClicks(edit->Edit(), QString::fromLatin1(text)); }

// Needs a field that is enabled and editable, because the loop ends only when the text is empty.
void Erase(TEdit* edit) {
  // Backspace removes only what is left of the cursor, so the cursor has to be at the end first;
  // "1.0" then takes three presses.
  QTest::keyClick(edit->Edit(), Qt::Key_End);
  while (!edit->Text().empty()) QTest::keyClick(edit->Edit(), Qt::Key_Backspace);
}

// The click goes near the left edge, at half height, to land on the tick mark. A Qt check box
// ignores clicks beyond its mark and label, which the centre of a wide box can be.
void ClickBox(TCheckBox* box) { QTest::mouseClick(box->CheckBox(), Qt::LeftButton, {}, QPoint(6, box->Height() / 2)); }

// With no position given, Qt clicks the middle of the button. A disabled button ignores the click,
// so a test that presses one sees no result from it.
void Press(TButton* button) { QTest::mouseClick(button->Button(), Qt::LeftButton); }

// Swaps process-wide state (UI services, message language, file classes, application info) for
// test values and puts it back afterwards. A test runs its steps inside the modal loop through the
// form hook, with `ui` answering the folder chooser and recording what was asked.
class NewProjectDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before any widget is created, so this comes first.
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    ui.SetHasDisplay(true);
    // The global now points at a member of this fixture, so TearDown has to withdraw it before the
    // fixture goes.
    SetUiServices(&ui);
    // Below the test's own temporary folder, which goes with the test.
    loc = orvtest::MakeTempFolder("newproject-");
    ASSERT_FALSE(loc.empty()) << "no folder below TMPDIR";
    // The closing slash lets tests append names directly, and it matches the form the dialog gives
    // a chosen location, which also ends in a slash.
    loc += "/";
    // Two project file classes are enough here. The paths expected in the record test end in
    // ".dpk", the ending registered with fcfCompressedProject.
    FileClassTypes().Register(2, 0, 1, 1, ".lsp", "Projeto", fcfMain, "");
    FileClassTypes().Register(3, 0, 1, 1, ".dpk", "Compactado", fcfCompressedProject, "");
    // Copied before the two changes below, since the application info is shared; TearDown writes
    // the copy back.
    savedInfo = *GetAppInfo();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->CompanyName = "Pendrel";
  }
  void TearDown() override {
    // Hooks set by the tests capture local variables by reference, so none may stay installed once
    // the test body has returned.
    SetModalFormHook(nullptr);
    SetUiServices(nullptr);
    SetMessageLanguage(0);
    ReleaseFileClassTypes();
    *GetAppInfo() = savedInfo;
    fs::remove_all(loc);
  }

  // The dialog shown modally with `steps` run on it; the result it closed with.
  TModalResult Show(const std::function<void(TfmNewProject*)>& steps, const AnsiString& location = "") {
    // Builds the dialog directly, without ExecuteNewProjectDialog, so no name or company is
    // proposed and both fields start empty.
    TfmNewProject dialog(nullptr);
    // The stored path and the shown path are separate values, and both have to be set for the
    // dialog to start out consistent.
    dialog.LocationPath = location;
    dialog.edPath->SetText(location);
    // The cast holds because the only form shown here is the one above. The hook refers to
    // `steps`, which outlives ShowModal; the next Show replaces the hook.
    SetModalFormHook([&steps](TForm* f) { steps(static_cast<TfmNewProject*>(f)); });
    return dialog.ShowModal();
  }

  // Counts the message boxes recorded since the last ui.Clear() whose text contains message `id`
  // in the current language. Other calls, such as the folder chooser's, add nothing.
  std::size_t BoxesWith(MessageId id) const {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls())
      n += c.Kind == TUiCallKind::MessageBox && c.Text.find(GetMessageText(id)) != AnsiString::npos;
    return n;
  }

  TScriptedUiServices ui;
  std::string loc;
  TAppInfo savedInfo;
};

// The form speaks the window's language, every text of it.
TEST_F(NewProjectDialogTest, TheFormSpeaksTheWindowsLanguage) {
  // The texts are held as single-byte strings, so "\xE2" is one character. The escape ends at the
  // "m" because that is not a hexadecimal digit.
  struct Case {
    int language;
    const char *caption, *title, *name, *folderBox, *confirm, *cancel;
  } cases[] = {
      {1, "New project", "  General project settings  ", "Name:", "Make a project folder", "Confirm", "Cancel"},
      {0, "Novo projeto", "  Par\xE2metros gerais do projeto  ", "Nome:", "Cria pasta para o projeto", "Confirma",
       "Cancela"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // Has to come before Show, which builds a new dialog for each language.
    SetMessageLanguage(c.language);
    Show([&c](TfmNewProject* d) {
      EXPECT_EQ(d->Caption(), c.caption);
      EXPECT_EQ(d->Label2->Caption(), c.title);
      EXPECT_EQ(d->lbName->Caption(), c.name);
      EXPECT_EQ(d->cbFolder->Caption(), c.folderBox);
      EXPECT_EQ(d->btConfirm->Caption(), c.confirm);
      EXPECT_EQ(d->btCancel->Caption(), c.cancel);
    });
  }
  SetMessageLanguage(1);
}

TEST_F(NewProjectDialogTest, OpensEmptyWithTheFolderBoxTicked) {
  Show([](TfmNewProject* d) {
    EXPECT_EQ(d->Window()->size(), QSize(463, 297));
    EXPECT_TRUE(d->cbFolder->Checked());
    EXPECT_TRUE(d->edFolder->Enabled());
    EXPECT_EQ(d->edVersion->Text(), "1.0");
    // Of the four required fields only the version is filled at the start, so Confirm is off.
    EXPECT_FALSE(d->btConfirm->Enabled());
    EXPECT_TRUE(d->LocationPath.empty());
    // In the VCL, Default makes Enter press a button and Cancel makes Escape press it; here Enter
    // is bound and Escape is not.
    EXPECT_TRUE(d->btConfirm->Default());
    EXPECT_FALSE(d->btCancel->Cancel);
  });
}

TEST_F(NewProjectDialogTest, TheFolderFollowsTheNameWhileTheBoxIsTicked) {
  Show([this](TfmNewProject* d) {
    Type(d->edName, "Plant");
    EXPECT_EQ(d->edFolder->Text(), "Plant");
    ClickBox(d->cbFolder);
    EXPECT_FALSE(d->cbFolder->Checked());
    EXPECT_EQ(d->edFolder->Text(), "");
    EXPECT_FALSE(d->edFolder->Enabled());
    EXPECT_FALSE(d->lbFolder->Enabled());
    // The name becomes "Plant2" while the folder stays empty. Ticking the box again takes the name
    // as it is by then, not the folder text that was cleared.
    Type(d->edName, "2");
    EXPECT_EQ(d->edFolder->Text(), "");
    ClickBox(d->cbFolder);
    EXPECT_EQ(d->edFolder->Text(), "Plant2");
    EXPECT_TRUE(d->edFolder->Enabled());
    EXPECT_TRUE(d->lbFolder->Enabled());

    // A folder typed by hand lasts until the name or the location changes.
    Erase(d->edFolder);
    Type(d->edFolder, "Site1");
    EXPECT_EQ(d->edFolder->Text(), "Site1");
    Type(d->edName, "x");
    EXPECT_EQ(d->edFolder->Text(), "Plant2x");
    Erase(d->edFolder);
    Type(d->edFolder, "Site1");
    // The answer is queued before the press because the chooser is answered during the click. The
    // same location is chosen, and still the hand-typed folder gives way to the name.
    ui.QueueFileName(loc);
    Press(d->btPath);
    EXPECT_EQ(d->edFolder->Text(), "Plant2x");
    Press(d->btCancel);
  });
}

TEST_F(NewProjectDialogTest, OnlyTheChooserSetsTheLocation) {
  fs::create_directories(loc + "chosen");
  std::ofstream(loc + "file.txt") << "x";
  const std::string start = loc;
  struct Case {
    const char* what;
    // Queues what the scripted chooser will return. Only an existing folder is accepted, and it
    // gains a slash: "chosen" becomes "chosen/". The other three answers leave the location at
    // `start`.
    std::function<void(TScriptedUiServices&)> answer;
    std::string expected;
  } cases[] = {
      {"a folder", [&](TScriptedUiServices& u) { u.QueueFileName(loc + "chosen"); }, loc + "chosen/"},
      {"cancelled", [](TScriptedUiServices& u) { u.QueueCancel(); }, start},
      {"missing folder", [&](TScriptedUiServices& u) { u.QueueFileName(loc + "missing"); }, start},
      {"a file", [&](TScriptedUiServices& u) { u.QueueFileName(loc + "file.txt"); }, start},
  };
  for (const Case& c : cases) {
    ui.Clear();
    Show(
        [&](TfmNewProject* d) {
          c.answer(ui);
          Press(d->btPath);
          // Guards the back() calls below, which are undefined on an empty list. A failed ASSERT
          // leaves only this lambda, not the whole test.
          ASSERT_FALSE(ui.Calls().empty()) << c.what;
          EXPECT_EQ(ui.Calls().back().Kind, TUiCallKind::SelectFolder);
          EXPECT_EQ(ui.Calls().back().Options.InitialDir, start) << c.what;
          EXPECT_TRUE(ui.Calls().back().Options.NoNewFolder);
          EXPECT_EQ(d->LocationPath, c.expected) << c.what;
          EXPECT_EQ(d->edPath->Text(), c.expected) << c.what;
          // Typing into the location changes neither what is shown nor what is read.
          d->edPath->SetFocus();
          Type(d->edPath, "/elsewhere");
          EXPECT_EQ(d->edPath->Text(), c.expected) << c.what;
          EXPECT_EQ(d->LocationPath, c.expected) << c.what;
        },
        start);
  }
}

TEST_F(NewProjectDialogTest, ConfirmNeedsTheFourParametersInAnyOrder) {
  // Fields filled in turn (version starts as "1.0"); Confirm only after the last.
  const std::vector<std::vector<const char*>> orders = {
      {"edResponsable", "edDesc", "edCompany"},
      {"edDesc", "edCompany", "edResponsable"},
      {"edCompany", "edResponsable", "edDesc"},
  };
  // Each of the three fields comes last in one order, so each is shown to hold Confirm back by
  // itself.
  for (const auto& order : orders) {
    Show([&](TfmNewProject* d) {
      for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_FALSE(d->btConfirm->Enabled()) << order[0] << " step " << i;
        Type(static_cast<TEdit*>(d->FindComponent(order[i])), "v");
      }
      EXPECT_TRUE(d->btConfirm->Enabled()) << order[0];
      // The name is not among the four parameters: Confirm is enabled without it, and an empty
      // name is refused only when Confirm is pressed.
      EXPECT_TRUE(d->edName->Text().empty());
    });
  }
  // Emptying any one of the four takes Confirm away; filling it gives it back.
  for (const char* field : {"edDesc", "edResponsable", "edCompany", "edVersion"}) {
    Show([&](TfmNewProject* d) {
      for (const char* other : {"edDesc", "edResponsable", "edCompany"})
        Type(static_cast<TEdit*>(d->FindComponent(other)), "v");
      // All four are filled by now, the version from its starting value, so erasing this one field
      // is the only reason for Confirm to go off.
      auto* edit = static_cast<TEdit*>(d->FindComponent(field));
      Erase(edit);
      EXPECT_FALSE(d->btConfirm->Enabled()) << field;
      Type(edit, "w");
      EXPECT_TRUE(d->btConfirm->Enabled()) << field;
    });
  }
}

TEST_F(NewProjectDialogTest, EnterConfirmsOnceTheParametersAreIn) {
  bool openAfterFirstEnter = false;
  const TModalResult result = Show([&](TfmNewProject* d) {
    d->Window()->activateWindow();
    // Activation arrives through events, and keyboard focus needs an active window. The bound of
    // 200 rounds keeps the test from hanging where the window never becomes active.
    for (int i = 0; i < 200 && QApplication::activeWindow() != d->Window(); ++i) QApplication::processEvents();
    d->edName->SetFocus();
    Type(d->edName, "Plant");
    // Confirma is still off: Enter leaves the dialog open.
    QTest::keyClick(d->edName->Edit(), Qt::Key_Return);
    openAfterFirstEnter = d->ModalResult() == mrNone;
    for (const char* field : {"edDesc", "edResponsable", "edCompany"}) {
      auto* edit = static_cast<TEdit*>(d->FindComponent(field));
      edit->SetFocus();
      Type(edit, "v");
    }
    // Focus is in edCompany, the last field filled, so Enter has to reach the default button from
    // a field other than the name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }, loc);
  EXPECT_TRUE(openAfterFirstEnter);
  EXPECT_EQ(result, mrOk);
}

TEST_F(NewProjectDialogTest, TabLeavesTheLocationForLast) {
  std::vector<std::string> visited;
  Show([&](TfmNewProject* d) {
    d->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != d->Window(); ++i) QApplication::processEvents();
    // Filling the parameters enables Confirm; Qt skips disabled widgets when tabbing, so btConfirm
    // would otherwise be missing from the list.
    for (const char* other : {"edDesc", "edResponsable"}) Type(static_cast<TEdit*>(d->FindComponent(other)), "v");
    d->edCompany->SetText("c");
    d->edName->SetFocus();
    QApplication::processEvents();
    // Eleven stops make one full round. Each widget is noted before Tab leaves it, so the list
    // begins with edName.
    for (int i = 0; i < 11; ++i) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      visited.push_back(focused->objectName().toStdString());
      QTest::keyClick(focused, Qt::Key_Tab);
    }
  });
  const std::vector<std::string> expected = {"edName",        "edFolder",  "cbFolder",  "btPath",    "edDesc", "edResponsable",
                                             "edCompany",     "edVersion", "btCancel",  "btConfirm", "edPath"};
  EXPECT_EQ(visited, expected);
}

TEST_F(NewProjectDialogTest, ConfirmRefusesNamesThatCannotBeFileNames) {
  struct Case {
    const char* name;
    bool ownFolder;
    const char* folder;  // typed over the proposed one; null keeps it
    bool accepted;
  } cases[] = {
      {"Plant", true, nullptr, true},    {"Plant_2", false, nullptr, true}, {"", false, nullptr, false},
      {"../x", false, nullptr, false},   {"a b", false, nullptr, false},    {"A\xE7\xE3o", false, nullptr, false},
      {"a/b", true, nullptr, false},     {"Plant", true, "..", false},      {"Plant", true, "", false},
      {"Plant", false, "..", true},
  };
  for (const Case& c : cases) {
    ui.Clear();
    // A value that is neither mrNone nor mrOk, so the checks fail if the steps never reach the
    // first press.
    TModalResult during = -1;
    const TModalResult result = Show([&](TfmNewProject* d) {
      for (const char* field : {"edDesc", "edResponsable", "edCompany"})
        Type(static_cast<TEdit*>(d->FindComponent(field)), "v");
      // The order matters: a new name rewrites the folder, so the folder is set after it, and
      // clearing the box empties the folder. That is why "Plant" with ".." and no own folder is
      // accepted.
      d->edName->SetText(c.name);
      if (c.folder) d->edFolder->SetText(c.folder);
      if (!c.ownFolder) ClickBox(d->cbFolder);
      Press(d->btConfirm);
      during = d->ModalResult();
      if (during == mrNone) {
        // The dialog stays open for a name that does.
        d->edName->SetText("Fixed");
        if (d->cbFolder->Checked()) d->edFolder->SetText("Fixed");
        Press(d->btConfirm);
      }
    });
    EXPECT_EQ(during, c.accepted ? mrOk : mrNone) << c.name;
    // Counted over both presses, so a refused name gives exactly one box and the corrected "Fixed"
    // adds none.
    EXPECT_EQ(BoxesWith(35107), c.accepted ? 0u : 1u) << c.name;
    EXPECT_EQ(result, mrOk) << c.name;
  }
}

TEST_F(NewProjectDialogTest, TheRecordAndTheFolderFollowTheAnswers) {
  struct Case {
    const char* what;
    std::string location;
    const char* name;
    bool ownFolder;
    const char* folder;  // typed over the proposed one; null keeps it
    const char* ending;  // "close" or "cancel" end without Confirm
    // Zero means no error, which includes cancelling. A refused folder still leaves its intended
    // path in the record, while cancelling keeps the old one.
    MessageId result;
    std::string filePath;
    std::string made;  // the folder that exists afterwards, "" for none
  };
  fs::create_directories(loc + "Taken");
  std::ofstream(loc + "AFile") << "x";
  // Others may rename what it holds: the folder would be refused as soon as
  // it was made, and is never made.
  fs::create_directories(loc + "open");
  ::chmod((loc + "open").c_str(), 0777);
  const Case cases[] = {
      {"own folder", loc, "Plant", true, nullptr, "", 0, loc + "Plant/Plant.dpk", loc + "Plant"},
      {"box cleared", loc, "Plant", false, nullptr, "", 0, loc + "Plant.dpk", ""},
      {"hand-typed folder", loc, "Plant", true, "Site1", "", 0, loc + "Site1/Plant.dpk", loc + "Site1"},
      {"folder exists", loc, "Taken", true, nullptr, "", 35011, loc + "Taken/Taken.dpk", ""},
      {"missing location", loc + "missing/", "Plant", true, nullptr, "", 35011, loc + "missing/Plant/Plant.dpk", ""},
      {"location is a file", loc + "AFile/", "Plant", true, nullptr, "", 35011, loc + "AFile/Plant/Plant.dpk", ""},
      {"location anyone may rename in", loc + "open/", "Plant", true, nullptr, "", 39286, loc + "open/Plant/Plant.dpk", ""},
      {"cancel", loc, "Plant", true, nullptr, "cancel", 0, "kept", ""},
      {"close box", loc, "Plant", true, nullptr, "close", 0, "kept", ""},
  };
  for (const Case& c : cases) {
    TOrvantaNewProject record;
    // Marker values, to tell a record left alone from one written with empty or proposed text.
    record.FilePath = "kept";
    record.Company = "kept";
    AnsiString proposedCompany;
    // Set directly rather than through Show, because ExecuteNewProjectDialog builds and shows its
    // own dialog.
    SetModalFormHook([&](TForm* f) {
      auto* d = static_cast<TfmNewProject*>(f);
      proposedCompany = d->edCompany->Text();
      EXPECT_EQ(d->edName->Text(), "Proposed");
      EXPECT_EQ(d->edFolder->Text(), "Proposed");
      EXPECT_EQ(d->LocationPath, c.location);
      EXPECT_EQ(d->edPath->Text(), c.location);
      // The name is typed before the folder, since with the box ticked each change of name would
      // overwrite "Site1".
      Erase(d->edName);
      Type(d->edName, c.name);
      if (c.folder) {
        Erase(d->edFolder);
        Type(d->edFolder, c.folder);
      }
      if (!c.ownFolder) ClickBox(d->cbFolder);
      Type(d->edDesc, "Bottling");
      Type(d->edResponsable, "Ana");
      Erase(d->edVersion);
      Type(d->edVersion, "2.1");
      if (std::string(c.ending) == "cancel")
        Press(d->btCancel);
      else if (std::string(c.ending) == "close")
        d->Window()->close();
      else
        Press(d->btConfirm);
    });
    bool cancelled = false;
    const MessageId result = ExecuteNewProjectDialog(record, "Proposed", c.location, cancelled);
    SetModalFormHook(nullptr);
    // True also for the cases that end in an error: the user did confirm, so the record is filled
    // although no folder was made.
    const bool confirmed = *c.ending == '\0';
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(cancelled, !confirmed) << c.what;
    EXPECT_EQ(proposedCompany, "Pendrel") << c.what;
    EXPECT_EQ(record.FilePath, c.filePath) << c.what;
    if (confirmed) {
      EXPECT_EQ(record.Name, c.name) << c.what;
      EXPECT_EQ(record.Company, "Pendrel") << c.what;
      EXPECT_EQ(record.Description, "Bottling") << c.what;
      EXPECT_EQ(record.Responsible, "Ana") << c.what;
      EXPECT_EQ(record.Version, "2.1") << c.what;
    } else {
      EXPECT_EQ(record.Company, "kept") << c.what;
      EXPECT_TRUE(record.Name.empty()) << c.what;
    }
    if (!c.made.empty()) {
      EXPECT_TRUE(fs::is_directory(c.made)) << c.what;
      // Removed so that the next case can make the same folder again and the listing below is the
      // same for every case.
      fs::remove_all(c.made);
    }
    // Nothing else appeared: the location holds only what the cases put there.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(loc)) entries.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. Sorting is by byte value, so the capitals in "AFile"
    // and "Taken" come before "open".
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"AFile", "Taken", "open"})) << c.what;
    EXPECT_TRUE(fs::is_empty(loc + "open")) << c.what;
  }
}

}  // namespace
