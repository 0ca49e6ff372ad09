#include "core/MessageBoxes.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected texts are written here in UTF-8 but messages come in the program's ANSI encoding;
// without the conversion accented letters would compare unequal.
AnsiString A_(const char* utf8) { return Utf8ToAnsi(utf8); }

class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetMessageLanguage(1);
    SetMessageLanguageFallback(true);
    // A parameter left over from an earlier test would otherwise turn up in the first box that has
    // a place for one.
    SetMessageParam(0, "");
  }
  void TearDown() override {
    // If the flag stayed set, every box of a later test would answer its cancelling button without
    // being shown.
    SetTerminationRequested(false);
    // The services were given a plain pointer to a member of this fixture, so it must be withdrawn
    // before the fixture is destroyed.
    SetUiServices(nullptr);
    SetMessageLanguage(0);
  }
  // Needs at least one recorded call, since back() on an empty list is undefined; tests that
  // expect no box check Calls().empty() instead.
  TUiCall Last() { return ui.Calls().back(); }

  TScriptedUiServices ui;
};

TEST_F(MessageBoxes, KindChoosesStyleAndTheAnswerIsMapped) {
  // The two letters choose the buttons and the digit the default one; digit 1 adds no flag. Yes
  // and OK map to 0, No to -1, Cancel to -2 and Retry to -3, while any other result passes through
  // unchanged. So "YC3:a" with No pressed gives a Yes/No/Cancel box defaulting to its third
  // button, and the answer -1.
  struct Case {
    const char* text;
    int pressed;
    UINT style;
    MessageBoxAnswer answer;
  } cases[] = {
      {"YC3:a", IDYES, MB_TASKMODAL | MB_DEFBUTTON3 | MB_YESNOCANCEL | MB_ICONQUESTION, 0},
      {"YC3:a", IDNO, MB_TASKMODAL | MB_DEFBUTTON3 | MB_YESNOCANCEL | MB_ICONQUESTION, -1},
      {"YC1:a", IDCANCEL, MB_TASKMODAL | MB_YESNOCANCEL | MB_ICONQUESTION, -2},
      {"YN2:a", IDNO, MB_TASKMODAL | MB_DEFBUTTON2 | MB_YESNO | MB_ICONQUESTION, -1},
      {"yn2:a", IDYES, MB_TASKMODAL | MB_DEFBUTTON2 | MB_YESNO | MB_ICONQUESTION, 0},  // small letters
      {"OC2:a", IDOK, MB_TASKMODAL | MB_DEFBUTTON2 | MB_OKCANCEL | MB_ICONQUESTION, 0},
      {"OC2:a", IDCANCEL, MB_TASKMODAL | MB_DEFBUTTON2 | MB_OKCANCEL | MB_ICONQUESTION, -2},
      {"RC1:a", IDRETRY, MB_TASKMODAL | MB_RETRYCANCEL | MB_ICONQUESTION, -3},
      {"ERW:a", IDOK, MB_TASKMODAL | MB_ICONERROR, 0},
      {"WAW:a", IDOK, MB_TASKMODAL | MB_ICONWARNING, 0},
      {"INW:a", IDOK, MB_TASKMODAL | MB_ICONINFORMATION, 0},
      {"a", IDOK, MB_TASKMODAL | MB_ICONINFORMATION, 0},            // no prefix: information
      {"XYZ:a", IDOK, MB_TASKMODAL | MB_ICONINFORMATION, 0},        // unknown prefix
      {"YN1:a", IDABORT, MB_TASKMODAL | MB_YESNO | MB_ICONQUESTION, IDABORT},  // unmapped result
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Queued before the call, because the scripted box answers at once.
    ui.QueueAnswer(c.pressed);
    EXPECT_EQ(ShowMessageText(c.text), c.answer);
    EXPECT_EQ(Last().Style, c.style);
  }
}

