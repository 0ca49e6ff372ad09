#include "ui/main/MainCaption.h"

#include "core/AppInfo.h"
#include "core/TextHelpers.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"

AnsiString ComposeMainCaption(const char* projectName, MessageId errorState) {
  TAppInfo* info = GetAppInfo();
  if (errorState != 0) return GetMessageText(errorState);
  std::int32_t port = 0;
  if (info->ListenMode) {
    if (auto* prefs = dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType))))
      port = prefs->active_listen_port;
  }
  AnsiString caption = info->ProductName + " V" + FormatVersionNumber(info->EnvVersion);
  const bool named = projectName && *projectName;
  if (named) caption += AnsiString(" - [ ") + projectName + (info->ListenMode ? " ] - Port:" : " ]");
  else if (info->ListenMode) caption += " Port:";
  if (info->ListenMode) caption += std::to_string(port);
  return caption;
}
