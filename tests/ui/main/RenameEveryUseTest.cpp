// A day's renames in the running window, each made as the user makes it (F2
// in the project tree, or the name cell of the item's grid) on a project
// where every kind of named thing is used every way the build reads it: a
// function (its result, an ST call, a C call), a block (its instances), a
// program (its task, the watch list), a structure and an enumeration (the
// declarations, a typed literal, an initial value), an enumeration's value
// a global (the External row, the body, a C body's two spellings), a
// structure's member, a block's input (a named argument, the block's C), a
// program's variable, an I/O point (an ST body, a C accessor) and the
// resource (its globals' C names). After each rename the
// project is the one the user would have made by hand with the new name, its
// generated C the same byte for byte, and Ctrl+Z gives the project back as it
// was.
#include "MainWindowSupport.h"
#include "PageGridsSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <iostream>

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/IOMapping.h"
#include "code_items/RenameUses.h"
#include "code_items/STCode.h"
#include "code_items/StNameReading.h"
#include "code_items/Tasks.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "devices/DeviceRunInfo.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GridKeyEditing.h"
#include "editors/grid/IOMappingEditor.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "editors/source/DataTypeEditor.h"
#include "formats/SymbolFiles.h"
#include "model/ErrorMsgsMan.h"
#include "panels/work/DataTypePanel.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/ProductSelector.h"
#include "panels/work/ProductSelectorPanel.h"
#include "project/CCode.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/WorkViewer.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/ComCtrls.h"
#include "vcl/SynEdit.h"

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;

// The names a project bears; every use of each is written from these.
struct TNames {
  AnsiString function = "F_SCALE";
  AnsiString block = "FB_MOTOR";
  AnsiString program = "P_MAIN";
  AnsiString structure = "S_G";
  AnsiString enumeration = "E_MODE";
  AnsiString value = "RUN";
  AnsiString global = "g_00003";
  AnsiString member = "speed";
  AnsiString input = "go";
  AnsiString local = "n";
  AnsiString point = "DI_GATE";
  AnsiString resource = "RES1";
  AnsiString instance = "m1";
  AnsiString task = "Task_01";
  AnsiString run = "Prog1";  // the task's instance of the program
  AnsiString pass = "go";    // a global the program passes to the block's input of its name
};

// A build as the compile command runs it, stopped once its C is written, or
// run on to its image, which it keeps.
class TTestBuild : public TCplProcessN7 {
 public:
  TTestBuild(TDeviceRunInfo* info, bool toImage) : TCplProcessN7(info), toImage_(toImage) {}
  bool generated = false;
  std::vector<std::uint8_t> image;

 protected:
  int CompileAndLink(int param, AppImageHeader& header, std::uint32_t& size, std::vector<std::uint8_t>& buffer) override {
    generated = true;
    if (!toImage_) return 35135;
    const int result = TCplProcessN7::CompileAndLink(param, header, size, buffer);
    if (result == 0) image.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(size, buffer.size()));
    return result;
  }

 private:
  bool toImage_;
};

class RenameEveryUseTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    ASSERT_TRUE(StartOnNewProject(root + "proj/Renames.dpk"));
    ASSERT_NO_FATAL_FAILURE(mainwindowtest::UseShippedOrvsimFirmware(fs::path(ORV_ORVANTA_EXE).parent_path() /
                                                                     "firmwares/ORVSIM"));
    resource = dynamic_cast<TIECResource*>(GetAppSupport()->GetCurrentResource());
    ASSERT_NE(resource, nullptr);
    resource->Data.ProgramName = "app1";
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(programs && programs->GetChildCount() > 0);
    program = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    ASSERT_NE(program, nullptr);
    function = dynamic_cast<TFunction*>(programs->CreateChild("F", kFunctionType, 0));
    block = dynamic_cast<TPOUElement*>(programs->CreateChild("FB", kFunctionBlockType, 0));
    ASSERT_TRUE(function && block);
    function->RetVal = TIECDataDef::TypeCode("REAL");
    function->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    block->InsertChild(CreateXItem(kCCodeType, "Code", 0));
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    structure = dynamic_cast<TDataType*>(types->CreateChild("S", kDataTypeType, 0));
    enumeration = dynamic_cast<TDataType*>(types->CreateChild("E", kDataTypeType, 0));
    ASSERT_TRUE(structure && enumeration);
    structure->Def.dt_derivation = 4;
    enumeration->Def.dt_derivation = 2;
    // Types that name the two by their element and base type.
    alias = dynamic_cast<TDataType*>(types->CreateChild("E_ALIAS", kDataTypeType, 0));
    modes = dynamic_cast<TDataType*>(types->CreateChild("A_MODES", kDataTypeType, 0));
    lines = dynamic_cast<TDataType*>(types->CreateChild("A_LINES", kDataTypeType, 0));
    ASSERT_TRUE(alias && modes && lines);
    alias->Def.dt_derivation = 0;
    modes->Def.dt_derivation = 3;
    modes->Def.dt_array_dim = "[0..2]";
    lines->Def.dt_derivation = 3;
    lines->Def.dt_array_dim = "[0..1]";
    // The lists' rows, each given its names anew by Write.
    Rows(Vars(function), {{"x", VarScope::Input}});
    Rows(Vars(block), {{"go", VarScope::Input}, {"q", VarScope::Output}, {"speed", VarScope::Output}});
    Rows(Vars(program), {{"r", VarScope::Local}, {"n", VarScope::Local}, {"m1", VarScope::Local},
                         {"s", VarScope::Local}, {"mode", VarScope::Local}, {"g", VarScope::External},
                         {"gS", VarScope::External}, {"picks", VarScope::Local}, {"alias", VarScope::Local},
                         {"plan", VarScope::Local}, {"lanes", VarScope::Local}, {"cells", VarScope::Local},
                         {"go", VarScope::External}, {"txt", VarScope::Local}});
    Rows(Globals(), {{"g", VarScope::Global}, {"gS", VarScope::Global}, {"gModes", VarScope::Global},
                     {"go", VarScope::Global}});
    for (TCustomXItem* pou : {static_cast<TCustomXItem*>(function), static_cast<TCustomXItem*>(block)})
      PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(pou->Id));
    for (TCustomXItem* type : {static_cast<TCustomXItem*>(structure), static_cast<TCustomXItem*>(enumeration),
                               static_cast<TCustomXItem*>(alias), static_cast<TCustomXItem*>(modes),
                               static_cast<TCustomXItem*>(lines)})
      PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(type->Id));
    PumpAll();
    // An input point of the device's module, as the product selector makes it.
    auto* device = THardwareDevice::GetCurrent();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->SetModule(0, "ORV-DI8"), 0);
    mapping = TIOMapping::GetCurrent();
    ASSERT_NE(mapping, nullptr);
    TStringList modules;
    modules.Add("ORV-DI8");
    ASSERT_EQ(mapping->GenerateModuleVars(device->Data.DeviceFamily, device->Data.DeviceModel, modules), 0);
    for (int v = 0; v < mapping->Vars->Count() && !point; ++v)
      if (TVarRecord* rec = mapping->Vars->GetVar(v); rec->GetSlot() == 0 && rec->GetChannel() == 0 && rec->IsInput())
        point = rec;
    ASSERT_NE(point, nullptr);
    // The new project's task and its instance of the program.
    std::vector<TCustomXItem*> open{resource};
    while (!open.empty()) {
      TCustomXItem* at = open.back();
      open.pop_back();
      if (!task && at->IsOfType(kTaskType)) task = at;
      if (!run && at->IsOfType(kTaskInstanceType)) run = at;
      for (int i = 0; i < at->GetChildCount(); ++i) open.push_back(at->GetChild(i));
    }
    ASSERT_TRUE(task && run);
    ASSERT_EQ(task->Name, TNames{}.task);
    ASSERT_EQ(run->Name, TNames{}.run);
    resource->AddWatchVar(0, "Plant", "", "");
    ASSERT_NO_FATAL_FAILURE(Write(TNames{}));
    ui.Clear();
  }

  // ---- the project, as the user would write it with `names` ----
  static TCustomVariables* Vars(TCustomXItem* pou) {
    auto* vars = dynamic_cast<TCustomVariables*>(pou->FindChildOfType(kLocalVariablesType));
    if (!vars) vars = dynamic_cast<TCustomVariables*>(pou->CreateChild("Vars", kLocalVariablesType, 0));
    return vars;
  }
  static TCustomVariables* Globals() {
    return dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  }
  static void Rows(TCustomVariables* list, std::vector<std::pair<const char*, std::uint8_t>> rows) {
    ASSERT_TRUE(list && list->Vars);
    for (const auto& [name, scope] : rows)
      ASSERT_NE(list->Vars->AddVar(name, "", "", 0, scope, TIECDataDef::TypeCode("INT"), "", "", ""), nullptr);
  }
  static void Declare(TCustomVariables* list, std::size_t index, const AnsiString& name, const AnsiString& type,
                      const AnsiString& init = {}, const AnsiString& dimension = {}) {
    TVarRecord* rec = list->Vars->Records.at(index);
    rec->SetName(name);
    const int code = TIECDataDef::TypeCode(type);
    rec->SetTypeCode(code ? code : kUserTypeCode);
    rec->SetUserTypeName(code ? AnsiString() : type);
    rec->SetInitialValue(init);
    rec->SetDimension(dimension);
    list->SetModified(true);
  }
  // An item given its name alone, as a user renames before mending the uses.
  static void NameAlone(TCustomXItem* item, const AnsiString& name) {
    const bool tracking = item->ChangeTracking;
    item->ChangeTracking = false;
    item->SetName(name);
    item->ChangeTracking = tracking;
    PostMessage(ItemNoticeWindow(), WM_ITEM_RENAMED, 0, static_cast<LPARAM>(item->Id));
  }
  void Write(const TNames& n) {
    NameAlone(resource, n.resource);
    // The window takes the current resource by its name from the notice.
    PumpAll();
    ASSERT_NE(Globals(), nullptr);
    NameAlone(function, n.function);
    NameAlone(block, n.block);
    NameAlone(program, n.program);
    NameAlone(structure, n.structure);
    NameAlone(enumeration, n.enumeration);
    NameAlone(task, n.task);
    NameAlone(run, n.run);
    Declare(Vars(function), 0, "x", "REAL");
    Declare(Vars(block), 0, n.input, "BOOL");
    Declare(Vars(block), 1, "q", "BOOL");
    // A member of the same name of another type, which a member's rename leaves.
    Declare(Vars(block), 2, "speed", "REAL");
    Declare(Vars(program), 0, "r", "REAL");
    Declare(Vars(program), 1, n.local, "INT");
    Declare(Vars(program), 2, n.instance, n.block);
    // A structure's start value by its members' places, the second an item.
    Declare(Vars(program), 3, "s", n.structure, "[1.5, " + n.value + "]");
    Declare(Vars(program), 4, "mode", n.enumeration, n.enumeration + "#" + n.value);
    Declare(Vars(program), 5, n.global, "INT");
    Declare(Vars(program), 6, "gS", n.structure);
    // Lists of items, alone and typed.
    Declare(Vars(program), 7, "picks", n.enumeration, "[" + n.value + ", " + n.enumeration + "#STOP, " + n.enumeration +
            "#" + n.value + "]", "[0..3]");
    Declare(Vars(program), 8, "alias", "E_ALIAS");
    Declare(Vars(program), 9, "plan", "A_MODES", "[STOP, " + n.value + "]");
    Declare(Vars(program), 10, "lanes", "A_LINES");
    Declare(Vars(program), 11, "cells", n.structure, "", "[0..1]");
    Declare(Vars(program), 12, n.pass, "BOOL");
    Declare(Vars(program), 13, "txt", "STRING");
    Declare(Globals(), 0, n.global, "INT");
    Declare(Globals(), 1, "gS", n.structure);
    Declare(Globals(), 2, "gModes", "A_MODES", "[" + n.enumeration + "#" + n.value + "]");
    Declare(Globals(), 3, n.pass, "BOOL");
    structure->Def.Members = {{n.member, "REAL"},
                              {"state", n.enumeration, "", n.value},
                              {"last", n.enumeration, "", n.enumeration + "#" + n.value},
                              {"marks", n.enumeration, "[0..1]"}};
    alias->Def.dt_direct_iec = n.enumeration;
    modes->Def.dt_array_type = n.enumeration;
    lines->Def.dt_array_type = n.structure;
    enumeration->Def.dt_enun_i_val = n.value;
    for (TDataType* t : {alias, modes, lines}) t->SetModified(true);
    enumeration->Def.EnumItems = {{n.value, "", ""}, {"STOP", "", ""}};
    structure->SetModified(true);
    enumeration->SetModified(true);
    point->SetName(n.point);
    mapping->SetModified(true);
    // The watch list, through the program (by its name and the resource's)
    // and by the names of a global and a point.
    TWatchVarEntry& watch = *resource->GetWatchVars().at(0);
    // Paths through a structure's member, an instance's input and an array
    // of structures; the rows' types name the types.
    watch.InsertedVars = n.program + "." + n.local + "\n" + n.resource + "." + n.program + ".r\n" + n.global + "\n" +
                         n.resource + "." + n.point + "\n" + n.program + ".s." + n.member + "\ngS." + n.member + "\n" +
                         n.resource + "." + n.program + "." + n.instance + "." + n.input + "\n" + n.program + ".lanes[1]." + n.member +
                         "\n" + n.program + ".s\n" + n.program + ".cells[0]." + n.member;
    watch.ViewConfig = "1\t" + n.program + "." + n.local + "\tINT\tDec\n1\t" + n.program + ".s\t" + n.structure +
                       "\tDec\n1\t" + n.program + ".s." + n.member + "\tREAL\tDec\n0\t" + n.program + ".picks\t" +
                       n.enumeration + "[4]\tDec\n1\t" + n.program + "." + n.instance + "\t" + n.block + "\tDec";
    const AnsiString f = n.function, upper = IecCName(n.function);
    dynamic_cast<TSTCode*>(function->GetCodeImplem())->SetCodeText(f + " := x * 2.0;\r\n");
    // The block's C as its editor frames it, under the block's C names.
    const AnsiString b = IecCName(n.block);
    dynamic_cast<TCCode*>(block->GetCodeImplem())
        ->SetCodeText("/*!@FUNC_DECL*/\r\nvoid " + b + "(__IEC_" + n.block + "_t* __data)\r\n{\r\n/*!@STACK_VARS*/\r\n"
                      "__data->Q = __data->" + IecCName(n.input) + " && " + upper + "(1.0f) > 0.0f && *__io_" +
                      IecCName(n.point) + "();\r\n__" + IecCName(n.resource) + "." + IecCName(n.global) + " = __" +
                      IecCName(n.resource) + "__" + IecCName(n.global) + "_g;\r\n__IEC_" + IecCName(n.enumeration) + "_t mode = " +
                      n.enumeration + "__" + IecCName(n.value) + ";\r\n(void)mode;\r\n__IEC_" + IecCName(n.structure) +
                      "_t* line = &__" + IecCName(n.resource) + "__GS_g;\r\n(void)line;\r\n/* " + IecCName(TNames{}.function) +
                      " __data->GO */\r\n}\r\n");
    dynamic_cast<TSTCode*>(program->GetCodeImplem())
        ->SetCodeText("r := " + f + "(r) + 1.0;\r\n" + n.global + " := " + n.local + ";\r\n" + n.instance + "(" +
                      n.input + " := TRUE);\r\ns." + n.member + " := r;\r\n"
                      "gS." + n.member + " := s." + n.member + " + " + n.instance + ".speed;\r\n"
                      "mode := " + n.enumeration + "#STOP;\r\nIF mode = " + n.value + " AND " + n.point + " THEN\r\n  " +
                      n.local + " := " + n.local + " + 1;\r\nEND_IF;\r\ns.state := " + n.value + ";\r\nr := s." +
                      n.member + ";\r\nlanes[1]." + n.member + " := cells[0]." + n.member + ";\r\n" +
                      n.instance + "(" + n.input + " := " + n.pass + ");\r\n"
                      "FOR " + n.local + " := 1 TO 3 DO r := r + 1.0; END_FOR;\r\n"
                      "CASE mode OF " + n.value + ": r := 0.0; " + n.enumeration + "#STOP: r := 1.0; END_CASE;\r\n"
                      // A comment and a string that spell the old names keep them.
                      + kOldNames + "\r\ntxt := '" + TNames{}.global + " " + TNames{}.value + " " + TNames{}.local +
                      " " + TNames{}.function + "(r)';\r\n");
    PumpAll();
  }

  static inline const AnsiString kOldNames = "(* F_SCALE(x := 1.0) FB_MOTOR S_G E_MODE#RUN g_00003 s.speed go n DI_GATE m1 *)";

  // Every text the build reads a name from, item by item, in tree order.
  std::string Dump() {
    std::string out;
    std::vector<TCustomXItem*> open{GetAppSupport()->GetProjectRoot()};
    while (!open.empty()) {
      TCustomXItem* at = open.back();
      open.pop_back();
      if (dynamic_cast<TPOUElement*>(at) || dynamic_cast<TDataType*>(at) || dynamic_cast<TCustomTaskInstance*>(at) ||
          at->IsOfType(kTaskType))
        out += "[" + at->Name + "]\n";
      if (auto* code = dynamic_cast<TCodeImplem*>(at); code && code->WrittenText())
        out += *code->WrittenText() + "\n";
      if (auto* list = dynamic_cast<TCustomVariables*>(at); list && list->Vars)
        for (const TVarRecord* rec : list->Vars->Records)
          out += rec->GetName() + ":" + (rec->HasUserType() ? rec->GetUserTypeName() : AnsiString(TIECDataDef::TypeName(rec->GetTypeCode()))) + ":" + rec->GetInitialValue() + "\n";
      if (auto* type = dynamic_cast<TDataType*>(at)) {
        for (const TDataTypeMember& m : type->Def.Members) out += m.Name + ":" + m.Type + ":" + m.Init + "\n";
        for (const TDataTypeEnumItem& e : type->Def.EnumItems) out += e.Name + "\n";
        const TDataTypeDefinition& d = type->Def;
        out += d.dt_direct_iec + ":" + d.dt_direct_i_val + ":" + d.dt_enun_i_val + ":" + d.dt_array_type + ":" +
               d.dt_array_i_val + "\n";
      }
      if (auto* instance = dynamic_cast<TCustomTaskInstance*>(at))
        if (TCustomXItem* runs = FindItemById(instance->task_prog)) out += "runs " + runs->Name + "\n";
      for (int i = at->GetChildCount() - 1; i >= 0; --i) open.push_back(at->GetChild(i));
    }
    for (const auto& watch : resource->GetWatchVars())
      out += "watch " + watch->InsertedVars + "\n" + watch->ViewConfig + "\n";
    return out;
  }

  // The build's C, file by file; empty with the build's messages in `said`
  // when it wrote none or said anything.
  std::map<std::string, std::string> BuildC(std::string& said) {
    return Build(said, nullptr);
  }
  // The image the build makes; empty with the build's messages in `said`
  // when it made none.
  std::vector<std::uint8_t> BuildImage(std::string& said) {
    std::vector<std::uint8_t> image;
    Build(said, &image);
    if (image.empty() && said.empty()) said = "no image\n";
    return image;
  }
  std::map<std::string, std::string> Build(std::string& said, std::vector<std::uint8_t>* image) {
    said.clear();
    TErrorMsgsMan::FreeInstance();
    // The build keeps its C as a development installation's does; the
    // project's opening, saves and closes after it are the installed
    // program's, in a working folder of their own.
    const std::int32_t installMode = GetAppInfo()->InstallMode;
    GetAppInfo()->InstallMode = 1;
    TDeviceRunInfo info("RtInfo", kDeviceRunInfoType, 32);
    info.Data.familyName = "ORVSIM";
    info.Data.deviceId = 0x2001;
    info.Data.firmwareId = 2081;
    info.Data.firmwareVersion = 1;
    info.Data.vendorId = 1;
    TTestBuild build(&info, image != nullptr);
    const int result = build.Run(0);
    GetAppInfo()->InstallMode = installMode;
    if (image) *image = build.image;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0)
      said += std::to_string(id) + " " + text + "\n";
    std::map<std::string, std::string> files;
    if (!build.generated) said += "the build stopped before its C (" + std::to_string(result) + ")\n";
    if (!build.generated || !said.empty()) return files;
    const fs::path folder = ToOsPath(GetAppSupport()->GetProjectFolder() + "gtmp");
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && (entry.path().extension() == ".c" || entry.path().extension() == ".h")) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    if (files.empty()) said += "no C in " + folder.string() + "\n";
    return files;
  }

  // ---- keys where the user gives them ----
  static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, mods);
    PumpAll();
  }
  static void Type(const AnsiString& text) {
    for (const char c : text) {
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr) << "no widget for the keys";
      QTest::keyClicks(target, QString(QChar(c)));
    }
    PumpAll();
  }
  // The item's row of the project tree clicked, the keys there.
  void ClickInTree(TCustomXItem* item) { mainwindowtest::ClickInTree(form, item); }
  // F2 on the item's row, the name typed over the old one, Enter.
  void RenameInTree(TCustomXItem* item, const AnsiString& name) {
    ASSERT_NO_FATAL_FAILURE(ClickInTree(item));
    Press(Qt::Key_F2);
    ASSERT_TRUE(form->FProjectViewer->Tree()->IsEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(name);
    Press(Qt::Key_Return);
    PumpAll(10);
  }
  void UndoInTree(TCustomXItem* item, Qt::Key key = Qt::Key_Z) {
    ASSERT_NO_FATAL_FAILURE(ClickInTree(item));
    Press(key, Qt::ControlModifier);
    PumpAll(10);
  }
  void RedoInTree(TCustomXItem* item) { UndoInTree(item, Qt::Key_Y); }
  // The name cell of the row that bears `name` in an open grid: clicked, the
  // new name typed, Enter.
  static void RenameInGrid(TfrCustomGridEditor* grid, int column, const AnsiString& name, const AnsiString& now) {
    PVirtualNode row = grid->FindRowByCellText(column, name);
    ASSERT_NE(row, nullptr);
    QTreeView* view = grid->tvlGrid->View();
    view->setFocus();
    PumpAll(20);
    const QModelIndex index = gridkeys::IndexOf(grid, row, column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    PumpAll();
    if (gridkeys::Editor(grid)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), view);
    Type(now);
    ASSERT_NE(gridkeys::Editor(grid), nullptr) << "the letters opened no edit";
    Press(Qt::Key_Return);
  }

  // The enumeration's page, its values' grid.
  TEnumeratorEditor* OpenValues() {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2107, static_cast<LPARAM>(enumeration->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnDataTypeManager*>(form->GetWorkViewer()->FindPageOfItem(enumeration->Id, key));
    return page && page->Frame() ? page->Frame()->EnumGrid : nullptr;
  }
  // The device's page, its I/O mapping tab in front.
  TIOMappingEditor* OpenMapping() {
    auto* device = THardwareDevice::GetCurrent();
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2102, static_cast<LPARAM>(device->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnProductSelector*>(form->GetWorkViewer()->FindPageOfItem(device->Id, key));
    TProductSelector* frame = page ? page->Frame() : nullptr;
    if (!frame || !frame->m_io_map_editor) return nullptr;
    frame->PageControl1->SetActivePage(frame->tsIOMapping);
    PumpAll();
    return frame->m_io_map_editor;
  }
  static void UndoInGrid(TfrCustomGridEditor* grid) {
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    Press(Qt::Key_Z, Qt::ControlModifier);
    PumpAll(10);
  }

  TIECResource* resource = nullptr;
  TPOUElement* program = nullptr;
  TFunction* function = nullptr;
  TPOUElement* block = nullptr;
  TDataType* structure = nullptr;
  TDataType* enumeration = nullptr;
  TCustomXItem* task = nullptr;
  TCustomXItem* run = nullptr;
  TDataType* alias = nullptr;
  TDataType* modes = nullptr;
  TDataType* lines = nullptr;
  TIOMapping* mapping = nullptr;
  TVarRecord* point = nullptr;
};

// Each kind of named thing renamed as the user renames it: the project is
// the one written by hand with the new name, and builds to the same C; Ctrl+Z
// gives back the project it was, which builds to the C it built to.
TEST_F(RenameEveryUseTest, EachRenameIsTheProjectWrittenWithTheNewNameAndUndoesWhole) {
  std::string said;
  const std::string before = Dump();
  const std::map<std::string, std::string> cBefore = BuildC(said);
  ASSERT_FALSE(cBefore.empty()) << said;

  enum class How { Tree, GlobalsGrid, ValuesGrid, MembersGrid, BlockGrid, ProgramGrid, MappingGrid };
  struct Row {
    const char* what;
    How how;
    std::function<TCustomXItem*()> item;
    std::function<void(TNames&)> rename;
    const char* to;
    const char* was = nullptr;  // a grid's row, when not the one its kind names
  };
  const Row rows[] = {
      {"a function: its result, its ST and C calls", How::Tree, [&] { return function; },
       [](TNames& n) { n.function = "F_Gain"; }, "F_Gain"},
      {"a block: its instance", How::Tree, [&] { return block; }, [](TNames& n) { n.block = "FB_Pump"; }, "FB_Pump"},
      {"a program: its task and the watch list", How::Tree, [&] { return program; },
       [](TNames& n) { n.program = "P_CELL"; }, "P_CELL"},
      {"a structure: a variable, a global", How::Tree, [&] { return structure; },
       [](TNames& n) { n.structure = "S_Line"; }, "S_Line"},
      {"an enumeration: a declaration, its initial value, a member, a typed literal", How::Tree,
       [&] { return enumeration; }, [](TNames& n) { n.enumeration = "E_State"; }, "E_State"},
      {"a global: its External row and the body, in the case typed", How::GlobalsGrid, [] { return nullptr; },
       [](TNames& n) { n.global = "gLevel"; }, "gLevel"},
      {"an enumeration's value: written alone, typed, as initial values", How::ValuesGrid, [] { return nullptr; },
       [](TNames& n) { n.value = "Running"; }, "Running"},
      {"a structure's member: through a variable and a global, a block's look-alike left", How::MembersGrid,
       [] { return nullptr; }, [](TNames& n) { n.member = "velocity"; }, "velocity"},
      {"a block's input: a named argument of a call, the block's C", How::BlockGrid, [] { return nullptr; },
       [](TNames& n) { n.input = "enable"; }, "enable"},
      {"a program's variable: its own body", How::ProgramGrid, [] { return nullptr; },
       [](TNames& n) { n.local = "count"; }, "count"},
      {"an I/O point: an ST body, a C body's accessor", How::MappingGrid, [] { return nullptr; },
       [](TNames& n) { n.point = "DI_DOOR"; }, "DI_DOOR"},
      {"a resource: the C names of its globals", How::Tree, [&] { return resource; },
       [](TNames& n) { n.resource = "Res_Line"; }, "Res_Line"},
      {"a block's instance: its calls, its members' paths, the watch list", How::ProgramGrid, [] { return nullptr; },
       [](TNames& n) { n.instance = "pump1"; }, "pump1", "m1"},
      {"a task: the program it runs", How::Tree, [&] { return task; }, [](TNames& n) { n.task = "T_FAST"; }, "T_FAST"},
      {"a task's instance of the program", How::Tree, [&] { return run; }, [](TNames& n) { n.run = "RunMain"; },
       "RunMain"},
      // A named argument is the block's parameter, not the global it passes.
      {"a global passed to the block's input of its name", How::GlobalsGrid, [] { return nullptr; },
       [](TNames& n) { n.pass = "gGo"; }, "gGo", "go"},
      {"a global in letter case alone", How::GlobalsGrid, [] { return nullptr; },
       [](TNames& n) { n.global = "G_00003"; }, "G_00003"},
      {"a function in letter case alone", How::Tree, [&] { return function; },
       [](TNames& n) { n.function = "f_scale"; }, "f_scale"},
      // Their C names carry the name as it is spelled: __IEC_Fb_Motor_t.
      {"a block in letter case alone", How::Tree, [&] { return block; }, [](TNames& n) { n.block = "Fb_Motor"; },
       "Fb_Motor"},
      {"a structure in letter case alone", How::Tree, [&] { return structure; },
       [](TNames& n) { n.structure = "s_g"; }, "s_g"},
      {"an enumeration in letter case alone", How::Tree, [&] { return enumeration; },
       [](TNames& n) { n.enumeration = "e_Mode"; }, "e_Mode"},
      {"a resource in letter case alone", How::Tree, [&] { return resource; },
       [](TNames& n) { n.resource = "res1"; }, "res1"},
      // The bodies write STOP typed, and alone only in a start value, which
      // is read through its declared type.
      {"a function renamed to an enumeration's value the bodies write only typed", How::Tree,
       [&] { return function; }, [](TNames& n) { n.function = "STOP"; }, "STOP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TNames renamed;
    row.rename(renamed);
    // The grid a row's name is typed into, and the name it bears now.
    const auto grid = [&]() -> std::pair<TfrCustomGridEditor*, int> {
      switch (row.how) {
        case How::GlobalsGrid: {
          TVarEditor* g = mainwindowtest::OpenGlobalVariables(form);
          return {g, g ? g->ColName : 0};
        }
        case How::ValuesGrid: return {OpenValues(), TEnumeratorEditor::ColName};
        case How::MembersGrid:
          return {mainwindowtest::OpenStructureMembers(form, structure), TStructureEditor::ColName};
        case How::BlockGrid:
        case How::ProgramGrid: {
          TVarEditor* g = mainwindowtest::OpenPouVariables(form, row.how == How::BlockGrid ? block : program);
          return {g, g ? g->ColName : 0};
        }
        case How::MappingGrid: {
          TVarEditor* g = OpenMapping();
          return {g, g ? g->ColName : 0};
        }
        default: return {nullptr, 0};
      }
    };
    const AnsiString was = row.was                      ? AnsiString(row.was)
                           : row.how == How::GlobalsGrid  ? TNames{}.global
                           : row.how == How::ValuesGrid  ? TNames{}.value
                           : row.how == How::MembersGrid ? TNames{}.member
                           : row.how == How::BlockGrid   ? TNames{}.input
                           : row.how == How::ProgramGrid ? TNames{}.local
                                                         : TNames{}.point;
    if (row.how == How::Tree) {
      ASSERT_NO_FATAL_FAILURE(RenameInTree(row.item(), row.to));
      ASSERT_EQ(row.item()->Name, row.to);
    } else {
      const auto [g, column] = grid();
      ASSERT_NE(g, nullptr);
      ASSERT_NO_FATAL_FAILURE(RenameInGrid(g, column, was, row.to));
    }
    PumpAll(10);
    std::string after = Dump();
    const std::map<std::string, std::string> cRenamed = BuildC(said);
    EXPECT_FALSE(cRenamed.empty()) << "the renamed project does not build:\n" << said;

    // Taken back whole; a tree's rename made again by Ctrl+Y and taken back.
    if (row.how == How::Tree) {
      ASSERT_NO_FATAL_FAILURE(UndoInTree(row.item()));
      EXPECT_EQ(Dump(), before) << "the undo left the project otherwise";
      ASSERT_NO_FATAL_FAILURE(RedoInTree(row.item()));
      EXPECT_EQ(Dump(), after) << "the redo made another project";
      ASSERT_NO_FATAL_FAILURE(UndoInTree(row.item()));
    } else {
      const auto [g, column] = grid();
      ASSERT_NE(g, nullptr);
      UndoInGrid(g);
    }
    EXPECT_EQ(Dump(), before) << "the undo left the project otherwise";
    EXPECT_EQ(BuildC(said), cBefore) << said;

    // The same project written by hand with the new name.
    ASSERT_NO_FATAL_FAILURE(Write(renamed));
    EXPECT_EQ(after, Dump());
    EXPECT_EQ(cRenamed, BuildC(said)) << said;
    ASSERT_NO_FATAL_FAILURE(Write(TNames{}));
    ASSERT_EQ(Dump(), before);
  }
}

}  // namespace

namespace {

// A rename that a use could not follow (the POU or program that uses the
// name already declares the new one for something of its own, so the use
// would reach that instead, or a value written alone that another
// enumeration also bears) is refused where it was made, with a word that
// names the use, and the project stays as it was: from the tree, the
// globals' grid and an enumeration's grid.
TEST_F(RenameEveryUseTest, ARenameAUseCannotTakeIsRefusedNamingTheUse) {
  const std::string before = Dump();
  const auto said = [](const std::vector<AnsiString>& params) {
    AnsiString text = MessageTextWith(41700, params);
    if (text.rfind("WAW:", 0) == 0) text = text.substr(4);
    return text;
  };
  // The program calls the function and has a variable r.
  ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "r"));
  EXPECT_EQ(function->Name, TNames{}.function);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said({"P_MAIN", "r", "F_SCALE"})), 1u);
  // A function's own body spells its result by its name: a variable of the
  // new name there takes the rename's place too.
  Vars(function)->Vars->AddVar("k", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", "");
  ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "k"));
  EXPECT_EQ(function->Name, TNames{}.function);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said({"F_SCALE", "k", "F_SCALE"})), 1u);
  Vars(function)->Vars->DeleteVar(Vars(function)->Vars->Records.back());

  TGlobalVarEditor* grid = mainwindowtest::OpenGlobalVariables(form);
  ASSERT_NE(grid, nullptr);
  ui.Clear();
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, grid->ColName, TNames{}.global, "n"));
  PumpAll(10);
  std::size_t boxes = 0;
  for (const TUiCall& c : ui.Calls())
    boxes += c.Kind == TUiCallKind::MessageBox && c.Text.find(said({"P_MAIN", "n", "g_00003"})) != AnsiString::npos;
  EXPECT_EQ(boxes, 1u);
  EXPECT_NE(grid->FindRowByCellText(grid->ColName, TNames{}.global), nullptr);
  EXPECT_EQ(Dump(), before);
  // Nothing was renamed, so there is nothing to undo.
  ASSERT_NO_FATAL_FAILURE(UndoInTree(function));
  EXPECT_EQ(Dump(), before);

  // An item the program writes alone, renamed to the name of its variable;
  // the program's variable, a global it names and a point it reads renamed
  // to the name of an item or a point its body writes alone: the name the
  // body writes would reach another thing.
  const auto boxed = [&](const AnsiString& text) {
    std::size_t boxes = 0;
    for (const TUiCall& c : ui.Calls()) boxes += c.Kind == TUiCallKind::MessageBox && c.Text.find(text) != AnsiString::npos;
    return boxes;
  };
  const auto unmarked = [](AnsiString text) { return text.rfind("WAW:", 0) == 0 ? text.substr(4) : text; };
  struct Taken {
    std::function<TfrCustomGridEditor*()> grid;
    int column;
    const char* was;
    const char* now;
    AnsiString said;
  };
  const Taken taken[] = {
      {[&] { return OpenValues(); }, TEnumeratorEditor::ColName, "RUN", "n", said({"P_MAIN", "n", "RUN"})},
      {[&] { return mainwindowtest::OpenPouVariables(form, program); }, -1, "r", "RUN",
       unmarked(MessageTextWith(42500, {"P_MAIN", "RUN", "r"}))},
      {[&] { return mainwindowtest::OpenPouVariables(form, program); }, -1, "r", "di_gate",
       unmarked(MessageTextWith(42500, {"P_MAIN", "di_gate", "r"}))},
      {[&] { return mainwindowtest::OpenGlobalVariables(form); }, -1, "g_00003", "RUN",
       unmarked(MessageTextWith(42500, {"P_MAIN", "RUN", "g_00003"}))},
      {[&] { return OpenMapping(); }, -1, "DI_GATE", "Run", unmarked(MessageTextWith(42500, {"P_MAIN", "Run", "DI_GATE"}))},
      // Names the build refuses alone, or reads as one with another's.
      {[&] { return OpenValues(); }, TEnumeratorEditor::ColName, "RUN", "TRUE", MessageTextWith(38565, {"TRUE"})},
      {[&] { return OpenValues(); }, TEnumeratorEditor::ColName, "RUN", "stop",
       unmarked(MessageTextWith(43300, {"stop", "E_MODE#STOP"}))},
      {[&] { return mainwindowtest::OpenStructureMembers(form, structure); }, TStructureEditor::ColName, "speed",
       "State", unmarked(MessageTextWith(43300, {"State", "S_G.state"}))},
      {[&] { return mainwindowtest::OpenPouVariables(form, program); }, -1, "n", "if", MessageTextWith(38565, {"if"})},
      // The program's value written alone would be read as the function,
      // and its typed literal E_MODE#STOP as the variable.
      {[&] { return OpenValues(); }, TEnumeratorEditor::ColName, "RUN", "f_scale",
       unmarked(MessageTextWith(43300, {"f_scale", "F_SCALE"}))},
      {[&] { return mainwindowtest::OpenPouVariables(form, program); }, -1, "n", "E_MODE",
       unmarked(MessageTextWith(42500, {"P_MAIN", "E_MODE", "n"}))},
      {[&] { return mainwindowtest::OpenGlobalVariables(form); }, -1, "g_00003", "s_g",
       unmarked(MessageTextWith(43300, {"s_g", "S_G"}))},
      {[&] { return mainwindowtest::OpenGlobalVariables(form); }, -1, "g_00003", "INT",
       MessageTextWith(38481, {"INT", "INT"})},
      {[&] { return OpenMapping(); }, -1, "DI_GATE", "p_main", unmarked(MessageTextWith(43300, {"p_main", "P_MAIN"}))},
  };
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.now);
    TfrCustomGridEditor* g = t.grid();
    ASSERT_NE(g, nullptr);
    ui.Clear();
    ASSERT_NO_FATAL_FAILURE(
        RenameInGrid(g, t.column >= 0 ? t.column : dynamic_cast<TVarEditor*>(g)->ColName, t.was, t.now));
    PumpAll(10);
    EXPECT_EQ(boxed(t.said), 1u);
    EXPECT_EQ(Dump(), before);
  }

  // A global named like a block of the repository's libraries, which any
  // body may call bare.
  {
    TCustomXItem* repository = TExternalLibraries::GetInstance();
    ASSERT_NE(repository, nullptr);
    TCustomXItem* library = repository->CreateChild("Timers", kLibraryType, 0);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(library->CreateChild("TON", kFunctionBlockType, 0), nullptr);
    TGlobalVarEditor* globals = mainwindowtest::OpenGlobalVariables(form);
    ASSERT_NE(globals, nullptr);
    ui.Clear();
    ASSERT_NO_FATAL_FAILURE(RenameInGrid(globals, globals->ColName, TNames{}.global, "Ton"));
    PumpAll(10);
    EXPECT_EQ(boxed(unmarked(MessageTextWith(43300, {"Ton", "TON"}))), 1u);
    EXPECT_EQ(Dump(), before);
    delete library;
  }

  // The tree's renames to such names.
  const std::tuple<TCustomXItem*, const char*, AnsiString> names[] = {
      {function, "IF", MessageTextWith(38565, {"IF"})},
      {program, "True", MessageTextWith(38565, {"True"})},
      {structure, "FB_MOTOR", unmarked(MessageTextWith(43300, {"FB_MOTOR", "FB_MOTOR"}))},
      {block, "s_g", unmarked(MessageTextWith(43300, {"s_g", "S_G"}))},
      {program, "G_00003", unmarked(MessageTextWith(43300, {"G_00003", "g_00003"}))},
      // An elementary type's name, which every declaration of it would read
      // as that type (and whose C is the run-time library's).
      {enumeration, "REAL", MessageTextWith(38791, {"\"REAL\""})},
      {resource, "p_main", unmarked(MessageTextWith(43301, {"p_main", "P_MAIN"}))},
      // The program's typed literal E_MODE#STOP would read its variable mode.
      {enumeration, "mode", said({"P_MAIN", "mode", "E_MODE"})},
      // The program writes the value RUN alone, which would read the function.
      {function, "Run", unmarked(MessageTextWith(43300, {"Run", "E_MODE#RUN"}))},
      // The resource's C names are made as a block's and a data type's are.
      {block, "Res1", unmarked(MessageTextWith(43301, {"Res1", "RES1"}))},
      {structure, "res1", unmarked(MessageTextWith(43301, {"res1", "RES1"}))},
  };
  for (const auto& [item, to, text] : names) {
    SCOPED_TRACE(to);
    const AnsiString was = item->Name;
    ASSERT_NO_FATAL_FAILURE(RenameInTree(item, to));
    EXPECT_EQ(item->Name, was);
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, text), 1u);
    EXPECT_EQ(Dump(), before);
  }

  // A value the program writes alone, which another enumeration also has:
  // the build's reading of it is not the rename's to change.
  auto* other = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("E_OTHER", kDataTypeType, 0));
  ASSERT_NE(other, nullptr);
  other->Def.dt_derivation = 2;
  other->Def.EnumItems = {{"RUN", "", ""}};
  const std::string withOther = Dump();
  TEnumeratorEditor* values = OpenValues();
  ASSERT_NE(values, nullptr);
  ui.Clear();
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(values, TEnumeratorEditor::ColName, "RUN", "RUNNING"));
  PumpAll(10);
  AnsiString alone = MessageTextWith(41702, {"P_MAIN", "RUN", "E_MODE"});
  if (alone.rfind("WAW:", 0) == 0) alone = alone.substr(4);
  boxes = 0;
  for (const TUiCall& c : ui.Calls()) boxes += c.Kind == TUiCallKind::MessageBox && c.Text.find(alone) != AnsiString::npos;
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(Dump(), withOther);
  // A FUNCTION written in C calls the function and reads an input of the
  // new name, declared in its head and in capitals: the call would read the
  // input.
  {
    auto* caller = dynamic_cast<TFunction*>(function->Parent->CreateChild("F_C", kFunctionType, 0));
    ASSERT_NE(caller, nullptr);
    caller->RetVal = TIECDataDef::TypeCode("REAL");
    Vars(caller)->Vars->AddVar("gain", "", "", 0, VarScope::Input, TIECDataDef::TypeCode("REAL"), "", "", "");
    caller->InsertChild(CreateXItem(kCCodeType, "Code", 0));
    dynamic_cast<TCCode*>(caller->GetCodeImplem())->SetCodeText("return F_SCALE(gain);\r\n");
    ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "Gain"));
    EXPECT_EQ(function->Name, TNames{}.function);
    EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, said({"F_C", "Gain", "F_SCALE"})), 1u);
  }
}

}  // namespace

