// A group file (several files and folders in one) unpacked into a folder.
#include "GroupCheck.h"

#include "items/GroupFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (4u << 20)) return 0;
  fuzz::Reader in(data, size);
  const int strip = in.Byte() % 3;
  const std::string group = in.Rest();
  fuzz::UnpackArea area;
  fuzz::WriteBytes(area.input, reinterpret_cast<const std::uint8_t*>(group.data()), group.size());
  TGroupFiles files;
  files.OnPasswordCheck = [](const char*) { return 0; };
  TStringList written;
  std::int32_t crc = 0;
  files.UnpackFiles(area.input.string(), area.dest.string(), &written, crc, strip);
  area.Check(written);
  return 0;
}
