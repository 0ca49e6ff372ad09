// The device tests stand on the code-items fixture (registered model, a
// project with its current resource) and add a table-driven device library
// and the reset of every hook the devices register.
#pragma once

#include "code_items/CodeItemsTestSupport.h"
#include "devices/BuildHooks.h"
#include "model/DeviceLibraryLookup.h"

#include <map>

namespace devtest {

// Families by id, each with its models by id and modules by module id.
class TTableDeviceLibrary : public IDeviceLibraryLookup {
 public:
  struct Family {
    AnsiString name;
    std::map<int, AnsiString> models;
    std::map<int, AnsiString> modules;
  };
  std::map<int, Family> families;

  int GetDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName) override {
    familyName.clear();
    modelName.clear();
    const auto f = families.find(deviceId >> 8);
    if (f == families.end()) return 35110;
    familyName = f->second.name;
    const auto m = f->second.models.find(deviceId & 0xFF);
    if (m != f->second.models.end()) modelName = m->second;
    return 0;
  }
  int GetFamilyNameById(std::uint16_t deviceId, AnsiString& familyName) override {
    AnsiString model;
    return GetDeviceNames(deviceId, familyName, model);
  }
  bool FindFamilyModuleById(const AnsiString& familyName, int moduleId, TFamilyModuleSpec& spec) override {
    for (const auto& [id, f] : families) {
      if (f.name != familyName) continue;
      const auto m = f.modules.find(moduleId);
      if (m == f.modules.end()) return false;
      spec.ModuleName = m->second;
      return true;
    }
    return false;
  }
};

class DevicesTest : public citest::CodeItemsTest {
 protected:
  void TearDown() override {
    SetDeviceLibraryLookup(nullptr);
    SetCollectAppPousAndTypesHook(nullptr);
    SetIOVarInfosHook(nullptr);
    SetExtractMapSymbolsHook(nullptr);
    citest::CodeItemsTest::TearDown();
  }
};

}  // namespace devtest
