// Renaming a project's files together. The files of the project file classes
// only belong together through their shared folder and base name, so they are
// renamed as one set; nothing is undone after a failure, because a rename
// that went through may already be what the caller relies on.
#include "core/AppSupport.h"

#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"

int TAppSupport::RenameClassFile(AnsiString fileName, AnsiString newBaseName, std::vector<AnsiString>* renamed) {
  const TFileClassTypes& classes = FileClassTypes();
  const AnsiString folder = ExtractFilePath(fileName);
  int index = 0;
  for (int id = classes.NextId(index); id != -1; id = classes.NextId(index)) {
    if (!classes.HasFlag8(id) || !classes.HasFlag9(id)) continue;
    const AnsiString extension = classes.GetExtension(id);
    const AnsiString source = ChangeFileExt(fileName, extension);
    if (!FileExists(source)) continue;
    // RenameFile never replaces a target, so a file of the new name is never lost.
    if (!RenameFile(source, folder + newBaseName + extension)) return -1;
    if (renamed) renamed->push_back(ExtractFileName(source) + " -> " + ExtractFileName(newBaseName + extension));
  }
  return 0;
}
