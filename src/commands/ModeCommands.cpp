// The application mode command: the mode decides which script, packing and
// maintenance tools the program offers.
#include "commands/CommandClasses.h"

#include "core/AppSupport.h"
#include "transport/core/AnsiMarshallWriter.h"

int TCmdMaFullMode::Execute() {
  int result = 0;
  std::int32_t mode = 0;
  try {
    TAnsiMarshallReader reader(Params);
    reader.GetInt(mode);
  } catch (const AnsiMarshallException& e) {
    result = e.Code;
  }
  // A text that does not read leaves the tools as they are.
  if (result == 0)
    GetAppSupport()->SetMode(mode);
  else
    GetAppSupport()->ReportMessage(result, -1);
  return result;
}
