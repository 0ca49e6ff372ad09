// The C code body of a POU: a description and the C text the user edits. In a
// build it keeps the declaration line under its marker in step with the POU's
// prototype and hands its text over as the POU's generated C code.
#pragma once

#include "project/CodeImplem.h"

constexpr int kCCodeType = 11670;
extern const char* const kFuncDeclMarker;  // "/*!@FUNC_DECL*/"

struct TCCodeData {
  AnsiString Description;  // attribute "desc"
  AnsiString CodeText;     // private data "c_code"
};

class TCustomCCode : public TCodeImplem {
 public:
  TCustomCCode(const AnsiString& name, int typeId, int idClass);
  ~TCustomCCode() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &data_; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

  AnsiString GetCodeText() const { return data_.CodeText; }
  // Replaces the text and forgets the comment-free and source texts; the
  // modified flag is the caller's business.
  void SetCodeText(const AnsiString& text);
  const AnsiString& GetDescription() const { return data_.Description; }
  void SetDescription(const AnsiString& text) { data_.Description = text; }

 protected:
  TCCodeData data_;
};

class TCCode : public TCustomCCode {
 public:
  TCCode(const AnsiString& name, int typeId, int idClass);
  ~TCCode() override;

  AnsiString GetStrippedText() override;
  AnsiString GetSourceText() override;
  const AnsiString* WrittenText() override { return &data_.CodeText; }
  void SetWrittenText(const AnsiString& text) override {
    SetCodeText(text);
    SetModified(true);
  }
  // Brings the declaration section in step with the block's prototype; the
  // text changes only when the section changes, and no modified flag does.
  int GenerateCode(ICompBlock* block) override;
  AnsiString GetBuiltText() override;
};
