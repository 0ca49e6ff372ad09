# Writes the firmware's flash bytes (IN) as a C++ array (OUT).
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUT}.tmp" "// Generated from the ORVSIM firmware's flash bytes.\n#include <cstddef>\n#include <cstdint>\n\nnamespace commserver {\nextern const std::uint8_t kOrvsimFirmware[];\nextern const std::size_t kOrvsimFirmwareSize;\nconst std::uint8_t kOrvsimFirmware[] = {\n${_bytes}\n};\nconst std::size_t kOrvsimFirmwareSize = ${_size};\n}  // namespace commserver\n")
file(RENAME "${OUT}.tmp" "${OUT}")
