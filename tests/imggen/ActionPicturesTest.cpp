// orv-imggen's action pictures from a small icon theme built here: which of
// an icon's sizes it takes, how it fits that into 20 x 20, what it does where
// no theme has the icon, and the table errors that stop the build.
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A square of `colour` from (at, at) to (at + side, at + side) on a canvas of
// `canvas` units.
std::string Square(int canvas, int at, int side, const char* colour, const char* opacity = "1") {
  std::ostringstream s;
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << canvas << ' ' << canvas << "\">"
    << "<rect x=\"" << at << "\" y=\"" << at << "\" width=\"" << side << "\" height=\"" << side << "\" style=\"fill:"
    << colour << ";fill-opacity:" << opacity << "\"/></svg>";
  return s.str();
}

constexpr QRgb kKey = 0xFFFF00FF;

class ActionPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-imggen-XXXXXX";
    root = mkdtemp(tmpl);
    // One theme with the usual kinds of folders, a second searched after it.
    Spit(root / "t1/index.theme",
         "[Icon Theme]\nName=T1\nDirectories=a/16,a/22,a/22@2x,a/32,s\n"
         "[a/16]\nSize=16\nType=Fixed\n[a/22]\nSize=22\nType=Fixed\n"
         "[a/22@2x]\nSize=22\nScale=2\nType=Fixed\n[a/32]\nSize=32\nType=Fixed\n"
         "[s]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    Spit(root / "t2/index.theme", "[Icon Theme]\nName=T2\nDirectories=x\n[x]\nSize=22\nType=Fixed\n");
    // Same name at 16 and 22: the 22 design, with its wider margin, is taken.
    Spit(root / "t1/a/16/both.svg", Square(16, 0, 16, "#ff0000"));
    Spit(root / "t1/a/22/both.svg", Square(22, 3, 16, "#0000ff"));
    Spit(root / "t1/a/16/small.svg", Square(16, 0, 16, "#00ff00"));
    Spit(root / "t1/a/22/edge.svg", Square(22, 0, 22, "#0000ff"));
    Spit(root / "t1/a/32/large.svg", Square(32, 0, 32, "#00ff00"));
    Spit(root / "t1/a/22@2x/hidpi.svg", Square(44, 6, 32, "#0000ff"));
    Spit(root / "t1/s/scalable.svg", Square(16, 0, 16, "#ff0000"));
    Spit(root / "t1/a/22/faint.svg", Square(22, 3, 8, "#000000", "0.1"));
    Spit(root / "t1/a/22/half.svg", Square(22, 3, 16, "#000000", "0.5"));
    Spit(root / "t2/x/second.svg", Square(22, 3, 16, "#ff0000"));
    // The real table with a few rows pointed at the test theme's icons and
    // the rest at none.
    std::istringstream real(Slurp(ORV_ACTION_ICON_TABLE));
    for (std::string line; std::getline(real, line);) {
      std::istringstream fields(line.substr(0, line.find('#')));
      int index;
      std::string image, icon;
      if (!(fields >> index >> image >> icon)) continue;
      rows.push_back({index, image, index < static_cast<int>(std::size(kIcons)) ? kIcons[index] : "-"});
    }
  }
  void TearDown() override { fs::remove_all(root); }

  struct Row {
    int index;
    std::string image, icon;
  };
  static constexpr const char* kIcons[] = {"both", "small", "edge", "large", "hidpi", "scalable",
                                           "faint", "half", "second", "nowhere"};

  std::string TableText() const {
    std::string text = "# rows\n";
    for (const Row& r : rows) text += std::to_string(r.index) + " " + r.image + " " + r.icon + "  # why\n";
    return text;
  }

  int Run(const char* pictures = "actions") {
    Spit(root / "table.txt", TableText());
    fs::create_directories(root / "out");
    std::string command;
    for (const std::string& arg : {std::string(ORV_IMGGEN_EXE), std::string(pictures), (root / "out").string(),
                                   (root / "table.txt").string(), (root / "t1").string(), (root / "t2").string(),
                                   (root / "absent").string()})
      command += orvtest::ShellWord(arg) + " ";
    command += "2>" + orvtest::ShellWord((root / "err.txt").string());
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  QImage Picture(int index) const {
    std::string file = rows[static_cast<size_t>(index)].image;
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return QImage(QString::fromStdString((root / "out" / (file + ".bmp")).string()));
  }

  fs::path root;
  std::vector<Row> rows;
};

