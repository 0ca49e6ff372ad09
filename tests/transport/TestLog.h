// A recording logger for the transport tests, served through the transport hooks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "transport/core/TransportHooks.h"

class TDebugEventLogger;

namespace testlog {
struct Recorder {
  std::mutex lock;
  std::vector<std::pair<std::string, int>> lines;
  int mask = -1;
  bool hasOutput = true;

  TDebugEventLogger* AsLogger() { return reinterpret_cast<TDebugEventLogger*>(this); }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> t;
    for (auto& l : lines) t.push_back(l.first);
    return t;
  }
  bool Has(const std::string& text) {
    for (auto& t : Texts())
      if (t == text) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    lines.clear();
  }
};

void Install();  // idempotent; keeps the text hook
}  // namespace testlog
