#pragma once
// ST programs built as the compile command builds them, with the ARM cross
// tools, and run on the emulated core of the device: the 32-bit target, whose
// C `long` and pointers a host run cannot show. The image is loaded with RAM
// of its own; the test writes the resource's globals before a cycle and reads
// them after it, by the addresses of the build's symbol file.
#include "HostBuildSupport.h"
#include "commserver/DeviceCpu.h"
#include "commserver/OrvsimMemoryMap.h"

#include "compiler/codegen/CNames.h"
#include "core/AppSupportBatch.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/AppImageHeader.h"
#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

#include <cstring>
#include <vector>

namespace buildtest {

class DeviceBuildTest : public HostBuildTest {
 protected:
  void SetUp() override {
    HostBuildTest::SetUp();
    if (HasFatalFailure()) return;
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
    GetAppInfo()->InstallMode = 1;  // gtmp stays for the test to read
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    fs::create_directories(dir / "data" / "cdef");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    // The shipped firmware in place of the host runs' placeholder.
    fs::remove(FirmwareFolder() / kShippedImageName);
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    ASSERT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), (dir / "data" / "firmwares").string()), 1);
    device->Data.FirmwareFile = (FirmwareFolder() / kShippedImageName).string();
    RunEvery(10, mainProgram);
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    HostBuildTest::TearDown();
  }

  // The image of one build on the emulated core, started cold.
  struct Device {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(commserver::orvsim::kRamLength, 0);
    commserver::DeviceCpu cpu{ram.data(),
                              commserver::orvsim::kRamOrigin,
                              ram.size(),
                              commserver::orvsim::kFlashOrigin,
                              commserver::orvsim::kFlashLength,
                              commserver::orvsim::kFirmwareOrigin};
    TStringList symbols;
    std::int64_t time = 0;

    // The bytes of the resource's global `name` (as the project spells it), or
    // null when the build gave it no object.
    std::uint8_t* Global(const std::string& name, std::size_t size) {
      const std::int32_t at = FindSymbolAddress(&symbols, GlobalCName("__RES1", MemberCName(name)));
      const auto offset = static_cast<std::uint32_t>(at) - commserver::orvsim::kRamOrigin;
      if (at == -1 || offset + size > ram.size()) return nullptr;
      return ram.data() + offset;
    }
    bool Cycle() {
      time += 10000;
      return cpu.Cycle(time).outcome == commserver::DeviceCpu::kDone;
    }
  };

  // The project built for the device and its image loaded and started; a
  // failed build or start is a test failure, and null.
  std::unique_ptr<Device> BuildForDevice() {
    TErrorMsgsMan::FreeInstance();
    ImageBuild build(runInfo.get());
    const int result = build.Run(0);
    if (result != 0) ADD_FAILURE() << "the build failed (" << result << "):\n" << BuildFailure();
    if (result != 0 || build.image.empty()) return nullptr;
    return Started(build);
  }

  // Where each message of a failed build stands, what it says, and what the tools said.
  std::string BuildFailure() {
    std::string said = AllMessages() + CompileMessageTexts();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Gtmp(), ec))
      if (e.path().extension() == ".err" && e.path().stem().string().rfind("comp_", 0) == 0)
        said += orvtest::ReadAll(e.path());
    return said;
  }

  // The image of a build loaded and started cold; a failed start is a test
  // failure, and null.
  std::unique_ptr<Device> Started(const ImageBuild& build) {
    auto d = std::make_unique<Device>();
    d->symbols.LoadFromFile((Gtmp() / "app1.osy").string());
    std::string why;
    EXPECT_TRUE(d->cpu.Load(build.header.appAreaStart.get(), build.image.data(), build.image.size(), why)) << why;
    if (!d->cpu.Loaded()) return nullptr;
    const commserver::DeviceCpu::Result started = d->cpu.Start(true, 0);
    EXPECT_EQ(started.outcome, commserver::DeviceCpu::kDone) << started.why;
    if (started.outcome != commserver::DeviceCpu::kDone) return nullptr;
    return d;
  }

  // Each check, a BOOL expression after the statements before it, into a
  // global of its own (e0, e1, ...); Main's body made of them, built for the
  // device and run for one cycle. A check that is not TRUE fails, naming it.
  // `beforeBuild` runs once the body is set (a reading of the items back
  // from the file, say); the checks are read after `cycles` cycles, each
  // running the whole body.
  void ExpectChecksOnDevice(const std::vector<std::pair<std::string, std::string>>& checks,
                            const std::function<void()>& beforeBuild = {}, int cycles = 1) {
    TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    std::string body;
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const std::string e = "e" + std::to_string(k);
      DeclareIn(globals, e, VarScope::Global, "BOOL");
      DeclareIn(VarsOf(mainProgram), e, VarScope::External, "BOOL");
      body += checks[k].first + "\r\n" + e + " := " + checks[k].second + ";\r\n";
    }
    SetBody(body);
    if (beforeBuild) beforeBuild();
    const auto device = BuildForDevice();
    ASSERT_TRUE(device) << body;
    for (int n = 0; n < cycles; ++n) ASSERT_TRUE(device->Cycle()) << "cycle " << n + 1;
    for (std::size_t k = 0; k < checks.size(); ++k) {
      const std::uint8_t* e = device->Global("e" + std::to_string(k), 1);
      ASSERT_NE(e, nullptr) << "e" << k;
      EXPECT_EQ(*e, 1) << checks[k].first << "  " << checks[k].second;
    }
  }
};

// A device build whose project holds the library "DrvLib" (namespace "Drv")
// with its own folder of data types.
class DeviceLibraryBuildTest : public DeviceBuildTest {
 protected:
  TCustomXItem* lib = nullptr;
  TCustomXItem* libTypes = nullptr;

  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lib = NewProjectLibrary("DrvLib", "Drv", libTypes);
    ASSERT_NE(lib, nullptr);
  }
};

}  // namespace buildtest
