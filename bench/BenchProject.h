#pragma once
// A project with its default children loaded, its resource named and made
// current: the starting point of the benchmarks that build or look up in one.

#include "core/AppSupport.h"
#include "items/LoadedItems.h"
#include "items/ItemHooks.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "sys/Encoding.h"

inline TCustomXItem* NewBenchProjectResource(const char* projectName, const char* resourceName) {
  TCustomXItem* project = CreateXItem(10000, projectName, 0);
  LoadedItems().Add(project->Id);
  LoadedItems().CreateDefaultChildren(project->Id, false, 0);
  TCustomXItem* resource = project->FindDescendantOfType(10600);
  resource->SetName(resourceName);
  GetAppSupport()->SetCurrentResource(resourceName);
  return resource;
}

// Adds the one library a library file holds (the standard library's, say) to
// `repository`, read as the repository reads its files; false when the file
// does not read or holds other than one library.
inline bool AddBenchLibrary(TCustomXItem* repository, const char* path) {
  TItemToXML reader;
  TItemList items;
  if (reader.LoadFromFile(FromOsPath(path), FileClassTypes().HasFlag3(2)) != 0 ||
      reader.BuildItems(&items, -1, 2) != 0 || items.size() != 1) {
    for (TCustomXItem* item : items) delete item;
    return false;
  }
  repository->AddItem(items.front());
  return true;
}
