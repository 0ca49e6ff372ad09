// The ladder code body. Ladder diagrams are not edited or generated here: the
// body keeps its editor view state only, and a build that reaches it fails at
// the missing stack-variables marker, naming the POU.
#pragma once

#include "project/CodeImplem.h"

constexpr int kLDCodeType = 11650;

class TCustomLDCode : public TCodeImplem {
 public:
  TCustomLDCode(const AnsiString& name, int typeId, int idClass);
  ~TCustomLDCode() override;

  void* GetDataBlock(int) override { return nullptr; }
  bool IsOfType(int typeId) override { return typeId == kLDCodeType || TCustomCodeImplem::IsOfType(typeId); }
};

class TLDCode : public TCustomLDCode {
 public:
  TLDCode(const AnsiString& name, int typeId, int idClass);
  ~TLDCode() override;

  // Whatever a file holds in PrivateData is dropped; an empty one is written.
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  int GenerateCode(ICompBlock*) override { return 0; }
};
