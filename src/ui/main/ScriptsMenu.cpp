#include "ui/main/ScriptsMenu.h"

#include "core/AppActionRegistry.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/AppHandlers.h"
#include "ui/main/MainFormServices.h"
#include "vcl/Menus.h"

#include <exception>

namespace {

// An unreadable list is a menu without entries, never a message.
bool ReadMenuLines(const AnsiString& file, TStringList& lines) {
  try {
    lines.LoadFromFile(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<TScriptMenuEntry> ScriptMenuEntries(const TStrings& lines) {
  std::vector<TScriptMenuEntry> entries;
  for (int i = 0; i < lines.Count(); ++i) {
    const AnsiString text = Trim(lines.Strings(i));
    const std::size_t comma = text.find(',');
    if (text.empty() || comma == AnsiString::npos) continue;
    entries.push_back({text.substr(0, comma), i});
  }
  return entries;
}

AnsiString ScriptPathOfLine(const AnsiString& line, const AnsiString& scriptsFolder) {
  const std::size_t comma = line.find(',');
  // The comma is counted in the untrimmed line: leading blanks make a short
  // caption long enough, as they did when the entry was listed.
  if (comma == AnsiString::npos || comma < 2) return {};
  const AnsiString script = Trim(line.substr(comma + 1));
  // Files written on Windows name their drive; everything else not rooted
  // lies below the scripts folder.
  const bool absolute = (!script.empty() && script[0] == '/') || (script.size() >= 2 && script[1] == ':');
  return absolute ? script : scriptsFolder + script;
}

AnsiString ScriptMenuFile(AnsiString& scriptsFolder) {
  int err = 0;
  scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, false);
  if (err != 0 || scriptsFolder.empty()) return {};
  const AnsiString file = IncludeTrailingPathDelimiter(scriptsFolder) + "menu.txt";
  return FileExists(file) ? file : AnsiString();
}

void TAppHandlers::BuildScriptsMenu() {
  TMainFormServices* services = GetMainFormServices();
  TMenuItem* submenu =
      services->FindMenuItem(dynamic_cast<TMainMenu*>(services->FindMainFormComponent("MainMenu1")), "Scripts");
  if (!submenu) return;
  int added = 0;
  AnsiString folder;
  const AnsiString file = ScriptMenuFile(folder);
  if (!file.empty()) {
    int index = 0;
    const TCustomAppAction* action = GetAppActionRegistry()->FindAction(app_commands::MaExecuteScript, index);
    TStringList lines;
    if (!ReadMenuLines(file, lines)) lines.Clear();
    for (const TScriptMenuEntry& entry : ScriptMenuEntries(lines)) {
      auto* item = new TMenuItem(submenu);
      item->SetCaption(entry.Caption);
      item->Tag = entry.Line;
      if (action) {
        item->SetImageIndex(action->ImageIndex);
        item->HelpContext = action->HelpContext;
      }
      item->OnClick = [this](TObject* sender) { ScriptMenuItemClick(sender); };
      submenu->Add(item);
      ++added;
    }
  }
  if (added == 0) submenu->SetVisible(false);
}

void TAppHandlers::ScriptMenuItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  AnsiString folder;
  const AnsiString file = ScriptMenuFile(folder);
  if (file.empty()) return;
  // Read again: the file may have changed since the menu was built, and a
  // line that is gone runs nothing.
  TStringList lines;
  if (!ReadMenuLines(file, lines)) return;
  if (item->Tag < 0 || item->Tag >= lines.Count()) return;
  const AnsiString path = ScriptPathOfLine(lines.Strings(item->Tag), IncludeTrailingPathDelimiter(folder));
  if (path.empty()) return;
  TAnsiMarshallWriter writer;
  writer.PutString(path);
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(app_commands::MaExecuteScript, writer.Text);
}
