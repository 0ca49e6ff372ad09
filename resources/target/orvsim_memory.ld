/* The ORVSIM family's memory map, written here and nowhere else. The
 * firmware's linker script includes this file; at configure time the build
 * makes from it the device model's map (OrvsimMemoryMap.h) and the memory
 * attributes of the family file's firmware record, which the application
 * build places the application by. One plain constant a line, NAME = value;
 * (cmake/OrvsimMemoryMap.cmake reads nothing else).
 *
 * Flash: the bootloader's area from the flash's start up to the firmware,
 * the firmware's area, then the application's area up to the flash's end
 * less the reserved top. RAM: the firmware's data from its start, the
 * application's data behind it, the stack at the top. */
ORVSIM_FLASH_ORIGIN = 0x08000000;
ORVSIM_FLASH_LENGTH = 0x00080000;
ORVSIM_SECTOR = 0x00000800;
ORVSIM_FIRMWARE_ORIGIN = 0x08008000;
ORVSIM_FIRMWARE_LENGTH = 0x00008000;
ORVSIM_RESERVED_LENGTH = 0x00000000;
ORVSIM_RAM_ORIGIN = 0x20000000;
ORVSIM_RAM_LENGTH = 0x00010000;
ORVSIM_STACK_LENGTH = 0x00001000;
