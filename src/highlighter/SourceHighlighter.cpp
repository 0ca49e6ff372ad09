#include "highlighter/SourceHighlighter.h"

#include "highlighter/SFHighlighter.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "sys/FileUtils.h"

namespace {

constexpr int kDefinitionError = 38740;


AnsiString& ToolFolder() {
  static AnsiString folder;
  return folder;
}

AnsiString InFolder(const AnsiString& folder, const AnsiString& name) {
  if (folder.empty()) return AnsiString();
  AnsiString path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return FileExists(path) ? path : AnsiString();
}

}  // namespace

void SetHighlighterFolder(const AnsiString& folder) { ToolFolder() = folder; }
AnsiString HighlighterFolder() { return ToolFolder(); }

AnsiString ResolveHighlighterFile(const AnsiString& name) {
  if (name.empty()) return AnsiString();
  if (name.find('/') != AnsiString::npos || name.find('\\') != AnsiString::npos)
    return FileExists(name) ? ExpandFileName(name) : AnsiString();
  AnsiString path = InFolder(ToolFolder(), name);
  if (path.empty()) {
    int err = 0;
    AnsiString user = GetAppPaths()->GetAppDataFolder(err, false);
    if (err == 0 && !user.empty()) {
      if (user.back() != '/' && user.back() != '\\') user += '/';
      path = InFolder(user + "highlighters", name);
    }
  }
  if (path.empty()) path = InFolder(ExtractFilePath(GetModuleFileName()) + "highlighters", name);
  return path.empty() ? path : ExpandFileName(path);
}

std::unique_ptr<TSynCustomHighlighter> CreateSourceHighlighter(const AnsiString& definitionFile, TComponent* owner,
                                                               AnsiString& errorText) {
  errorText.clear();
  auto h = std::make_unique<TSFHighlighter>(owner);
  int result = 0;
  try {
    result = h->LoadFromFile(definitionFile);
  } catch (const EDarErivaDev& e) {
    // The engineer may hold several copies of a definition: say which one.
    SetMessageParam(0, ResolveHighlighterFile(definitionFile));
    SetMessageParam(1, e.Message);
    errorText = GetMessageText(kDefinitionError);
    return nullptr;
  }
  if (result == 15202) return nullptr;
  if (result) {
    const AnsiString file = ResolveHighlighterFile(definitionFile);
    SetMessageParam(0, file.empty() ? definitionFile : file);
    errorText = GetMessageText(result);
    return nullptr;
  }
  return h;
}
