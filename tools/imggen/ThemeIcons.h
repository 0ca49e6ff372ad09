// Icons of installed freedesktop icon themes, drawn at the size of an image
// list. A theme's index.theme names its folders and the nominal size of each;
// the first theme in the search order that has an icon supplies it.
#pragma once

#include <string>
#include <vector>

#include <QImage>

class TThemeIcons {
 public:
  // Theme folders in search order ("/usr/share/icons/breeze"); a folder
  // without an index.theme is passed over.
  explicit TThemeIcons(const std::vector<std::string>& themeFolders);

  // The icon as a size x size ARGB picture, or a null image when no theme has
  // it (or its file does not load).
  QImage Draw(const std::string& name, int size) const;

 private:
  struct Folder {
    std::string path;  // ends with '/'
    int size = 0;
    bool scalable = false;
  };
  std::vector<std::vector<Folder>> themes_;
};
