// The POU container of a resource: the application's programs, functions and
// function blocks, the application's global defines, and the name lookups of
// the application's POUs and data types.
#pragma once

#include "model/AppCustomXItem.h"

class TCustomIECPrograms : public TAppPropertyXItem {
 public:
  TCustomIECPrograms(const AnsiString& name, int typeId, int idClass);
  ~TCustomIECPrograms() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &EnvVars; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  AnsiString EnvVars;  // "env_vars": the global define symbols as typed
};

class TIECPrograms : public TCustomIECPrograms {
 public:
  TIECPrograms(const AnsiString& name, int typeId, int idClass);
  ~TIECPrograms() override;

  // Validates the POUs, then reports a container without a program (35136).
  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;

  // The program, function or function block of that exact name among the
  // current resource's container's direct children (the first in child
  // order), or null.
  static TCustomXItem* FindPOU(const AnsiString& name);
  // The POU of that exact name, else the first whose name differs from it in
  // letter case alone: a name an ST body calls, which IEC reads in any case.
  static TCustomXItem* FindPOUInAnyCase(const AnsiString& name);

  // While one is open, FindPOU and FindDataType answer from indexes of their
  // containers' children made at their first look-up, not from a walk of the
  // children per name: for the passes that look up every name of every POU
  // and variable (the dependency scans and the block generation of a build),
  // during which no POU or data type comes, goes or is renamed and the
  // current resource stays. Scopes nest; the indexes go with the outermost.
  class TLookupScope {
   public:
    TLookupScope();
    ~TLookupScope();
    TLookupScope(const TLookupScope&) = delete;
    TLookupScope& operator=(const TLookupScope&) = delete;
  };
  // The user data type of that exact name in the current resource's first
  // data types container, or null.
  static TCustomXItem* FindDataType(const AnsiString& name);
};
