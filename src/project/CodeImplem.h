// The code-body bases shared by the ST, C and LD code bodies: the editor state
// that the project keeps for the body, the comment-free text, the body's block
// of the POU's generated C code and the link to the POU's editor page.
#pragma once

#include "model/AppCustomXItem.h"
#include "project/SourceLineMark.h"

#include <vector>

class ICompBlock;

constexpr int kCodeImplemType = 11690;
extern const char* const kStackVarsMarker;  // "/*!@STACK_VARS*/"
// The lines around the block of a body whose C the build generates (any but
// a C body): the warnings that only restate what the body says are not asked
// of the compiler there (TCodeImplem::WriteCodeBlock).
extern const char* const kGeneratedCodeHead;
extern const char* const kGeneratedCodeTail;

// Lines of a text: split at CR LF, lone CR and lone LF; a break at the end
// starts no further line; an empty text has none.
std::vector<AnsiString> SplitCodeLines(const AnsiString& text);
// Every line followed by CR LF.
AnsiString JoinCodeLines(const std::vector<AnsiString>& lines);
// Appends JoinCodeLines(SplitCodeLines(text)) to `out`, without the list.
void AppendCodeLines(AnsiString& out, const AnsiString& text);

// Display name of a POU language code (0 none, 1 LD, 2 ST, 3 C); any other
// code leaves `text` as it was. Returns `text`.
AnsiString& PouLanguageName(int code, AnsiString& text);

struct TCodeEditorState {
  std::int32_t Zoom = 100;
  std::int32_t TopLine = 0;
  std::int32_t LeftCol = 0;
  std::int32_t CursorLine = 0;
  std::int32_t CursorCol = 0;
};

// The body's working texts; none of them is stored with the project.
struct TCodeTexts {
  AnsiString Generated;  // the C text of the build in progress
  // Where Generated's lines came from in Source; empty for a body whose C
  // is its own text.
  std::vector<TSourceLineMark> GeneratedLines;
  // Left by a GenerateCode that wrote Generated in its lines' final form
  // (CR LF ends only): where the stack-variables marker's line starts and its
  // number, so that the block writer need not scan the whole text for them.
  // npos: not known.
  std::size_t GeneratedMarkerAt = AnsiString::npos;
  std::size_t GeneratedMarkerLine = 0;
  AnsiString Stripped;   // cache: the source with its comments blanked
  AnsiString Source;     // cache: what the compilers read
};

class TCustomCodeImplem : public TAppPropertyXItem {
 public:
  TCustomCodeImplem(const AnsiString& name, int typeId, int idClass);
  ~TCustomCodeImplem() override;

  bool IsOfType(int typeId) override { return typeId == kCodeImplemType || TCustomXItem::IsOfType(typeId); }
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void* GetDataBlock(int) override { return &Texts; }

  TCodeEditorState EditorState;
  TCodeTexts Texts;
};

class TCodeImplem : public TCustomCodeImplem {
 public:
  TCodeImplem(const AnsiString& name, int typeId, int idClass);
  ~TCodeImplem() override;

  int SaveAttributes(_xmlNode* element, int mask) override;
  void SetModified(bool modified) override;
  // Shows the body in its POU's editor page at the event's line (Value1) and
  // column (Value2).
  void OpenInWorkPanel(const TItemEvent* event) override;

  // Blanks the comments of `text`: kind 3 C comments ("/*...*/"), any other
  // kind "(*...*)"; then "//" to the end of the line. Comment delimiters
  // inside string literals are text. The result has the source's length and
  // line breaks. On a failure the user is told and `text` comes back as is.
  AnsiString StripComments(const AnsiString& text, int commentKind);

  virtual AnsiString GetSourceText() { return Texts.Source; }
  // GetSourceText's text where the body keeps it, or null for a body that
  // makes it at each read: a scan that only reads it then copies nothing.
  virtual const AnsiString* KeptSourceText() { return nullptr; }
  // Whether the source text may read otherwise under other defines; true
  // where the body does not know.
  virtual bool SourceFollowsDefines() { return true; }
  virtual AnsiString GetStrippedText() { return Texts.Stripped; }
  // The stripped text as the build's identity and the project's sum read
  // it: what the build rewrites of the body itself reads alike rewritten or
  // not, so that the text as stored, reopened the next morning, is the same
  // project as the one the build left in memory.
  virtual AnsiString GetBuiltText() { return GetStrippedText(); }
  // GetBuiltText's text where the body keeps it, or null for a body that
  // makes it at each read: the identity's reading of every body copies none.
  virtual const AnsiString* KeptBuiltText() { return nullptr; }
  // The text the user writes, for a change made on the user's behalf (a
  // called POU's rename); null for a body that keeps none here.
  virtual const AnsiString* WrittenText() { return nullptr; }
  virtual void SetWrittenText(const AnsiString&) {}
  virtual void ClearDerivedTexts();
  // Writes the body's block of generated C: banner, GenerateCode, the
  // temporary variables in front of the stack-variables marker. 0 or a message
  // id, which is also recorded as a compile message unless it is 35135.
  virtual int WriteCodeBlock(ICompBlock* block);
  virtual int GenerateCode(ICompBlock* block) = 0;

  // 1-based line and column of `offset`; only LF counts as a line break.
  static void PosToLineCol(const AnsiString& text, int offset, int& line, int& column);
  static int LineOfPos(const AnsiString& text, int offset);

  bool LastModified() const { return lastModified_; }

 protected:
  // The comment scan itself; StripComments turns whatever it throws into the
  // user's message.
  virtual AnsiString ScanComments(const AnsiString& text, int commentKind);

 private:
  bool lastModified_ = false;
};
