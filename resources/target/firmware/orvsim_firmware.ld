/* The ORVSIM simulated firmware: its code in the firmware's area of the
 * memory map, its data at the start of the RAM; the RAM it leaves free below
 * the stack is the application's. */
INCLUDE orvsim_memory.ld

MEMORY
{
  FLASH (rx) : ORIGIN = ORVSIM_FIRMWARE_ORIGIN, LENGTH = ORVSIM_FIRMWARE_LENGTH
  RAM (rwx)  : ORIGIN = ORVSIM_RAM_ORIGIN, LENGTH = ORVSIM_RAM_LENGTH
}

ENTRY(Reset_Handler)

/* The core has no floating-point unit: REAL and LREAL arithmetic in an
 * application calls the run-time ABI's soft-float helpers. Applications link
 * no libgcc, so the firmware carries them (from libgcc) and lists them. */
EXTERN(__aeabi_fadd __aeabi_fsub __aeabi_frsub __aeabi_fmul __aeabi_fdiv
       __aeabi_fcmpeq __aeabi_fcmplt __aeabi_fcmple __aeabi_fcmpge __aeabi_fcmpgt __aeabi_fcmpun
       __aeabi_f2iz __aeabi_f2uiz __aeabi_f2lz __aeabi_f2ulz
       __aeabi_i2f __aeabi_ui2f __aeabi_l2f __aeabi_ul2f __aeabi_f2d
       __aeabi_dadd __aeabi_dsub __aeabi_drsub __aeabi_dmul __aeabi_ddiv
       __aeabi_dcmpeq __aeabi_dcmplt __aeabi_dcmple __aeabi_dcmpge __aeabi_dcmpgt __aeabi_dcmpun
       __aeabi_d2iz __aeabi_d2uiz __aeabi_d2lz __aeabi_d2ulz
       __aeabi_i2d __aeabi_ui2d __aeabi_l2d __aeabi_ul2d __aeabi_d2f)
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
  } > FLASH

  /* The initial values of the data close the firmware's area: a build
   * places the application behind them, so the application begins where the
   * map says however much of the area the code takes. */
  _etext = ORIGIN(FLASH) + LENGTH(FLASH) - SIZEOF(.data);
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
  _eapp_heap = _estack - ORVSIM_STACK_LENGTH;

  /DISCARD/ :
  {
    *(.comment)
    *(.ARM.exidx*)
    *(.ARM.attributes)
  }
}

ASSERT(ADDR(.text) + SIZEOF(.text) <= _etext, "the firmware's code and data do not fit in its area of the memory map")
