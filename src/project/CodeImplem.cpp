#include "project/CodeImplem.h"

#include "core/LineFeeds.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CCode.h"
#include "project/CompBlock.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

const char* const kStackVarsMarker = "/*!@STACK_VARS*/";
const char* const kGeneratedCodeHead =
    "#pragma GCC diagnostic push\r\n"
    "#pragma GCC diagnostic ignored \"-Wtautological-compare\"\r\n"
    "#pragma GCC diagnostic ignored \"-Wunused-variable\"\r\n"
    "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\r\n"
    "#pragma GCC diagnostic ignored \"-Woverflow\"\r\n";
const char* const kGeneratedCodeTail = "#pragma GCC diagnostic pop\r\n";

namespace {
constexpr int kStackVarsNotFound = 35238;
constexpr int kCodeNotGenerated = 35135;
constexpr int kCEditorPanel = 2104;
constexpr int kSTEditorPanel = 2105;
constexpr int kLanguageNames[] = {31077, 31078, 31079, 31080};
ICompBlockList* g_blockList = nullptr;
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

namespace {

// Whether every line of `text` ends with CR LF and no CR or LF stands alone:
// the text is then its own JoinCodeLines(SplitCodeLines(...)).
bool InLineForm(const AnsiString& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!lf || lf == p || lf[-1] != '\r') return false;
    if (std::memchr(p, '\r', static_cast<std::size_t>(lf - 1 - p))) return false;
    p = lf + 1;
  }
  return true;
}

}  // namespace

void AppendCodeLines(AnsiString& out, const AnsiString& text) {
  if (InLineForm(text)) {
    out += text;
    return;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  if (!std::memchr(p, '\r', text.size())) {
    // The generator writes LF alone, in lines of some 25 bytes. Sixteen bytes
    // at a time are stored whole and the text goes on after their first LF:
    // a library search and copy per line cost several times more. The lines
    // are put together in a small buffer the cache holds and appended from
    // there: a text made its final size first is filled with zeros before it
    // is written.
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    constexpr std::size_t kPiece = 1024;
    // Past a piece: what one step of sixty-four bytes can write (each byte a
    // line feed, the last copy's full width), or the last bytes with a CR each.
    constexpr std::size_t kSlack = 64 + 2 * 64 + 64;
    char piece[kPiece + kSlack];
    char* w = piece;
    const auto flush = [&]() {
      if (w < piece + kPiece) return;
      out.append(piece, static_cast<std::size_t>(w - piece));
      w = piece;
    };
    // Sixty-four bytes a step, their line feeds found at once: going on after
    // each line's first LF made every line wait for the load and search of
    // the one before it. Each piece between breaks (under sixty-four bytes)
    // is copied whole at its full width; the reads stay within the text while
    // a further sixty-four bytes follow the step.
    const auto copy64 = [](char* to, const char* from) __attribute__((always_inline)) {
      std::memcpy(to, from, 32);
      std::memcpy(to + 32, from + 32, 32);
    };
    while (end - p >= 128) {
      flush();
      std::uint64_t breaks = static_cast<std::uint64_t>(LineFeedMask16(p)) |
                             static_cast<std::uint64_t>(LineFeedMask16(p + 16)) << 16 |
                             static_cast<std::uint64_t>(LineFeedMask16(p + 32)) << 32 |
                             static_cast<std::uint64_t>(LineFeedMask16(p + 48)) << 48;
      const char* from = p;
      for (; breaks != 0; breaks &= breaks - 1) {
        const char* lf = p + __builtin_ctzll(breaks);
        copy64(w, from);
        w += lf - from;
        w[0] = '\r';
        w[1] = '\n';
        w += 2;
        from = lf + 1;
      }
      p += 64;
      copy64(w, from);
      w += p - from;
    }
    while (end - p >= 16) {
      flush();
      std::memcpy(w, p, 16);
      const unsigned breaks = LineFeedMask16(p);
      if (breaks == 0) {
        p += 16;
        w += 16;
        continue;
      }
      const unsigned at = static_cast<unsigned>(__builtin_ctz(breaks));
      w[at] = '\r';
      w[at + 1] = '\n';
      w += at + 2;
      p += at + 1;
    }
    flush();
    for (; p < end; ++p) {
      if (*p == '\n') *w++ = '\r';
      *w++ = *p;
    }
    if (end[-1] != '\n') {  // the last line is ended too
      *w++ = '\r';
      *w++ = '\n';
    }
    out.append(piece, static_cast<std::size_t>(w - piece));
    return;
  }
  // Otherwise the next CR and the next LF are each found with memchr and
  // kept until passed.
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  auto next = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  while (p < end) {
    const char* brk = std::min(cr, lf);
    out.append(p, static_cast<std::size_t>(brk - p));
    out += "\r\n";
    if (brk == end) break;
    p = brk + (brk == cr && brk + 1 == lf && lf != end ? 2 : 1);
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
  }
}

namespace {

// In a text in its lines' final form (see InLineForm), the first line that is
// the stack-variables marker with blanks around it: its number and where it
// starts. False, without an answer, for a text in another form.
bool FindMarkerInPlace(const AnsiString& text, std::size_t& line, std::size_t& at, bool& found) {
  found = false;
  if (!InLineForm(text)) return false;
  const std::size_t markerSize = std::strlen(kStackVarsMarker);
  for (std::size_t pos = text.find(kStackVarsMarker); pos != AnsiString::npos;
       pos = text.find(kStackVarsMarker, pos + 1)) {
    std::size_t b = pos, e = pos + markerSize;
    while (b > 0 && text[b - 1] != '\n' && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
    while (e < text.size() && text[e] != '\r' && static_cast<unsigned char>(text[e]) <= ' ') ++e;
    if ((b == 0 || text[b - 1] == '\n') && e < text.size() && text[e] == '\r') {
      found = true;
      at = b;
      line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(b), '\n'));
      return true;
    }
  }
  return true;
}

}  // namespace

