@ The run-time ABI's 64-bit division entries: numerator in r0:r1,
@ denominator in r2:r3; quotient back in r0:r1, remainder in r2:r3.
  .syntax unified
  .thumb

  .macro divmod_entry name, helper
  .global \name
  .type \name, %function
  .thumb_func
\name:
  push {r4, lr}
  sub sp, sp, #24
  add r4, sp, #8
  str r4, [sp]
  bl \helper
  ldrd r0, r1, [sp, #8]
  ldrd r2, r3, [sp, #16]
  add sp, sp, #24
  pop {r4, pc}
  .size \name, . - \name
  .endm

  .text
  divmod_entry __aeabi_uldivmod, orvsim_uldivmod
  divmod_entry __aeabi_ldivmod, orvsim_ldivmod
