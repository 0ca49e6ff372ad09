/*
 * Turns the class list in the header into working commands. One expansion of the list supplies
 * bodies for entries marked Pending, and a second registers a creator for each entry under its
 * command name. Rows that share a class are registered by name afterwards. The remaining functions
 * are the common answers and checks that command bodies return through.
 */
#include "commands/CommandClasses.h"

#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"

namespace {
constexpr int NotImplementedYet = 38351;

template <class T>
ICommand* Create(int id, const AnsiString& params) {
  return new T(id, params);
}

void Register(const char* commandName, TCommandCreator creator) {
  // Creators are keyed by the offset from AppCommandIdBase, not by the full id: a command at base
  // + 5 is registered under 5.
  RegisterCommandCreator(FindAppCommandId(commandName) - AppCommandIdBase, creator);
}
}  // namespace

int CommandNotImplemented() {
  if (TDebugLogHolder* log = GetDebugLog(); log && log->Logger)
    log->Logger->Log(GetMessageText(NotImplementedYet, -1), lcWarning);
  AppItemServices().ReportMessage(NotImplementedYet, -1);
  return NotImplementedYet;
}

int RequireOpenProject() {
  // As the build tells it: a project's configuration is loaded.
  if (GetAppSupport()->GetConfiguration()) return 0;
  constexpr int kNoProjectLoaded = 35064;
  AppItemServices().ReportMessage(kNoProjectLoaded, 0);
  return kNoProjectLoaded;
}

#define ORV_CMD_BODY_Pending_Plain(Name) \
  int TCmdMa##Name::Execute() { return CommandNotImplemented(); }
#define ORV_CMD_BODY_Pending_PlainUndo(Name)                       \
  int TCmdMa##Name::Execute() { return CommandNotImplemented(); } \
  int TCmdMa##Name::Undo() { return CommandNotImplemented(); }
#define ORV_CMD_BODY_Pending_Model(Name) \
  int TCmdMa##Name##Model::Execute() { return CommandNotImplemented(); }
#define ORV_CMD_BODY_Own_Plain(Name)
#define ORV_CMD_BODY_Own_Model(Name)
#define ORV_CMD_BODY_Own_PlainUndo(Name)
// Body and Base are pasted into the name of the macro to use. X(Print, Model, false, false, Own)
// picks ORV_CMD_BODY_Own_Model, which expands to nothing, so that Execute must be written by hand
// elsewhere or the link fails. A new Body and Base pair needs its own macro above.
#define ORV_CMD_BODY(Name, Base, U, NB, Body) ORV_CMD_BODY_##Body##_##Base(Name)
ORV_APP_COMMAND_CLASSES(ORV_CMD_BODY)
#undef ORV_CMD_BODY

int CommandPlaceholder() {
  GetAppSupport()->ReportText(GetMessageText(NotImplementedYet, -1), true);
  // Said, and answered: a script must not read "done" from a command that
  // did nothing.
  return NotImplementedYet;
}

// The rows it serves differ only in their ids; running one has nothing to do.
int TCmdMaDummyAction::Execute() { return 0; }

void RegisterAppCommandClasses() {
// Print gives "MaPrint" and TCmdMaPrint, so the list name must match the table's name without its
// "Ma".
#define ORV_CMD_REGISTER(Name, Base, U, NB, Body) Register("Ma" #Name, &Create<TCmdMa##Name>);
  ORV_APP_COMMAND_CLASSES(ORV_CMD_REGISTER)
#undef ORV_CMD_REGISTER
  // Rows without a class of their own.
  for (const char* name : {"MaMdbAsciiTerminal", "MaLibraryManager", "MaGlobalVarEditor", "MaDataTypeManager",
                           "MaSrcEditor", "MaDevCommSetupPanel", "MaProductSelector", "MaConsole", "MaLogPanel",
                           "MaLuaOutput", "MaModuleDiagnostic"})
    Register(name, &Create<TCmdMaOpenWIPanel>);
  for (const char* name : {"MaRestoreApp", "MaInsertAppItem", "MaMonitorMode", "MaRemoveAppItem"})
    Register(name, &Create<TCmdMaDummyAction>);
}
