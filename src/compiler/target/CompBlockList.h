// The blocks of one build (one per POU code body) and the C text of the file
// being generated, with the running line counter that ties a compiler's line
// number back to a POU and a line of its code.
#pragma once

#include "project/CompBlock.h"
#include "sys/WinTypes.h"

#include <memory>
#include <vector>

class TCodeImplem;
class TPOUElement;
class TCompBlockList;

class TCompBlock : public ICompBlock {
 public:
  TCompBlock(ItemId codeItemId, int flags);
  ~TCompBlock() override;

  // Notes where the block's text starts and has the code body write it; 0 or
  // the body's error; -1 for a block without code body.
  virtual int Generate(int arg1, int arg2);

  // ICompBlock. The name is empty for a block without POU.
  AnsiString GetCPrototype() override;
  AnsiString GetPouName() override;
  TCustomXItem* GetPouItem() override;
  TCustomXItem* GetVarListItem() override;
  AnsiString WriteVarMembers(int scopeMask, int& error) override;
  void AppendOutput(const AnsiString& text) override;
  int OutputLineCount() override;
  void SetCodeStartLine(int offset) override;
  void SetCodeEndLine(int offset) override;

  ItemId FCodeItemId = 0;
  TCodeImplem* FCodeItem = nullptr;
  TCustomXItem* FVariables = nullptr;
  TPOUElement* FPou = nullptr;
  int FFlags = 0;
  int FFirstLine = 0;
  int FCodeStartLine = 0;
  int FCodeEndLine = 0;
};

class TCompBlockList : public ICompBlockList {
 public:
  TCompBlockList();
  ~TCompBlockList() override;
  TCompBlockList(const TCompBlockList&) = delete;
  TCompBlockList& operator=(const TCompBlockList&) = delete;

  // Created on first use; Release destroys it so the next build starts anew.
  static TCompBlockList* Instance();
  static void Release();

  void AddBlock(ItemId codeItemId, int flags) override;
  TCompBlock* GetBlock(int index) const;
  int Count() const { return static_cast<int>(blocks_.size()); }
  // The block of the POU whose C name is `cName`, letters A-Z compared without case.
  TCompBlock* FindBlock(const AnsiString& cName) const;
  // Frees every block and empties the text.
  void ClearBlocks();

  // One entry of the file; the counter advances by its line feeds plus one.
  void WriteText(const AnsiString& text);
  void ClearText();
  int LineCounter() const { return lineCounter_; }
  const std::vector<AnsiString>& Text() const { return text_; }
  // Writes the entries, each followed by LF, through a temporary file that
  // replaces `fileName` only when complete: 0, 35155 without text, 35156 when
  // any write, the close or the rename fails (an old file then stays).
  int SaveText(const AnsiString& fileName) const;

  // Maps a line of the generated file to the block whose text holds it and
  // turns `line` into the line within the POU's code (1 = the code-end mark);
  // null when no block holds it or the result would not be positive.
  TCompBlock* FindBlockOfLine(int& line) const;

 private:
  int lineCounter_ = 1;
  std::vector<std::unique_ptr<TCompBlock>> blocks_;
  std::vector<AnsiString> text_;
};