namespace {

// A morning's refactoring in the tree: every kind renamed in turn, one of
// them twice, the project built between; it is the project written by hand
// with all the new names. Ctrl+Z as many times takes back one rename each,
// newest first, down to the project of the start and its C.
TEST_F(RenameEveryUseTest, RenamesInTurnUndoInTurn) {
  std::string said;
  const std::string start = Dump();
  const std::map<std::string, std::string> cStart = BuildC(said);
  ASSERT_FALSE(cStart.empty()) << said;
  struct Step {
    TCustomXItem* item;
    const char* to;
  };
  const Step steps[] = {{function, "F_GAIN"},    {block, "FB_PUMP"},   {structure, "S_LINE"},
                        {enumeration, "E_STATE"}, {program, "P_CELL"}, {function, "F_TRIM"}};
  std::vector<std::string> dumps{start};
  for (const Step& step : steps) {
    ASSERT_NO_FATAL_FAILURE(RenameInTree(step.item, step.to));
    ASSERT_EQ(step.item->Name, step.to);
    dumps.push_back(Dump());
    EXPECT_FALSE(BuildC(said).empty()) << "after the rename to " << step.to << ":\n" << said;
  }
  const std::map<std::string, std::string> cRenamed = BuildC(said);
  for (std::size_t i = std::size(steps); i-- > 0;) {
    ASSERT_NO_FATAL_FAILURE(UndoInTree(function));
    EXPECT_EQ(Dump(), dumps[i]) << "the undo of the rename to " << steps[i].to;
  }
  EXPECT_EQ(BuildC(said), cStart) << said;
  // Nothing is left to undo.
  ASSERT_NO_FATAL_FAILURE(UndoInTree(function));
  EXPECT_EQ(Dump(), start);

  TNames all;
  all.function = "F_TRIM";
  all.block = "FB_PUMP";
  all.structure = "S_LINE";
  all.enumeration = "E_STATE";
  all.program = "P_CELL";
  ASSERT_NO_FATAL_FAILURE(Write(all));
  EXPECT_EQ(dumps.back(), Dump());
  EXPECT_EQ(cRenamed, BuildC(said)) << said;
}

}  // namespace

