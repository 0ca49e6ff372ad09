// The colour picker driven by its controls' names through the modal-form hook.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>

#include "sys/UiServices.h"
#include "ui/framework/ColorSelection.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

struct ColorFormFixture : ::testing::Test {
  ColorFormFixture() {
    EnsureQtApplication();
    form = std::make_unique<TfmColorSelection>(nullptr, "");
  }
  ~ColorFormFixture() override { SetModalFormHook(nullptr); }
  void ChooseHtml(bool html) { form->rgPattern->Button(html ? 1 : 0)->click(); }
  std::unique_ptr<TfmColorSelection> form;
};

TEST_F(ColorFormFixture, PaletteLayout) {
  ASSERT_EQ(form->Swatches().size(), 208u);
  // The grey column is the last: 0, 17, 34 ... 238, then exactly 255.
  for (int i = 0; i < 16; ++i) {
    const unsigned grey = i == 15 ? 255 : 17 * i;
    EXPECT_EQ(form->Swatches()[192 + i]->BrushColor, grey * 0x010101u) << i;
  }
  EXPECT_EQ(form->Caption(), "Painel de sele\xE7\xE3o de cores");
  EXPECT_EQ(TfmColorSelection(nullptr, "Color selector panel").Caption(), "Color selector panel");
}

TEST_F(ColorFormFixture, SwatchesMarkAndClicksSetTheEdits) {
  form->SetSelectedColor(0x00FFFFFF, true);
  EXPECT_EQ(form->MarkedSwatch(), form->Swatches().back());
  EXPECT_EQ(form->MarkedSwatch()->PenStyle, psInsideFrame);
  EXPECT_EQ(form->MarkedSwatch()->Width(), 19);
  form->SetSelectedColor(0x00123457, true);
  EXPECT_EQ(form->MarkedSwatch(), nullptr);
  EXPECT_EQ(form->Swatches().back()->PenStyle, psClear);
  EXPECT_EQ(form->Swatches().back()->Width(), 20);

  TShape* grey = form->Swatches()[193];
  grey->OnMouseDown(grey, mbLeft, 0, 1, 1);
  EXPECT_EQ(form->edR->Text(), "17");
  EXPECT_EQ(form->edG->Text(), "17");
  EXPECT_EQ(form->edB->Text(), "17");
  EXPECT_EQ(form->MarkedSwatch(), grey);
}

TEST_F(ColorFormFixture, TypedCodesInBothNotations) {
  form->SetSelectedColor(0x05000000, true);  // a top byte survives RGB edits
  form->edG->Edit()->setText("300");
  EXPECT_EQ(form->SelectedColor(), 0x05002C00u);
  EXPECT_EQ(form->edG->Text(), "300");
  EXPECT_EQ(form->edR->Text(), "0");
  ChooseHtml(true);
  EXPECT_FALSE(form->edG->Visible());
  EXPECT_EQ(form->edR->Text(), "002C00");
  ChooseHtml(false);
  EXPECT_EQ(form->edG->Text(), "44");

  ChooseHtml(true);
  const struct {
    const char* code;
    std::uint32_t color;
  } codes[] = {{"00FF00", 0x0000FF00}, {"ff", 0x00FF0000}, {"#FF0000", 0}, {"0x0000FF", 0x00FF0000}, {"1FF0000", 0x000000FF}};
  for (const auto& c : codes) {
    form->edR->Edit()->setText(c.code);
    EXPECT_EQ(form->SelectedColor(), c.color) << c.code;
  }
}

TEST_F(ColorFormFixture, HintsFollowTheNotation) {
  form->SetSelectedColor(0x000000FF, true);
  form->ShowInitialColor(0x000000FF);
  EXPECT_EQ(form->Shape1->Hint(), "(255.0.0)");
  EXPECT_EQ(form->Shape2->Hint(), "(255.0.0)");
  ChooseHtml(true);
  EXPECT_EQ(form->Shape1->Hint(), "(FF0000)");
  EXPECT_EQ(form->Swatches().back()->Hint(), "(FFFFFF)");
  EXPECT_EQ(TfmColorSelection::FormatColorCode(1, 2), "");
}

TEST_F(ColorFormFixture, ExecuteHandsBackOnlyOnConfirm) {
  TScriptedUiServices ui;
  SetUiServices(&ui);
  const struct {
    const char* action;
    std::uint32_t start, after;
    bool result;
  } cases[] = {
      {"confirm", 0xFF000008, 0xFF000008, true},  // unchanged, top byte kept
      {"type", 0x00000000, 0x00000010, true},
      {"cancel", 0x00000001, 0x00000001, false},
      {"advanced", 0x00000001, 0x00ABCDEF, true},
      {"advancedCancelled", 0x00000001, 0x00000001, true},
  };
  for (const auto& c : cases) {
    auto dialog = std::make_unique<TfmColorSelection>(nullptr, "");
    const AnsiString action = c.action;
    SetModalFormHook([&](TForm* f) {
      if (action == "type") dynamic_cast<TEdit*>(f->FindComponent("edR"))->Edit()->setText("16");
      if (action == "advanced") ui.QueueColor(0x00ABCDEF);
      if (action == "advancedCancelled") ui.QueueCancel();
      if (action.rfind("advanced", 0) == 0) dynamic_cast<TButton*>(f->FindComponent("btAdvanced"))->Click();
      dynamic_cast<TButton*>(f->FindComponent(action == "cancel" ? "btCancel" : "btConfirm"))->Click();
    });
    std::uint32_t color = c.start;
    EXPECT_EQ(dialog->Execute(color), c.result) << c.action;
    EXPECT_EQ(color, c.after) << c.action;
  }
  SetUiServices(nullptr);
}

}  // namespace
