// The action-sequence item (type 995), root of the ".mac" files: a plain item
// that keeps only what every item keeps (name, id, children, private data), so
// such a file loads and saves back in the same form.
#pragma once

#include "items/CustomXItem.h"

class TCustomCommandItem : public TCustomXItem {
 public:
  TCustomCommandItem(const AnsiString& name, int typeId, int idClass);
  ~TCustomCommandItem() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return nullptr; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
};

class TCommandItem : public TCustomCommandItem {
 public:
  TCommandItem(const AnsiString& name, int typeId, int idClass);
  ~TCommandItem() override;
  void PropagatePath(const AnsiString& path) override;
};
