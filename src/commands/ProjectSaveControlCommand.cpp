// Lets a script decide how the main window answers its own question about
// saving a modified project, so that a sequence of project operations can run
// without anyone at the keyboard and restore the question afterwards.
#include "commands/CommandClasses.h"

#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/MainWindow.h"

int TCmdMaControlProjectSave::Execute() {
  AnsiString value;
  try {
    TAnsiMarshallReader reader(Params);
    reader.GetString(value);
  } catch (const AnsiMarshallException& e) {
    // The mode stays as it was: a malformed request changes nothing.
    return e.Code;
  }
  // Anything but 1 (save) and 2 (do not save) asks again, a word included.
  if (fmMain) fmMain->FSaveAnswer = StrToIntDef(value, 0);
  return 0;
}
