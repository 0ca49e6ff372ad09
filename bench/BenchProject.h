#pragma once
// A project with its default children loaded, its resource named and made
// current: the starting point of the benchmarks that build or look up in one.

#include "core/AppSupport.h"
#include "items/LoadedItems.h"
#include "items/ItemHooks.h"
#include "items/CustomXItem.h"

inline TCustomXItem* NewBenchProjectResource(const char* projectName, const char* resourceName) {
  TCustomXItem* project = CreateXItem(10000, projectName, 0);
  LoadedItems().Add(project->Id);
  LoadedItems().CreateDefaultChildren(project->Id, false, 0);
  TCustomXItem* resource = project->FindDescendantOfType(10600);
  resource->SetName(resourceName);
  GetAppSupport()->SetCurrentResource(resourceName);
  return resource;
}
