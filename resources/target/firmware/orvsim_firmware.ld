/* The ORVSIM simulated firmware: its code below the application area
 * (firmw_load_iaddr 0x08008000), its data at the start of the 64 KiB RAM
 * window; the RAM it leaves free is the application's heap. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 0x8000
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 0x10000
}

ENTRY(Reset_Handler)
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
    _etext = .;
  } > FLASH

  .data : AT(_etext)
  {
    _srelocate = .;
    *(.data*)
    . = ALIGN(4);
    _erelocate = .;
  } > RAM

  .bss (NOLOAD) :
  {
    _sbss = .;
    *(.bss*)
    *(COMMON)
    . = ALIGN(8);
    _ebss = .;
  } > RAM

  /* The application's RAM: from the firmware's data up to the stack. */
  _sapp_heap = _ebss;
  _eapp_heap = _estack - 0x1000;

  /DISCARD/ :
  {
    *(.comment)
    *(.ARM.exidx*)
    *(.ARM.attributes)
  }
}
