// The IEC configuration: the project's resources, which of them is current,
// the application name and the project identifier.
#pragma once

#include "core/AppSupport.h"
#include "model/AppCustomXItem.h"

#include <cstdint>

constexpr int kIECConfigurationType = 10100;

struct TIECConfigurationData {
  AnsiString CurrentResource;  // a child resource's name; empty: none
  AnsiString ApplicationName;
  std::int32_t ProjectPin = 0;
};

enum : int {
  iccApplicationName = 31023,
  iccProjectPin = 31024,
};

class TCustomIECConfiguration : public TAppPropertyXItem {
 public:
  TCustomIECConfiguration(const AnsiString& name, int typeId, int idClass);
  ~TCustomIECConfiguration() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == kIECConfigurationType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  TIECConfigurationData Data;
};

class TIECConfiguration : public TCustomIECConfiguration, public ICurrentResourceHolder {
 public:
  TIECConfiguration(const AnsiString& name, int typeId, int idClass);
  ~TIECConfiguration() override;

  void CustomizeView(IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  AnsiString GetCurrentResourceName() const override { return Data.CurrentResource; }
  void SetCurrentResourceName(const AnsiString& name) override { Data.CurrentResource = name; }
};
