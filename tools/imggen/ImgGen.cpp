// Draws the pictures the program ships with, as 24-bit bitmaps:
//   orv-imggen actions <folder> <table> <theme>...
//                                 one per command with a caption, named after
//                                 the command in lower case, 20 x 20: the icon
//                                 the table names for it, looked up in the
//                                 icon themes in the order given, or a drawn
//                                 placeholder where the table names none
//   orv-imggen items <folder> <table> <theme>...
//                                 one per item type of the table, in its
//                                 order, named after the class without its
//                                 "T" in lower case, 22 x 20: the icon drawn
//                                 at 20 x 20 in the middle, or the placeholder
//   orv-imggen lamps <folder>     the state indicator's lamps, 16 x 16 and 20 x 20
//   orv-imggen icon <file>        the program's window icon, a 32 x 32 .ico
//   orv-imggen about <file>       the about box's picture, 160 x 280
// The bottom-left pixel of every picture is its transparent colour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "ThemeIcons.h"
#include "core/AppCommandTable.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

struct Picture {
  int w, h;
  std::vector<Rgb> px;
  Picture(int width, int height, Rgb fill) : w(width), h(height), px(static_cast<size_t>(width * height), fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = c;
  }
};

void Put16(std::FILE* f, unsigned v) {
  std::fputc(v & 0xFF, f);
  std::fputc((v >> 8) & 0xFF, f);
}
void Put32(std::FILE* f, unsigned v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

// Through the program's replacing writer, as every file it writes: a link at
// the name is replaced, and a picture is in place only once whole.
bool Write(const Picture& p, const std::string& file) {
  TReplacingFile out(FromOsPath(file));
  std::FILE* f = out.Stream();
  if (!f) return false;
  const unsigned row = static_cast<unsigned>((p.w * 3 + 3) & ~3);
  const unsigned size = 54 + row * static_cast<unsigned>(p.h);
  std::fputs("BM", f);
  Put32(f, size);
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, static_cast<unsigned>(p.w));
  Put32(f, static_cast<unsigned>(p.h));
  Put16(f, 1);
  Put16(f, 24);
  Put32(f, 0);
  Put32(f, row * static_cast<unsigned>(p.h));
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  for (int y = p.h - 1; y >= 0; --y) {  // bottom-up
    unsigned n = 0;
    for (int x = 0; x < p.w; ++x, n += 3) {
      const Rgb& c = p.px[static_cast<size_t>(y * p.w + x)];
      std::fputc(c.b, f);
      std::fputc(c.g, f);
      std::fputc(c.r, f);
    }
    for (; n < row; ++n) std::fputc(0, f);
  }
  return out.Commit();
}

Rgb Shade(Rgb c, double k) {
  auto s = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::fmin(255.0, v * k)); };
  return {s(c.r), s(c.g), s(c.b)};
}

// Background white: the lamp colours avoid pure white so that the white lamp
// still shows.
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

bool Lamp(char style, int size, Rgb colour, const std::string& file) {
  Picture p(size, size, kBackground);
  const double c = (size - 1) / 2.0, r = size / 2.0 - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - c, y - c);
      if (d > r) continue;
      const bool ring = d > r - 2;
      switch (style) {
        case 'S':  // a shaded sphere, lighter towards the top left
          p.Set(x, y, ring ? Shade(colour, 0.6) : Shade(colour, 1.15 - 0.35 * std::hypot(x - c + r / 3, y - c + r / 3) / r));
          break;
        case 'D':  // a white disc inside a ring
          p.Set(x, y, ring ? colour : Rgb{250, 250, 250});
          break;
        default:  // a ring around a cross or a question mark
          p.Set(x, y, ring ? colour : Rgb{250, 250, 250});
          break;
      }
    }
  const int m = size / 2;
  if (style == 'C')
    for (int i = -size / 4; i <= size / 4; ++i) {
      p.Set(m + i, m + i, kBlack);
      p.Set(m + i, m - i, kBlack);
    }
  if (style == 'Q') {
    for (int i = -size / 5; i <= size / 5; ++i) p.Set(m + i, m - size / 4, kBlack);
    for (int i = -size / 4; i <= 0; ++i) p.Set(m + size / 5, m + i, kBlack);
    for (int i = 0; i <= size / 8; ++i) p.Set(m, m + i, kBlack);
    p.Set(m, m + size / 4, kBlack);
  }
  if (Write(p, file)) return true;
  std::fprintf(stderr, "orv-imggen: cannot write %s\n", file.c_str());
  return false;
}

