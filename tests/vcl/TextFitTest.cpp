// Texts placed in pixels before the font is known: a label and a status
// bar's last panel show their whole text, as the user reads it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"

namespace {

int TextWidth(QLabel* label) { return label->fontMetrics().horizontalAdvance(label->text()); }

TEST(TextFit, ALabelGrowsToItsCaptionAndKeepsItsPlace) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 200);
  const char* caption = "Selecione a linguagem de programa\xE7\xE3o ";
  struct Case {
    const char* name;
    bool right;
    bool autoSize;
  } cases[] = {{"left", false, true}, {"right", true, true}, {"fixed", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->AutoSize = c.autoSize;
    label->SetBounds(300, 20, 60, 16);
    if (c.right) label->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->SetCaption(caption);
    form.Show();
    QApplication::processEvents();
    QLabel* shown = label->Label();
    if (!c.autoSize) {
      EXPECT_EQ(shown->width(), 60);
      continue;
    }
    EXPECT_GE(shown->contentsRect().width(), TextWidth(shown));
    if (c.right)
      EXPECT_EQ(shown->geometry().right(), 359);
    else
      EXPECT_EQ(shown->x(), 300);
    // A wide label stays as wide as it was placed.
    label->SetCaption("ok");
    EXPECT_GE(shown->width(), TextWidth(shown));
  }
}

TEST(TextFit, AStatusBarsLastPanelTakesTheRestOfTheBar) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 464, 100);
  auto* bar = new TStatusBar(&form);
  bar->SetParent(&form);
  bar->SetBounds(0, 0, 464, 19);
  bar->Panels()->Add()->SetWidth(120);
  bar->Panels()->Add()->SetWidth(100);
  bar->Panels()->Items(1)->SetText("Validando projeto corrente");
  form.Show();
  QApplication::processEvents();
  QLabel* first = bar->Panels()->Items(0)->Label();
  QLabel* last = bar->Panels()->Items(1)->Label();
  // A panel's width is its label and the bar's space before the next one:
  // the next panel starts that far on, and nothing of it lies under the first.
  EXPECT_EQ(last->x() - first->x(), 120);
  EXPECT_LE(first->x() + first->width(), last->x());
  EXPECT_GT(last->width(), 200);
  EXPECT_GE(last->contentsRect().width(), TextWidth(last));
}

}  // namespace
