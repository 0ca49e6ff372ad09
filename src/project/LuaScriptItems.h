// The maintenance folder (12000) of the environment profile, its script
// folders (12100, which nest) and the Lua script items (12200) that name a
// script file. Stored with the environment profile, not with a project.
#pragma once

#include "model/AppCustomXItem.h"

class TCustomMaintenance : public TAppCustomXItem {
 public:
  TCustomMaintenance(const AnsiString& name, int typeId, int idClass);
  ~TCustomMaintenance() override;
  void* GetDataBlock(int block) override { return nullptr; }
  bool IsOfType(int typeId) override;
};

class TMaintenance : public TCustomMaintenance {
 public:
  TMaintenance(const AnsiString& name, int typeId, int idClass);
  ~TMaintenance() override;
};

class TCustomLuaScripts : public TAppCustomXItem {
 public:
  TCustomLuaScripts(const AnsiString& name, int typeId, int idClass);
  ~TCustomLuaScripts() override;
  void* GetDataBlock(int block) override { return nullptr; }
  bool IsOfType(int typeId) override;
};

class TLuaScripts : public TCustomLuaScripts {
 public:
  TLuaScripts(const AnsiString& name, int typeId, int idClass);
  ~TLuaScripts() override;
};

class TCustomLuaScript : public TAppPropertyXItem {
 public:
  TCustomLuaScript(const AnsiString& name, int typeId, int idClass);
  ~TCustomLuaScript() override;

  // "file_name" under the item's own-attribute bit 0x10.
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  // The file-name row lies at offset 0 of the block.
  void* GetDataBlock(int block) override { return &FileName; }
  // Bit 0x10 renews the selection text in the current language; the file
  // name is never reset.
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  AnsiString FileName;
  AnsiString SelectionText;  // shown by the Select script row; not stored
};

class TLuaScript : public TCustomLuaScript {
 public:
  TLuaScript(const AnsiString& name, int typeId, int idClass);
  ~TLuaScript() override;

  // The Select script row: the chosen file becomes the file name and, when the
  // siblings allow it, the item's name.
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
};