int Lamps(const std::string& folder) {
  struct Named {
    const char* name;
    Rgb colour;
  } colours[] = {{"WHITE", {235, 235, 235}}, {"BLACK", {20, 20, 20}},   {"GRAY", {128, 128, 128}},
                 {"GREEN", {0, 170, 0}},     {"RED", {220, 0, 0}},      {"YELLOW", {235, 200, 0}},
                 {"BLUE", {0, 60, 220}}};
  int written = 0;
  for (const char* group : {"S16", "D16", "C16", "Q16", "S20"}) {
    const int size = group[1] == '1' ? 16 : 20;
    for (const Named& n : colours) {
      if (Lamp(group[0], size, n.colour, folder + "/" + group + "_" + n.name + ".bmp")) ++written;
    }
  }
  for (int size : {16, 20}) {
    Picture blank(size, size, kBackground);
    const std::string file = folder + "/S" + std::to_string(size) + "_NONE.bmp";
    if (Write(blank, file))
      ++written;
    else
      std::fprintf(stderr, "orv-imggen: cannot write %s\n", file.c_str());
  }
  return written == 37 ? 0 : 1;
}

// The ground of the action pictures: the key colour that the image list
// makes transparent.
constexpr Rgb kKey{255, 0, 255};

// Stands in for a command that no icon fits: a square in a colour of its own
// with a bar whose length and place follow the name, so that such buttons
// still differ from each other.
Picture Placeholder(const std::string& name) {
  unsigned hash = 2166136261u;
  for (char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  const Rgb fill{static_cast<std::uint8_t>(60 + hash % 160), static_cast<std::uint8_t>(60 + (hash >> 8) % 160),
                 static_cast<std::uint8_t>(60 + (hash >> 16) % 160)};
  Picture p(20, 20, kKey);
  for (int y = 3; y < 17; ++y)
    for (int x = 3; x < 17; ++x) p.Set(x, y, (x == 3 || y == 3 || x == 16 || y == 16) ? Shade(fill, 0.5) : fill);
  const int len = 3 + static_cast<int>((hash >> 4) % 8), row0 = 6 + static_cast<int>((hash >> 12) % 8);
  for (int x = 5; x < 5 + len; ++x) p.Set(x, row0, Rgb{255, 255, 255});
  return p;
}

// A 24-bit bitmap keeps no alpha: the faint edge pixels become the key colour
// and the others are mixed over the light ground the tool bars and menus have.
Picture Keyed(const QImage& icon) {
  constexpr Rgb kGround{239, 239, 239};
  Picture p(icon.width(), icon.height(), kKey);
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb c = icon.pixel(x, y);
      const int a = qAlpha(c);
      if (a < 48) continue;
      auto mix = [a](int v, int ground) { return static_cast<std::uint8_t>((v * a + ground * (255 - a) + 127) / 255); };
      Rgb out{mix(qRed(c), kGround.r), mix(qGreen(c), kGround.g), mix(qBlue(c), kGround.b)};
      if (out.r == kKey.r && out.g == kKey.g && out.b == kKey.b) out.g = 1;  // stays opaque
      p.Set(x, y, out);
    }
  p.Set(0, icon.height() - 1, kKey);  // the key is read from this pixel
  return p;
}

struct TableRow {
  int line = 0;
  int index = -1;
  std::string image, icon;
};