ICompBlockList* CompBlockList() { return g_blockList; }
void SetCompBlockList(ICompBlockList* list) { g_blockList = list; }

AnsiString& PouLanguageName(int code, AnsiString& text) {
  if (code >= 0 && code < 4) text = AppItemServices().MessageText(kLanguageNames[code]);
  return text;
}

// ---- stored state ----

TCustomCodeImplem::TCustomCodeImplem(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kCodeImplemType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomCodeImplem::ResetDefaults(-1);
}

TCustomCodeImplem::~TCustomCodeImplem() = default;

int TCustomCodeImplem::LoadAttributes(_xmlNode* element, int mask) {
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

int TCustomCodeImplem::SaveAttributes(_xmlNode* element, int mask) {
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

void TCustomCodeImplem::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (mask & 0x20) {
    EditorState.Zoom = 100;
    EditorState.CursorLine = 0;
    EditorState.CursorCol = 0;
  }
}

// ---- behaviour ----

TCodeImplem::TCodeImplem(const AnsiString& name, int typeId, int idClass)
    : TCustomCodeImplem(name, typeId, idClass) {}

TCodeImplem::~TCodeImplem() = default;

int TCodeImplem::SaveAttributes(_xmlNode* element, int mask) {
  AppItemServices().UpdateEditorState(this);
  return TCustomCodeImplem::SaveAttributes(element, mask);
}

// The POU's ST page reopens its editors so that a page in the background
// shows the changed body when it comes to the front; once per change.
void TCodeImplem::SetModified(bool modified) {
  // A body changed where no editor marks its POU (a script, a rename, a
  // paste, an undo) may call what nothing else does: the POU's uses are read
  // again before a build collects what it links.
  if (modified)
    if (auto* pou = dynamic_cast<TPOUElement*>(Parent)) pou->ClearCalledPous();
  TAppPropertyXItem::SetModified(modified);
  if (modified == lastModified_) return;
  lastModified_ = modified;
  if (!modified || !ChangeTracking || !Parent) return;
  IAppItemServices& s = AppItemServices();
  if (!s.HasWorkViewer() || !s.HasActiveWorkPage()) return;
  if (!s.HasWorkPage(kSTEditorPanel, Parent->Id) || s.IsActiveWorkPage(kSTEditorPanel, Parent->Id)) return;
  s.ReopenPageEditors(kSTEditorPanel, Parent->Id);
}

// The editor page belongs to the POU, so the POU is what the work viewer opens.
void TCodeImplem::OpenInWorkPanel(const TItemEvent* event) {
  IAppItemServices& s = AppItemServices();
  const int panel = s.WorkPanelIdForItemType(TypeId);
  const ItemId pouId = Parent ? Parent->Id : 0;
  if (panel != 0) SendToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(panel), static_cast<LPARAM>(pouId));
  SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(Id));
  if (!s.HasWorkViewer()) return;
  SendToMainWindow(WM_SHOW_PAGE, static_cast<WPARAM>(panel), static_cast<LPARAM>(Id));
  ProcessAppMessages();
  if (!s.HasWorkPage(panel, pouId)) return;
  s.SelectCodePage(panel, pouId);
  if (event) s.GoToPagePosition(panel, pouId, event->Value1, event->Value2);
}

