#include "comm/link/MonitorClientCalls.h"

#include <cstdlib>
#include <cstring>

#include "comm/link/ServedCalls.h"
#include "core/ProjectFileManager.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/RemoteCommands.h"

namespace {
// A text that fills its buffer to the last byte leaves no room for the
// terminator; the reader accepts it, the handlers must not.
void ReadTextTo(TMarshallReader& reader, char* buffer, std::int32_t size) {
  reader.GetStringTo(buffer, size);
  if (buffer[size - 1] != 0) {
    buffer[size - 1] = 0;
    throw MarshallException{"String does not fit its buffer", 15322};
  }
}
constexpr int kEnvironmentProfileType = 100100;
}

std::int32_t CliReportLoadedProject(TMonitorClientContext& context, TRemoteCommands& registry) {
  char path[CommandParamsSize] = {};
  std::int32_t scrambled = 0;
  try {
    context.Reader.Bind(registry.m_params, registry.m_paramsSize);
    ReadTextTo(context.Reader, path, sizeof path);
    context.Reader.GetInt(scrambled);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  const PoolMessage* m = registry.m_message;
  TItemList list;
  // Loaded apart first: a document that does not load leaves the project this
  // instance shows as it was.
  const std::int32_t error = GetProjectFileManager()->LoadItemsFromBuffer(
      m && m->extendedData ? reinterpret_cast<const char*>(m->extendedData) : "", m ? m->extendedLength : 0, &list,
      scrambled != 0);
  if (error != 0) {
    for (TCustomXItem* item : list) delete item;
    return error;
  }
  if (context.Window) SendMessage(context.Window, WM_PROJECT_CLOSE, 0, 0);
  // Only project roots make the shown project; a root of the environment's
  // kinds in the document would stand beside this program's own.
  for (TCustomXItem* item : list) {
    if (ItemTypes().HasFlag0(item->TypeId))
      LoadedItems().Add(item->Id);
    else
      delete item;
  }
  TProjectFileManager* files = GetProjectFileManager();
  files->ProjectFileName = path;
  files->FileName = path;
  files->SetProjectOpen(true);
  // The window holds its commands from the opening until it is told the load
  // is complete, as after every open.
  files->SetModified(true);
  return 0;
}

std::int32_t CliProcessMonitorCommand(TMonitorClientContext& context, TRemoteCommands& registry) {
  std::int32_t command = 0, a = 0, b = 0;
  char text[CommandParamsSize] = {};
  try {
    context.Reader.Bind(registry.m_params, registry.m_paramsSize);
    context.Reader.GetInt(command);
    context.Reader.GetInt(a);
    context.Reader.GetInt(b);
    ReadTextTo(context.Reader, text, sizeof text);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  auto refresh = [&] {
    if (context.Window && context.WindowShown) PostMessage(context.Window, WM_UPDATE_COMMANDS, 0, 0);
  };
  switch (command) {
    case 'D':
      // The serving instance names items by id: only those of the project it
      // sent may go, never this program's own.
      if (const std::int32_t refused = TServedCalls::MayChange(a, 15443)) return refused;
      return LoadedItems().DeleteItem(a);
    case 'S': {
      TItemList roots;
      LoadedItems().CollectProjectRoots(roots);
      for (TCustomXItem* item : roots) item->SetModified(false);
      if (TCustomXItem* profile = FindItemById(LoadedItems().FindIdOfType(kEnvironmentProfileType)))
        profile->SetModified(false);
      refresh();
      return 0;
    }
    case 'U': {
      std::int32_t field = 0;
      const std::int32_t r = TServedCalls::SetItemFieldFromText(a, text, field);
      if (r == 0) {
        if (context.Window) PostMessage(context.Window, WM_ITEM_CHANGED, static_cast<WPARAM>(field), a);
        refresh();
      }
      return r;
    }
    default:
      return -1;
  }
}
