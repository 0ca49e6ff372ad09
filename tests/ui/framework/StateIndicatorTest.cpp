#include <gtest/gtest.h>

#include "ui/framework/QtTestApp.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "ui/framework/StateIndicator.h"
#include "vcl/Forms.h"

namespace {

TEST(StateIndicator, StatesChooseSizeAndPicture) {
  EnsureQtApplication();
  TForm form(nullptr);
  auto* lamp = new TStateIndicator(&form);
  lamp->SetParent(&form);
  EXPECT_EQ(lamp->Width(), 16);
  EXPECT_TRUE(lamp->Picture()->Empty());  // 28: blank
  struct Case {
    unsigned state;
    int size;
    bool picture;
  } cases[] = {{29, 20, true}, {36, 20, false}, {57, 20, false}, {28, 16, false}, {6, 16, true}, {27, 16, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    lamp->SetState(c.state);
    EXPECT_EQ(lamp->Width(), c.size);
    EXPECT_EQ(lamp->Height(), c.size);
    EXPECT_EQ(!lamp->Picture()->Empty(), c.picture);
  }
  lamp->SetState(29);
  // A white sphere: its outline is not the background, its corner is.
  EXPECT_EQ(lamp->Picture()->TransparentColor(), clWhite);
  EXPECT_NE(lamp->Picture()->Pixel(10, 10), clWhite);
  // Out of range: nothing changes.
  for (unsigned bad : {58u, static_cast<unsigned>(-1)}) {
    lamp->SetState(bad);
    EXPECT_EQ(lamp->Width(), 20);
    EXPECT_FALSE(lamp->Picture()->Empty());
  }
  // Growing keeps the top left corner.
  lamp->SetBounds(7, 9, 16, 16);
  lamp->SetState(3);
  lamp->SetState(32);
  EXPECT_EQ(lamp->Left(), 7);
  EXPECT_EQ(lamp->Top(), 9);
  EXPECT_EQ(lamp->Width(), 20);
  EXPECT_STREQ(TStateIndicator::StateName(32), "S20_GREEN");
}

TEST(StateIndicator, TheHintIsKeptAlwaysAndShownOnlyWithShowHint) {
  EnsureQtApplication();
  TForm form(nullptr);
  auto* lamp = new TStateIndicator(&form);
  lamp->SetParent(&form);
  lamp->SetHint("Connecting");
  EXPECT_EQ(lamp->Hint(), "Connecting");
  EXPECT_TRUE(lamp->Widget()->toolTip().isEmpty());
  lamp->SetShowHint(true);
  EXPECT_EQ(lamp->Widget()->toolTip(), QString("Connecting"));
  lamp->SetHint("");
  EXPECT_TRUE(lamp->Widget()->toolTip().isEmpty());
  lamp->SetHint("Connection active");
  lamp->SetShowHint(false);
  EXPECT_TRUE(lamp->Widget()->toolTip().isEmpty());
  EXPECT_EQ(lamp->Hint(), "Connection active");
}

TEST(StateIndicator, TransparentPixelsAreNotDrawn) {
  EnsureQtApplication();
  TBitmap bitmap;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  image.setPixelColor(1, 1, Qt::blue);
  bitmap.SetImage(image);
  bitmap.Transparent = true;
  QImage target(4, 4, QImage::Format_ARGB32);
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    TCanvas canvas(&painter);
    canvas.Draw(0, 0, &bitmap);
  }
  EXPECT_EQ(qAlpha(target.pixel(0, 3)), 0);
  EXPECT_EQ(qAlpha(target.pixel(3, 0)), 0);
  EXPECT_EQ(target.pixelColor(1, 1), QColor(Qt::blue));
}

}  // namespace
