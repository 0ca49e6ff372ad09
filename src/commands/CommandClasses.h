// The application command classes, one per command of the application command
// table (a few serve several rows and tell them apart by their id). The
// shells are generated from one list: the class name, its base (Plain: on
// ICommand; Model: on a TCmdMa<Name>Model class that holds the behaviour;
// PlainUndo: on ICommand with its own undo), its Undoable and NonBlocking
// flags, and whether its body is written (Own) or still to come (Pending:
// reports and returns 38351 "Command not implemented yet", so a waiting script
// sees a failure rather than a success).
#pragma once

#include "core/Command.h"

#define ORV_APP_COMMAND_CLASSES(X) \
  X(ExportPOU, Plain, false, false, Own) \
  X(FullMode, Plain, false, false, Own) \
  X(OpenWIPanel, Plain, false, false, Own) \
  X(ExportDataType, Plain, false, false, Own) \
  X(MDBMonNew, Plain, false, false, Own) \
  X(Connect, Plain, false, true, Own) \
  X(CloseProject, Model, false, false, Own) \
  X(DeleteProject, Plain, false, false, Own) \
  X(PackProject, Plain, false, false, Own) \
  X(Print, Model, false, false, Own) \
  X(UnpackProject, Plain, false, false, Own) \
  X(CompileAll, Plain, false, true, Own) \
  X(SetLoaderMode, Plain, false, true, Own) \
  X(ErrorPanel, Plain, false, true, Own) \
  X(DummyAction, Plain, false, false, Own) \
  X(Next, Model, false, false, Own) \
  X(AddWatch, Plain, false, true, Own) \
  X(Info, Model, false, false, Own) \
  X(RecoverApp, Plain, false, true, Own) \
  X(ForwardNav, Plain, false, true, Own) \
  X(LoaderCmds, Plain, false, false, Own) \
  X(PrinterConfig, Model, false, false, Own) \
  X(Front, Model, false, false, Own) \
  X(Help, Model, false, false, Own) \
  X(RemoveConnectedDevice, Plain, false, false, Own) \
  X(LoadAndSaveApp, Plain, false, true, Own) \
  X(BackwardNav, Plain, false, true, Own) \
  X(PackScript, Plain, false, false, Own) \
  X(SaveProject, Model, false, false, Own) \
  X(ReportConfig, Plain, false, false, Own) \
  X(LoadCodeFile, Plain, false, true, Own) \
  X(GenFirmware, Plain, false, true, Own) \
  X(PackScriptLib, Plain, false, false, Own) \
  X(CloseApp, Model, false, false, Own) \
  X(ConsolePanel, Plain, false, false, Own) \
  X(Copy, Model, false, false, Own) \
  X(DebuggerMode, Plain, false, false, Own) \
  X(MDBMonImport, Plain, false, false, Own) \
  X(UpdateBootloader, Plain, false, true, Own) \
  X(ForceColdWarmup, Plain, false, true, Own) \
  X(SaveAsProject, Model, false, false, Own) \
  X(CompileLoadApp, Plain, false, true, Own) \
  X(Back, Model, false, false, Own) \
  X(ActiveCtrl, PlainUndo, true, false, Own) \
  X(ImportRepLib, Plain, false, false, Own) \
  X(RefreshStatus, Plain, false, false, Own) \
  X(Contact, Model, false, false, Own) \
  X(Paste, Model, false, false, Own) \
  X(UploadFirmware, Plain, false, true, Own) \
  X(DeleteApp, Plain, false, false, Own) \
  X(PrjValidate, Plain, false, true, Own) \
  X(DataVisualizer, Plain, false, false, Own) \
  X(ScriptLuaEditor, Plain, false, false, Own) \
  X(SetAppMode, Plain, false, true, Own) \
  X(ProgressPanel, Plain, false, false, Own) \
  X(Site, Model, false, false, Own) \
  X(ViewPrint, Model, false, false, Own) \
  X(PropPanel, Model, false, false, Own) \
  X(PackLib, Plain, false, false, Own) \
  X(AddItem, Model, false, false, Own) \
  X(ExportRepLib, Plain, false, false, Own) \
  X(FileSystem, Plain, false, false, Own) \
  X(ProjPanel, Model, false, false, Own) \
  X(ImportProject, Plain, false, false, Own) \
  X(DelItem, Model, false, false, Own) \
  X(SetTimeZone, Plain, false, true, Own) \
  X(CreateNewProject, Plain, false, false, Own) \
  X(ImportPOU, Plain, false, false, Own) \
  X(Reconnect, Plain, false, false, Own) \
  X(StepMode, Plain, false, true, Own) \
  X(LoadProject, Plain, false, false, Own) \
  X(ImportDataType, Plain, false, false, Own) \
  X(LoadApp, Plain, false, true, Own) \
  X(SearchDevicePanel, Plain, false, false, Own) \
  X(UpdateDebugInfo, Plain, false, false, Own) \
  X(Cut, Model, false, false, Own) \
  X(ExecuteItemScript, Plain, false, false, Own) \
  X(CommTest, Plain, false, true, Own) \
  X(BLCCommDef, Plain, false, true, Own) \
  X(ClearConsole, Plain, false, false, Own) \
  X(BLCDelApp, Plain, false, true, Own) \
  X(ResetDevice, Plain, false, true, Own) \
  X(MDBMonExport, Plain, false, false, Own) \
  X(RefreshModule, Plain, false, false, Own) \
  X(ImportExtLib, Plain, false, false, Own) \
  X(PackDeviceSpec, Plain, false, true, Own) \
  X(Prev, Model, false, false, Own) \
  X(DeviceSetClock, Plain, false, false, Own) \
  X(StepCycle, Plain, false, true, Own) \
  X(PauseCtrl, Plain, false, false, Own) \
  X(ExportExtLib, Plain, false, false, Own) \
  X(UnpackLib, Plain, false, false, Own) \
  X(EnvCommAlways, Plain, false, false, Own) \
  X(SelectRepLib, Plain, false, false, Own) \
  X(ComputerConfig, Plain, false, false, Own) \
  X(BLCForceColdWarmup, Plain, false, true, Own) \
  X(HelpTopic, Plain, false, false, Own) \
  X(UpdateFirmware, Plain, false, true, Own) \
  X(InfoPanel, Model, false, false, Own) \
  X(SelectAndOpenProject, Model, false, false, Own) \
  X(ResetStatistics, Plain, false, true, Own) \
  X(ExecuteScript, Plain, false, true, Own) \
  X(CompileApp, Plain, false, true, Own) \
  X(NewProject, Model, false, false, Own) \
  X(ControlProjectSave, Plain, false, false, Own) \
  X(RefreshModules, Plain, false, false, Own) \
  X(LinkToDevice, Plain, false, true, Own) \
  X(DumpTree, Plain, false, false, Own)

