// A packed project file as a user hands it to the unpack command: extracted
// into its own folder and its project members rewritten as plain files.
#include "GroupCheck.h"

#include "core/AppSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::RegisterProjectFileClasses();
  fuzz::UnpackArea area;
  const std::filesystem::path packed = area.dest / "P.dpk";
  fuzz::WriteBytes(packed, data, size);
  int asked = 0;
  GetAppSupport()->UnpackProject(packed.string(), [&](const std::vector<AnsiString>&) {
    ++asked;
    return asked % 2 == 0;
  });
  TStringList none;
  area.Check(none);
  // The staging folder does not outlive the call.
  FUZZ_CHECK(std::filesystem::is_empty(fuzz::PrivateFolder() / "tmp"));
  return 0;
}
