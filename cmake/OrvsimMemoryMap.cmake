# The ORVSIM memory map (resources/target/orvsim_memory.ld) as ORVSIM_*
# variables of every directory: each constant as written and, with _DEC, in
# decimal (the family file's attributes are decimal), and the application's
# area that the rest leaves. The firmware's linker script reads the file
# itself; everything else that needs the map is made from these variables,
# so a change of the file configures the build again.
set(ORVSIM_MEMORY_MAP_FILE "${PROJECT_SOURCE_DIR}/resources/target/orvsim_memory.ld")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVSIM_MEMORY_MAP_FILE}")

file(STRINGS "${ORVSIM_MEMORY_MAP_FILE}" _orvsim_lines REGEX "^ORVSIM_[A-Z_]+ = 0x[0-9A-Fa-f]+;")
foreach(_orvsim_line IN LISTS _orvsim_lines)
  string(REGEX MATCH "^(ORVSIM_[A-Z_]+) = (0x[0-9A-Fa-f]+);" _orvsim_match "${_orvsim_line}")
  math(EXPR _orvsim_dec "${CMAKE_MATCH_2}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  set(${CMAKE_MATCH_1}_DEC "${_orvsim_dec}")
endforeach()
foreach(_orvsim_name FLASH_ORIGIN FLASH_LENGTH SECTOR FIRMWARE_ORIGIN FIRMWARE_LENGTH RESERVED_LENGTH RAM_ORIGIN
                     RAM_LENGTH STACK_LENGTH)
  if(NOT DEFINED ORVSIM_${_orvsim_name})
    message(FATAL_ERROR "${ORVSIM_MEMORY_MAP_FILE} does not set ORVSIM_${_orvsim_name}")
  endif()
endforeach()

math(EXPR ORVSIM_APP_ORIGIN_DEC "${ORVSIM_FIRMWARE_ORIGIN} + ${ORVSIM_FIRMWARE_LENGTH}")
math(EXPR ORVSIM_APP_END_DEC "${ORVSIM_FLASH_ORIGIN} + ${ORVSIM_FLASH_LENGTH} - ${ORVSIM_RESERVED_LENGTH}")
math(EXPR ORVSIM_APP_ORIGIN "${ORVSIM_APP_ORIGIN_DEC}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR ORVSIM_APP_END "${ORVSIM_APP_END_DEC}" OUTPUT_FORMAT HEXADECIMAL)
# A map whose areas overlap or leave the flash would be refused only by the
# device, long after a build had used it.
math(EXPR _orvsim_flash_end "${ORVSIM_FLASH_ORIGIN} + ${ORVSIM_FLASH_LENGTH}")
if(ORVSIM_FIRMWARE_ORIGIN_DEC LESS ORVSIM_FLASH_ORIGIN_DEC OR NOT ORVSIM_APP_ORIGIN_DEC LESS ORVSIM_APP_END_DEC
   OR ORVSIM_APP_END_DEC GREATER _orvsim_flash_end OR ORVSIM_STACK_LENGTH_DEC GREATER_EQUAL ORVSIM_RAM_LENGTH_DEC)
  message(FATAL_ERROR "${ORVSIM_MEMORY_MAP_FILE}: the firmware and application areas must lie in the flash in "
                      "that order, and the stack inside the RAM")
endif()
math(EXPR _orvsim_rest "${ORVSIM_APP_ORIGIN_DEC} % ${ORVSIM_SECTOR_DEC}")
if(NOT _orvsim_rest EQUAL 0)
  message(FATAL_ERROR "${ORVSIM_MEMORY_MAP_FILE}: the application area must begin on a sector")
endif()
