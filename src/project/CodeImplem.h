// The code-body bases shared by the ST, C and LD code bodies: the editor state
// that the project keeps for the body, the comment-free text, and the body's
// block of the POU's generated C code.
#pragma once

#include "project/AppCustomXItem.h"

#include <vector>

class ICompBlock;

constexpr int kCodeImplemType = 11690;
extern const char* const kStackVarsMarker;  // "/*!@STACK_VARS*/"

// Lines of a text: split at CR LF, lone CR and lone LF; a break at the end
// starts no further line; an empty text has none.
std::vector<AnsiString> SplitCodeLines(const AnsiString& text);
// Every line followed by CR LF.
AnsiString JoinCodeLines(const std::vector<AnsiString>& lines);

struct TCodeEditorState {
  std::int32_t Zoom = 100;
  std::int32_t TopLine = 0;
  std::int32_t LeftCol = 0;
  std::int32_t CursorLine = 0;
  std::int32_t CursorCol = 0;
};

class TCustomCodeImplem : public TAppPropertyXItem {
 public:
  using TAppPropertyXItem::TAppPropertyXItem;
};

class TCodeImplem : public TCustomCodeImplem {
 public:
  TCodeImplem(const AnsiString& name, int typeId, int idClass);
  ~TCodeImplem() override;

  bool IsOfType(int typeId) override { return typeId == kCodeImplemType || TCustomXItem::IsOfType(typeId); }
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;

  // Blanks the comments of `text`: kind 3 C comments ("/*...*/"), any other
  // kind "(*...*)"; then "//" to the end of the line. Line breaks stay.
  AnsiString StripComments(const AnsiString& text, int commentKind);

  virtual AnsiString GetSourceText() { return sourceText_; }
  virtual AnsiString GetStrippedText() { return strippedText_; }
  virtual void ClearDerivedTexts();
  // Writes the body's block of generated C: header, GenerateCode, the temporary
  // variables in front of the stack-variables marker. 0 or a message id
  // (35238 when the marker is missing; nothing is written then).
  virtual int WriteCodeBlock(ICompBlock* block);
  virtual int GenerateCode(ICompBlock* block) = 0;

  TCodeEditorState EditorState;
  AnsiString GeneratedText;

 protected:
  AnsiString strippedText_;
  AnsiString sourceText_;
};
