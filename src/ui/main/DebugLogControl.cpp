#include "ui/main/DebugLogControl.h"

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/WinMessages.h"


namespace {
constexpr int kLogFileAlreadyOpen = 15420;
}  // namespace

int StartDebugLogByPreferences(TDebugEventLogger* log, HWND window) {
  auto* profile = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  if (!profile || !log || profile->settings.log_enable == 0) return -1;
  log->ClearMask();
  const std::uint32_t mask = profile->CategoryMask();
  for (int bit = 0; bit < 16; ++bit) log->SetMaskBits(1u << bit, (mask >> bit) & 1u);
  log->SetNotifyWindow(window, WM_LOG_PENDING);
  if (profile->settings.file_log_enable == 0) return 0;
  // The logger reopens its file for every write, so "open" is its file output
  // being on: a second start keeps that file and the limits it was opened with.
  if (log->m_file_output) return kLogFileAlreadyOpen;
  const int r = OpenDebugLog(log);
  if (r != 0) return r;
  log->m_max_files = profile->settings.max_log_files;
  log->m_max_file_size = static_cast<DWORD>(profile->settings.max_log_file_size);
  return 0;
}

int StopDebugLogWithClosingLine(TDebugEventLogger* log) {
  if (!log) return 0;
  log->SetNotifyWindow(nullptr, 0);
  const AnsiString format = GetMessageText(28211);
  const AnsiString product = GetMessageText(63030);
  // The format comes from the string table: only its first %s is filled, any
  // other conversion would read past the one argument.
  AnsiString line = format;
  const std::size_t at = line.find("%s");
  if (at != AnsiString::npos) line.replace(at, 2, product);
  log->LogString(line, lcInfo);
  log->Stop();
  return 0;
}
