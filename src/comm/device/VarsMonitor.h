// The register monitor's one polling object, shared by every page of every
// register monitor frame: each page is one client of it.
#pragma once

#include "comm/device/MdbDataMonitor.h"

class TVarsMonitor : public TMDBDataMonitor {
public:
  TVarsMonitor();
  ~TVarsMonitor() override;

  // A panel's communication address changed: values below 1 park the client
  // (no cycle until a positive one comes); a positive address while the
  // client's poll timer is idle starts a cycle at once. Unknown ids are ignored.
  void SetClientAddress(std::int32_t clientId, std::int32_t address);
};

// Created on first use; lives until FreeVarsMonitor at program exit, which
// runs after every frame has handed its client back.
TVarsMonitor* GetVarsMonitor();
// Null until the first GetVarsMonitor.
TVarsMonitor* ExistingVarsMonitor();
void FreeVarsMonitor();