namespace {

// A type renamed in the tree, then a name inside it in its grid, then Ctrl+Z
// in the tree: the type's name goes back everywhere and the grid's rename
// stays everywhere, the initial values that both renamed included; the
// project builds as the one written by hand so.
TEST_F(RenameEveryUseTest, AnUndoInTheTreeKeepsAGridsRenameMadeSince) {
  struct Chain {
    const char* what;
    std::function<TCustomXItem*()> item;
    const char* to;
    std::function<TfrCustomGridEditor*()> grid;
    int column;
    const char* was;
    const char* now;
    std::function<void(TNames&)> kept;
  };
  const Chain chains[] = {
      {"an enumeration, then its item", [&] { return enumeration; }, "E_STATE", [&] { return OpenValues(); },
       TEnumeratorEditor::ColName, "RUN", "RUNNING", [](TNames& n) { n.value = "RUNNING"; }},
      // The member's uses stand before and after the type's in the body.
      {"an enumeration, then a structure's member", [&] { return enumeration; }, "E_STATE",
       [&] { return mainwindowtest::OpenStructureMembers(form, structure); }, TStructureEditor::ColName, "speed",
       "velocity", [](TNames& n) { n.member = "velocity"; }},
      {"a structure, then its member", [&] { return structure; }, "S_LINE",
       [&] { return mainwindowtest::OpenStructureMembers(form, structure); }, TStructureEditor::ColName, "speed",
       "velocity", [](TNames& n) { n.member = "velocity"; }},
      {"a block, then its input", [&] { return block; }, "FB_PUMP",
       [&] { return mainwindowtest::OpenPouVariables(form, block); }, -1, "go", "enable",
       [](TNames& n) { n.input = "enable"; }},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.what);
    // A grid shows its item as it was opened: the project written anew is
    // opened anew.
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
    std::string said;
    ASSERT_NO_FATAL_FAILURE(RenameInTree(chain.item(), chain.to));
    ASSERT_EQ(chain.item()->Name, chain.to);
    TfrCustomGridEditor* grid = chain.grid();
    ASSERT_NE(grid, nullptr);
    const int column = chain.column >= 0 ? chain.column : dynamic_cast<TVarEditor*>(grid)->ColName;
    ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, column, chain.was, chain.now));
    PumpAll(10);
    ASSERT_NO_FATAL_FAILURE(UndoInTree(chain.item()));
    EXPECT_NE(chain.item()->Name, chain.to);
    const std::string after = Dump();
    const std::map<std::string, std::string> c = BuildC(said);
    EXPECT_FALSE(c.empty()) << said;
    TNames kept;
    chain.kept(kept);
    ASSERT_NO_FATAL_FAILURE(Write(kept));
    EXPECT_EQ(after, Dump());
    EXPECT_EQ(c, BuildC(said)) << said;
    ASSERT_NO_FATAL_FAILURE(Write(TNames{}));
  }
}

