// The project tree as a user sees it, with the item pictures the build draws
// beside the program: every row shows the picture resources/imgs/items.txt
// names for its item type, at the index that table gives, and rows under
// one parent never look alike unless their types are the same.
#include "MainWindowSupport.h"

#include <QIcon>
#include <QImage>
#include <QTreeWidgetItem>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/TreeView.h"

namespace {

using mainwindowtest::PumpAll;

struct PictureRow {
  std::string className;
  std::string icon;  // "-" for the drawn placeholder
};

// Image index -> row.
std::map<int, PictureRow> ReadItemPictureTable() {
  std::map<int, PictureRow> rows;
  std::ifstream in(ORV_ITEM_ICON_TABLE);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    int index = -1;
    PictureRow row;
    if (fields >> index >> row.className >> row.icon) rows[index] = row;
  }
  return rows;
}

// The stand-in drawn where no icon is mapped: an opaque 14 x 14 square at
// (4, 3) and nothing around it. A line icon never fills such a square.
bool IsPlaceholder(const QImage& picture) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const bool inSquare = x >= 4 && x < 18 && y >= 3 && y < 17;
      if ((qAlpha(picture.pixel(x, y)) == 255) != inSquare) return false;
    }
  return true;
}

class ItemPicturesTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  TTreeviewPanel* Tree() { return form->FProjectViewer->Tree(); }
};

TEST_F(ItemPicturesTest, TheTableFollowsTheRegistrationOrderAndEveryTypeHasItsPicture) {
  const std::map<int, PictureRow> table = ReadItemPictureTable();
  const std::vector<ItemTypeRow>& types = ItemTypeTable();
  ASSERT_EQ(table.size(), types.size()) << ORV_ITEM_ICON_TABLE;
  Create();
  for (std::size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(types[i].ClassName);
    const auto row = table.find(static_cast<int>(i));
    ASSERT_NE(row, table.end());
    EXPECT_EQ(row->second.className, types[i].ClassName);
    EXPECT_EQ(ItemTypes().GetImageIndex(types[i].TypeId), static_cast<int>(i));
  }
}

TEST_F(ItemPicturesTest, TheRowsOfANewProjectShowTheirTypesPictures) {
  const std::map<int, PictureRow> table = ReadItemPictureTable();
  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  Create();
  mainwindowtest::AnswerNewProjectDialog(ui, root + "proj/Plant.dpk");
  GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaNewProject"), "");
  for (int i = 0; i < 50 && !GetProjectFileManager()->ProjectOpen; ++i) PumpAll(1);
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  for (int i = 0; i < 50 && Tree()->FillPending(); ++i) Tree()->FillTimerTick();
  PumpAll();

  // Each parent's rows as the tree widget draws them, the top level first.
  int rows = 0;
  std::vector<std::vector<TTreeNode*>> families(1);
  for (int r = 0; r < Tree()->Items()->RootCount(); ++r) families[0].push_back(Tree()->Items()->Root(r));
  while (!families.empty()) {
    const std::vector<TTreeNode*> family = families.back();
    families.pop_back();
    std::vector<std::pair<int, QImage>> seen;  // type, picture
    for (TTreeNode* node : family) {
      std::vector<TTreeNode*> children;
      for (int c = 0; c < node->Count(); ++c) children.push_back(node->Item(c));
      if (!children.empty()) families.push_back(children);
      TreeNodeRecord* record = Tree()->GetNodeRecord(node);
      ASSERT_NE(record, nullptr);
      const int index = ItemTypes().GetImageIndex(record->TypeId);
      const auto mapped = table.find(index);
      ASSERT_NE(mapped, table.end()) << node->Text();
      SCOPED_TRACE(node->Text() + " (" + mapped->second.className + ")");
      EXPECT_EQ(node->ImageIndex(), index);
      ++rows;
      const QImage picture =
          node->QtItem()->icon(0).pixmap(QSize(22, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
      ASSERT_EQ(picture.size(), QSize(22, 20));
      if (mapped->second.icon != "-") {
        EXPECT_FALSE(IsPlaceholder(picture)) << "placeholder in place of " << mapped->second.icon;
      }
      for (const auto& [type, other] : seen)
        if (type != record->TypeId) {
          EXPECT_NE(other, picture) << "looks like a sibling of type " << type;
        }
      seen.emplace_back(record->TypeId, picture);
    }
  }
  // The project, its configuration and resource and the resource's folders at least.
  EXPECT_GE(rows, 10);
}

}  // namespace
