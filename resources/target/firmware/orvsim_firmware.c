/* ORVSIM: the simulated controller's firmware. The application links against
 * its services and shared data, and orv-commserver runs it on an emulated
 * core: the reset handler prepares the RAM, then the scan below starts the
 * downloaded application and runs its cycles as the server commands them.
 * README in the folder above holds the contract between the three. */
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

/* The device register page the server keeps: it commands the scan and sets
 * the time base; the firmware counts the cycles it completed. */
typedef struct {
  volatile uint32_t command;
  volatile uint32_t header;   /* address of the application image's header */
  volatile uint32_t time_lo;  /* the section time of the command, microseconds */
  volatile uint32_t time_hi;
  volatile uint32_t cycles;
} orvsim_regs_t;
#define ORVSIM_REGS ((orvsim_regs_t*)0x400F0000u)
#define ORVSIM_COLD_START 1u
#define ORVSIM_WARM_START 2u
#define ORVSIM_CYCLE 3u

/* Where the image header keeps the two entries the scan calls. */
#define ORVSIM_HEADER_STARTUP 88u
#define ORVSIM_HEADER_RESOURCE 112u

/* Initialised so the firmware has a data section to relocate at start-up. */
volatile uint32_t orvsim_scan_count = 1;

void Reset_Handler(void);
void orvsim_idle(void);

/* The vector table, and behind it what the server reads before the first
 * instruction runs: a mark, the point where the scan waits for it, and the
 * I/O image. Fixed here so the server needs no link map. */
typedef struct {
  const void* stack;
  void (*reset)(void);
  uint32_t mark;
  void (*idle)(void);
  uint8_t* io;
  uint32_t io_size;
} orvsim_vectors_t;

__attribute__((section(".vectors"), used)) static const orvsim_vectors_t orvsim_vectors = {
    _estack, Reset_Handler, 0x4D495356u /* "VSIM" */, orvsim_idle, __p_raw_io_data, sizeof __p_raw_io_data,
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

/* The supervisor call here stops the core; the server resumes it at the
 * return address once it has written its next command. */
__attribute__((noinline, used, naked)) void orvsim_idle(void) { __asm volatile("svc #0x56\n\tbx lr"); }

static uint32_t orvsim_header_word(uint32_t header, uint32_t offset) {
  const volatile uint8_t* p = (const volatile uint8_t*)(header + offset);
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void orvsim_scan(void) {
  for (;;) {
    uint32_t command, header;
    orvsim_idle();
    command = ORVSIM_REGS->command;
    header = ORVSIM_REGS->header;
    __section_time = (int64_t)((uint64_t)ORVSIM_REGS->time_hi << 32 | ORVSIM_REGS->time_lo);
    if (command == ORVSIM_COLD_START || command == ORVSIM_WARM_START) {
      /* The start-up clears or keeps the RETAIN variables as the flag says. */
      __cold_restart_flag = command == ORVSIM_COLD_START;
      ((void (*)(void))(orvsim_header_word(header, ORVSIM_HEADER_STARTUP) | 1u))();
    } else if (command == ORVSIM_CYCLE) {
      ((int32_t(*)(int64_t))(orvsim_header_word(header, ORVSIM_HEADER_RESOURCE) | 1u))(__section_time);
      ++orvsim_scan_count;
      ORVSIM_REGS->cycles = ORVSIM_REGS->cycles + 1;
    }
  }
}

void Reset_Handler(void) {
  uint32_t* src = _etext;
  uint32_t* dst;
  for (dst = _srelocate; dst < _erelocate;) *dst++ = *src++;
  for (dst = _sbss; dst < _ebss;) *dst++ = 0;
  __cold_restart_flag = 1;
  orvsim_scan();
}