// The Edit menu's Undo and Redo, clicked in the menu bar, do what Ctrl+Z and
// Ctrl+Y do where the focus is, and are greyed where these would do nothing:
// the tree's renames come back whole one by one, a grid's rename likewise,
// the code editor's typing goes and comes again; the project then builds to
// its first C.
TEST_F(RenameEveryUseTest, TheEditMenusUndoIsCtrlZWhereTheFocusIs) {
  QMenuBar* bar = form->MainMenu1->MenuBar();
  ASSERT_NE(bar, nullptr);
  QAction* editMenu = nullptr;
  for (QAction* a : bar->actions())
    if (a->text().remove('&') == "Edit") editMenu = a;
  ASSERT_TRUE(editMenu && editMenu->menu());
  ASSERT_GE(editMenu->menu()->actions().size(), 2);
  QAction* undo = editMenu->menu()->actions()[0];
  QAction* redo = editMenu->menu()->actions()[1];
  // Each shows the keys that do it, which stay the focused control's.
  EXPECT_EQ(undo->text().remove('&'), "Undo\tCtrl+Z");
  EXPECT_EQ(redo->text().remove('&'), "Redo\tCtrl+Y");
  EXPECT_TRUE(undo->shortcut().isEmpty() && redo->shortcut().isEmpty());
  // The menu opened by a click on the bar, as the user opens it; the entry's
  // state read while it shows; the entry clicked when `choose` and enabled.
  struct State {
    bool undo, redo;
    bool operator==(const State&) const = default;
  };
  const auto open = [&](QAction* choose) {
    QWidget* focus = QApplication::focusWidget();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(editMenu).center());
    PumpAll();
    QMenu* menu = editMenu->menu();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "the Edit menu did not open";
    const State state{undo->isEnabled(), redo->isEnabled()};
    if (choose && choose->isEnabled()) {
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(choose).center());
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
      PumpAll();
      if (menu->isVisible()) QTest::keyClick(bar, Qt::Key_Escape);
      PumpAll();
      // The bar keeps the focus for its letters until a second Escape.
      if (QApplication::focusWidget() == bar) QTest::keyClick(bar, Qt::Key_Escape);
    }
    PumpAll(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible() && QApplication::focusWidget() == focus; }, 5000))
        << "the menu stayed open or kept the focus";
    return state;
  };
  std::string said;
  const std::string start = Dump();
  const std::map<std::string, std::string> cStart = BuildC(said);
  ASSERT_FALSE(cStart.empty()) << said;

  {
    SCOPED_TRACE("the tree");
    ASSERT_NO_FATAL_FAILURE(ClickInTree(function));
    EXPECT_EQ(open(nullptr), (State{false, false}));
    ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "F_GAIN"));
    const std::string once = Dump();
    ASSERT_NO_FATAL_FAILURE(RenameInTree(structure, "S_LINE"));
    const std::string twice = Dump();
    const std::map<std::string, std::string> cTwice = BuildC(said);
    ASSERT_FALSE(cTwice.empty()) << said;
    ASSERT_NO_FATAL_FAILURE(ClickInTree(function));
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(Dump(), once);
    EXPECT_EQ(open(undo), (State{true, true}));
    EXPECT_EQ(Dump(), start);
    // Made again in turn, by the menu and by Ctrl+Y.
    EXPECT_EQ(open(redo), (State{false, true}));
    EXPECT_EQ(Dump(), once);
    Press(Qt::Key_Y, Qt::ControlModifier);
    PumpAll(10);
    EXPECT_EQ(Dump(), twice);
    EXPECT_EQ(BuildC(said), cTwice) << said;
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(open(undo), (State{true, true}));
    EXPECT_EQ(Dump(), start);
    // A rename made after an undo is the way on: nothing is left to redo.
    ASSERT_NO_FATAL_FAILURE(RenameInTree(block, "FB_PUMP"));
    EXPECT_EQ(open(nullptr), (State{true, false}));
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(Dump(), start);
    EXPECT_EQ(open(redo), (State{false, true}));
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(open(nullptr), (State{false, true}));
    EXPECT_EQ(BuildC(said), cStart) << said;
  }
  {
    SCOPED_TRACE("a grid");
    TfrCustomGridEditor* grid = OpenValues();
    ASSERT_NE(grid, nullptr);
    ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, TEnumeratorEditor::ColName, "RUN", "RUNNING"));
    PumpAll(10);
    const std::string renamed = Dump();
    ASSERT_NE(renamed, start);
    grid->tvlGrid->View()->setFocus();
    PumpAll();
    EXPECT_EQ(open(undo).undo, true);
    EXPECT_EQ(Dump(), start);
    EXPECT_EQ(open(redo).redo, true);
    EXPECT_EQ(Dump(), renamed);
    EXPECT_EQ(open(undo).undo, true);
    EXPECT_EQ(Dump(), start);
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
  }
  {
    SCOPED_TRACE("the code editor");
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(program->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(program->Id, key));
    ASSERT_TRUE(page && page->Frame() && page->Frame()->STEditor);
    page->Frame()->SelectPage(ppCode);
    PumpAll();
    TfrSEditor* editor = page->Frame()->STEditor;
    editor->SynEdit1->SetFocus();
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), editor->SynEdit1->Edit());
    const AnsiString text = editor->SynEdit1->Text();
    EXPECT_EQ(open(nullptr), (State{false, false}));
    QTest::keyClick(editor->SynEdit1->Edit(), Qt::Key_End, Qt::ControlModifier);
    Type("(*menu*)");
    const AnsiString typed = editor->SynEdit1->Text();
    ASSERT_NE(typed.find("(*menu*)"), AnsiString::npos);
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(editor->SynEdit1->Text(), text);
    EXPECT_EQ(open(redo).redo, true);
    EXPECT_EQ(editor->SynEdit1->Text(), typed);
    for (int i = 0; i < 20 && open(nullptr).undo; ++i) open(undo);
    EXPECT_EQ(editor->SynEdit1->Text(), text);
  }
  {
    SCOPED_TRACE("the code editor a rename changed");
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(function->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(function->Id, key));
    ASSERT_TRUE(page && page->Frame() && page->Frame()->STEditor);
    TfrSEditor* editor = page->Frame()->STEditor;
    ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "F_GAIN"));
    ASSERT_NE(editor->SynEdit1->Text().find("F_GAIN :="), AnsiString::npos) << editor->SynEdit1->Text();
    page->Frame()->SelectPage(ppCode);
    PumpAll();
    editor->SynEdit1->SetFocus();
    PumpAll();
    ASSERT_EQ(QApplication::focusWidget(), editor->SynEdit1->Edit());
    // The editor's undo of the rename's change is the rename's: every use
    // comes back, and the rename is made again by renaming, not by a redo.
    EXPECT_EQ(open(undo), (State{true, false}));
    EXPECT_EQ(Dump(), start);
    EXPECT_EQ(open(nullptr).redo, false);
    EXPECT_EQ(Dump(), start);
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
  }
  EXPECT_EQ(Dump(), start);
  EXPECT_EQ(BuildC(said), cStart) << said;
}

}  // namespace

namespace {

// Text typed into an open code page and not stored yet is a use like the
// stored ones: a rename made in a grid is judged against it and follows into
// it, in the editor (whose steps stay) and in its body; the project builds;
// the grid's undo gives the old name back there too. A name the typed text
// writes alone for something else refuses the rename.
TEST_F(RenameEveryUseTest, AGridsRenameJudgesAndFollowsTextTypedInAnOpenEditor) {
  enum class How { GlobalsGrid, ProgramGrid, BlockGrid, MembersGrid, ValuesGrid };
  struct Row {
    const char* what;
    How how;
    const char* was;
    const char* to;
    bool inC;  // typed into the block's C, else into the program's ST
    std::function<AnsiString(const AnsiString&)> line;  // the line typed, by the name it uses
  };
  const auto c = [](const AnsiString& name) { return IecCName(name); };
  const Row rows[] = {
      {"a global, in ST", How::GlobalsGrid, "g_00003", "gLevel", false,
       [](const AnsiString& n) { return n + " := " + n + " + 1;"; }},
      {"a global, in C", How::GlobalsGrid, "g_00003", "gLevel", true,
       [&](const AnsiString& n) { return "__data->Q = __RES1." + c(n) + " > __RES1__" + c(n) + "_g;"; }},
      {"a program's variable, in ST", How::ProgramGrid, "n", "count", false,
       [](const AnsiString& n) { return n + " := " + n + " + 2;"; }},
      {"a block's input, in its C", How::BlockGrid, "go", "enable", true,
       [&](const AnsiString& n) { return "__data->Q = __data->" + c(n) + ";"; }},
      {"a structure's member, in ST", How::MembersGrid, "state", "phase", false,
       [](const AnsiString& n) { return "s." + n + " := E_MODE#STOP;"; }},
      {"a structure's member, in C", How::MembersGrid, "state", "phase", true,
       [](const AnsiString& n) { return "__RES1__GS_g." + MemberCName(n) + " = __RES1__GS_g." + MemberCName(n) + ";"; }},
      {"an enumeration's value, in ST", How::ValuesGrid, "RUN", "Running", false,
       [](const AnsiString& n) { return "mode := " + n + ";"; }},
      {"an enumeration's value, in C", How::ValuesGrid, "RUN", "Running", true,
       [&](const AnsiString& n) { return "__data->Q = E_MODE__" + c(n) + " != 0;"; }},
  };
  const auto gridOf = [&](How how) -> std::pair<TfrCustomGridEditor*, int> {
    switch (how) {
      case How::GlobalsGrid: {
        TVarEditor* g = mainwindowtest::OpenGlobalVariables(form);
        return {g, g ? g->ColName : 0};
      }
      case How::ProgramGrid:
      case How::BlockGrid: {
        TVarEditor* g = mainwindowtest::OpenPouVariables(form, how == How::BlockGrid ? block : program);
        return {g, g ? g->ColName : 0};
      }
      case How::MembersGrid: return {mainwindowtest::OpenStructureMembers(form, structure), TStructureEditor::ColName};
      case How::ValuesGrid: return {OpenValues(), TEnumeratorEditor::ColName};
    }
    return {nullptr, 0};
  };
  const auto holds = [&](How how, const AnsiString& name) {
    switch (how) {
      case How::GlobalsGrid: return Globals()->Vars->FindVar(name.c_str(), false) != nullptr;
      case How::ProgramGrid: return Vars(program)->Vars->FindVar(name.c_str(), false) != nullptr;
      case How::BlockGrid: return Vars(block)->Vars->FindVar(name.c_str(), false) != nullptr;
      case How::MembersGrid:
        return std::any_of(structure->Def.Members.begin(), structure->Def.Members.end(),
                           [&](const TDataTypeMember& m) { return m.Name == name; });
      case How::ValuesGrid:
        return std::any_of(enumeration->Def.EnumItems.begin(), enumeration->Def.EnumItems.end(),
                           [&](const TDataTypeEnumItem& e) { return e.Name == name; });
    }
    return false;
  };
  // The POU's code page in front, the keys in its editor: a line typed where
  // the body's statements start, not stored.
  const auto typeLine = [&](TPOUElement* pou, const AnsiString& line) -> TfrSEditor* {
    TfrSEditor* editor = mainwindowtest::OpenPouCode(form, pou);
    if (!editor) return nullptr;
    Press(Qt::Key_Home, Qt::ControlModifier);
    // A C body's statements come after its frame's four lines.
    for (int i = 0; i < (dynamic_cast<TCCode*>(pou->GetCodeImplem()) ? 4 : 0); ++i)
      Press(Qt::Key_Down);
    Type(line);
    Press(Qt::Key_Return);
    return editor;
  };
  const auto undoSteps = [](TfrSEditor* editor) { return editor->SynEdit1->Edit()->document()->availableUndoSteps(); };
  std::string said;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TPOUElement* pou = row.inC ? block : program;
    TCodeImplem* body = pou->GetCodeImplem();
    TfrSEditor* editor = typeLine(pou, row.line(row.was));
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->SynEdit1->Text().find(row.line(row.was)), AnsiString::npos) << editor->SynEdit1->Text();
    ASSERT_EQ(body->WrittenText()->find(row.line(row.was)), AnsiString::npos) << "stored before the rename";
    const int typedSteps = undoSteps(editor);

    const auto [grid, column] = gridOf(row.how);
    ASSERT_NE(grid, nullptr);
    ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, column, row.was, row.to));
    PumpAll(10);
    EXPECT_TRUE(holds(row.how, row.to));
    EXPECT_NE(editor->SynEdit1->Text().find(row.line(row.to)), AnsiString::npos) << editor->SynEdit1->Text();
    EXPECT_NE(body->WrittenText()->find(row.line(row.to)), AnsiString::npos) << *body->WrittenText();
    EXPECT_GT(undoSteps(editor), typedSteps) << "the editor's steps went with the rename";
    EXPECT_FALSE(BuildC(said).empty()) << said;

    UndoInGrid(grid);
    EXPECT_TRUE(holds(row.how, row.was));
    EXPECT_NE(editor->SynEdit1->Text().find(row.line(row.was)), AnsiString::npos) << editor->SynEdit1->Text();
    EXPECT_NE(body->WrittenText()->find(row.line(row.was)), AnsiString::npos) << *body->WrittenText();
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(Write(TNames{}));
  }

  // STOP the stored body writes only as E_MODE#STOP: a variable may take
  // the name until the typed line writes it alone.
  SCOPED_TRACE("refused by the typed line");
  TfrSEditor* editor = typeLine(program, "mode := STOP;");
  ASSERT_NE(editor, nullptr);
  const auto [grid, column] = gridOf(How::ProgramGrid);
  ASSERT_NE(grid, nullptr);
  ui.Clear();
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, column, "r", "STOP"));
  PumpAll(10);
  AnsiString refusal = MessageTextWith(42500, {"P_MAIN", "STOP", "r"});
  if (refusal.rfind("WAW:", 0) == 0) refusal = refusal.substr(4);
  std::size_t boxes = 0;
  for (const TUiCall& call : ui.Calls())
    boxes += call.Kind == TUiCallKind::MessageBox && call.Text.find(refusal) != AnsiString::npos;
  EXPECT_EQ(boxes, 1u);
  EXPECT_TRUE(holds(How::ProgramGrid, "r"));
  EXPECT_FALSE(holds(How::ProgramGrid, "STOP"));
  EXPECT_NE(grid->FindRowByCellText(column, "r"), nullptr);
  EXPECT_NE(editor->SynEdit1->Text().find("mode := STOP;"), AnsiString::npos);
}

