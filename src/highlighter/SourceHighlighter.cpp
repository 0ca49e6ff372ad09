#include "highlighter/SourceHighlighter.h"

#include "highlighter/SFHighlighter.h"
#include "items/ItemsPlatform.h"
#include "sys/FileUtils.h"

namespace {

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
    return FileExists(name) ? name : AnsiString();
  AnsiString path = InFolder(ToolFolder(), name);
  if (path.empty()) path = InFolder(ExtractFilePath(GetModuleFileName()) + "highlighters", name);
  return path;
}

std::unique_ptr<TSynCustomHighlighter> CreateSourceHighlighter(const AnsiString& definitionFile, TComponent* owner,
                                                               AnsiString& errorText) {
  errorText.clear();
  auto h = std::make_unique<TSFHighlighter>(owner);
  int result = 0;
  try {
    result = h->LoadFromFile(definitionFile);
  } catch (const EDarErivaDev& e) {
    errorText = e.Message;
    return nullptr;
  }
  if (result == 15202) return nullptr;
  if (result) {
    errorText = items_platform::MessageText(result);
    const AnsiString file = ResolveHighlighterFile(definitionFile);
    const std::size_t p = errorText.find("@0@");
    if (p != AnsiString::npos) errorText.replace(p, 3, file.empty() ? definitionFile : file);
    return nullptr;
  }
  return h;
}
