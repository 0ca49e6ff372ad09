/* The benchmark's ORVSIM image: a 256-byte header gap at the image address,
 * the entry table and code behind it, the program's RAM above the firmware's. */
MEMORY
{
  ROM (rx)  : ORIGIN = 0x08010100, LENGTH = 0x10000
  RAM (rwx) : ORIGIN = 0x20001000, LENGTH = 0x4000
}
SECTIONS
{
  .text : { KEEP(*(.scan_entries)) *(.text*) *(.rodata*) } > ROM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
  /DISCARD/ : { *(.comment) *(.ARM.exidx*) *(.ARM.attributes) *(.data*) }
}