// Renames saved, the project closed and opened again: it is the project
// saved, every use renamed, and builds to the same C; the renames of the
// window's day are still undone one by one, in the project opened again as
// before its save, each whole.
TEST_F(RenameEveryUseTest, RenamesSavedAndOpenedAgainStayAndStillUndoWhole) {
  std::string said;
  const std::string start = Dump();
  ASSERT_NO_FATAL_FAILURE(RenameInTree(function, "F_Gain"));
  const std::string once = Dump();
  ASSERT_NO_FATAL_FAILURE(RenameInTree(structure, "S_Line"));
  const std::string renamed = Dump();
  const std::map<std::string, std::string> c = BuildC(said);
  ASSERT_FALSE(c.empty()) << said;
  form->FSaveAnswer = 1;
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  PumpAll();
  ASSERT_NO_FATAL_FAILURE(UndoInTree(structure));
  EXPECT_EQ(Dump(), once);
  ASSERT_NO_FATAL_FAILURE(RedoInTree(structure));
  EXPECT_EQ(Dump(), renamed);
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  PumpAll();
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  PumpAll();
  ASSERT_FALSE(GetProjectFileManager()->ProjectOpen);
  ASSERT_EQ(TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, root + "proj/Renames.dpk"), 0);
  PumpAll();
  ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
  resource = dynamic_cast<TIECResource*>(GetAppSupport()->GetCurrentResource());
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(Dump(), renamed);
  EXPECT_EQ(BuildC(said), c) << said;
  TCustomXItem* reopened = GetAppSupport()->GetCurrentPrograms()->FindChildByName("F_Gain");
  ASSERT_NE(reopened, nullptr);
  ASSERT_NO_FATAL_FAILURE(UndoInTree(reopened));
  EXPECT_EQ(Dump(), once);
  ASSERT_NO_FATAL_FAILURE(UndoInTree(reopened));
  EXPECT_EQ(Dump(), start);
  EXPECT_FALSE(BuildC(said).empty()) << said;
}


// A task renamed and the project built and saved: what the build derived
// from the project (the libraries' cache) is not written into its file.
TEST_F(RenameEveryUseTest, ATasksRenameAndBuildWriteNoDerivedItemIntoTheProject) {
  std::string said;
  ASSERT_NO_FATAL_FAILURE(RenameInTree(task, "T_Fast"));
  ASSERT_FALSE(BuildC(said).empty()) << said;
  form->FSaveAnswer = 1;
  SendMessage(form->Handle(), WM_PROJECT_SAVE, 4, 0);
  PumpAll();
  SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
  PumpAll();
  ASSERT_EQ(TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, root + "proj/Renames.dpk"), 0);
  PumpAll();
  TCustomXItem* project = GetAppSupport()->GetProjectRoot();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->FindDescendantOfType(kLibsCacheType), nullptr) << "the libraries' cache was saved with the project";
  EXPECT_NE(project->FindDescendantOfType(kTaskType), nullptr);
}

}  // namespace

namespace {

// The same renames built through the compiler to the device's image.
class CrossRenameImageTest : public RenameEveryUseTest {
 protected:
  // The firmwares, the run-time library and the build's tools of the staged
  // program, as a first start puts them in the installation's data folder.
  void SetUp() override {
    RenameEveryUseTest::SetUp();
    if (HasFatalFailure()) return;
    if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ARM cross toolchain";
    const fs::path staged = fs::path(ORV_ORVANTA_EXE).parent_path();
    for (const char* part : {"firmwares/", "cdef/"}) {
      int err = 0;
      const AnsiString folder = GetAppPaths()->GetAppDataSubfolder(part, err, true);
      ASSERT_EQ(err, 0) << part;
      fs::copy(staged / AnsiString(part).substr(0, AnsiString(part).size() - 1), ToOsPath(folder),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    SetBatchInterpreterPath(FromOsPath((staged / "orvcmd").string()));
    SetSymbolMapToolPath(FromOsPath((staged / "orv-symmap").string()));
  }
  // Nothing of an earlier build is taken: no object of the cache, no file
  // the build left in the project.
  void ForgetBuilds() {
    std::error_code ignored;
    if (const char* cache = std::getenv("XDG_CACHE_HOME")) fs::remove_all(fs::path(cache) / "orvanta", ignored);
    fs::remove_all(ToOsPath(GetAppSupport()->GetProjectFolder() + "gtmp"), ignored);
  }
};

// A day's refactoring in the window: every kind renamed in turn, in the tree
// and in the grids, built to the image; that image is the cold build's of
// the project written by hand with every new name. Ctrl+Z then takes back
// the tree's renames in turn, the grids' kept, and the image is the cold
// build's of the project written so.
TEST_F(CrossRenameImageTest, ADaysRenamesBuildTheImageOfTheProjectRenamedByHand) {
  std::string said;
  const std::vector<std::uint8_t> start = BuildImage(said);
  ASSERT_FALSE(start.empty()) << said;
  const std::pair<TCustomXItem*, const char*> tree[] = {
      {function, "F_Gain"}, {block, "FB_Pump"}, {structure, "S_Line"}, {enumeration, "E_State"},
      {program, "P_Cell"}, {resource, "Res_Line"}, {task, "T_Fast"}, {run, "RunMain"}};
  for (const auto& [item, to] : tree) {
    ASSERT_NO_FATAL_FAILURE(RenameInTree(item, to));
    ASSERT_EQ(item->Name, to);
  }
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(OpenValues(), TEnumeratorEditor::ColName, "RUN", "Running"));
  ASSERT_NO_FATAL_FAILURE(
      RenameInGrid(mainwindowtest::OpenStructureMembers(form, structure), TStructureEditor::ColName, "speed", "velocity"));
  TVarEditor* globals = mainwindowtest::OpenGlobalVariables(form);
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(globals, globals->ColName, "g_00003", "gLevel"));
  TVarEditor* inputs = mainwindowtest::OpenPouVariables(form, block);
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(inputs, inputs->ColName, "go", "enable"));
  TVarEditor* locals = mainwindowtest::OpenPouVariables(form, program);
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(locals, locals->ColName, "n", "count"));
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(locals, locals->ColName, "m1", "pump1"));
  TVarEditor* points = OpenMapping();
  ASSERT_NE(points, nullptr);
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(points, points->ColName, "DI_GATE", "DI_DOOR"));
  PumpAll(10);
  const std::string renamedProject = Dump();
  const std::vector<std::uint8_t> renamed = BuildImage(said);
  ASSERT_FALSE(renamed.empty()) << "the renamed project does not build:\n" << said;
  // The task's name and the program's are in the image's text.
  EXPECT_NE(renamed, start);

  for (std::size_t i = std::size(tree); i-- > 0;) ASSERT_NO_FATAL_FAILURE(UndoInTree(tree[i].first));
  const std::string undoneProject = Dump();
  const std::vector<std::uint8_t> undone = BuildImage(said);
  EXPECT_FALSE(undone.empty()) << "the project after the undos does not build:\n" << said;

  form->GetWorkViewer()->CloseAllPages();
  PumpAll();
  TNames grids;
  grids.value = "Running";
  grids.member = "velocity";
  grids.global = "gLevel";
  grids.input = "enable";
  grids.local = "count";
  grids.instance = "pump1";
  grids.point = "DI_DOOR";
  ASSERT_NO_FATAL_FAILURE(Write(grids));
  EXPECT_EQ(undoneProject, Dump());
  ForgetBuilds();
  EXPECT_EQ(undone, BuildImage(said)) << said;

  TNames all = grids;
  all.function = "F_Gain";
  all.block = "FB_Pump";
  all.structure = "S_Line";
  all.enumeration = "E_State";
  all.program = "P_Cell";
  all.resource = "Res_Line";
  all.task = "T_Fast";
  all.run = "RunMain";
  ASSERT_NO_FATAL_FAILURE(Write(all));
  EXPECT_EQ(renamedProject, Dump());
  ForgetBuilds();
  EXPECT_EQ(renamed, BuildImage(said)) << said;
}

}  // namespace


namespace {

// Beside the project's names, things of other kinds that bear them in
// another letter case: a block's instance named like the block, a block's
// instance named like a function whose input it shares, a block's variables
// named like the program, a type, an item, a global, a point, the resource
// and a task, a program's variable named like a member.
struct TLook {
  AnsiString block = "Motor";
  AnsiString instance = "motor";  // of the block, in the program
  AnsiString function = "MIX";
  AnsiString mixer = "mix";  // the program's instance of another block, which takes the function's input
  AnsiString input = "N";    // the block's, which the program passes its n to
  AnsiString alike = "e_mode";  // the program's instance of Blender named like the enumeration it writes typed
  AnsiString mixIn = "go";      // the function's input, named like Blender's that the program's calls pass
  AnsiString output = "running";  // the block's, which the program's call takes by "=>" too
  AnsiString run = "p_main";      // the task's instance of the program, named like it
};

class CrossLookAlikeRenameTest : public CrossRenameImageTest {
 protected:
  void SetUp() override {
    CrossRenameImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    motor = dynamic_cast<TPOUElement*>(programs->CreateChild("Motor", kFunctionBlockType, 0));
    blender = dynamic_cast<TPOUElement*>(programs->CreateChild("Blender", kFunctionBlockType, 0));
    mix = dynamic_cast<TFunction*>(programs->CreateChild("MIX", kFunctionType, 0));
    ASSERT_TRUE(motor && blender && mix);
    mix->RetVal = TIECDataDef::TypeCode("BOOL");
    for (TCustomXItem* pou : {static_cast<TCustomXItem*>(motor), static_cast<TCustomXItem*>(blender),
                              static_cast<TCustomXItem*>(mix)}) {
      pou->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
      PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(pou->Id));
    }
    Rows(Vars(motor), {{"go", VarScope::Input}, {"N", VarScope::Input}, {"running", VarScope::Output},
                       {"s_g", VarScope::Output}, {"e_mode", VarScope::Local}, {"run", VarScope::Local},
                       {"G_00003", VarScope::Local}, {"di_gate", VarScope::Local}, {"res1", VarScope::Local},
                       {"task_01", VarScope::Local}, {"p_main", VarScope::Local}});
    Rows(Vars(blender), {{"go", VarScope::Input}, {"q", VarScope::Output}});
    Rows(Vars(mix), {{"go", VarScope::Input}});
    Rows(Vars(program), {{"mix", VarScope::Local}, {"x", VarScope::Local}, {"motor", VarScope::Local},
                         {"y", VarScope::Local}, {"SPEED", VarScope::Local}, {"e_mode", VarScope::Local}});
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(WriteAll(TNames{}, TLook{}));
    ui.Clear();
  }

  void WriteAll(const TNames& n, const TLook& l) {
    ASSERT_NO_FATAL_FAILURE(Write(n));
    NameAlone(motor, l.block);
    NameAlone(mix, l.function);
    NameAlone(run, l.run);
    Declare(Vars(motor), 0, "go", "BOOL");
    Declare(Vars(motor), 1, l.input, "INT");
    Declare(Vars(motor), 2, l.output, "BOOL");
    const char* const ints[] = {"s_g", "e_mode", nullptr, "G_00003", nullptr, "res1", "task_01", "p_main"};
    for (std::size_t i = 0; i < std::size(ints); ++i)
      Declare(Vars(motor), 3 + i, ints[i] ? ints[i] : (i == 2 ? "run" : "di_gate"), ints[i] ? "INT" : "BOOL");
    Declare(Vars(blender), 0, "go", "BOOL");
    Declare(Vars(blender), 1, "q", "BOOL");
    Declare(Vars(mix), 0, l.mixIn, "BOOL");
    Declare(Vars(program), 14, l.mixer, "Blender");
    Declare(Vars(program), 15, "x", "BOOL");
    Declare(Vars(program), 16, l.instance, l.block);
    Declare(Vars(program), 17, "y", "BOOL");
    Declare(Vars(program), 18, "SPEED", "REAL");
    Declare(Vars(program), 19, l.alike, "Blender");
    const auto code = [](TCustomXItem* pou) { return dynamic_cast<TSTCode*>(dynamic_cast<TPOUElement*>(pou)->GetCodeImplem()); };
    code(motor)->SetCodeText(l.output + " := go;\r\ns_g := s_g + " + l.input +
                             ";\r\ne_mode := e_mode + 1;\r\nrun := go;\r\nG_00003 := 2;\r\ndi_gate := go;\r\n"
                             "res1 := 1;\r\ntask_01 := 2;\r\np_main := 3;\r\n");
    code(blender)->SetCodeText("q := " + l.function + "(" + l.mixIn + " := go);\r\n");
    code(mix)->SetCodeText(l.function + " := NOT " + l.mixIn + ";\r\n");
    TSTCode* main = code(program);
    main->SetCodeText(main->GetCodeText() + l.mixer + "(go := TRUE);\r\nx := " + l.mixer + ".q;\r\n" + l.instance +
                      "(go := x, " + l.input + " := " + n.local + ", " + l.output + " => y);\r\ny := " + l.instance + "." + l.output +
                      " AND (" +
                      l.instance + ".s_g > 0);\r\nr := SPEED;\r\n" + l.alike + "(go := y);\r\n");
    // Watched through the instance named like its block, the row typed by the block.
    TWatchVarEntry& watch = *resource->GetWatchVars().at(0);
    watch.InsertedVars += "\n" + n.program + "." + l.instance + "." + l.output;
    watch.ViewConfig += "\n1\t" + n.program + "." + l.instance + "\t" + l.block + "\tDec";
    PumpAll();
  }

