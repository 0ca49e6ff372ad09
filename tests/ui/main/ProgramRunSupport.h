// Tests that run the program as its own process on a project: the window
// fixture (as the program runs: packed projects in working folders) with a
// home and an ORVANTA_ROOT of its own for the programs the test starts, the
// folder they run in, and what the test learns of the project by opening it
// in-process.
#pragma once

#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "core/AppSupport.h"
#include "ui/main/ModelHandlers.h"
#include "sys/Encoding.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace mainwindowtest {

class TProgramRunFixture : public TMainWindowFixture<> {
 protected:
  // The data type a script adds through the window's add-item message.
  static constexpr int kNewDataTypeType = 10410;
  // How long a started program may take to do its script's work, and to end:
  // bounds for a loaded two-core machine, never waited out when all goes
  // well.
  static constexpr auto kStartLimit = std::chrono::seconds(180);
  static constexpr auto kEndLimit = std::chrono::seconds(90);

  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    home = root + "home";
    orvantaRoot = root + "orvanta";
    std::filesystem::create_directories(root + "run");
    // Scripts run from an installation's scripts folder.
    PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  }
  // The example project the build stages beside the program.
  static std::string Example() {
    return (std::filesystem::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk").string();
  }
  // The data types folder of `project` as the program opens it (the id a
  // script adds a type under) and how many types it holds.
  std::pair<ItemId, std::size_t> OpenedDataTypes(const std::string& project) {
    if (!form) Create();
    EXPECT_EQ(0, TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_LOAD, 0, FromOsPath(project)));
    PumpAll();
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    const std::pair<ItemId, std::size_t> found{types ? types->Id : 0,
                                               types ? static_cast<std::size_t>(types->GetChildCount()) : 0};
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
    return found;
  }

  // The example's data types folder and count, as a copy of this test's own
  // shows them: the staged example is every test's, and an open of it in
  // place would meet the open of a test that runs beside this one (rightly
  // refused as another program's).
  std::pair<ItemId, std::size_t> ExampleDataTypes() {
    const std::string copy = root + "example/Plant.dpk";
    std::filesystem::create_directories(root + "example");
    std::filesystem::copy_file(Example(), copy, std::filesystem::copy_options::overwrite_existing);
    return OpenedDataTypes(copy);
  }

  std::string home, orvantaRoot;
};

}  // namespace mainwindowtest
