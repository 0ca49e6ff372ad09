// The names the run-time library's headers give C, listed when the program
// is built, are those of a compile of generated C as the build runs it: with
// the shipped firmware's options and the build's own (GeneratedCOptions), so
// that a name the compiler predefines for them (-Os: __OPTIMIZE_SIZE__) is
// kept from the project's names like the library's own.
#include "HostBuildSupport.h"

#include "compiler/target/BuildSteps.h"
#include "compiler/target/RunTimeLibraryNames.h"
#include "devices/DeviceLibrary.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibraryItems.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace buildtest;

namespace {

class RunTimeLibraryNames : public HostBuildTest {};

TEST_F(RunTimeLibraryNames, TheListHoldsEveryNameOfTheFirmwaresCompile) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  TDeviceFirmwareSpec* spec = FindFirmwareSpec("ORVSIM");
  ASSERT_NE(spec, nullptr);
  using orvtest::ShellWord;
  const std::string target = ORV_TARGET_RESOURCES_DIR;
  std::string command = "arm-none-eabi-gcc";
  for (const AnsiString& option : SplitToolOptions(spec->Data.CFLAGS)) command += " " + ShellWord(option);
  for (const AnsiString& option : GeneratedCOptions()) command += " " + ShellWord(option);
  command += " -E -dM -I" + ShellWord(target) + " -include " + ShellWord(target + "/vkm_n7retcodes.h") +
             " -include " + ShellWord(target + "/orvanta_lib.h") + " -x c /dev/null";
  std::string macros;
  ASSERT_EQ(orvtest::RunLogged(command, macros), 0) << macros;
  std::istringstream lines(macros);
  std::vector<std::string> missing;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#define ", 0) != 0) continue;
    const std::string name = line.substr(8, line.find_first_of(" (", 8) - 8);
    ++count;
    if (!IsRunTimeLibraryName(name)) missing.push_back(name);
  }
  EXPECT_GT(count, 100);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
}

}  // namespace
