/*
 * Builds the closing report of a build from message texts looked up by number and filled in printf
 * style, and hands each finished piece to the application services as text. The figures come from
 * the memory areas and application header held in the compiler info. That object is also changed
 * on the way, because the bootloader's usage is overwritten before the table is formed.
 */
#include "compiler/target/CompileReport.h"

#include "compiler/target/BuildInfo.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "formats/AppImageHeader.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryHooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A message text with its printf placeholders filled.
AnsiString Formatted(int id, ...) {
  const AnsiString format = GetMessageText(id);
  va_list args;
  va_start(args, id);
  // The measuring pass uses up the list it is given, so it runs on a copy and `args` stays fresh
  // for the pass that writes.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  AnsiString out;
  // An empty result or a formatting error (negative n) leaves the text empty.
  if (n > 0) {
    // vsnprintf also writes a terminating zero: a text of 4 characters needs 5 while it is
    // written, then is cut back to 4.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format.c_str(), args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// A region without room prints 0.0%: nothing of it can be used.
double Percent(const MemoryAreaUsage& r) {
  return r.avail == 0 ? 0.0 : 100.0 * static_cast<double>(r.used) / static_cast<double>(r.avail);
}

}  // namespace

void WriteCompileReport(TCompilerInfo& info, const AnsiString& codeFileBasePath, bool written) {
  IAppItemServices& services = AppItemServices();
  const AppImageHeader& header = info.appHeader;
  AnsiString family, model, firmware;
  GetDeviceNames(header.deviceId, family, model);
  FirmwareIdToName(header.firmwareId, ".", firmware);
  // Must come before the table is formed, since `r` points into `info` and the rows read the value
  // through it. The change stays in the caller's object.
  info.bootloader.used = info.bootloader.avail;
  // Column order of the table.
  const MemoryAreaUsage* r[4] = {&info.appCode, &info.appData, &info.bootloader, &info.firmware};

  // Asked once, so that the table and the lines after it follow the same mode.
  const bool full = services.IsFullMode();
  AnsiString table;
  if (full) {
    table = GetMessageText(38367) + GetMessageText(38368);
    table += Formatted(38369, r[0]->addr, r[1]->addr, r[2]->addr, r[3]->addr);
    // Variadic arguments are not converted to what the placeholders expect, so the sizes are cast
    // to int here.
    table += Formatted(38370, static_cast<int>(r[0]->avail), static_cast<int>(r[1]->avail),
                       static_cast<int>(r[2]->avail), static_cast<int>(r[3]->avail));
    table += Formatted(38371, static_cast<int>(r[0]->used), static_cast<int>(r[1]->used),
                       static_cast<int>(r[2]->used), static_cast<int>(r[3]->used));
    table += Formatted(38372, Percent(*r[0]), Percent(*r[1]), Percent(*r[2]), Percent(*r[3]));
  } else {
    table = GetMessageText(38373) + GetMessageText(38374) + Formatted(38375, Percent(*r[0]), Percent(*r[1]));
  }
  services.ReportText(table, false);
  if (full) {
    services.ReportText(Formatted(38360, static_cast<int>(header.vendorId.get())), false);
    services.ReportText(Formatted(38362, static_cast<int>(info.projectCrc)), false);
  }
  services.ReportText(Formatted(38363, static_cast<int>(header.programId.get())), false);
  services.ReportText(Formatted(38364, static_cast<int>(header.programCrc.get())), false);
  // Held in a local so that the pointer from c_str() stays valid during the call below.
  const AnsiString name = header.appName.Get();
  services.ReportText(Formatted(38365, name.c_str(), static_cast<int>(header.appVersion.get()), family.c_str(),
                                model.c_str(), firmware.c_str(),
                                FormatVersionNumber(header.firmwareVersion.get()).c_str()),
                      false);
  // A build that stood wrote nothing: its message says the file is the one
  // the last build wrote.
  if (!written) return;
  // Either slash or a drive colon ends the folder part: "C:\out\app" is cut at index 6 and gives
  // "app". A path with none of them is used whole.
  const std::size_t cut = codeFileBasePath.find_last_of("/\\:");
  const AnsiString file = cut == AnsiString::npos ? codeFileBasePath : codeFileBasePath.substr(cut + 1);
  services.ReportText(Formatted(38366, file.c_str()), false);
}
