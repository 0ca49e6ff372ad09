// The local variable list of a POU (type 10320): a variable list that accepts
// any direct address, validates itself in the project walk and brings a
// declaration up in the POU editor or the library manager from a compile
// message.
#pragma once

#include "vars/Variables.h"

class TCustomLocalVariables : public TVariables {
 public:
  TCustomLocalVariables(const AnsiString& name, int typeId, int idClass);
  ~TCustomLocalVariables() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override;
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
};

class TLocalVariables : public TCustomLocalVariables {
 public:
  TLocalVariables(const AnsiString& name, int typeId, int idClass);
  ~TLocalVariables() override;

  void PropagatePath(const AnsiString& path) override;
  void OpenInWorkPanel(const TItemEvent* event) override;
  bool CheckVarAddress(const std::vector<TVarRecord*>& vars, const AnsiString& name, int typeCode,
                       const AnsiString& userTypeName, const AnsiString& dimension, const AnsiString& address,
                       AnsiString& description) override;
};
