/*
 * Checks message boxes, file, colour and font choosers and the clipboard through two
 * implementations of the UI services. The headless one answers a box from its style and declines
 * the choosers tried here. The scripted one takes its answers in order from one queue, falls back
 * to the default button or a cancel once the queue is empty, and records the calls it gets.
 * UiServices() hands out a process-wide object that SetUiServices replaces, so a test that
 * installs its own must remove it again.
 */
#include "sys/UiServices.h"

#include <gtest/gtest.h>

TEST(UiServices, DefaultButtonFollowsStyle) {
  struct Case {
    UINT style;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},   // no third button: the first
      {MB_OK | MB_DEFBUTTON2 | MB_TOPMOST | MB_TASKMODAL, IDOK},
  };
  THeadlessUiServices headless;
  // The style picks the button set and the default position within it: MB_YESNO | MB_DEFBUTTON2
  // means the second of Yes and No, so IDNO. The free function and the headless box must agree on
  // each row.
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxDefaultAnswer(c.style), c.answer) << std::hex << c.style;
    EXPECT_EQ(headless.MessageBox("text", "caption", c.style), c.answer);
  }
  EXPECT_FALSE(headless.HasDisplay());
  AnsiString name;
  EXPECT_FALSE(headless.OpenFileDialog(TFileDialogOptions(TFileDialog::ProjectOpen), name));
}

TEST(UiServices, GlobalAccessFallsBackToHeadless) {
  EXPECT_FALSE(UiServices().HasDisplay());
  TScriptedUiServices scripted;
  scripted.SetHasDisplay(true);
  SetUiServices(&scripted);
  EXPECT_EQ(&UiServices(), &scripted);
  EXPECT_TRUE(UiServices().HasDisplay());
  // The scripted object lives on this test's stack and was installed by address, so it has to be
  // taken out before the test returns, or later tests would reach a destroyed object.
  SetUiServices(nullptr);
  EXPECT_NE(&UiServices(), &scripted);
}

TEST(UiServices, ScriptedAnswersInOrderAndRecords) {
  TScriptedUiServices ui;
  ui.QueueAnswer(IDNO);
  ui.QueueFileName("C:/proj/a.prj");
  ui.QueueCancel();
  ui.QueueFileNames({"x.st", "y.st"});

  // A dialog answer at the front does not feed a box: the box takes its default.
  TFileDialogOptions opts(TFileDialog::ProjectOpen);
  opts.Title = "Open project";
  opts.Filter = "Projects (*.prj)|*.prj";
  EXPECT_EQ(ui.MessageBox("Save?", "Orvanta", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  // This IDNO comes from MB_DEFBUTTON2, not from the queue: the box above used up the queued
  // answer, and the file name now at the front stays there for the open dialog below.
  EXPECT_EQ(ui.MessageBox("Again?", "Orvanta", MB_YESNO | MB_DEFBUTTON2), IDNO);
  AnsiString name;
  EXPECT_TRUE(ui.OpenFileDialog(opts, name));
  EXPECT_EQ(name, "C:/proj/a.prj");
  EXPECT_FALSE(ui.SaveFileDialog(opts, name));
  opts.MultiSelect = true;
  std::vector<AnsiString> names;
  // With a list passed in, both queued names land in it and the single name receives the first.
  EXPECT_TRUE(ui.OpenFileDialog(opts, name, &names));
  EXPECT_EQ(names, (std::vector<AnsiString>{"x.st", "y.st"}));
  EXPECT_EQ(name, "x.st");
  EXPECT_EQ(ui.PendingAnswers(), 0u);
  // Empty script: default button, dialogs cancelled.
  EXPECT_EQ(ui.MessageBox("Retry?", "Link", MB_RETRYCANCEL), IDRETRY);
  EXPECT_FALSE(ui.SelectFolderDialog(opts, name));

  ui.SetClipboardText("copied");
  EXPECT_EQ(ui.GetClipboardText(), "copied");
  ui.MessageBeep(MB_ICONERROR);

  const auto calls = ui.Calls();
  // Three boxes, two opens, one save, one folder choice, one clipboard write, one clipboard read
  // and one beep make ten, so cancelled dialogs and defaulted boxes are recorded too.
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0].Kind, TUiCallKind::MessageBox);
  EXPECT_EQ(calls[0].Text, "Save?");
  EXPECT_EQ(calls[0].Caption, "Orvanta");
  EXPECT_EQ(calls[0].Style, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(calls[0].Answer, IDNO);
  EXPECT_EQ(calls[2].Kind, TUiCallKind::OpenFile);
  EXPECT_EQ(calls[2].Text, "Open project");
  EXPECT_EQ(calls[3].Kind, TUiCallKind::SaveFile);
  EXPECT_EQ(calls[3].Answer, 0);
  EXPECT_EQ(calls[6].Kind, TUiCallKind::SelectFolder);
  EXPECT_EQ(calls[7].Kind, TUiCallKind::SetClipboard);
  EXPECT_EQ(calls[9].Kind, TUiCallKind::Beep);
  EXPECT_EQ(calls[9].Style, MB_ICONERROR);
}

TEST(UiServices, ClipboardFormats) {
  THeadlessUiServices ui;
  std::string data;
  EXPECT_FALSE(ui.GetClipboardData("application/x-orvanta-items", data));
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end.
  EXPECT_TRUE(ui.SetClipboardData("application/x-orvanta-items", std::string("\0\1\2", 3)));
  EXPECT_TRUE(ui.GetClipboardData("application/x-orvanta-items", data));
  EXPECT_EQ(data, std::string("\0\1\2", 3));
  EXPECT_EQ(ui.GetClipboardText(), "");
  ui.SetClipboardText("t");
  EXPECT_FALSE(ui.GetClipboardData("application/x-orvanta-items", data));   // a new copy replaces all
}

namespace {

TEST(ScriptedChooserTest, ColourAndFontAnswersFromTheQueue) {
  TScriptedUiServices ui;
  std::uint32_t colour = 5;
  AnsiString font = "F:0,0,0,0,0,9,Arial";
  EXPECT_FALSE(ui.ChooseColor(colour));  // nothing queued: cancelled
  ui.QueueColor(0x00ABCDEF);
  EXPECT_TRUE(ui.ChooseColor(colour));
  EXPECT_EQ(colour, 0x00ABCDEFu);
  ui.QueueCancel();
  // A cancel returns false and must leave the caller's font as it was, which the next check
  // confirms.
  EXPECT_FALSE(ui.ChooseFont(font, true));
  EXPECT_EQ(font, "F:0,0,0,0,0,9,Arial");
  // Font answers travel as file names through the same queue.
  ui.QueueFileName("F:1,0,0,0,0,12,Tahoma");
  EXPECT_TRUE(ui.ChooseFont(font, false));
  EXPECT_EQ(font, "F:1,0,0,0,0,12,Tahoma");
  EXPECT_EQ(ui.Calls().size(), 4u);
  EXPECT_EQ(ui.Calls()[3].Kind, TUiCallKind::ChooseFont);
  THeadlessUiServices headless;
  EXPECT_FALSE(headless.ChooseFont(font, true));
  EXPECT_FALSE(headless.ChooseColor(colour));
}

}  // namespace
