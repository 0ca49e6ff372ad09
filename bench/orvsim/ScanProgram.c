/* A control program shaped like the generated code of a mid-sized project:
 * one resource's globals, analog scaling and filtering with limit alarms,
 * on-delay timers, counters and a small sequence, one call per 10 ms cycle.
 * Built twice: for the host into the benchmark, and for ORVSIM as an image
 * the emulator runs. Integer arithmetic only: the same instructions either way. */
#include <stdint.h>

#define CHANNELS 32
#define TIMERS 16

typedef struct {
  int32_t raw[CHANNELS];
  int32_t scaled[CHANNELS];
  int32_t filtered[CHANNELS];
  uint8_t alarm[CHANNELS];
  int64_t timerStart[TIMERS];
  uint8_t timerIn[TIMERS], timerQ[TIMERS];
  int32_t counter;
  int32_t step;
  int32_t stepTicks;
  uint32_t checksum;
} scan_globals_t;

scan_globals_t __SCAN;

static void scale_channels(scan_globals_t* g) {
  int i;
  for (i = 0; i < CHANNELS; ++i) {
    /* 0..27648 to 0..10000 with offset, a first-order filter, hysteresis. */
    int32_t v = (g->raw[i] * 10000) / 27648 - 25 * (i & 3);
    g->scaled[i] = v < 0 ? 0 : v > 10000 ? 10000 : v;
    g->filtered[i] += (g->scaled[i] - g->filtered[i]) / 8;
    if (g->filtered[i] > 9000) g->alarm[i] = 1;
    else if (g->filtered[i] < 8500) g->alarm[i] = 0;
  }
}

static void run_timers(scan_globals_t* g, int64_t now) {
  int i;
  for (i = 0; i < TIMERS; ++i) {
    if (!g->timerIn[i]) {
      g->timerQ[i] = 0;
      g->timerStart[i] = now;
    } else if (now - g->timerStart[i] >= (int64_t)(i + 1) * 50000) {
      g->timerQ[i] = 1;
    }
  }
}

static void sequence(scan_globals_t* g) {
  ++g->stepTicks;
  switch (g->step) {
    case 0: if (g->alarm[0] || g->stepTicks > 20) { g->step = 1; g->stepTicks = 0; } break;
    case 1: if (g->timerQ[3]) { g->step = 2; g->stepTicks = 0; } break;
    case 2: if (g->stepTicks > 5) { g->step = 0; g->stepTicks = 0; ++g->counter; } break;
    default: g->step = 0;
  }
}

void orv_app_startup(void) {
  uint8_t* p = (uint8_t*)&__SCAN;
  unsigned i;
  for (i = 0; i < sizeof __SCAN; ++i) p[i] = 0;
}

int32_t resource__(int64_t time) {
  scan_globals_t* g = &__SCAN;
  int i;
  /* Inputs move a little every cycle so nothing settles into a constant. */
  for (i = 0; i < CHANNELS; ++i) g->raw[i] = (int32_t)((g->raw[i] + 97 * (i + 1) + g->counter) % 27648);
  for (i = 0; i < TIMERS; ++i) g->timerIn[i] = (uint8_t)((g->scaled[i] > 2000) ^ (g->step == 1));
  scale_channels(g);
  run_timers(g, time);
  sequence(g);
  g->checksum = 0;
  for (i = 0; i < CHANNELS; ++i) g->checksum = g->checksum * 31u + (uint32_t)g->filtered[i] + g->alarm[i];
  return 0;
}

/* Where the benchmark finds the two entries for the image header. */
__attribute__((section(".scan_entries"), used)) void (*const scan_entries[2])(void) = {
    orv_app_startup, (void (*)(void))resource__};
