/*
 * Keeps one creator function per command table row and makes command objects by calling the
 * creator that an id leads to.
 */
#include "core/AppActions.h"

#include "core/AppCommandTable.h"
#include "core/Command.h"

#include <cstdint>

namespace {
TCommandCreator g_creators[AppCommandCount] = {};
TAppActions* g_appActions = nullptr;
}  // namespace

int TCustomActions::GetCommandId(const AnsiString& name) { return FindAppCommandId(name); }

ICommand* TCustomActions::CreateCommand(int commandId, AnsiString params) {
  // The unsigned subtraction turns an id below the base into a huge row, so one comparison rejects
  // both sides: 0x10000005 gives row 5, 0x0FFFFFFF gives 0xFFFFFFFF.
  const std::uint32_t row = static_cast<std::uint32_t>(commandId) - static_cast<std::uint32_t>(AppCommandIdBase);
  if (row >= static_cast<std::uint32_t>(AppCommandCount) || !g_creators[row]) return nullptr;
  return g_creators[row](commandId, params);
}

TAppActions* GetAppActions() {
  if (!g_appActions) g_appActions = new TAppActions;
  return g_appActions;
}

bool RegisterCommandCreator(int row, TCommandCreator creator) {
  if (row < 0 || row >= AppCommandCount) return false;
  g_creators[row] = creator;
  return true;
}