TEST_F(MessageBoxes, MessageIdShowsTheCurrentLanguageWithTheTitle) {
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(ShowMessageById(15523), -1);
  EXPECT_EQ(Last().Text, "End of script, restart search?");
  EXPECT_EQ(Last().Caption, "Orvanta");
  EXPECT_EQ(Last().Style, UINT(MB_TASKMODAL | MB_DEFBUTTON2 | MB_YESNO | MB_ICONQUESTION));

  SetMessageLanguage(0);
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(ShowMessageById(15523), 0);
  EXPECT_EQ(Last().Text, "Atingido final do arquivo, reinicia?");

  // A missing id: the not-found text as a warning.
  EXPECT_EQ(ShowMessageById(123), 0);
  EXPECT_EQ(Last().Style, UINT(MB_TASKMODAL | MB_ICONWARNING));
  // A system error: no kind, information.
  EXPECT_EQ(ShowMessageById(SystemErrorId(2)), 0);
  EXPECT_EQ(Last().Style, UINT(MB_TASKMODAL | MB_ICONINFORMATION));
  // A message with a system error appended on its own line.
  ShowMessageById(1, 5);
  // Error 5 is the Windows code for access denied, which the host calls EACCES under another
  // number; strerror supplies the expected wording.
  EXPECT_EQ(Last().Text, A_("Erro genérico no processamento\n") + strerror(EACCES));
}

// Boxes can come before start-up has filled in the product's facts: the
// caption is the application's title, the product's name from the start.
TEST_F(MessageBoxes, CaptionIsTheApplicationTitleFromTheStart) {
  ReleaseAppInfo();
  // The product name differs from the title, so a caption taken from the wrong one would show
  // below. It is an ASSERT placed ahead of the changes to shared settings, so stopping here leaves
  // none to undo.
  ASSERT_EQ(GetAppInfo()->ProductName, "ORV700");
  SetMessageLanguage(1);
  SetMessageLanguageFallback(false);  // the product's name has one part only
  ShowMessageText("a");
  EXPECT_EQ(Last().Caption, "Orvanta");
  EXPECT_EQ(ApplicationTitle(), "Orvanta");

  SetApplicationTitle("Other");
  ShowMessageText("a");
  EXPECT_EQ(Last().Caption, "Other");
  // TearDown does not restore the title, so it is put back here for the tests that follow.
  SetApplicationTitle("Orvanta");
  SetMessageLanguageFallback(true);
}

TEST_F(MessageBoxes, ParameterFillsOneBoxOnly) {
  SetMessageParam(0, "Main");
  ShowMessageById(35239);
  EXPECT_EQ(Last().Text, "POU Main was modified.\nSave changes?");
  EXPECT_EQ(Last().Style, UINT(MB_TASKMODAL | MB_YESNOCANCEL | MB_ICONQUESTION));
  ShowMessageById(35239);
  // The first box used the parameter up, so the second has nothing between its two spaces.
  EXPECT_EQ(Last().Text, "POU  was modified.\nSave changes?");
}

// A box given its parameters fills every placeholder, in either language,
// beyond the two the message parameters hold, and leaves a parameter set for
// another box to that box.
TEST_F(MessageBoxes, BoxWithItsParametersFillsEveryPlaceholderAndLeavesTheSetOnes) {
  // Entry n of params fills @n@, counting from zero: in the first case the dates are entries 2 and
  // 3, and the empty entry 1 only keeps them in place.
  struct Case {
    MessageId id;
    std::vector<AnsiString> params;
    UINT style;
  } cases[] = {
      // @1@ unused, @2@ and @3@ the dates.
      {39548, {"Plant", "", "2026-01-02 10:00", "2026-03-04 11:00"},
       MB_TASKMODAL | MB_DEFBUTTON3 | MB_YESNOCANCEL | MB_ICONQUESTION},
      // @3@ twice.
      {39532, {"/p/Plant.tmp", "/tmp/w1", "/q/Other.dpk", "/p/Plant.dpk"}, MB_TASKMODAL | MB_ICONWARNING},
      {39545, {"/p/Plant.dpk", "2026-03-04 11:00", "2026-01-02 10:00"},
       MB_TASKMODAL | MB_DEFBUTTON2 | MB_YESNO | MB_ICONQUESTION},
      {39637, {"/h/xxx", "HOME", "2049", "2048"}, MB_TASKMODAL | MB_ICONERROR},
  };
  for (const int language : {0, 1}) {
    SetMessageLanguage(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " in language " + std::to_string(language));
      SetMessageParam(0, "Main");
      ui.QueueAnswer(IDOK);
      ShowMessageWith(c.id, c.params);
      const AnsiString shown = Last().Text;
      for (const AnsiString& p : c.params) {
        // An empty string is found in every text, so looking for one would prove nothing.
        if (!p.empty()) {
          EXPECT_NE(shown.find(p), AnsiString::npos) << p << " in " << shown;
        }
      }
      // None of the values contains this sign, so finding one means a placeholder was left
      // unfilled.
      EXPECT_EQ(shown.find('@'), AnsiString::npos) << shown;
      EXPECT_EQ(Last().Style, c.style);
      // "Main" was set before the box with its own parameters; this box must still receive it, and
      // uses it up, which is why each round sets it again.
      ShowMessageById(35239);
      EXPECT_NE(Last().Text.find("Main"), AnsiString::npos) << Last().Text;
    }
  }
}

