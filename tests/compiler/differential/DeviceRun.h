// The programs of a host run built as the compile command builds them, with
// the ARM cross tools, into images of the device (each program its own
// instance in one cyclic task, as many as the firmware runs), and run on the
// emulated 32-bit core: the values are the same leaves the host's driver
// sets and reads, at the addresses the device's own layout of the instance
// structures gives them.
#pragma once

#include "HostRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hostrun {

// The fixture of every test that runs ST on the device; skipped where the
// cross tools or the emulator are missing.
class DeviceRunTest : public testing::Test {
 protected:
  DeviceRunTest();
  ~DeviceRunTest() override;
  void SetUp() override;
  void TearDown() override;
  // One outcome per program, in order, as HostRunTest::Run gives them, of
  // `options`' cycles and fromProjectFile (the functions the programs call
  // are the standard library's, not addItems' and extraC's). A program the
  // build refuses keeps its messages and is left out of the image; a
  // program that stops the application (a subscript outside its array)
  // ends its run there, and the others run again without it.
  std::vector<Outcome> Run(const std::vector<Program>& programs, const RunOptions& options = {});
  // The C of each program's image as the build wrote it, by index.
  std::vector<std::string> generated;
  // The images the last Run built.
  int builds = 0;

 private:
  // The build project and its device, kept out of this header.
  class Project;
  std::unique_ptr<Project> project_;
};

}  // namespace hostrun
