#include "core/RemoteProject.h"

std::int32_t TRemoteProject::OpenProject() { return -1; }

std::int32_t TRemoteProject::SaveProject() { return -1; }

std::int32_t TRemoteProject::SaveProjectAs() { return -1; }

TRemoteProject* GetRemoteProject() {
  static TRemoteProject project;
  return &project;
}
