// The installation key selector over a registry hive in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>

#include <cstdlib>
#include <vector>

#include "core/MessageTexts.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"
#include "sys/Registry.h"
#include "ui/framework/QtTestApp.h"
#include "ui/framework/RegistrySelector.h"
#include "vcl/StdCtrls.h"

namespace {

class RegistrySelectorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetModalFormHook([this](TForm* form) {
      auto* list = dynamic_cast<TListBox*>(form->FindComponent("ListBox1"));
      ASSERT_NE(list, nullptr);
      std::vector<AnsiString> entries;
      for (int i = 0; i < list->Items()->Count(); ++i) entries.push_back(list->Items()->Strings(i));
      dialogs.push_back({form->Caption(), entries, list->ItemIndex()});
      const AnsiString answer = answers.empty() ? AnsiString("ok") : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      if (answer == "escape") {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(list->ListWidget(), &e);
      } else if (answer == "cancel") {
        dynamic_cast<TButton*>(form->FindComponent("Button2"))->Click();
      } else if (answer == "first") {
        list->SetItemIndex(0);
        list->OnDblClick(list);
      } else {
        dynamic_cast<TButton*>(form->FindComponent("Button1"))->Click();
      }
    });
  }
  void TearDown() override {
    SetModalFormHook(nullptr);
    SetMessageLanguage(savedLanguage);
  }
  static void AddKey(const AnsiString& path) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(path, true)) << path;
    reg.CloseKey();
  }

  struct Shown {
    AnsiString caption;
    std::vector<AnsiString> entries;
    int selected;
  };
  orvtest::TestRoot root;
  std::vector<Shown> dialogs;
  std::vector<AnsiString> answers;
  int savedLanguage = GetMessageLanguage();
};

TEST_F(RegistrySelectorFixture, SingleInstallationNeedsNoDialog) {
  AddKey("Software\\Pendrel\\Pack\\19.0\\Plant1\\Orvanta");
  int error = 99;
  EXPECT_EQ(SelectRegistryKey("Pendrel", "Pack", "Orvanta", error), "Software\\Pendrel\\Pack\\19.0\\Plant1\\Orvanta");
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(dialogs.empty());

  EXPECT_EQ(SelectRegistryKey("Pendrel", "Pack", "Server", error), "Software\\Pendrel\\Pack\\19.0\\Plant1\\Server");
  EXPECT_EQ(error, -1);
}

TEST_F(RegistrySelectorFixture, VersionChoiceTakesTheLastEntryAndFollowsTheLanguage) {
  AddKey("Software\\Pendrel\\Pack\\18.0\\Old\\Orvanta");
  AddKey("Software\\Pendrel\\Pack\\19.0\\New\\Orvanta");
  SetMessageLanguage(1);
  int error = 99;
  const AnsiString key = SelectRegistryKey("Pendrel", "Pack", "Orvanta", error);
  ASSERT_EQ(dialogs.size(), 1u);  // only the version was asked for
  EXPECT_EQ(dialogs[0].caption, "Select the package version Pack to be used");
  ASSERT_EQ(dialogs[0].entries.size(), 2u);
  EXPECT_EQ(dialogs[0].selected, 1);
  EXPECT_EQ(key, "Software\\Pendrel\\Pack\\" + dialogs[0].entries[1] + "\\" +
                     (dialogs[0].entries[1] == "19.0" ? "New" : "Old") + "\\Orvanta");
  EXPECT_EQ(error, 0);

  SetMessageLanguage(0);
  answers = {"first"};
  dialogs.clear();
  SelectRegistryKey("Pendrel", "Pack", "Orvanta", error);
  EXPECT_EQ(dialogs.at(0).caption, "Selecione a vers\xE3o do pacote Pack a ser utilizado");
  EXPECT_EQ(error, 0);
}

TEST_F(RegistrySelectorFixture, CancelledOrMissingLevels) {
  AddKey("Software\\Pendrel\\Pack\\19.0\\A\\Orvanta");
  AddKey("Software\\Pendrel\\Pack\\19.0\\B\\Orvanta");
  AddKey("Software\\Pendrel\\Empty");
  AddKey("Software\\Pendrel\\Bare\\1.0");
  SetMessageLanguage(0);
  const struct {
    const char* package;
    std::vector<AnsiString> answers;
    int error;
    std::size_t dialogs;
  } cases[] = {
      {"Pack", {"cancel"}, 15010, 1}, {"Pack", {"escape"}, 15010, 1}, {"Empty", {}, 15352, 0},
      {"Bare", {}, 15352, 0},         {"Missing", {}, 15011, 0},
  };
  for (const auto& c : cases) {
    dialogs.clear();
    answers = c.answers;
    int error = 0;
    EXPECT_EQ(SelectRegistryKey("Pendrel", c.package, "Orvanta", error), "") << c.package;
    EXPECT_EQ(error, c.error) << c.package;
    EXPECT_EQ(dialogs.size(), c.dialogs) << c.package;
    if (dialogs.size() == 1) {
      EXPECT_EQ(dialogs[0].caption.find("instala"), 12u);
    }
  }
  SetMessageLanguage(0);
  EXPECT_NE(GetMessageText(15011).find("Missing"), AnsiString::npos);
}

}  // namespace
