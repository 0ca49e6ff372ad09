// Functions and function blocks: the POUs that libraries hold besides the
// application. A function has a return type chosen from a list row.
#pragma once

#include "project/POUElement.h"

class TCustomFunction : public TPOUElement {
 public:
  TCustomFunction(const AnsiString& name, int typeId, int idClass);
  ~TCustomFunction() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &RetVal; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kFunctionType || TPOUElement::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // 0 none, 1..21 an elementary type, 256 + class mask a generic class.
  std::int32_t RetVal = 0;
  // The selected entry of the return-type list; derived from RetVal for the rows.
  std::int32_t RetRow = 0;
  // Made at its first reading: only the property rows read it, and a
  // project holds thousands of functions whose rows are never shown.
  const TStringList& ReturnTypes() const;

 protected:
  // The entries after "none"; a function of its own kind adds its types.
  virtual void ListReturnTypes(TStringList&) const {}

 private:
  mutable std::unique_ptr<TStringList> returnTypes_;
};

class TFunction : public TCustomFunction {
 public:
  // The return-type list is built here once; the generic classes are offered
  // only when the application runs in full mode at this moment.
  TFunction(const AnsiString& name, int typeId, int idClass);
  ~TFunction() override;

  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
  int GetPOUKind() override { return 0; }
  int CheckImplementation() override { return 0; }

 protected:
  void ListReturnTypes(TStringList& list) const override;

 private:
  // The application's mode as the function was made, which decides its list.
  bool genericReturnTypes_ = false;
  bool dummyRow_ = false;
  bool extensibleRow_ = false;
};

class TCustomFBlock : public TPOUElement {
 public:
  TCustomFBlock(const AnsiString& name, int typeId, int idClass);
  ~TCustomFBlock() override;

  void* GetDataBlock(int) override { return &flags_; }
  bool IsOfType(int typeId) override { return typeId == kFunctionBlockType || TPOUElement::IsOfType(typeId); }

 private:
  std::uint8_t flags_ = 0;
};

class TFBlock : public TCustomFBlock {
 public:
  TFBlock(const AnsiString& name, int typeId, int idClass);
  ~TFBlock() override;

  void BuildPropertyRows(IPropertyEditor* editor) override;
  int GetPOUKind() override { return 1; }
  int CheckImplementation() override { return 0; }
};
