#include "core/SharedDialogs.h"

#include "core/AppInfo.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"

namespace {

constexpr int kBadNameFormat = 35107;
constexpr int kNoMainFileClass = 40010;

AnsiString FilterOf(const AnsiString& description, const AnsiString& extension) {
  if (description.find("*.") != AnsiString::npos) return description;
  return description + " (*" + extension + ")|*" + extension;
}

// The dialog layer wants the default extension without its dot.
AnsiString DialogDefaultExt(const AnsiString& extension) {
  return !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

}  // namespace

int CheckProjectFileName(const AnsiString& path) {
  AnsiString base = ExtractFileName(NormalizePathDelimiters(path));
  const std::size_t dot = base.find_last_of('.');
  if (dot != AnsiString::npos) base.resize(dot);
  return CheckNameFormat(base);
}

int CheckNameFormat(const AnsiString& name) {
  if (name.empty()) return kBadNameFormat;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return kBadNameFormat;
  }
  return 0;
}

int SaveFileDialog(TFileDialog dialog, const AnsiString& extension, const AnsiString& description,
                   const AnsiString& title, const AnsiString& initialFolder, AnsiString& fileName, bool checkName) {
  TFileDialogOptions o(dialog);
  o.Filter = FilterOf(description, extension);
  o.DefaultExt = DialogDefaultExt(extension);
  o.Title = title;
  o.InitialDir = initialFolder;
  o.FileName = fileName;
  AnsiString chosen = fileName;
  if (!UiServices().SaveFileDialog(o, chosen)) {
    fileName.clear();
    return kDialogCancelled;
  }
  fileName = chosen;
  return checkName ? CheckProjectFileName(chosen) : 0;
}

bool OpenFileDialog(TFileDialog dialog, const AnsiString& extension, const AnsiString& description,
                    const AnsiString& title, const AnsiString& initialFolder, AnsiString& fileName) {
  TFileDialogOptions o(dialog);
  o.Filter = FilterOf(description, extension);
  o.DefaultExt = DialogDefaultExt(extension);
  o.Title = title;
  o.InitialDir = initialFolder;
  AnsiString chosen;
  if (!UiServices().OpenFileDialog(o, chosen)) return false;
  fileName = chosen;
  return true;
}

int BuildFileFilter(AnsiString& filter, AnsiString& extension) {
  const TFileClassTypes& classes = FileClassTypes();
  int result = kNoMainFileClass;
  AnsiString description;
  int index = 0;
  if (extension.empty()) {
    for (int id = classes.NextId(index); id != -1; id = classes.NextId(index)) {
      if (classes.GetFlags(id) & fcfMain) {
        extension = classes.GetExtension(id);
        description = classes.GetDescription(id);
        result = 0;
        break;
      }
    }
    const TAppInfo* info = GetAppInfo();
    if (info && info->PackedProjects) {
      const int packed = classes.FindFlag5Class();
      extension = packed == -1 ? AnsiString() : classes.GetExtension(packed);
    }
  } else {
    description = "Arquivo";
    const AnsiString wanted = AnsiLowerCase(extension);
    for (int id = classes.NextId(index); id != -1; id = classes.NextId(index)) {
      if (AnsiLowerCase(classes.GetExtension(id)) == wanted) {
        description = classes.GetDescription(id);
        break;
      }
    }
    result = 0;
  }
  filter = description + " (*" + extension + ")|*" + extension;
  return result;
}

int SelectProjectFile(TFileDialog dialog, const AnsiString& title, const AnsiString& extension, AnsiString& fileName,
                      bool checkName) {
  AnsiString ext = extension;
  AnsiString filter;
  if (const int r = BuildFileFilter(filter, ext); r != 0) return r;
  AnsiString folder;
  const TProjectFileManager* files = GetProjectFileManager();
  if (files && !files->ProjectFileName.empty()) {
    const AnsiString path = NormalizePathDelimiters(files->ProjectFileName);
    const std::size_t sep = path.find_last_of("\\/");
    if (sep != AnsiString::npos) folder = path.substr(0, sep + 1);
  } else {
    ReadProjectFolderSetting(folder);
  }
  if (!OpenFileDialog(dialog, ext, filter, title, folder, fileName)) return kDialogCancelled;
  return checkName ? CheckProjectFileName(fileName) : 0;
}

bool SelectFolderDialog(TFileDialog dialog, const AnsiString& caption, const AnsiString& root, AnsiString& folder) {
  TFileDialogOptions o(dialog);
  o.Title = caption;
  o.InitialDir = root;
  AnsiString chosen;
  if (!UiServices().SelectFolderDialog(o, chosen)) {
    folder.clear();
    return false;
  }
  folder = chosen;
  return true;
}
