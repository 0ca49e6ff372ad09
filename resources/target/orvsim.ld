/* Application image of the ORVSIM device. The build writes the image's flash
 * and RAM windows into the four markers and links relocatably: the firmware's
 * symbols stay undefined until the build resolves them. */
MEMORY
{
  ROM (rx)  : ORIGIN = /*@ROM_IADDR@*/, LENGTH = /*@ROM_SIZE@*/
  RAM (rwx) : ORIGIN = /*@RAM_IADDR@*/, LENGTH = /*@RAM_SIZE@*/
}

SECTIONS
{
  /* The start-up entry first; constants travel inside the image. */
  .text :
  {
    *(.orv_startup)
    *(.text*)
    *(.rodata*)
  } > ROM

  /* Must stay empty: initialised data would not reach the device. */
  .data :
  {
    *(.data*)
  } > RAM

  .bss :
  {
    __glob_ram = .;
    _sbss = .;
    *(.bss*)
    *(COMMON)
    _ebss = .;
  } > RAM

  /DISCARD/ :
  {
    *(.comment)
    *(.ARM.exidx*)
    *(.ARM.attributes)
  }
}
