/* The ORVSIM simulated firmware: its code below the application area
 * (firmw_load_iaddr 0x08008000), its data at the start of the 64 KiB RAM
 * window; the RAM it leaves free is the application's heap. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 0x8000
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 0x10000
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
