// Uniform draws for values that need no secrecy (seeds, sample choices).
#pragma once

#include <cstdint>

// A number in 0..bound-1, each equally likely; 0 when bound is 0 or less.
std::int32_t RandomBelow(std::int32_t bound);
