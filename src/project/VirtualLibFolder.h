// A named level of a library's tree that groups functions, function blocks
// and further folders; it stores nothing of its own, and every walk over a
// library's POUs descends through it.
#pragma once

#include "model/AppCustomXItem.h"

class TCustomVirtualLibFolder : public TAppCustomXItem {
 public:
  TCustomVirtualLibFolder(const AnsiString& name, int typeId, int idClass);
  ~TCustomVirtualLibFolder() override;

  void* GetDataBlock(int) override { return nullptr; }
  bool IsOfType(int typeId) override;
};

class TVirtualLibFolder : public TCustomVirtualLibFolder {
 public:
  using TCustomVirtualLibFolder::TCustomVirtualLibFolder;
  ~TVirtualLibFolder() override;
};
