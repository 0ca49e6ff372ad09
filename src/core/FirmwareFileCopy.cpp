#include "core/AppSupport.h"

#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {
constexpr int kAskReplaceFirmware = 38377;
}

int TAppSupport::CopyFirmwareFile(const AnsiString& fileName, const AnsiString& folder) {
  if (AnsiLowerCase(ExtractFilePath(fileName)) == AnsiLowerCase(folder)) return 0;
  const AnsiString target = folder + ExtractFileName(fileName);
  std::error_code ec;
  if (std::filesystem::exists(ToOsPath(target), ec) && ShowMessageById(kAskReplaceFirmware) != 0) return 0;
  // The one copy of the program: a link at the target's name is replaced, not written through.
  const TWriteFailureWatch writes;
  if (CopyFile(fileName, target, false)) return 0;
  return NamedWriteFailure(15474);
}
