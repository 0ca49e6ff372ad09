#pragma once
// What the benchmarks that build share: a project for the ORVSIM device of
// the shipped device library (loaded by the caller), the run information of
// its firmware, and a build that stops once its C is written.

#include "BenchProject.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "compiler/target/BuildProcess.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceRunInfo.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A private installation in a folder of its own (ORVANTA_ROOT), which goes
// with it: the device library of `deviceFiles` loaded, a placeholder where a
// build looks for the ORVSIM firmware image, and the project file's folder.
class BenchInstallation {
 public:
  BenchInstallation(const char* tag, const std::string& deviceFiles) {
    namespace fs = std::filesystem;
    std::string pattern = std::string(GetTempPath()) + "orv-" + tag + "-XXXXXX";
    root_ = mkdtemp(pattern.data());
    setenv("ORVANTA_ROOT", root_.c_str(), 1);
    SetMessageLanguage(1);
    RegisterItemTypes();
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      GetProjectFileManager()->AddItemFile(FromOsPath(deviceFiles + "/" + file), false, -1);
    InstallDeviceLibraryLookup();
    fs::create_directories(root_ + "/data/firmwares/ORVSIM");
    fs::create_directories(root_ + "/proj");
    std::ofstream(root_ + "/data/firmwares/ORVSIM/ORVSIM-1-G1STD_M4_F-0001.dff") << "x";
    GetAppPaths()->SetAppDataFolder(root_ + "/data/");
    GetProjectFileManager()->ProjectFileName = root_ + "/proj/p.orv";
  }
  ~BenchInstallation() {
    unsetenv("ORVANTA_ROOT");
    std::filesystem::remove_all(root_);
  }
  BenchInstallation(const BenchInstallation&) = delete;
  BenchInstallation& operator=(const BenchInstallation&) = delete;

  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// The application file of `resource` made "app1", and the current project's
// first device made the current ORVSIM-1; that device.
inline THardwareDevice* MakeOrvsimProject(TIECResource* resource) {
  resource->Data.ProgramName = "app1";
  THardware* hardware = THardware::GetCurrent();
  auto* device = dynamic_cast<THardwareDevice*>(hardware->GetChild(0));
  hardware->CurrentDevice = device->Id;
  device->Data.DeviceFamily = "ORVSIM";
  device->Data.DeviceModel = "ORVSIM-1";
  return device;
}

// The project "P" with its resource "Res1" (application file "app1") made
// current, and its first device made the current ORVSIM-1; that device.
inline THardwareDevice* NewOrvsimBenchProject() {
  return MakeOrvsimProject(dynamic_cast<TIECResource*>(NewBenchProjectResource("P", "Res1")));
}

// The run information of the ORVSIM firmware the builds target.
inline std::unique_ptr<TDeviceRunInfo> OrvsimRunInfo() {
  auto info = std::make_unique<TDeviceRunInfo>("RtInfo", kDeviceRunInfoType, 32);
  info->Data.familyName = "ORVSIM";
  info->Data.deviceId = 0x2001;
  info->Data.firmwareId = 2081;
  info->Data.firmwareVersion = 1;
  info->Data.vendorId = 1;
  return info;
}

// A build that stops once its C is written.
class CGenerationOnly : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  bool generated = false;

 protected:
  int CompileAndLink(int, AppImageHeader&, std::uint32_t&, std::vector<std::uint8_t>&) override {
    generated = true;
    return kMsgCompileFailRegistered;
  }
};
