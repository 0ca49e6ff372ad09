// A packed project file as a user hands it to the unpack command: extracted
// into its own folder and its project members rewritten as plain files.
#include "GroupCheck.h"

#include "core/AppSupport.h"
#include "items/FileClassTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool registered = [] {
    TFileClassTypes& classes = FileClassTypes();
    classes.Register(6, 5288, 1000, 1000, ".dmf", "", 0x308, "");
    classes.Register(7, 0, 1000, 1000, ".dpk", "", 0x120, "");
    classes.Register(8, 10000, 1300, 1300, ".lsp", "", 0x30B, "");
    classes.Register(9, 100110, 1000, 1000, ".jpf", "", 0x308, "");
    return true;
  }();
  (void)registered;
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