// The table: one row per picture of the list, "<index> <name> <icon>" with
// "-" for no icon; '#' starts a comment.
bool ReadTable(const std::string& file, std::vector<TableRow>& rows) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "orv-imggen: cannot read %s\n", file.c_str());
    return false;
  }
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    const auto hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream fields(text);
    TableRow row;
    row.line = line;
    std::string index, extra;
    if (!(fields >> index)) continue;
    char* end = nullptr;
    row.index = static_cast<int>(std::strtol(index.c_str(), &end, 10));
    if (!(fields >> row.image >> row.icon) || (fields >> extra) || *end || row.index < 0) {
      std::fprintf(stderr, "%s:%d: expected <index> <image> <icon>\n", file.c_str(), line);
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

int Actions(const std::string& folder, const std::string& tableFile, const std::vector<std::string>& themes) {
  // The list loads the pictures in command-table order, so a picture's index
  // is its command's place among the commands with a caption.
  std::vector<std::string> images;
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row)
    if (row->CaptionId || row->ShortCaptionId) images.emplace_back(row->CommandName);
  std::vector<TableRow> rows;
  if (!ReadTable(tableFile, rows)) return 1;
  std::map<int, const TableRow*> byIndex;
  for (const TableRow& row : rows) {
    if (row.index >= static_cast<int>(images.size()) || images[static_cast<size_t>(row.index)] != row.image) {
      std::fprintf(stderr, "%s:%d: image %d is not %s\n", tableFile.c_str(), row.line, row.index, row.image.c_str());
      return 1;
    }
    if (!byIndex.emplace(row.index, &row).second) {
      std::fprintf(stderr, "%s:%d: image %d has a row already\n", tableFile.c_str(), row.line, row.index);
      return 1;
    }
  }
  const TThemeIcons icons(themes);
  for (size_t i = 0; i < images.size(); ++i) {
    auto row = byIndex.find(static_cast<int>(i));
    if (row == byIndex.end()) {
      std::fprintf(stderr, "%s: no row for image %zu (%s)\n", tableFile.c_str(), i, images[i].c_str());
      return 1;
    }
    std::string name = images[i];
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    Picture picture = Placeholder(images[i]);
    if (row->second->icon != "-") {
      const QImage icon = icons.Draw(row->second->icon, 20);
      // A missing theme leaves the build going; the tool-bar test reports it.
      if (icon.isNull())
        std::fprintf(stderr, "orv-imggen: warning: no icon theme has %s (image %zu, %s)\n",
                     row->second->icon.c_str(), i, images[i].c_str());
      else
        picture = Keyed(icon);
    }
    if (!Write(picture, folder + "/" + name + ".bmp")) {
      std::fprintf(stderr, "orv-imggen: cannot write %s/%s.bmp\n", folder.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}

// The list's picture: `picture` in the middle of a wider ground of the key
// colour, so the icons keep their proportions.
Picture Widened(const Picture& picture, int width) {
  Picture out(width, picture.h, kKey);
  const int left = (width - picture.w) / 2;
  for (int y = 0; y < picture.h; ++y)
    for (int x = 0; x < picture.w; ++x) out.Set(left + x, y, picture.px[static_cast<size_t>(y * picture.w + x)]);
  return out;
}

int Items(const std::string& folder, const std::string& tableFile, const std::vector<std::string>& themes) {
  // The main window loads a picture for every registered type in order, so
  // the rows must leave no index out: a gap would shift every later type's.
  std::vector<TableRow> rows;
  if (!ReadTable(tableFile, rows)) return 1;
  std::map<int, const TableRow*> byIndex;
  std::map<std::string, int> byName;
  for (const TableRow& row : rows) {
    if (row.image.size() < 2 || row.image[0] != 'T') {
      std::fprintf(stderr, "%s:%d: %s is no item class name\n", tableFile.c_str(), row.line, row.image.c_str());
      return 1;
    }
    if (!byIndex.emplace(row.index, &row).second || !byName.emplace(row.image, row.index).second) {
      std::fprintf(stderr, "%s:%d: image %d or %s has a row already\n", tableFile.c_str(), row.line, row.index,
                   row.image.c_str());
      return 1;
    }
  }
  for (size_t i = 0; i < byIndex.size(); ++i)
    if (!byIndex.count(static_cast<int>(i))) {
      std::fprintf(stderr, "%s: no row for image %zu\n", tableFile.c_str(), i);
      return 1;
    }
  const TThemeIcons icons(themes);
  for (const auto& [index, row] : byIndex) {
    std::string name = row->image.substr(1);
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    Picture picture = Placeholder(row->image);
    if (row->icon != "-") {
      const QImage icon = icons.Draw(row->icon, 20);
      // A missing theme leaves the build going; the tree's test reports it.
      if (icon.isNull())
        std::fprintf(stderr, "orv-imggen: warning: no icon theme has %s (image %d, %s)\n", row->icon.c_str(), index,
                     row->image.c_str());
      else
        picture = Keyed(icon);
    }
    if (!Write(Widened(picture, 22), folder + "/" + name + ".bmp")) {
      std::fprintf(stderr, "orv-imggen: cannot write %s/%s.bmp\n", folder.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}

// The window icon: a ring over a bar in the product's blue, on a transparent
// ground, as one 32-bit image of an .ico file.
int Icon(const std::string& file) {
  constexpr int kSize = 32;
  constexpr Rgb kBlue{0, 84, 166};
  std::vector<std::uint32_t> argb(kSize * kSize, 0);
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double d = std::hypot(x - c, y - c);
      const bool ring = d <= 15 && d >= 10;
      const bool bar = y >= 14 && y <= 17 && x >= 9 && x <= 22;
      if (ring || bar) argb[static_cast<size_t>(y * kSize + x)] = 0xFF000000u | (kBlue.r << 16) | (kBlue.g << 8) | kBlue.b;
    }
  TReplacingFile out(FromOsPath(file));
  std::FILE* f = out.Stream();
  if (!f) {
    std::fprintf(stderr, "orv-imggen: cannot write %s: %s\n", file.c_str(), std::strerror(out.OsError()));
    return 1;
  }
  const unsigned pixels = kSize * kSize * 4, mask = kSize * 4, bytes = 40 + pixels + mask;
  Put16(f, 0);  // icon directory: reserved, type 1 (icon), one image
  Put16(f, 1);
  Put16(f, 1);
  std::fputc(kSize, f);  // its entry: size, no palette, planes, depth, length, offset
  std::fputc(kSize, f);
  std::fputc(0, f);
  std::fputc(0, f);
  Put16(f, 1);
  Put16(f, 32);
  Put32(f, bytes);
  Put32(f, 22);
  Put32(f, 40);  // the image: a bitmap header whose height counts the mask too
  Put32(f, kSize);
  Put32(f, kSize * 2);
  Put16(f, 1);
  Put16(f, 32);
  Put32(f, 0);
  Put32(f, pixels + mask);
  Put32(f, 0);
  Put32(f, 0);
  Put32(f, 0);
  Put32(f, 0);
  for (int y = kSize - 1; y >= 0; --y)  // bottom-up, BGRA
    for (int x = 0; x < kSize; ++x) Put32(f, argb[static_cast<size_t>(y * kSize + x)]);
  for (unsigned i = 0; i < mask; ++i) std::fputc(0, f);  // the alpha channel decides; the mask adds nothing
  return out.Commit() ? 0 : 1;
}

// The about box's picture: the icon's ring and bar, large, on a band that
// fades from the product's blue to white towards the bottom.
int About(const std::string& file) {
  constexpr int kWidth = 160, kHeight = 280;
  constexpr Rgb kBlue{0, 84, 166};
  Picture p(kWidth, kHeight, kBackground);
  for (int y = 0; y < kHeight; ++y) {
    const double k = static_cast<double>(y) / (kHeight - 1);
    const Rgb band{static_cast<std::uint8_t>(kBlue.r + (255 - kBlue.r) * k),
                   static_cast<std::uint8_t>(kBlue.g + (255 - kBlue.g) * k),
                   static_cast<std::uint8_t>(kBlue.b + (255 - kBlue.b) * k)};
    for (int x = 0; x < kWidth; ++x) p.Set(x, y, band);
  }
  const double cx = (kWidth - 1) / 2.0, cy = 90;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const bool ring = d <= 60 && d >= 42;
      const bool bar = y >= cy - 8 && y <= cy + 8 && x >= cx - 34 && x <= cx + 34;
      if (ring || bar) p.Set(x, y, kBackground);
    }
  if (!Write(p, file)) {
    std::fprintf(stderr, "orv-imggen: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty or blank folder or file (a build's unset variable) would put
  // the pictures in the root or name one " ", and an option in its place
  // ("-g") a folder so named; none is taken.
  const bool set = argc >= 2 && (std::strcmp(argv[1], "actions") == 0 || std::strcmp(argv[1], "items") == 0);
  for (int i = 2; i < argc && i < (set ? 4 : 3); ++i) {
    const char* what = i == 3 ? "<table>" : set || std::strcmp(argv[1], "lamps") == 0 ? "<folder>" : "<file>";
    if (const std::string why = ToolOptionValueProblem(what, argv[i], "-"); !why.empty()) {
      std::fprintf(stderr, "orv-imggen: %s\n", why.c_str());
      return 2;
    }
  }
  const bool actions = argc >= 2 && std::strcmp(argv[1], "actions") == 0;
  const bool items = argc >= 2 && std::strcmp(argv[1], "items") == 0;
  if (actions && argc >= 4) return Actions(argv[2], argv[3], {argv + 4, argv + argc});
  if (items && argc >= 4) return Items(argv[2], argv[3], {argv + 4, argv + argc});
  if (actions || items || argc != 3) {
    std::fprintf(stderr,
                 "usage: orv-imggen actions|items <folder> <table> <theme>... | lamps <folder> | icon|about <file>\n");
    return 2;
  }
  if (std::strcmp(argv[1], "lamps") == 0) return Lamps(argv[2]);
  if (std::strcmp(argv[1], "icon") == 0) return Icon(argv[2]);
  if (std::strcmp(argv[1], "about") == 0) return About(argv[2]);
  std::fprintf(stderr, "orv-imggen: unknown picture set %s\n", argv[1]);
  return 2;
}