TEST_F(ActionPicturesTest, IconsAreTakenAtTheirBestSizeAndFittedIntoTheList) {
  ASSERT_EQ(Run(), 0) << Slurp(root / "err.txt");
  struct Probe {
    int x, y;
    QRgb colour;
  };
  struct Case {
    const char* what;
    std::vector<Probe> probes;
  } cases[] = {
      // 22 wide with an empty margin: cut down to its middle, not scaled.
      {"both", {{1, 1, kKey}, {2, 2, 0xFF0000FF}, {17, 17, 0xFF0000FF}, {18, 18, kKey}}},
      {"small", {{1, 1, kKey}, {2, 2, 0xFF00FF00}, {17, 17, 0xFF00FF00}, {18, 18, kKey}}},
      // Nothing to cut away: scaled to the list's size instead.
      {"edge", {{0, 0, 0xFF0000FF}, {19, 19, 0xFF0000FF}, {0, 19, kKey}}},
      {"large", {{0, 0, 0xFF00FF00}, {10, 10, 0xFF00FF00}, {19, 0, 0xFF00FF00}}},
      // Folders for high-density screens are not used: no icon, a placeholder.
      {"hidpi", {{1, 1, kKey}, {3, 3, 0}, {10, 10, 0}}},
      {"scalable", {{1, 1, kKey}, {2, 2, 0xFFFF0000}, {17, 17, 0xFFFF0000}, {18, 18, kKey}}},
      // Nearly clear pixels become clear; half-clear ones are mixed over the
      // light ground of the bars.
      {"faint", {{3, 3, kKey}}},
      {"half", {{10, 10, qRgb(120, 120, 120)}}},
      {"second", {{10, 10, 0xFFFF0000}}},
      {"nowhere", {{1, 1, kKey}, {3, 3, 0}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const QImage picture = Picture(static_cast<int>(i));
    ASSERT_EQ(picture.size(), QSize(20, 20));
    // The list takes the bottom-left pixel's colour as the transparent one.
    EXPECT_EQ(picture.pixel(0, 19), kKey);
    for (const Probe& p : cases[i].probes) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      const QRgb got = picture.pixel(p.x, p.y);
      if (p.colour == 0) {  // the placeholder: anything but the transparent colour
        EXPECT_NE(got, kKey);
      } else {
        // Mixing rounds either way by one.
        EXPECT_LE(std::abs(qRed(got) - qRed(p.colour)) + std::abs(qGreen(got) - qGreen(p.colour)) +
                      std::abs(qBlue(got) - qBlue(p.colour)),
                  3)
            << std::hex << got;
      }
    }
  }
  // Only the icons no theme has are reported.
  const std::string err = Slurp(root / "err.txt");
  EXPECT_NE(err.find("hidpi"), std::string::npos);
  EXPECT_NE(err.find("nowhere"), std::string::npos);
  EXPECT_EQ(err.find("both"), std::string::npos) << err;
}

TEST_F(ActionPicturesTest, ATableOutOfStepWithTheCommandsStopsTheBuild) {
  const std::vector<Row> good = rows;
  struct Case {
    const char* what;
    void (*spoil)(std::vector<Row>&);
  } cases[] = {
      {"index off by one", [](std::vector<Row>& r) { r[3].index = 4; }},
      {"a row missing", [](std::vector<Row>& r) { r.erase(r.begin() + 5); }},
      {"a row twice", [](std::vector<Row>& r) { r.push_back(r[5]); }},
      {"an index past the list", [](std::vector<Row>& r) { r.push_back({static_cast<int>(r.size()), "MaNoSuch", "-"}); }},
      {"a row without its icon", [](std::vector<Row>& r) { r[2].icon.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rows = good;
    c.spoil(rows);
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(Slurp(root / "err.txt").empty());
  }
  rows = good;
  EXPECT_EQ(Run(), 0) << Slurp(root / "err.txt");
}

// The project tree's pictures: the same icons in the middle of the tree's
// wider list, a file per item class, and a table that leaves no index out.
TEST_F(ActionPicturesTest, ItemPicturesSitInTheMiddleOfTheTreesWiderList) {
  rows = {{0, "TProject", "both"}, {1, "TIECResource", "-"}, {2, "TSTCode", "edge"}};
  ASSERT_EQ(Run("items"), 0) << Slurp(root / "err.txt");
  auto picture = [&](const char* file) { return QImage(QString::fromStdString((root / "out" / file).string())); };
  struct Case {
    const char* file;
    std::vector<std::pair<QPoint, QRgb>> probes;  // 0: anything but the transparent colour
  } cases[] = {
      {"project.bmp", {{{0, 10}, kKey}, {{2, 1}, kKey}, {{3, 2}, 0xFF0000FF}, {{18, 17}, 0xFF0000FF}, {{19, 18}, kKey}}},
      {"stcode.bmp", {{{0, 0}, kKey}, {{1, 0}, 0xFF0000FF}, {{20, 19}, 0xFF0000FF}, {{21, 19}, kKey}}},
      {"iecresource.bmp", {{{0, 10}, kKey}, {{4, 4}, 0}, {{11, 11}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage image = picture(c.file);
    ASSERT_EQ(image.size(), QSize(22, 20));
    EXPECT_EQ(image.pixel(0, 19), kKey);
    for (const auto& [at, colour] : c.probes) {
      SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
      if (colour == 0)
        EXPECT_NE(image.pixel(at), kKey);
      else
        EXPECT_EQ(image.pixel(at), colour);
    }
  }

  const std::vector<Row> good = rows;
  const std::vector<Row> spoilt[] = {
      {good[0], good[2]},                                   // index 1 left out
      {good[0], good[1], good[2], {3, "TProject", "-"}},   // a class twice
      {good[0], good[1], good[2], {2, "TCCode", "-"}},     // an index twice
      {good[0], good[1], good[2], {3, "Program", "-"}},    // no class name
  };
  for (const std::vector<Row>& table : spoilt) {
    rows = table;
    EXPECT_EQ(Run("items"), 1) << TableText();
    EXPECT_FALSE(Slurp(root / "err.txt").empty());
  }
}

}  // namespace