  // One rename made by `rename`: the project builds, `undo` gives `before`
  // back and its image `start`, and the renamed project is the one `write`
  // writes by hand with the names `byHand` gives, which builds to the same
  // image. `restore` takes back what `byHand` wrote beyond `write`.
  void ExpectRenameAsByHand(const std::function<void()>& rename, const std::function<void()>& undo,
                            const std::function<void(TNames&, TLook&)>& byHand,
                            const std::function<void(const TNames&, const TLook&)>& write,
                            const std::function<void()>& restore, const std::string& before,
                            const std::vector<std::uint8_t>& start) {
    std::string said;
    ASSERT_NO_FATAL_FAILURE(rename());
    PumpAll(10);
    const std::string after = Dump();
    EXPECT_NE(after, before) << "nothing was renamed";
    const std::vector<std::uint8_t> image = BuildImage(said);
    EXPECT_FALSE(image.empty()) << "the renamed project does not build:\n" << said;
    ASSERT_NO_FATAL_FAILURE(undo());
    EXPECT_EQ(Dump(), before) << "the undo left the project otherwise";
    EXPECT_EQ(BuildImage(said), start) << said;

    TNames n;
    TLook l;
    byHand(n, l);
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(write(n, l));
    EXPECT_EQ(after, Dump()) << "the rename is not the project renamed by hand";
    ForgetBuilds();
    EXPECT_EQ(image, BuildImage(said)) << said;
    if (restore) restore();
    ASSERT_NO_FATAL_FAILURE(write(TNames{}, TLook{}));
    ASSERT_EQ(Dump(), before);
  }
  // The start's image, built from scratch.
  std::vector<std::uint8_t> StartImage() {
    std::string said;
    ForgetBuilds();
    std::vector<std::uint8_t> start = BuildImage(said);
    EXPECT_FALSE(start.empty()) << said;
    return start;
  }

  // Each rename made by F2 in the tree, as above.
  struct TTreeRename {
    const char* what;
    TCustomXItem* item;
    const char* to;
    std::function<void(TNames&, TLook&)> byHand;
  };
  void ExpectTreeRenamesAsByHand(const std::vector<TTreeRename>& renames,
                                 const std::function<void(const TNames&, const TLook&)>& write,
                                 const std::function<void()>& restore = nullptr) {
    const std::string before = Dump();
    const std::vector<std::uint8_t> start = StartImage();
    ASSERT_FALSE(start.empty());
    for (const TTreeRename& row : renames) {
      SCOPED_TRACE(row.what);
      ExpectRenameAsByHand(
          [&] {
            RenameInTree(row.item, row.to);
            ASSERT_EQ(row.item->Name, row.to);
          },
          [&] { UndoInTree(row.item); }, row.byHand, write, restore, before, start);
    }
  }

  TPOUElement* motor = nullptr;
  TPOUElement* blender = nullptr;
  TFunction* mix = nullptr;
};

// Every kind of named thing renamed as the user renames it beside a thing
// of another kind that bears its name in another letter case: only what the
// build reads as the renamed thing follows, the project builds to the image
// of the project renamed by hand, and Ctrl+Z gives back the image it built.
TEST_F(CrossLookAlikeRenameTest, EachKindRenamedBesideItsLookAlikeBuildsTheHandRenamedImage) {
  const std::string before = Dump();
  const std::vector<std::uint8_t> start = StartImage();
  ASSERT_FALSE(start.empty());

  struct Row {
    TRenamedKind kind;
    const char* what;
    std::function<void()> rename;
    std::function<void()> undo;
    std::function<void(TNames&, TLook&)> renamed;
  };
  const auto inTree = [&](std::function<TCustomXItem*()> item, const char* to) {
    return std::pair<std::function<void()>, std::function<void()>>{[=, this] { RenameInTree(item(), to); },
                                                                    [=, this] { UndoInTree(item()); }};
  };
  using Grid = std::function<std::pair<TfrCustomGridEditor*, int>()>;
  const auto inGrid = [&](Grid grid, const char* was, const char* now) {
    return std::pair<std::function<void()>, std::function<void()>>{
        [=] {
          const auto [g, column] = grid();
          ASSERT_NE(g, nullptr);
          RenameInGrid(g, column, was, now);
        },
        [=] {
          const auto [g, column] = grid();
          ASSERT_NE(g, nullptr);
          UndoInGrid(g);
        }};
  };
  const auto pouGrid = [&](std::function<TCustomXItem*()> pou) -> Grid {
    return [=, this] {
      TVarEditor* g = mainwindowtest::OpenPouVariables(form, pou());
      return std::pair<TfrCustomGridEditor*, int>{g, g ? g->ColName : 0};
    };
  };
  const Grid globals = [&] {
    TVarEditor* g = mainwindowtest::OpenGlobalVariables(form);
    return std::pair<TfrCustomGridEditor*, int>{g, g ? g->ColName : 0};
  };
  const Grid values = [&] { return std::pair<TfrCustomGridEditor*, int>{OpenValues(), TEnumeratorEditor::ColName}; };
  const Grid members = [&] {
    return std::pair<TfrCustomGridEditor*, int>{mainwindowtest::OpenStructureMembers(form, structure),
                                                TStructureEditor::ColName};
  };
  const Grid points = [&] {
    TVarEditor* g = OpenMapping();
    return std::pair<TfrCustomGridEditor*, int>{g, g ? g->ColName : 0};
  };
  const auto row = [](TRenamedKind kind, const char* what,
                      std::pair<std::function<void()>, std::function<void()>> how,
                      std::function<void(TNames&, TLook&)> renamed) {
    return Row{kind, what, how.first, how.second, std::move(renamed)};
  };
  const Row rows[] = {
      row(TRenamedKind::Pou, "a block named like its instance", inTree([&] { return motor; }, "Drive"),
          [](TNames&, TLook& l) { l.block = "Drive"; }),
      row(TRenamedKind::Pou, "a function named like an instance of another block with its input",
          inTree([&] { return mix; }, "BLEND"), [](TNames&, TLook& l) { l.function = "BLEND"; }),
      // The program declares y and calls its instance mix, no use of the function.
      row(TRenamedKind::Pou, "a function renamed to a variable of the program that calls only its look-alike",
          inTree([&] { return mix; }, "y"), [](TNames&, TLook& l) { l.function = "y"; }),
      row(TRenamedKind::Pou, "a program named like a block's variable and its task's instance",
          inTree([&] { return program; }, "P_Cell"), [](TNames& n, TLook&) { n.program = "P_Cell"; }),
      row(TRenamedKind::Task, "a task's instance named like its program", inTree([&] { return run; }, "cell"),
          [](TNames&, TLook& l) { l.run = "cell"; }),
      row(TRenamedKind::DataType, "a structure named like a block's output", inTree([&] { return structure; }, "S_Line"),
          [](TNames& n, TLook&) { n.structure = "S_Line"; }),
      row(TRenamedKind::DataType, "an enumeration named like a block's variable",
          inTree([&] { return enumeration; }, "E_State"), [](TNames& n, TLook&) { n.enumeration = "E_State"; }),
      row(TRenamedKind::EnumValue, "an enumeration's item named like a block's variable",
          inGrid(values, "RUN", "Running"), [](TNames& n, TLook&) { n.value = "Running"; }),
      row(TRenamedKind::Global, "a global named like a block's variable", inGrid(globals, "g_00003", "gLevel"),
          [](TNames& n, TLook&) { n.global = "gLevel"; }),
      row(TRenamedKind::Member, "a member named like a program's variable", inGrid(members, "speed", "velocity"),
          [](TNames& n, TLook&) { n.member = "velocity"; }),
      // The block's C reads its input as __data->GO, which the undo's way
      // back from go must leave.
      row(TRenamedKind::Member, "a member renamed to a block's input its C reads", inGrid(members, "speed", "go"),
          [](TNames& n, TLook&) { n.member = "go"; }),
      row(TRenamedKind::IoPoint, "an I/O point named like a block's variable", inGrid(points, "DI_GATE", "DI_DOOR"),
          [](TNames& n, TLook&) { n.point = "DI_DOOR"; }),
      row(TRenamedKind::Variable, "a program's variable named like a block's input it is passed to",
          inGrid(pouGrid([&] { return program; }), "n", "count"), [](TNames& n, TLook&) { n.local = "count"; }),
      row(TRenamedKind::Variable, "a function's input named like the input its look-alike instance is passed",
          inGrid(pouGrid([&] { return mix; }), "go", "enable"), [](TNames&, TLook& l) { l.mixIn = "enable"; }),
      row(TRenamedKind::Variable, "a block's output its instance's call takes by =>",
          inGrid(pouGrid([&] { return motor; }), "running", "on"), [](TNames&, TLook& l) { l.output = "on"; }),
      row(TRenamedKind::Variable, "a block's input named like the program's variable passed to it",
          inGrid(pouGrid([&] { return motor; }), "N", "limit"), [](TNames&, TLook& l) { l.input = "limit"; }),
      row(TRenamedKind::Variable, "an instance named like its block", inGrid(pouGrid([&] { return program; }), "motor", "pump"),
          [](TNames&, TLook& l) { l.instance = "pump"; }),
      row(TRenamedKind::Variable, "an instance named like a function", inGrid(pouGrid([&] { return program; }), "mix", "mixer"),
          [](TNames&, TLook& l) { l.mixer = "mixer"; }),
      // E_MODE#STOP is the enumeration's value, as the C writes it.
      row(TRenamedKind::Variable, "an instance named like the enumeration its program writes typed",
          inGrid(pouGrid([&] { return program; }), "e_mode", "valve"), [](TNames&, TLook& l) { l.alike = "valve"; }),
      row(TRenamedKind::Resource, "a resource named like a block's variable", inTree([&] { return resource; }, "Res_Line"),
          [](TNames& n, TLook&) { n.resource = "Res_Line"; }),
      row(TRenamedKind::Task, "a task named like a block's variable", inTree([&] { return task; }, "T_Fast"),
          [](TNames& n, TLook&) { n.task = "T_Fast"; }),
  };
  std::set<TRenamedKind> kinds;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kinds.insert(r.kind);
    ExpectRenameAsByHand(
        r.rename, r.undo, r.renamed, [&](const TNames& n, const TLook& l) { WriteAll(n, l); }, nullptr, before, start);
  }
  for (const TRenamedKind kind : kEveryRenamedKind)
    EXPECT_EQ(kinds.count(kind), 1u) << "no row renames the kind " << static_cast<int>(kind);

  // The program writes E_MODE#STOP beside its instance e_mode: the check
  // looks STOP up from the instance's block outwards, where a function of
  // that name would be met first.
  ui.Clear();
  ASSERT_NO_FATAL_FAILURE(RenameInTree(mix, "STOP"));
  EXPECT_EQ(mix->Name, TLook{}.function);
  AnsiString refusal = MessageTextWith(43300, {"STOP", "E_MODE#STOP"});
  if (refusal.rfind("WAW:", 0) == 0) refusal = refusal.substr(4);
  EXPECT_EQ(mainwindowtest::ConsoleLinesWith(form, refusal), 1u);
  EXPECT_EQ(Dump(), before);
}

// A block renamed in the tree, then its instance to the block's new name in
// another letter case in the program's grid, then Ctrl+Z in the tree: the
// block's name goes back and the instance keeps its own, as written by hand,
// and the grid's Ctrl+Z then gives the start back; so too for a function and
// the instance named like it.
TEST_F(CrossLookAlikeRenameTest, AnInstanceRenamedLikeItsRenamedBlockKeepsItsNameThroughTheBlocksUndo) {
  std::string said;
  const std::string before = Dump();
  ForgetBuilds();
  const std::vector<std::uint8_t> start = BuildImage(said);
  ASSERT_FALSE(start.empty()) << said;
  struct Chain {
    const char* what;
    std::function<TCustomXItem*()> pou;
    const char* to;
    const char* instance;
    const char* now;
    std::function<void(TLook&)> kept;
  };
  const Chain chains[] = {
      {"a block and its instance", [&] { return motor; }, "Drive", "motor", "drive",
       [](TLook& l) { l.instance = "drive"; }},
      {"a function and an instance named like it", [&] { return mix; }, "BLEND", "mix", "blend",
       [](TLook& l) { l.mixer = "blend"; }},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(RenameInTree(c.pou(), c.to));
    ASSERT_EQ(c.pou()->Name, c.to);
    TVarEditor* grid = mainwindowtest::OpenPouVariables(form, program);
    ASSERT_NE(grid, nullptr);
    ASSERT_NO_FATAL_FAILURE(RenameInGrid(grid, grid->ColName, c.instance, c.now));
    PumpAll(10);
    EXPECT_FALSE(BuildImage(said).empty()) << said;
    ASSERT_NO_FATAL_FAILURE(UndoInTree(c.pou()));
    PumpAll(10);
    const std::string kept = Dump();
    const std::vector<std::uint8_t> image = BuildImage(said);
    EXPECT_FALSE(image.empty()) << said;
    grid = mainwindowtest::OpenPouVariables(form, program);
    ASSERT_NE(grid, nullptr);
    ASSERT_NO_FATAL_FAILURE(UndoInGrid(grid));
    PumpAll(10);
    EXPECT_EQ(Dump(), before) << "the grid's undo left the project otherwise";

    TLook l;
    c.kept(l);
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(WriteAll(TNames{}, l));
    EXPECT_EQ(kept, Dump()) << "the block's undo is not the project with the instance renamed by hand";
    ForgetBuilds();
    EXPECT_EQ(image, BuildImage(said)) << said;

    ASSERT_NO_FATAL_FAILURE(WriteAll(TNames{}, TLook{}));
    ASSERT_EQ(Dump(), before);
    ForgetBuilds();
  }
  EXPECT_EQ(BuildImage(said), start) << said;
}

