#include "core/DebugLog.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/TextHelpers.h"

namespace {
TDebugLogHolder* g_holder = nullptr;
}

TDebugLogHolder::TDebugLogHolder() : Logger(new TDebugEventLogger) {}

TDebugLogHolder::~TDebugLogHolder() { delete Logger; }

TDebugLogHolder* GetDebugLog() {
  if (!g_holder) g_holder = new TDebugLogHolder;
  return g_holder;
}

void ReleaseDebugLog() {
  delete g_holder;
  g_holder = nullptr;
}

AnsiString LogFolder(int& error) {
  AnsiString folder;
  // '/' keeps the name a real path here, and so every history line of it.
  GetAppPaths()->GetAppDataSubfolder("Logs/", error, folder, true);
  return error != 0 ? AnsiString() : folder;
}

AnsiString DebugLogFileName(int& error) {
  const AnsiString folder = LogFolder(error);
  if (error != 0) return AnsiString();
  return folder + GetAppInfo()->MakeProductFileName(".log");
}

int OpenDebugLog(TDebugEventLogger* logger) {
  int error = 0;
  const AnsiString fileName = DebugLogFileName(error);
  if (error != 0) return error;
  TAppInfo* info = GetAppInfo();
  const int r = logger->OpenFile(fileName, info->ProductName, true);
  if (r != 0) return r;
  logger->SetFileOutput(true);
  if (!logger->m_no_header) logger->WriteLine("# Version: " + FormatVersionNumber(info->EnvVersion));
  return 0;
}
