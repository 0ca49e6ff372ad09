// The replay's targets by name (the table is made by fuzz/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
  const char* name;
  int (*entry)(const std::uint8_t* data, std::size_t size);
};

// Ends with an entry whose name is null.
extern const ReplayTarget kReplayTargets[];
