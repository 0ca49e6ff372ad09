// The diagnostic dump of every loaded item tree, beside the open project (in
// its working folder when the project is read-only) or,
// without one, in the user's documents folder: the program's own working
// folder is the installation's, where nobody looks and a user may not write.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"

namespace {
constexpr int kCreateOutputFail = 15472;
}  // namespace

int TCmdMaDumpTree::Execute() {
  AnsiString folder = GetProjectFileManager()->OutputFolder();
  if (folder.empty() && SHGetFolderPath(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, folder) != S_OK) {
    GetAppSupport()->ReportMessage(kCreateOutputFail, -1);
    return kCreateOutputFail;
  }
  // The dump reports its own outcome, naming the file; a file that could not
  // be written is this command's failure too, so a script that fired it
  // learns of it.
  return GetAppSupport()->ReportLoadedItems(IncludeTrailingPathDelimiter(folder) + "orvanta_prj_tree.txt");
}
