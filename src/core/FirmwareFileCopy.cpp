#include "core/AppSupport.h"

#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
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
  if (std::filesystem::exists(target.c_str(), ec) && ShowMessageById(kAskReplaceFirmware) != 0) return 0;
  std::filesystem::copy_file(fileName.c_str(), target.c_str(), std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) return 0;
  return SystemErrorId(static_cast<std::uint32_t>(ec.value() != 0 ? ec.value() : EIO));
}