// F2 on a block or a function while lines typed against its look-alike and
// not stored stand in the open code pages: each typed use follows as the
// build reads it (the instance's call stays, the function's call follows),
// the project builds, and Ctrl+Z gives back what was typed.
TEST_F(CrossLookAlikeRenameTest, TypedLinesNotStoredFollowARenameAsTheBuildReadsThem) {
  struct Row {
    const char* what;
    std::function<TPOUElement*()> renamed;
    const char* to;
    std::function<TPOUElement*()> typedIn;
    const char* line;     // typed
    const char* renamedLine;  // after the rename
  };
  const Row rows[] = {
      {"an instance's call beside its block's rename", [&] { return motor; }, "Drive", [&] { return program; },
       "motor(go := NOT x);", "motor(go := NOT x);"},
      {"a function's call beside its look-alike's", [&] { return mix; }, "BLEND", [&] { return blender; },
       "q := q OR mix(go := q);", "q := q OR BLEND(go := q);"},
      {"an instance's call named like the function", [&] { return mix; }, "BLEND", [&] { return program; },
       "mix(go := NOT x);", "mix(go := NOT x);"},
  };
  std::string said;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TPOUElement* pou = row.typedIn();
    TCodeImplem* body = pou->GetCodeImplem();
    TfrSEditor* editor = mainwindowtest::OpenPouCode(form, pou);
    ASSERT_NE(editor, nullptr);
    Press(Qt::Key_Home, Qt::ControlModifier);
    Type(row.line);
    Press(Qt::Key_Return);
    ASSERT_EQ(body->WrittenText()->find(row.line), AnsiString::npos) << "stored before the rename";
    const AnsiString typed = editor->SynEdit1->Text();

    ASSERT_NO_FATAL_FAILURE(RenameInTree(row.renamed(), row.to));
    PumpAll(10);
    ASSERT_EQ(row.renamed()->Name, row.to);
    EXPECT_NE(editor->SynEdit1->Text().find(row.renamedLine), AnsiString::npos) << editor->SynEdit1->Text();
    EXPECT_NE(body->WrittenText()->find(row.renamedLine), AnsiString::npos) << *body->WrittenText();
    EXPECT_FALSE(BuildImage(said).empty()) << said;

    ASSERT_NO_FATAL_FAILURE(UndoInTree(row.renamed()));
    PumpAll(10);
    EXPECT_EQ(editor->SynEdit1->Text(), typed);
    form->GetWorkViewer()->CloseAllPages();
    PumpAll();
    ASSERT_NO_FATAL_FAILURE(WriteAll(TNames{}, TLook{}));
  }
}

// A block and a structure named like a block and a structure of a library
// with a namespace, which the bodies and declarations reach only as
// "Drv.Motor": the project's items' uses are their own and follow their
// renames, and the library's items' renames take none of them.
TEST_F(CrossLookAlikeRenameTest, ItemsNamedLikeANamespacedLibrarysTakeTheirOwnUsesAlong) {
  TCustomXItem* libraries = resource->FindDescendantOfType(kLibrariesType);
  if (!libraries) libraries = resource->CreateChild("Libraries", kLibrariesType, 0);
  auto* library = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("Drives", kLibraryType, 0));
  ASSERT_NE(library, nullptr);
  library->Attributes().lib_namespace = "Drv";
  TCustomXItem* types = library->FindDescendantOfType(10400);
  if (!types) types = library->CreateChild("Data types", 10400, 0);
  auto* shape = dynamic_cast<TDataType*>(types->CreateChild("S_G", 10410, 0));
  ASSERT_NE(shape, nullptr);
  shape->Def.dt_derivation = 4;
  shape->Def.Members = {{"level", "INT"}};
  auto* other = dynamic_cast<TPOUElement*>(library->CreateChild("Motor", kFunctionBlockType, 0));
  ASSERT_NE(other, nullptr);
  other->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
  Rows(Vars(other), {{"go", VarScope::Input}, {"running", VarScope::Output}});
  Declare(Vars(other), 0, "go", "BOOL");
  Declare(Vars(other), 1, "running", "BOOL");
  dynamic_cast<TSTCode*>(other->GetCodeImplem())->SetCodeText("running := NOT go;\r\n");
  PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(library->Id));
  PumpAll();

  ExpectTreeRenamesAsByHand(
      {{"the project's block", motor, "Drive", [](TNames&, TLook& l) { l.block = "Drive"; }},
       {"the project's structure", structure, "S_Line", [](TNames& n, TLook&) { n.structure = "S_Line"; }},
       // No use reaches them: nothing of the project's items follows.
       {"the library's block", other, "Pump", [&](TNames&, TLook&) { NameAlone(other, "Pump"); }},
       {"the library's structure", shape, "S_Pump", [&](TNames&, TLook&) { NameAlone(shape, "S_Pump"); }}},
      [&](const TNames& n, const TLook& l) { WriteAll(n, l); },
      [&] {
        NameAlone(other, "Motor");
        NameAlone(shape, "S_G");
      });
}

// A FUNCTION written in C reads its inputs by their names and in capitals,
// which hide in its body what the project names alike: an input named like
// the function MIX, the block Motor or the enumeration E_MODE stays the
// input at their renames, and the program computes what it did.
TEST_F(CrossLookAlikeRenameTest, ACFunctionsInputsNamedLikeRenamedItemsStayItsInputs) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* pick = dynamic_cast<TFunction*>(programs->CreateChild("PICK", kFunctionType, 0));
  ASSERT_NE(pick, nullptr);
  pick->RetVal = TIECDataDef::TypeCode("BOOL");
  pick->InsertChild(CreateXItem(kCCodeType, "Code", 0));
  PostMessage(form->Handle(), WM_ITEM_ADDED, 0, static_cast<LPARAM>(pick->Id));
  Rows(Vars(pick), {{"mix", VarScope::Input}, {"motor", VarScope::Input}, {"e_mode", VarScope::Input}});
  Declare(Vars(pick), 0, "mix", "BOOL");
  Declare(Vars(pick), 1, "motor", "BOOL");
  Declare(Vars(pick), 2, "e_mode", "BOOL");
  // As its editor frames it.
  dynamic_cast<TCCode*>(pick->GetCodeImplem())
      ->SetCodeText("/*!@FUNC_DECL*/\r\nBOOL PICK(__IEC_BOOL_t mix, __IEC_BOOL_t motor, __IEC_BOOL_t e_mode)\r\n{\r\n"
                    "/*!@STACK_VARS*/\r\nreturn MIX && !MOTOR && E_MODE;\r\n}\r\n");
  TSTCode* main = dynamic_cast<TSTCode*>(program->GetCodeImplem());
  const auto write = [&](const TNames& n, const TLook& l) {
    ASSERT_NO_FATAL_FAILURE(WriteAll(n, l));
    main->SetCodeText(main->GetCodeText() + "y := PICK(mix := x, motor := y, e_mode := TRUE);\r\n");
    PumpAll();
  };
  ASSERT_NO_FATAL_FAILURE(write(TNames{}, TLook{}));
  ExpectTreeRenamesAsByHand({{"a function", mix, "BLEND", [](TNames&, TLook& l) { l.function = "BLEND"; }},
                             {"a block", motor, "Drive", [](TNames&, TLook& l) { l.block = "Drive"; }},
                             {"an enumeration", enumeration, "E_STATE",
                              [](TNames& n, TLook&) { n.enumeration = "E_STATE"; }}},
                            write);
}

// A rename reads the bodies that spell a name against the declarations
// their names can reach, not the whole project's: each name of every body
// reads as the whole project's table reads it, for every word any body
// spells, the look-alikes' included.
TEST_F(CrossLookAlikeRenameTest, TheReachedDeclarationsReadEveryNameAsTheWholeProjectDoes) {
  TCustomXItem* root = program;
  while (root->Parent) root = root->Parent;
  std::set<AnsiString> words;
  std::vector<TSTCode*> bodies;
  std::vector<TCustomXItem*> open{root};
  while (!open.empty()) {
    TCustomXItem* at = open.back();
    open.pop_back();
    if (auto* body = dynamic_cast<TSTCode*>(at)) {
      bodies.push_back(body);
      const AnsiString& text = body->GetCodeText();
      for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        if (end > i && !std::isdigit(static_cast<unsigned char>(text[i]))) words.insert(text.substr(i, end - i));
        i = std::max(end, i + 1);
      }
    }
    for (int i = 0; i < at->GetChildCount(); ++i) open.push_back(at->GetChild(i));
  }
  ASSERT_GT(bodies.size(), 4u);
  const auto same = [](const TNameUse& a, const TNameUse& b) {
    return a.offset == b.offset && a.length == b.length && a.place == b.place && a.owner == b.owner &&
           a.target.kind == b.target.kind && a.target.item == b.target.item && a.target.place == b.target.place &&
           a.target.name == b.target.name && a.target.external == b.target.external;
  };
  std::size_t read = 0;
  for (const AnsiString& word : words) {
    SCOPED_TRACE(word);
    const TBuildReading reached(root, {word});
    const TBuildReading whole(root, {word}, nullptr, nullptr, TBuildReading::TDeclared::WholeProject);
    for (TSTCode* body : bodies) {
      const std::vector<TNameUse>* a = reached.UsesIn(body);
      const std::vector<TNameUse>* b = whole.UsesIn(body);
      ASSERT_EQ(a == nullptr, b == nullptr) << body->Parent->Name;
      if (!a) continue;
      ++read;
      ASSERT_EQ(a->size(), b->size()) << body->Parent->Name;
      std::size_t resolved = 0;
      for (std::size_t i = 0; i < a->size(); ++i) {
        EXPECT_TRUE(same((*a)[i], (*b)[i])) << body->Parent->Name << " at " << (*a)[i].offset;
        resolved += (*b)[i].target.kind != TNameTarget::TKind::None;
      }
      EXPECT_GT(resolved, 0u) << body->Parent->Name;
    }
  }
  EXPECT_GT(read, words.size());
}

}  // namespace

namespace {

// A rename and its undo with the grids that show its uses open: the grids
// read again in between say nothing of the states the rename passes through
// (an External row whose global the undo has not given its name back yet,
// an initial value read through the old name of its type).
TEST_F(RenameEveryUseTest, RenamesAndUndosWithTheirGridsOpenSayNothingOfTheirWay) {
  TVarEditor* locals = mainwindowtest::OpenPouVariables(form, program);
  ASSERT_NE(locals, nullptr);
  const auto said = [&] {
    return mainwindowtest::ConsoleLinesWith(form, GetMessageText(35043)) +
           mainwindowtest::ConsoleLinesWith(form, GetMessageText(35051));
  };
  ui.Clear();
  TVarEditor* globals = mainwindowtest::OpenGlobalVariables(form);
  ASSERT_NE(globals, nullptr);
  ASSERT_NO_FATAL_FAILURE(RenameInGrid(globals, globals->ColName, "g_00003", "gLevel"));
  PumpAll(10);
  UndoInGrid(globals);
  ASSERT_NO_FATAL_FAILURE(RenameInTree(structure, "S_Line"));
  ASSERT_NE(mainwindowtest::OpenPouVariables(form, program), nullptr);
  ASSERT_NO_FATAL_FAILURE(UndoInTree(structure));
  EXPECT_EQ(said(), 0u);
  EXPECT_TRUE(ui.Calls().empty()) << ui.Calls().front().Text;
}

}  // namespace
