// Draws the placeholder pictures the program ships with, as 24-bit bitmaps:
//   orv-imggen actions <folder>   one per command with a caption, named after
//                                 the command in lower case, 20 x 20
//   orv-imggen lamps <folder>     the state indicator's lamps, 16 x 16 and 20 x 20
//   orv-imggen icon <file>        the program's window icon, a 32 x 32 .ico
//   orv-imggen about <file>       the about box's picture, 160 x 280
// The bottom-left pixel of every picture is its transparent colour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/AppCommandTable.h"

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

bool Write(const Picture& p, const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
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
  return std::fclose(f) == 0;
}

Rgb Shade(Rgb c, double k) {
  auto s = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::fmin(255.0, v * k)); };
  return {s(c.r), s(c.g), s(c.b)};
}

// Background white: the lamp colours avoid pure white so that the white lamp
// still shows.
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

void Lamp(char style, int size, Rgb colour, const std::string& file) {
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
  if (!Write(p, file)) std::fprintf(stderr, "orv-imggen: cannot write %s\n", file.c_str());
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
      Lamp(group[0], size, n.colour, folder + "/" + group + "_" + n.name + ".bmp");
      ++written;
    }
  }
  for (int size : {16, 20}) {
    Picture blank(size, size, kBackground);
    Write(blank, folder + "/S" + std::to_string(size) + "_NONE.bmp");
    ++written;
  }
  return written == 37 ? 0 : 1;
}

int Actions(const std::string& folder) {
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    if (!row->CaptionId && !row->ShortCaptionId) continue;
    std::string name = row->CommandName;
    unsigned hash = 2166136261u;
    for (char& ch : name) {
      hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    const Rgb fill{static_cast<std::uint8_t>(60 + hash % 160), static_cast<std::uint8_t>(60 + (hash >> 8) % 160),
                   static_cast<std::uint8_t>(60 + (hash >> 16) % 160)};
    Picture p(20, 20, Rgb{255, 0, 255});
    for (int y = 3; y < 17; ++y)
      for (int x = 3; x < 17; ++x) p.Set(x, y, (x == 3 || y == 3 || x == 16 || y == 16) ? Shade(fill, 0.5) : fill);
    // A mark per command: a bar whose length and place follow the name.
    const int len = 3 + static_cast<int>((hash >> 4) % 8), row0 = 6 + static_cast<int>((hash >> 12) % 8);
    for (int x = 5; x < 5 + len; ++x) p.Set(x, row0, Rgb{255, 255, 255});
    if (!Write(p, folder + "/" + name + ".bmp")) {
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
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "orv-imggen: cannot write %s\n", file.c_str());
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
  return std::fclose(f) == 0 ? 0 : 1;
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: orv-imggen actions|lamps <folder> | icon|about <file>\n");
    return 2;
  }
  if (std::strcmp(argv[1], "actions") == 0) return Actions(argv[2]);
  if (std::strcmp(argv[1], "lamps") == 0) return Lamps(argv[2]);
  if (std::strcmp(argv[1], "icon") == 0) return Icon(argv[2]);
  if (std::strcmp(argv[1], "about") == 0) return About(argv[2]);
  std::fprintf(stderr, "orv-imggen: unknown picture set %s\n", argv[1]);
  return 2;
}
