// The main window's tool bars as a user sees them, with the action pictures
// the build draws beside the program: every button shows the icon that
// resources/imgs/actions.txt names for its command, at the index that table
// gives, and no two buttons of one bar look alike.
#include "MainWindowSupport.h"

#include <QIcon>
#include <QImage>
#include <QToolButton>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppActionRegistry.h"
#include "vcl/ComCtrls.h"

namespace {

struct PictureRow {
  int index = -1;
  std::string icon;  // "-" for the drawn placeholder
};

// Image name -> row.
std::map<std::string, PictureRow> ReadPictureTable() {
  std::map<std::string, PictureRow> rows;
  std::ifstream in(ORV_ACTION_ICON_TABLE);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    PictureRow row;
    std::string image;
    if (fields >> row.index >> image >> row.icon) rows[image] = row;
  }
  return rows;
}

// The stand-in drawn where no icon is mapped: an opaque 14 x 14 square at
// (3, 3) and nothing around it. A line icon never fills such a square.
bool IsPlaceholder(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const bool inSquare = x >= 3 && x < 17 && y >= 3 && y < 17;
      if ((qAlpha(picture.pixel(x, y)) == 255) != inSquare) return false;
    }
  return true;
}

QImage Drawn(QToolButton* button, QIcon::Mode mode) {
  return button->icon().pixmap(QSize(20, 20), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

using ToolBarPicturesTest = mainwindowtest::TMainWindowFixture<>;

TEST_F(ToolBarPicturesTest, EveryButtonShowsTheIconMappedToItsCommandAndNoTwoOfABarAreAlike) {
  const std::map<std::string, PictureRow> table = ReadPictureTable();
  ASSERT_FALSE(table.empty()) << ORV_ACTION_ICON_TABLE;
  Create();
  ASSERT_NE(form->ControlBar1, nullptr);
  ASSERT_EQ(form->ControlBar1->BarCount(), 6);
  int buttons = 0;
  for (int b = 0; b < form->ControlBar1->BarCount(); ++b) {
    TToolBar* bar = form->ControlBar1->Bars(b);
    SCOPED_TRACE(bar->Hint());
    std::vector<std::pair<std::string, QImage>> seen;
    for (int i = 0; i < bar->ButtonCount(); ++i) {
      TToolButton* button = bar->Buttons(i);
      if (button->Style() == tbsDivider) continue;
      ++buttons;
      // The button is named after its command, behind the builder's prefix.
      const std::string name = button->Name();
      const auto row = std::find_if(table.begin(), table.end(), [&](const auto& r) {
        return name.size() > r.first.size() && name.compare(name.size() - r.first.size(), r.first.size(), r.first) == 0 &&
               name[name.size() - r.first.size() - 1] == '_';
      });
      ASSERT_NE(row, table.end()) << name << " has no row in the table";
      SCOPED_TRACE(row->first);
      EXPECT_EQ(button->ImageIndex(), row->second.index);
      QToolButton* widget = button->ToolButton();
      const QImage normal = Drawn(widget, QIcon::Normal);
      ASSERT_FALSE(normal.isNull());
      if (row->second.icon != "-") {
        EXPECT_FALSE(IsPlaceholder(normal)) << "placeholder in place of " << row->second.icon;
      }
      const QImage shown = Drawn(widget, widget->isEnabled() ? QIcon::Normal : QIcon::Disabled);
      for (const auto& [other, picture] : seen) EXPECT_NE(picture, shown) << "looks like " << other;
      seen.emplace_back(row->first, shown);
    }
  }
  EXPECT_EQ(buttons, 22);
}

}  // namespace
