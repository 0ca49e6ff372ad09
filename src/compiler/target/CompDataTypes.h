// The user data types of a build, one emitter each, in the order their C
// definitions must come: elementary reductions first, then arrays and
// structures after the structures they use.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

class TCustomXItem;
class TDataType;

class TCompDataTypes {
 public:
  explicit TCompDataTypes(TDataType* dataType);
  virtual ~TCompDataTypes();
  TCompDataTypes(const TCompDataTypes&) = delete;
  TCompDataTypes& operator=(const TCompDataTypes&) = delete;

  // Registers an emitter for a data type item; 35261 (reported) for another item.
  static int AddDataType(TCustomXItem* item);
  // 0, 35251 for a name that classifies as nothing, or -1 after reporting
  // 35265 for types no order can satisfy (circular or missing).
  static int SortByDependencies();
  static void FreeAll();
  static int Count();
  static TCompDataTypes* GetItem(int index);
  // The data types below `parent` (containers, libraries and folders, depth
  // first), the first of a name winning.
  static void CollectDataTypes(TCustomXItem* parent, std::vector<TCustomXItem*>& list);
  static bool ListHasType(const std::vector<TCompDataTypes*>& list, const AnsiString& typeName);
  // The emitter of a qualified type name, or null.
  static TCompDataTypes* FindByName(const AnsiString& typeName);

  // "namespace.name" inside a library with a namespace, else the name.
  AnsiString GetTypeName() const;
  AnsiString GetPreamble() const { return AnsiString(); }

  TDataType* FDataType;
};
