// The libraries cache: which POU, user data type or enumerated value a name
// means among the application, the project's libraries and the repository.
// The maps are process-wide and borrow their items from the trees; the cache
// item under the project's libraries item marks that they belong to the open
// project. Any change the maps depend on discards them; the next lookup that
// may build does so.
#pragma once

#include "model/AppCustomXItem.h"

class TPOUElement;
class TDataType;

// The cache item's type: derived from the project, never written with it.
constexpr int kLibsCacheType = 10405;

class TCustomLibsCache : public TAppCustomXItem {
 public:
  TCustomLibsCache(const AnsiString& name, int typeId, int idClass);
  ~TCustomLibsCache() override;

  void* GetDataBlock(int) override { return nullptr; }
  bool IsOfType(int typeId) override;
};

class TLibsCache : public TCustomLibsCache {
 public:
  TLibsCache(const AnsiString& name, int typeId, int idClass);
  ~TLibsCache() override;

  void PropagatePath(const AnsiString&) override {}

  // Fills the maps; 0 or the message id it has already reported.
  static int Build();
  static bool IsBuilt();
  // Empties the maps and deletes the open project's cache item, if any.
  static void DiscardCurrent();
  // Names are compared in upper case; FindPOU never builds, the others build
  // first when the maps are empty.
  static TPOUElement* FindPOU(const AnsiString& name);
  static TDataType* FindDataType(const AnsiString& name);
  static TDataType* FindEnumType(const AnsiString& name);

  // While one lives, a build that failed is not tried again by the look-ups:
  // a walk that looks up every declaration's type would otherwise build the
  // maps, and report their failure, once a declaration.
  class TFailureHeld {
   public:
    TFailureHeld();
    ~TFailureHeld();
    TFailureHeld(const TFailureHeld&) = delete;
    TFailureHeld& operator=(const TFailureHeld&) = delete;
  };

  static void EmptyMaps();
  static int FillMaps();
  static int ScanPOUDependencies();
  static int LinkDataTypes();
  // 0, or the duplicate's message id with message parameter 1 set to its key.
  static int RegisterPOU(const AnsiString& prefix, TCustomXItem* item);
  static int RegisterDataType(const AnsiString& prefix, TCustomXItem* item);
  static int RegisterEnumValues(const AnsiString& prefix, TCustomXItem* item);
  // 0, or 35020 for a null root or a library without data types container.
  static int RegisterLibraries(TCustomXItem* root);
  // Every library whose items the maps hold, in the order they are
  // registered: the project's, then the repository's. A rule over the
  // build's libraries walks these, or a library of the repository, read by
  // every build as much as one of the project, would pass it by.
  static void CollectLibraries(TItemList* list);

  // The open project's cache item, or null.
  static TCustomXItem* CurrentItem();
};

// Routes the data type and POU look-ups, the discard hook and the item
// destruction notice through the cache.
void InstallLibsCacheHooks();
