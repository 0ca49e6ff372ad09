#include "project/CCode.h"

#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CompBlock.h"
#include "sys/Encoding.h"
#include "sys/SysUtils.h"

const char* const kFuncDeclMarker = "/*!@FUNC_DECL*/";

namespace {

// A line of `text`: where it starts, where its content ends and where the next
// line starts.
struct LineSpan {
  std::size_t Begin, End, Next;
};

std::vector<LineSpan> LineSpans(const AnsiString& text) {
  std::vector<LineSpan> spans;
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    std::size_t next = i + 1;
    if (text[i] == '\r' && next < n && text[next] == '\n') ++next;
    spans.push_back({start, i, next});
    start = next;
    i = next - 1;
  }
  if (start < n) spans.push_back({start, n, n});
  return spans;
}

// The user's text is rewritten only where the body owns it: the line after the
// declaration marker, or a new declaration section around the whole text when
// there is no marker. Every other character, line breaks included, stays.
// `changed` tells whether it did; `marked` whether the text had its marker.
AnsiString WithDeclarationSection(const AnsiString& text, const AnsiString& prototype, bool& changed, bool& marked) {
  changed = false;
  const std::vector<LineSpan> spans = LineSpans(text);
  std::size_t marker = spans.size();
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (Trim(text.substr(spans[i].Begin, spans[i].End - spans[i].Begin)) == kFuncDeclMarker) {
      marker = i;
      break;
    }
  marked = marker < spans.size();
  if (marked) {
    if (marker + 1 < spans.size()) {
      const LineSpan& decl = spans[marker + 1];
      if (text.compare(decl.Begin, decl.End - decl.Begin, prototype) == 0) return text;
      changed = true;
      return text.substr(0, decl.Begin) + prototype + text.substr(decl.End);
    }
    // The marker is the last line: the declaration line is added under it.
    const LineSpan& m = spans[marker];
    changed = true;
    return text.substr(0, m.End) + (m.Next > m.End ? text.substr(m.End, m.Next - m.End) : AnsiString("\r\n")) +
           prototype + "\r\n";
  }
  AnsiString updated = kFuncDeclMarker;
  updated.append("\r\n").append(prototype).append("\r\n{\r\n").append(kStackVarsMarker).append("\r\n").append(text);
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') updated += "\r\n";
  updated += "}\r\n";
  changed = true;
  return updated;
}

}  // namespace

// ---- stored data ----

TCustomCCode::TCustomCCode(const AnsiString& name, int typeId, int idClass) : TCodeImplem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kCCodeType);
  AllowDuplicateNames = true;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomCCode::ResetDefaults(-1);
}

TCustomCCode::~TCustomCCode() = default;

int TCustomCCode::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TCodeImplem::LoadAttributes(element, mask)) return r;
  if (!(mask & 0x10)) return 0;
  XmlReadStringAttr(element, "desc", data_.Description);
  data_.CodeText.clear();
  // Comment-free and source texts of the text being replaced must not outlive it.
  ClearDerivedTexts();
  return ReadPrivateData(element, "c_code", data_.CodeText);
}

int TCustomCCode::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TCodeImplem::SaveAttributes(element, mask)) return r;
  if (!(mask & 0x10)) return 0;
  XmlWriteStringAttr(element, "desc", data_.Description);
  return WritePrivateData(element, "c_code", data_.CodeText);
}

void TCustomCCode::ResetDefaults(int mask) { TCodeImplem::ResetDefaults(mask); }

bool TCustomCCode::IsOfType(int typeId) {
  return typeId == kCCodeType || typeId == kCodeImplemType || typeId == TypeId;
}

void TCustomCCode::SetCodeText(const AnsiString& text) {
  data_.CodeText = text;
  ClearDerivedTexts();
}

// ---- the body ----

TCCode::TCCode(const AnsiString& name, int typeId, int idClass) : TCustomCCode(name, typeId, idClass) {}

TCCode::~TCCode() = default;

AnsiString TCCode::GetStrippedText() {
  if (Texts.Stripped.empty()) Texts.Stripped = StripComments(data_.CodeText, 3);
  return Texts.Stripped;
}

AnsiString TCCode::GetSourceText() {
  if (Texts.Source.empty()) Texts.Source = GetStrippedText();
  return Texts.Source;
}

AnsiString TCCode::GetBuiltText() {
  // The declaration line is the build's, made from the POU's interface
  // (which the build's identity reads as itself): a stand-in in its place
  // reads the same before a build rewrote it and after, saved or not.
  bool changed = false, marked = false;
  return StripComments(WithDeclarationSection(data_.CodeText, "\x01", changed, marked), 3);
}

int TCCode::GenerateCode(ICompBlock* block) {
  if (!block) return 0;
  bool changed = false, marked = false;
  const AnsiString updated = WithDeclarationSection(data_.CodeText, block->GetCBodyHead(), changed, marked);
  if (changed) {
    if (marked) {
      AnsiString notice = "INW:POU [" + block->GetPouName() + "] declaration was updated.";
      AppItemServices().ShowMessageString(notice);
    }
    // The build's own line, made again by every build: no change of the
    // user's, so it leaves the project unmodified (a close asks nothing for
    // it, a signal keeps nothing for it) and a save writes it with the rest.
    SetCodeText(updated);
    NoteChanged();
  }
  // A character the project's file held and 1252 has no byte for goes to
  // the compiler as the UTF-8 it reads it in.
  Texts.Generated = WithUnheldMarksAsUtf8(data_.CodeText);
  return 0;
}
