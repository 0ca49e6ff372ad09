/* ORVSIM: a simulated controller firmware. It runs nowhere; it exists so the
 * application links against real addresses of the services it calls and of
 * the data it shares with the firmware. */
#include <stddef.h>
#include <stdint.h>

#include "vkm_n7retcodes.h"

extern uint32_t _estack[];
extern uint32_t _etext[];
extern uint32_t _srelocate[];
extern uint32_t _erelocate[];
extern uint32_t _sbss[];
extern uint32_t _ebss[];

/* Shared with the application (see orvanta_lib.h). */
volatile uint8_t __cold_restart_flag;
volatile int64_t __section_time;
uint8_t __p_raw_io_data[256];

/* A counter the simulated scan advances; initialised so the firmware has a
 * data section to relocate at start-up. */
volatile uint32_t orvsim_scan_count = 1;

void Reset_Handler(void);

__attribute__((section(".vectors"), used)) static void* const orvsim_vectors[2] = {
    _estack,
    (void*)Reset_Handler,
};

void* memcpy(void* dest, const void* src, size_t n) {
  uint8_t* d = (uint8_t*)dest;
  const uint8_t* s = (const uint8_t*)src;
  while (n--) *d++ = *s++;
  return dest;
}

void* memset(void* dest, int c, size_t n) {
  volatile uint8_t* d = (volatile uint8_t*)dest;
  while (n--) *d++ = (uint8_t)c;
  return dest;
}

/* Shift-and-subtract: a 64-bit '/' here would call the helpers being defined. */
static uint64_t orvsim_udivmod(uint64_t n, uint64_t d, uint64_t* rem) {
  uint64_t q = 0, r = 0;
  int i;
  if (d == 0) {
    *rem = n;
    return 0;
  }
  for (i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1u);
    if (r >= d) {
      r -= d;
      q |= (uint64_t)1 << i;
    }
  }
  *rem = r;
  return q;
}

/* The run-time ABI's division helpers return quotient and remainder in
 * r0-r3, which C cannot express; the assembly entries call these. */
void orvsim_uldivmod(uint64_t n, uint64_t d, uint64_t result[2]) {
  result[0] = orvsim_udivmod(n, d, &result[1]);
}

void orvsim_ldivmod(int64_t n, int64_t d, int64_t result[2]) {
  const int negN = n < 0, negD = d < 0;
  const uint64_t un = negN ? 0 - (uint64_t)n : (uint64_t)n;
  const uint64_t ud = negD ? 0 - (uint64_t)d : (uint64_t)d;
  uint64_t r;
  uint64_t q = orvsim_udivmod(un, ud, &r);
  result[0] = (int64_t)(negN != negD ? 0 - q : q);
  result[1] = (int64_t)(negN ? 0 - r : r);
}

void Reset_Handler(void) {
  uint32_t* src = _etext;
  uint32_t* dst;
  for (dst = _srelocate; dst < _erelocate;) *dst++ = *src++;
  for (dst = _sbss; dst < _ebss;) *dst++ = 0;
  __cold_restart_flag = 1;
  for (;;) {
    __section_time += 10000;
    ++orvsim_scan_count;
  }
}