TEST_F(MessageBoxes, WithoutDisplayTheDefaultAnswersAndTheBoxIsLogged) {
  ui.SetHasDisplay(false);
  // Had this answer been taken, the first box below would return 0 instead of -1.
  ui.QueueAnswer(IDYES);  // nobody is asked
  TDebugEventLogger* log = GetDebugLog()->Logger;
  TWindowTarget window;
  log->SetNotifyWindow(window.Handle(), WM_LOG_PENDING);

  EXPECT_EQ(ShowMessageById(15523), -1);   // YN2: No is the default
  EXPECT_EQ(ShowMessageById(28009), 0);    // YN1: Yes
  EXPECT_EQ(ShowMessageText("YC3:q"), -2);  // Cancel
  EXPECT_TRUE(ui.Calls().empty());

  TStringList lines;
  log->FlushQueue(&lines);
  // The logger must let go of the window before the local target is destroyed at the end of the
  // test.
  log->SetNotifyWindow(nullptr, 0);
  ReleaseDebugLog();
  // Stops the test when lines are missing, as the checks below index into the list.
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_NE(lines[0].find("End of script, restart search? -> No"), AnsiString::npos);
  EXPECT_NE(lines[2].find("q -> Cancel"), AnsiString::npos);
}

// Once the program is told to end nobody is asked, on a screen or not: every
// question backs out with its cancelling button.
TEST_F(MessageBoxes, AfterATerminationRequestEveryBoxAnswersItsCancellingButton) {
  // Digit 1 makes the first button the default, so "YC1:q" would give 0 if the default were used;
  // -2 shows that Cancel was chosen. A Yes/No box has no Cancel and backs out with No, and a box
  // with only OK gives 0.
  struct Case {
    const char* text;
    MessageBoxAnswer answer;
  } cases[] = {
      {"YC1:q", -2}, {"YN1:q", -1}, {"OC1:q", -2}, {"RC1:q", -2}, {"INW:q", 0}, {"ERW:q", 0},
  };
  SetTerminationRequested(true);
  for (bool display : {true, false}) {
    ui.SetHasDisplay(display);
    for (const Case& c : cases) EXPECT_EQ(ShowMessageText(c.text), c.answer) << c.text << " display " << display;
  }
  ReleaseDebugLog();
  EXPECT_TRUE(ui.Calls().empty());
  // This button set has no Cancel either, so Abort is the one that backs out.
  EXPECT_EQ(MessageBoxCancelAnswer(MB_ABORTRETRYIGNORE), IDABORT);
}

TEST_F(MessageBoxes, AFailureAlreadyReportedShowsNothingMore) {
  // Returns 0, just as an acknowledged box does, though none was shown.
  EXPECT_EQ(ShowMessageById(kFailureReported), 0);
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_EQ(GetMessageText(kFailureReported), "");
}

}  // namespace
