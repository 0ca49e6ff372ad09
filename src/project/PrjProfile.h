// The project profile (type 100110), root of the ".jpf" file beside a project:
// the project file manager writes the project's view state under it. The
// profile itself holds one number, `dummy`, stored under load bit 0 only.
#pragma once

#include "items/CustomXItem.h"

#include <cstdint>

class TCustomPrjProfile : public TCustomXItem {
 public:
  TCustomPrjProfile(const AnsiString& name, int typeId, int idClass);
  ~TCustomPrjProfile() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &Dummy; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

  std::int32_t Dummy = 0;
};

class TPrjProfile : public TCustomPrjProfile {
 public:
  TPrjProfile(const AnsiString& name, int typeId, int idClass);
  ~TPrjProfile() override;
  void PropagatePath(const AnsiString& path) override;
};
