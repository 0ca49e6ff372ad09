#include "project/CodeImplem.h"

#include "items/XmlValues.h"
#include "project/AppItemServices.h"
#include "project/CompBlock.h"
#include "sys/SysUtils.h"

#include <cstring>

const char* const kStackVarsMarker = "/*!@STACK_VARS*/";

namespace {
constexpr int kStackVarsNotFound = 35238;
constexpr int kCodeNotGenerated = 35135;
}  // namespace

std::vector<AnsiString> SplitCodeLines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.push_back(text.substr(start));
  return lines;
}

AnsiString JoinCodeLines(const std::vector<AnsiString>& lines) {
  AnsiString text;
  for (const AnsiString& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TCodeImplem::TCodeImplem(const AnsiString& name, int typeId, int idClass)
    : TCustomCodeImplem(name, typeId, idClass) {}

TCodeImplem::~TCodeImplem() = default;

int TCodeImplem::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::LoadAttributes(element, mask)) return r;
  if (mask & 0x20) {
    XmlReadIntAttr(element, "panel_zoom", EditorState.Zoom);
    XmlReadIntAttr(element, "top_line", EditorState.TopLine);
    XmlReadIntAttr(element, "left_col", EditorState.LeftCol);
    XmlReadIntAttr(element, "cursor_lpos", EditorState.CursorLine);
    XmlReadIntAttr(element, "cursor_cpos", EditorState.CursorCol);
  }
  return 0;
}

int TCodeImplem::SaveAttributes(_xmlNode* element, int mask) {
  AppItemServices().UpdateEditorState(this);
  if (int r = TAppPropertyXItem::SaveAttributes(element, mask)) return r;
  if (mask & 0x20) {
    XmlWriteIntAttr(element, "panel_zoom", EditorState.Zoom);
    XmlWriteIntAttr(element, "top_line", EditorState.TopLine);
    XmlWriteIntAttr(element, "left_col", EditorState.LeftCol);
    XmlWriteIntAttr(element, "cursor_lpos", EditorState.CursorLine);
    XmlWriteIntAttr(element, "cursor_cpos", EditorState.CursorCol);
  }
  return 0;
}

void TCodeImplem::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (mask & 0x20) {
    EditorState.Zoom = 100;
    EditorState.CursorLine = 0;
    EditorState.CursorCol = 0;
  }
}

void TCodeImplem::ClearDerivedTexts() {
  strippedText_.clear();
  sourceText_.clear();
}

// One pass from left to right: whichever comment opens first wins, so a "//"
// inside a block comment and a block opener inside a line comment are comment
// text. Only the comment's own characters become blanks; the code around it
// and the line breaks stay where they were.
AnsiString TCodeImplem::StripComments(const AnsiString& text, int commentKind) {
  if (text.empty()) return AnsiString();
  const char* open = commentKind == 3 ? "/*" : "(*";
  const char* close = commentKind == 3 ? "*/" : "*)";
  AnsiString out = text;
  auto blank = [&out](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (out[k] != '\r' && out[k] != '\n') out[k] = ' ';
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i + 1 < n) {
    if (text.compare(i, 2, open) == 0) {
      const std::size_t end = text.find(close, i + 2);
      if (end == AnsiString::npos) {  // an unclosed block is no comment
        i += 2;
        continue;
      }
      blank(i, end + 2);
      i = end + 2;
    } else if (text[i] == '/' && text[i + 1] == '/') {
      std::size_t end = text.find_first_of("\r\n", i);
      if (end == AnsiString::npos) end = n;
      blank(i, end);
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

int TCodeImplem::WriteCodeBlock(ICompBlock* block) {
  if (!block) return -1;
  TCustomXItem* pou = block->GetPouItem();
  AnsiString header = "/* = = = = = = = = = = [ Bloco ";
  header += Parent ? Parent->Name : AnsiString();
  header += " ] = = = = = = = = = =  */\r\n";
  block->AppendOutput(header);
  int result = GenerateCode(block);
  if (result == 0) {
    std::vector<AnsiString> lines = SplitCodeLines(GeneratedText);
    std::size_t marker = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (Trim(lines[i]) == kStackVarsMarker) {
        marker = i;
        break;
      }
    if (marker == lines.size()) {
      AppItemServices().SetMessageParam(0, block->GetPouName(), false);
      result = kStackVarsNotFound;
    } else {
      const std::vector<AnsiString> decls = block->GetTempVarDeclarations();
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(marker), decls.begin(), decls.end());
      GeneratedText = JoinCodeLines(lines);
      const int start = block->OutputLineCount();
      block->AppendOutput(GeneratedText);
      block->SetCodeLines(start, block->OutputLineCount());
    }
  }
  if (result != 0 && result != kCodeNotGenerated)
    AppItemServices().AddCompileMessage(pou ? pou->Id : Id, result, block->GetPouName(), AnsiString(),
                                        AnsiString(), 0);
  return result;
}
