// The about box: tabs, files beside the program, and the link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cerrno>
#include <fstream>
#include <unistd.h>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "sys/Shell.h"
#include "sys/Encoding.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "ui/framework/AboutPanel.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

struct AboutFixture : ::testing::Test {
  AboutFixture() {
    EnsureQtApplication();
    ui.SetHasDisplay(true);  // boxes reach the script instead of the log
    SetUiServices(&ui);
  }
  ~AboutFixture() override {
    SetUiServices(nullptr);
    SetShellSpawnHook(nullptr);
    SetModalFormHook(nullptr);
    SetMessageLanguage(savedLanguage);
  }
  TScriptedUiServices ui;
  int savedLanguage = GetMessageLanguage();
};

TEST_F(AboutFixture, TabsAndCaptionsInBothLanguages) {
  for (int language : {0, 1}) {
    SetMessageLanguage(language);
    TfmAboutPanel box(nullptr);
    EXPECT_FALSE(box.tsThanks->TabVisible());
    EXPECT_TRUE(box.tbEnv->TabVisible());
    EXPECT_EQ(box.tbEnv->Caption(), GetMessageText(28055, language));
    EXPECT_EQ(box.Caption(), GetMessageText(28050, language));
    EXPECT_EQ(box.Button1->Caption(), "Fecha");
    EXPECT_EQ(box.Button1->ModalResult, 6);
  }
  EXPECT_TRUE(ui.Calls().empty());
}

// Version, Building and Release as the user reads them in either language:
// the captions end on one line, whole, and the values start on another.
TEST_F(AboutFixture, TheFactsLineUpInAGrid) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    SetMessageLanguage(language);
    TfmAboutPanel box(nullptr);
    box.SetVersion("1.4.0 C");
    box.SetBuilding("8123");
    box.SetRelease("29/12/2026");
    box.Show();
    QApplication::processEvents();
    const std::pair<TLabel*, TLabel*> rows[] = {
        {box.Label1, box.LbVersion}, {box.Label3, box.LbBuilding}, {box.Label2, box.LbRelease}};
    const QWidget* area = box.tbEnv->ClientWidget();
    const auto in = [&](TLabel* l) {
      const QRect r = l->Label()->geometry();
      return QRect(l->Label()->parentWidget()->mapTo(area, r.topLeft()), r.size());
    };
    const QRect first = in(rows[0].first), firstValue = in(rows[0].second);
    for (const auto& [caption, value] : rows) {
      SCOPED_TRACE(caption->Caption());
      const QRect c = in(caption), v = in(value);
      EXPECT_TRUE(caption->Label()->isVisible());
      EXPECT_TRUE(caption->Label()->alignment() & Qt::AlignRight);
      EXPECT_EQ(c.right(), first.right());
      EXPECT_GE(c.width(), caption->Label()->sizeHint().width());
      EXPECT_EQ(v.left(), firstValue.left());
      EXPECT_GT(v.left(), c.right());
      EXPECT_EQ(v.center().y(), c.center().y());
      EXPECT_GE(v.width(), value->Label()->sizeHint().width());
    }
    EXPECT_LT(in(box.Label1).top(), in(box.Label3).top());
    EXPECT_LT(in(box.Label3).top(), in(box.Label2).top());
  }
}

TEST_F(AboutFixture, MissingFilesLeaveThePartsEmptyWithoutAMessage) {
  TfmAboutPanel box(nullptr);
  box.SetThanksVisible(true);
  box.LoadThanks("no-such-credits.txt");
  box.LoadLogo("NoSuchAbout.bmp");
  EXPECT_TRUE(box.tsThanks->TabVisible());
  EXPECT_EQ(box.RichEdit1->Text(), "");
  EXPECT_TRUE(box.AppLogo->Empty());
  EXPECT_TRUE(ui.Calls().empty());

  const AnsiString name = "about-test-credits-" + IntToStr(::getpid()) + ".txt";
  const AnsiString path = GetExeFolder() + "/" + name;
  {
    std::ofstream(ToOsPath(path)) << "Thanks to all\n";
  }
  box.LoadThanks(name);
  std::remove(ToOsPath(path).c_str());
  EXPECT_EQ(box.RichEdit1->Text(), "Thanks to all\n");
}

TEST_F(AboutFixture, LinkThatCannotBeOpenedIsReported) {
  std::vector<AnsiString> opened;
  int answer = 0;
  SetShellSpawnHook([&](const AnsiString&, const std::vector<AnsiString>& args) {
    opened.push_back(args.at(0));
    return answer;
  });
  SetMessageLanguage(1);
  TfmAboutPanel box(nullptr);
  box.SetUrl("https://example.invalid/a b");
  box.UrlLabel->Click();
  EXPECT_EQ(opened, (std::vector<AnsiString>{"https://example.invalid/a b"}));
  EXPECT_TRUE(ui.Calls().empty());

  answer = ENOENT;
  box.UrlLabelClick();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Fail to access url https://example.invalid/a b");
}

TEST_F(AboutFixture, AboutCommandShowsTheFilledBox) {
  TAppInfo* info = GetAppInfo();
  const bool savedCredits = info->AboutCredits;
  info->AboutCredits = true;
  bool shown = false;
  SetModalFormHook([&](TForm* form) {
    auto* box = dynamic_cast<TfmAboutPanel*>(form);
    ASSERT_NE(box, nullptr);
    shown = true;
    EXPECT_EQ(box->LbProductName->Caption(), GetMessageText(63032));
    // The rights line carries the company name in place of its one "%s".
    EXPECT_NE(box->LbCopyright->Caption().find(GetMessageText(63000)), AnsiString::npos);
    EXPECT_EQ(box->LbCopyright->Caption().find("%s"), AnsiString::npos);
    EXPECT_EQ(box->UrlLabel->Caption(), GetMessageText(63001));
    // The release reads "yyyy-mm-dd", without the keyword's blank before it,
    // the building number digits only.
    ASSERT_EQ(box->LbRelease->Caption().size(), 10u);
    EXPECT_EQ(box->LbRelease->Caption()[4], '-');
    EXPECT_FALSE(box->LbBuilding->Caption().empty());
    EXPECT_EQ(box->LbBuilding->Caption().find_first_not_of("0123456789"), AnsiString::npos);
    EXPECT_TRUE(box->tsThanks->TabVisible());
    box->Button1->Click();
    EXPECT_EQ(box->ModalResult(), 6);
  });
  ShowAboutBox();
  info->AboutCredits = savedCredits;
  EXPECT_TRUE(shown);
  EXPECT_TRUE(ui.Calls().empty());
}

}  // namespace
