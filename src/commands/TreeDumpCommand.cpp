// The diagnostic dump of every loaded item tree into the current folder.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"

int TCmdMaDumpTree::Execute() {
  // The dump reports its own outcome; a file that could not be written is
  // this command's failure too, so a script that fired it learns of it.
  return GetAppSupport()->ReportLoadedItems(AnsiString("orvanta_prj_tree") + ".txt");
}