#define ORV_CMD_CLASS_Plain(Name, U, NB)                                                          \
  class TCmdMa##Name : public ICommand {                                                          \
   public:                                                                                        \
    TCmdMa##Name(int id, AnsiString params) : ICommand(id, std::move(params), U, NB) {}           \
    int Execute() override;                                                                       \
  };
#define ORV_CMD_CLASS_PlainUndo(Name, U, NB)                                                      \
  class TCmdMa##Name : public ICommand {                                                          \
   public:                                                                                        \
    TCmdMa##Name(int id, AnsiString params) : ICommand(id, std::move(params), U, NB) {}           \
    int Execute() override;                                                                       \
    int Undo() override;                                                                          \
  };
#define ORV_CMD_CLASS_Model(Name, U, NB)                                                          \
  class TCmdMa##Name##Model : public ICommand {                                                   \
   public:                                                                                        \
    TCmdMa##Name##Model(int id, AnsiString params, bool undoable, bool nonBlocking)               \
        : ICommand(id, std::move(params), undoable, nonBlocking) {}                               \
    int Execute() override;                                                                       \
  };                                                                                              \
  class TCmdMa##Name : public TCmdMa##Name##Model {                                               \
   public:                                                                                        \
    TCmdMa##Name(int id, AnsiString params) : TCmdMa##Name##Model(id, std::move(params), U, NB) {} \
    int Execute() override { return TCmdMa##Name##Model::Execute(); }                             \
  };
#define ORV_CMD_CLASS(Name, Base, U, NB, Body) ORV_CMD_CLASS_##Base(Name, U, NB)
ORV_APP_COMMAND_CLASSES(ORV_CMD_CLASS)
#undef ORV_CMD_CLASS

// Registers the creator of every application command row with the command
// provider; called once at start-up.
void RegisterAppCommandClasses();
// What a command whose body is not written yet does: reports 38351 and returns it.
int CommandNotImplemented();
// What a command that works on the open project does first: 0 while a
// project is open; else reports 35064 ("No project loaded") and returns it, so
// that a script or a -X list learns that nothing was done.
int RequireOpenProject();
// What a command whose work this product does not offer does: writes 38351 on
// the console, bringing it forward unless the Lua output is in front, and
// succeeds.
int CommandPlaceholder();
