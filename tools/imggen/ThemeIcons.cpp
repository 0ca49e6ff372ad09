#include "ThemeIcons.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include <QPainter>
#include <QSvgRenderer>

namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Folders are tried in this order: the list's own size; slightly larger ones,
// whose designs are drawn for the same use with a wider empty margin; smaller
// ones, shown at their own size; then anything larger, scaled down.
int Preference(int folderSize, int size) {
  if (folderSize == size) return 0;
  if (folderSize > size && folderSize <= size + 4) return folderSize - size;
  if (folderSize < size) return 10 + size - folderSize;
  return 100 + folderSize;
}

QImage Centred(const QImage& image, int size) {
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage((size - image.width()) / 2, (size - image.height()) / 2, image);
  return out;
}

// True when nothing of the picture lies outside its centred size x size part.
bool MarginIsEmpty(const QImage& image, int size) {
  const int left = (image.width() - size) / 2, top = (image.height() - size) / 2;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = x >= left && x < left + size && y >= top && y < top + size;
      if (!inside && qAlpha(image.pixel(x, y)) != 0) return false;
    }
  return true;
}

QImage RenderSvg(QSvgRenderer& svg, int size) {
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  svg.render(&p, QRectF(0, 0, size, size));
  return out;
}

// The file's picture at `size`: at its design size wherever that fits, so
// its lines stay on whole pixels, and scaled only where it cannot fit.
QImage DrawFile(const std::string& file, int designSize, int size) {
  const bool svg = file.size() > 4 && file.compare(file.size() - 4, 4, ".svg") == 0;
  QImage image;
  QSvgRenderer renderer;
  if (svg) {
    if (!renderer.load(QString::fromStdString(file)) || !renderer.isValid()) return {};
    image = RenderSvg(renderer, designSize);
  } else {
    if (!image.load(QString::fromStdString(file))) return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  if (image.width() <= size && image.height() <= size) return Centred(image, size);
  if (MarginIsEmpty(image, size))
    return image.copy((image.width() - size) / 2, (image.height() - size) / 2, size, size);
  if (svg) return RenderSvg(renderer, size);
  return Centred(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation), size);
}

}  // namespace

TThemeIcons::TThemeIcons(const std::vector<std::string>& themeFolders) {
  for (std::string root : themeFolders) {
    if (!root.empty() && root.back() != '/') root += '/';
    std::ifstream index(root + "index.theme");
    if (!index) continue;
    // Section name -> its keys; the [Icon Theme] section lists the folders.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string line, section;
    while (std::getline(index, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      if (line.front() == '[' && line.back() == ']') {
        section = line.substr(1, line.size() - 2);
        continue;
      }
      const auto eq = line.find('=');
      if (eq != std::string::npos) sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    std::vector<Folder> folders;
    std::istringstream list(sections["Icon Theme"]["Directories"]);
    for (std::string dir; std::getline(list, dir, ',');) {
      dir = Trim(dir);
      auto& keys = sections[dir];
      // Folders for high-density screens hold the same designs at a multiple
      // of their nominal size.
      if (dir.empty() || keys["Size"].empty() || (!keys["Scale"].empty() && keys["Scale"] != "1")) continue;
      Folder f;
      f.path = root + dir + "/";
      f.size = std::atoi(keys["Size"].c_str());
      f.scalable = keys["Type"] == "Scalable";
      if (f.size > 0) folders.push_back(f);
    }
    themes_.push_back(std::move(folders));
  }
}

QImage TThemeIcons::Draw(const std::string& name, int size) const {
  for (const std::vector<Folder>& folders : themes_) {
    struct Candidate {
      int preference;
      std::string file;
      int designSize;
    };
    std::vector<Candidate> found;
    for (const Folder& f : folders)
      for (const char* ext : {".svg", ".png"}) {
        const std::string path = f.path + name + ext;
        if (!IsFile(path) || (f.scalable && std::string(ext) == ".png")) continue;
        // A scalable design is drawn at its nominal size, or at the list's
        // size when that is smaller.
        const int design = f.scalable ? std::min(f.size, size) : f.size;
        found.push_back({Preference(design, size), path, design});
      }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.preference < b.preference; });
    for (const Candidate& c : found) {
      QImage image = DrawFile(c.file, c.designSize, size);
      if (!image.isNull()) return image;
    }
  }
  return {};
}