void TCodeImplem::ClearDerivedTexts() {
  Texts.Stripped.clear();
  Texts.Source.clear();
  // A new text is a change of the body whoever wrote it (an editor marks it
  // modified too, a script or an import need not): what is kept by the
  // body's mark, the project's CRC among it, is taken again. So are the
  // uses its POU kept.
  NoteChanged();
  if (auto* pou = dynamic_cast<TPOUElement*>(Parent)) pou->ClearCalledPous();
}

void TCodeImplem::PosToLineCol(const AnsiString& text, int offset, int& line, int& column) {
  line = 1;
  column = 1;
  const int end = std::min<int>(std::max(offset, 0), static_cast<int>(text.size()));
  for (int i = 0; i < end; ++i) {
    if (text[static_cast<std::size_t>(i)] == '\n') {
      ++line;
      column = 0;
    }
    ++column;
  }
}

int TCodeImplem::LineOfPos(const AnsiString& text, int offset) {
  int line = 0, column = 0;
  PosToLineCol(text, offset, line, column);
  return line;
}

AnsiString TCodeImplem::StripComments(const AnsiString& text, int commentKind) {
  if (text.empty()) return AnsiString();
  try {
    return ScanComments(text, commentKind);
  } catch (...) {
    AppItemServices().ShowMessageString("Falha no tratamento de coment\341rios da POU: " + Name);
    return text;
  }
}

