#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/Command.h"
#include "core/MessageTexts.h"
#include "core/ShortCuts.h"
#include "sys/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(AppCommandTable, NameAndIdLookups) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {
      {"MaExportPOU", 0x10000000},   {"MaRemoveAppItem", 0x1000007A}, {"MaCompileApp", 0x10000074},
      {"MaNewProject", 0x10000075},  {"MaOpenWIPanel", 0x10000028},   {"MaDummyAction", 0x1000003C},
      {"macompileapp", -1},          {"MaCompileApp ", -1},           {"", -1},
  };
  TAppActions* provider = GetAppActions();
  EXPECT_EQ(GetAppActions(), provider);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(provider->GetCommandId(c.name), c.id);
  }
  EXPECT_EQ(GetCommandName(0x10000033), "MaSrcEditor");
  for (int id : {0x1000007B, 0, -1}) EXPECT_EQ(GetCommandName(id), "");
}

TEST(AppCommandTable, RowsKeepTheIdAndMessageIdRules) {
  int next = 31659, captions = 0, withCaption = 0, served = 0;
  int r = 0;
  for (; AppCommandTable[r].CommandId != CommandTableEnd; ++r) {
    const CommandTableRow& row = AppCommandTable[r];
    SCOPED_TRACE(row.CommandName);
    EXPECT_EQ(row.CommandId, AppCommandIdBase + r);
    for (int id : {row.CaptionId, row.ShortCaptionId, row.HintId}) {
      if (id) {
        EXPECT_EQ(id, next++);
      }
    }
    captions += row.CaptionId != 0;
    withCaption += row.CaptionId != 0 || row.ShortCaptionId != 0;
    served += AppCommandServedBy[r][0] != 0;
    // The shortcut text parses back as the shortcut it names.
    if (row.ShortCut[0]) {
      EXPECT_NE(TextToShortCut(row.ShortCut), 0);
    }
  }
  EXPECT_EQ(r, AppCommandCount);
  EXPECT_EQ(next, 31877);
  EXPECT_EQ(AppCommandCount - captions, 16);
  EXPECT_EQ(withCaption, 107);
  EXPECT_EQ(served, 15);
}

// Menus, tool buttons and tool tips take their words from these ids; a row
// whose text is missing shows the "message not found" text instead, and one
// without a part for a language shows the other language's words.
TEST(AppCommandTable, EveryCaptionAndHintHasPortugueseAndEnglishText) {
  for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
    SCOPED_TRACE(row->CommandName);
    for (int id : {row->CaptionId, row->ShortCaptionId, row->HintId}) {
      if (id == 0) continue;
      SCOPED_TRACE(id);
      if (!HasResString(id)) {
        ADD_FAILURE() << "no text";
        continue;
      }
      for (int language : {0, 1}) {
        AnsiString raw = LoadResString(id);
        MessageKind kind;
        EXPECT_NE(GetLanguagePart(raw, language, kind), "") << "language " << language;
      }
    }
  }
}

TEST(AppCommandTable, ModeBoundCommandIdsAreTheTables) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {
      {"MaImportProject", app_commands::MaImportProject},   {"MaPackScript", app_commands::MaPackScript},
      {"MaPackScriptLib", app_commands::MaPackScriptLib},   {"MaExecuteScript", app_commands::MaExecuteScript},
      {"MaScriptLuaEditor", app_commands::MaScriptLuaEditor}, {"MaGenFirmware", app_commands::MaGenFirmware},
      {"MaPackProject", app_commands::MaPackProject},       {"MaUnpackProject", app_commands::MaUnpackProject},
      {"MaPackLib", app_commands::MaPackLib},               {"MaUnpackLib", app_commands::MaUnpackLib},
      {"MaPackDeviceSpec", app_commands::MaPackDeviceSpec}, {"MaDumpTree", app_commands::MaDumpTree},
  };
  for (const Case& c : cases) EXPECT_EQ(FindAppCommandId(c.name), c.id) << c.name;
}

struct Probe : ICommand {
  using ICommand::ICommand;
  int Execute() override { return 0; }
};

TEST(AppActionsFactory, CreatesThroughRegisteredCreatorsOnly) {
  TAppActions* provider = GetAppActions();
  for (int id : {0x10000000, 0x10000075, 0x1000007A}) EXPECT_EQ(provider->CreateCommand(id, ""), nullptr);
  ASSERT_TRUE(RegisterCommandCreator(117, [](int id, const AnsiString& p) -> ICommand* {
    return new Probe(id, p, false, false);
  }));
  EXPECT_FALSE(RegisterCommandCreator(123, nullptr));
  EXPECT_FALSE(RegisterCommandCreator(-1, nullptr));
  std::unique_ptr<ICommand> c(provider->CreateCommand(0x10000075, "S\"x\";"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name, "268435573");
  EXPECT_EQ(c->CommandId(), 0x10000075);
  EXPECT_EQ(c->Params, "S\"x\";");
  EXPECT_EQ(c->TypeId, CommandItemType);
  EXPECT_EQ(c->IdClass, CommandIdClass);
  EXPECT_EQ(c->Undo(), -1);
  for (int id : {0x1000007B, 0x0FFFFFFF, 0, -1}) EXPECT_EQ(provider->CreateCommand(id, ""), nullptr);
  RegisterCommandCreator(117, nullptr);
  EXPECT_EQ(provider->CreateCommand(0x10000075, ""), nullptr);
}

}  // namespace
