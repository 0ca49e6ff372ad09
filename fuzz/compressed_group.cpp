// A compressed group (a zlib stream holding a group file), as a packed project
// arrives, unpacked into a folder; and the stream alone expanded to a file.
#include "GroupCheck.h"

#include "items/ZLibInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::Reader in(data, size);
  const int strip = in.Byte() % 3;
  const std::string stream = in.Rest();
  fuzz::UnpackArea area;
  fuzz::WriteBytes(area.input, reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
  TZLibInterface zlib;
  zlib.OnPasswordCheck = [](const char*) { return 0; };
  TStringList written;
  std::int32_t crc = 0;
  zlib.UncompressGroup(area.input.string(), area.dest.string(), &written, crc, strip);
  area.Check(written);
  // The expanded group in between is a temp file that does not outlive the call.
  FUZZ_CHECK(std::filesystem::is_empty(fuzz::PrivateFolder() / "tmp"));

  // The plain expansion either gives the whole file or leaves none.
  const std::filesystem::path out = area.dest / "expanded";
  if (zlib.UncompressFile(area.input.string(), out.string()) != 0) FUZZ_CHECK(!std::filesystem::exists(out));
  return 0;
}