// One pass from left to right: whichever comment or string opens first wins,
// so a "//" inside a block comment, a block opener inside a line comment and
// either inside a string are no comment starts. Only the comment's own
// characters become blanks; the code around it and the line breaks stay where
// they were, so positions in the result point at the source as written.
AnsiString TCodeImplem::ScanComments(const AnsiString& text, int commentKind) {
  const bool c = commentKind == 3;
  const char* open = c ? "/*" : "(*";
  const char* close = c ? "*/" : "*)";
  const char escape = c ? '\\' : '$';
  AnsiString out = text;
  auto blank = [&out](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (out[k] != '\r' && out[k] != '\n') out[k] = ' ';
  };
  auto lineBreak = [](char ch) { return ch == '\r' || ch == '\n'; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char ch = text[i];
    if (ch != '"' && ch != '\'' && ch != '/' && ch != open[0]) {
      ++i;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      // A string ends at its closing quote or, left open, at the end of its line.
      std::size_t j = i + 1;
      while (j < n && text[j] != ch && !lineBreak(text[j]))
        j += (text[j] == escape && j + 1 < n && !lineBreak(text[j + 1])) ? 2 : 1;
      i = (j < n && text[j] == ch) ? j + 1 : j;
    } else if (ch == open[0] && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find(close, i + 2);
      if (end == AnsiString::npos) {  // an unclosed block is no comment
        i += 2;
        continue;
      }
      blank(i, end + 2);
      i = end + 2;
    } else if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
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
  TCustomXItem* reportOn = pou ? pou : Parent;
  // The code the build generates for a body must compile clean: a warning
  // there fails the build. Some kinds only restate what the body says (a
  // value compared with itself, a variable written and never read, a store
  // that keeps the target type's bits of a wider value, which is how the
  // generated code wraps), and the compiler is not asked for them in it; a C
  // body is the user's, as written.
  const bool generated = !IsOfType(kCCodeType);
  if (generated) block->AppendOutput(kGeneratedCodeHead);
  AnsiString banner = "/* = = = = = = = = = = [ Bloco ";
  banner += Parent ? Parent->Name : AnsiString();
  banner += " ] = = = = = = = = = =  */\r\n";
  block->AppendOutput(banner);
  Texts.GeneratedLines.clear();
  Texts.GeneratedMarkerAt = AnsiString::npos;
  int result = GenerateCode(block);
  const std::size_t knownMarker = Texts.GeneratedMarkerAt;
  Texts.GeneratedMarkerAt = AnsiString::npos;
  if (result == 0) {
    int error = 0;
    // A C body reads its FUNCTION's parameters as declared; the upper-case
    // spellings, which bodies written before read, are copies of them.
    const AnsiString declarations =
        block->WriteVarMembers(0x20, error) + (generated ? AnsiString() : block->WriteParameterAliases());
    if (error != 0) {
      result = error;
      if (TCustomXItem* vars = block->GetVarListItem()) reportOn = vars;
    } else {
      std::size_t marker = 0, at = 0;
      bool found = false;
      if (knownMarker != AnsiString::npos) {
        found = true;
        at = knownMarker;
        marker = Texts.GeneratedMarkerLine;
      }
      if (found || FindMarkerInPlace(Texts.Generated, marker, at, found)) {
        // A body's text is mostly in its final form already: the declarations
        // go in without splitting and joining the whole text, and without
        // declarations it stays as it is.
        if (found && !declarations.empty()) {
          AnsiString text;
          text.reserve(Texts.Generated.size() + declarations.size() + 2);
          text.append(Texts.Generated, 0, at);
          AppendCodeLines(text, declarations);
          const int added = static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n'));
          text.append(Texts.Generated, at, AnsiString::npos);
          Texts.Generated = std::move(text);
          for (TSourceLineMark& mark : Texts.GeneratedLines)
            if (mark.outputLine >= static_cast<int>(marker)) mark.outputLine += added;
        }
      } else {
        std::vector<AnsiString> lines = SplitCodeLines(Texts.Generated);
        marker = lines.size();
        for (std::size_t k = 0; k < lines.size(); ++k)
          if (Trim(lines[k]) == kStackVarsMarker) {
            marker = k;
            break;
          }
        found = marker < lines.size();
        if (found) {
          const std::vector<AnsiString> decls = SplitCodeLines(declarations);
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(marker), decls.begin(), decls.end());
          for (TSourceLineMark& mark : Texts.GeneratedLines)
            if (mark.outputLine >= static_cast<int>(marker)) mark.outputLine += static_cast<int>(decls.size());
        }
        Texts.Generated = JoinCodeLines(lines);
      }
      if (!found) {
        AppItemServices().SetMessageParam(0, block->GetPouName(), false);
        result = kStackVarsNotFound;
      }
      if (result == 0) {
        // The build maps compiler lines back through these marks, counted from
        // where the banner left the output.
        const int m = static_cast<int>(marker);
        block->SetCodeStartLine(m - 2);
        block->SetCodeEndLine(m + 1);
        block->SetSourceLines(Texts.GeneratedLines);
        block->AppendOutput(Texts.Generated);
        if (generated) block->AppendOutput(kGeneratedCodeTail);
      }
    }
  }
  if (result != 0 && result != kCodeNotGenerated)
    AppItemServices().AddCompileMessage(reportOn ? reportOn->Id : Id, result, AnsiString(), AnsiString(),
                                        AnsiString(), 0);
  return result;
}
