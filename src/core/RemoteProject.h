// The project service of the main window's remote mode. There is no remote
// side: every operation refuses with -1 and changes nothing.
#pragma once

#include <cstdint>

class TRemoteProject {
 public:
  std::int32_t OpenProject();
  std::int32_t SaveProject();
  std::int32_t SaveProjectAs();
};

// Created on the first call; lives until the process ends.
TRemoteProject* GetRemoteProject();
