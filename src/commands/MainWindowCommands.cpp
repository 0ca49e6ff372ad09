// The command classes and the menu layout, handed to the main form below
// (ui/main/MainWindow.h) before main runs in every program that links the GUI:
// nothing calls into this file, so orv_gui's link options name its symbol to
// keep it in each link.
#include "commands/BuildCommandSupport.h"
#include "commands/CommandClasses.h"
#include "commands/MenuLayout.h"
#include "ui/main/MainWindow.h"

namespace {

TMainWindowCommands Commands() {
  TMainWindowCommands commands;
  commands.RegisterClasses = &RegisterAppCommandClasses;
  commands.HoldsCommand = &HoldsBesideBuild;
  commands.MenuLayout = MenuLayoutTable;
  commands.ToolGroups = &MenuLayoutToolGroups;
  return commands;
}

}  // namespace

extern "C" const bool orv_main_window_commands_installed = (SetMainWindowCommands(Commands()), true);
