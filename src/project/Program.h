// The PROGRAM POU: what sets it apart from functions and function blocks is
// its type, its kind code and that it needs no code body to pass the check.
#pragma once

#include "project/POUElement.h"

class TCustomProgram : public TPOUElement {
 public:
  TCustomProgram(const AnsiString& name, int typeId, int idClass);
  ~TCustomProgram() override;

  void* GetDataBlock(int) override { return &data_; }
  bool IsOfType(int typeId) override { return typeId == kProgramType || TPOUElement::IsOfType(typeId); }

 private:
  struct TEmpty {};
  TEmpty data_;
};

class TProgram : public TCustomProgram {
 public:
  TProgram(const AnsiString& name, int typeId, int idClass);
  ~TProgram() override;

  int GetPOUKind() override { return 2; }
  int CheckImplementation() override { return 0; }
};
