// What the online tools know of the code in the device: the symbols of the
// application's debug image and of its firmware, the application's constants
// and its I/O variables at their absolute addresses; and the project's tree of
// symbol-cache items, rebuilt from the scopes of the repository and project.
#pragma once

#include "compiler/target/SymbolsProgram.h"
#include "devices/IOVarInfo.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class TCustomXItem;
class TSymbolCache;
struct TScopeReading;

struct SymbolEntry {
  std::uint32_t Address = 0;
  std::uint16_t Size = 0;
};

class SymbolCacheMan {
 public:
  virtual ~SymbolCacheMan();

  static SymbolCacheMan* Instance();
  static void ReleaseInstance();

  void Clear();
  // The application's entry first, then the firmware's. 0, or 35228 when
  // neither has the name or its address is 0 (`size` then as found or kept).
  int LookupSymbol(const AnsiString& name, std::uint32_t& address, std::uint16_t& size) const;
  // The first I/O variable of the name: 0, 35228 or 35231 (address 0 or no number).
  int FindIOVar(const AnsiString& name, std::uint32_t& address, std::uint16_t& size) const;
  // Deletes every symbol-cache item below `root` without marking owners modified.
  static void RemoveSymbolCaches(TCustomXItem* root);

  // Refreshes from `appFile` (empty: empties the cache), then rebuilds the
  // project's symbol-cache items.
  void Load(const AnsiString& appFile);
  // 0, 35228, 35235, 35236, 35237 or the item file loader's code.
  int LoadSymbolTables(const AnsiString& appFile);

  // Fills again the caches of the scopes that changed since the last rebuild.
  void RebuildSymbolCaches();
  // The same before any build loaded the symbols: a reading of the bodies as
  // the build reads them (a rename's) needs the caches as the build has them.
  void RebuildForReading();
  TSymbolCache* GetSymbolCacheItem(TCustomXItem* owner, TSymbolCache* parent);
  // "_PRG1_LIMIT" answers "PRG1.LIMIT". 0, or 35228 with the outputs kept.
  int FindConstSymbol(const AnsiString& name, AnsiString& typeName, AnsiString& value) const;

  TIOVarInfos ConstSymbols;
  TIOVarInfos IoRefSymbols;
  std::unordered_map<AnsiString, SymbolEntry> FirmwareSymbols;
  std::unordered_map<AnsiString, SymbolEntry> AppSymbols;
  // Set by each load of the application's symbols, emptied with them.
  SymbolsProgram AppProgram;
  bool RebuildEnabled = false;

 private:
  // Rebuilds the cache of `item`'s scope and those of the scopes it encloses.
  void RebuildScope(TCustomXItem* item, TSymbolCache* cache);
  // Fills `cache` with the scope of `item` as from empty, keeping the entries
  // that stay, and reads the scope as a rebuild compares it; the caches of
  // the scopes it encloses are not filled here.
  void RefillSymbolCache(TCustomXItem* item, TSymbolCache* cache, TScopeReading& reading);
  // Brings `cache` up to the changes made under `item` since its last fill
  // by renaming entries in place, walking only the parts of the scope whose
  // marks moved; the enclosed scopes the changes reached go to `nested`.
  // False when the change is of another kind (an item added, removed or
  // moved, a variable list or library changed): the scope is then read whole.
  bool FollowRenames(TCustomXItem* item, TSymbolCache* cache, std::vector<TCustomXItem*>& nested);
  // VarNamesGeneration() when the last rebuild that finished began; 0 when none.
  std::uint64_t builtNames_ = 0;
  bool namesMoved_ = true;
  bool rebuilding_ = false;
  // Each scope's walk, kept from scope to scope: a rebuild reads every scope.
  std::string scratchItems_;
  std::string scratchNames_;
};

// Refreshes from the kept copy of the application's debug image.
void ReloadSymbolCache();
