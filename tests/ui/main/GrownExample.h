// The shipped example grown to an application of a realistic size, as the
// large-project road and the cut build take it: opened from a copy, grown by
// 400 generated POUs (function blocks of the kind the compile benchmarks
// generate) and a Ramp block of the project's own that their bodies call,
// saved and closed, the window gone.
#pragma once

#include "MainWindowSupport.h"

#include "../bench/StProjectGenerator.h"

#include "code_items/STCode.h"
#include "comm/config/CommServer.h"
#include "sys/WinMessages.h"

#include <cstring>
#include <filesystem>

namespace mainwindowtest {

// The resource's communication server is the test's own, on this computer.
inline void PointTheServerAt(TCustomXItem* resource, int port) {
  TCommServer* server = nullptr;
  if (TCustomXItem* servers = resource ? resource->FindDescendantOfType(970) : nullptr)
    server = dynamic_cast<TCommServer*>(servers->FindDescendantOfType(971));
  ASSERT_NE(server, nullptr);
  server->Record().ipHost.Set("127.0.0.1");
  server->Record().port = port;
}

// The project's own Ramp block, which the generated bodies call.
inline void AddRampBlock(TCustomXItem* programs) {
  using namespace bench_st::detail;
  TCustomXItem* ramp = programs->CreateChild("Ramp", 11620, 0);
  VarsOf(ramp).AddVar("IN", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("RATE", "", "", 0, kInput, kReal, "", "", "");
  VarsOf(ramp).AddVar("OUT", "", "", 0, kOutput, kReal, "", "", "");
  VarsOf(ramp).AddVar("Q", "", "", 0, kOutput, kBool, "", "", "");
  dynamic_cast<TSTCode*>(ramp->CreateChild("Body", kSTCodeType, 0))
      ->SetCodeText("OUT := OUT + (IN - OUT) * RATE;\r\nQ := OUT >= IN;\r\n");
}

class TGrownExampleFixture : public TMainWindowFixture<> {
 protected:
  static constexpr int kGeneratedPous = 400;

  // `seed` picks the generated POUs; a `port` other than 0 points the
  // example's server at it.
  void GrowExample(const std::string& file, std::uint32_t seed, int port = 0) {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", file);
    Create();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    TModelHandlers::SendProjectPath(form->Handle(), WM_OPEN_PROJECT_FILE, 0, file);
    PumpAll();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
    ASSERT_NE(resource, nullptr);
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_NE(programs, nullptr);
    AddRampBlock(programs);
    // An array of a structure is declared through an array type (the build
    // does not take the other form yet), and the POUs that would be programs
    // are function blocks, whose variables take RAM only where they are
    // instantiated: 240 programs' variables would not fit the 64 KiB.
    bench_st::ProjectForms forms;
    forms.inlineStructArrays = false;
    forms.programs = false;
    bench_st::GeneratedProject generated;
    bench_st::AddGeneratedPous(GetAppSupport()->GetCurrentDataTypes(), programs, kGeneratedPous, 40, forms, seed,
                               generated);
    if (port != 0) PointTheServerAt(resource, port);
    GetAppSupport()->GetProjectRoot()->SetModified(true);
    SaveCloseAndDropWindow();
  }
};

}  // namespace mainwindowtest
