// The lists of communication servers: the project's (type 970) and the
// environment's (type 974). A list holds its servers, names the current one
// and keeps the communication address of the device the project talks to.
#pragma once

#include "items/PropertyXItem.h"

#include <cstdint>
#include <memory>

class TStringList;
class TCommServer;

// The list's data as the project's list hands it out; callers read the two
// fields directly.
struct CommServersBlock {
  std::int32_t device_com_id;    // 1..65535 in its row; 255 by default
  std::int32_t selected_server;  // item id of a server child; 0 none
};

class TCustomXItem;

// After a rename: a server, driver or channel item takes its new name into
// its record, which the server and the transport read; false for any other item.
bool TakeCommItemName(TCustomXItem* item);

class TCustomCommServers : public TPropertyXItem {
 public:
  TCustomCommServers(const AnsiString& name, int typeId, int idClass);
  ~TCustomCommServers() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &m_block; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 970 || TPropertyXItem::IsOfType(typeId); }
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override {}
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override {}
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override {}
  void FilterPropertyInput(int captionId, IPropertyEditor* editor, WORD& key, WORD shift,
                           DWORD& response) override {}
  void BuildPropertyRows(IPropertyEditor* editor) override;

  CommServersBlock& Block() { return m_block; }
  // The current server when it is a server child of this list, else null.
  TCommServer* SelectedServer() const;
  TStringList* ServerNameList() const { return m_serverNameList.get(); }

 private:
  CommServersBlock m_block{};
  std::unique_ptr<TStringList> m_serverNameList;
};

class TCommServers : public TCustomCommServers {
 public:
  TCommServers(const AnsiString& name, int typeId, int idClass);

  // After a connection to a device the search found. The default 255 means
  // "any device" and is kept as it is.
  int SetDeviceComId(std::int32_t address);
  // Every server of the list gets its kind-2 defaults and default drivers; the
  // first becomes current. 0 or the first error.
  virtual int ApplyDefaultServerSetup();
};

class TCustomCommServersEnv : public TCommServers {
 public:
  TCustomCommServersEnv(const AnsiString& name, int typeId, int idClass);
  void* GetDataBlock(int block) override { return nullptr; }
  bool IsOfType(int typeId) override { return typeId == 974 || TCommServers::IsOfType(typeId); }
};

class TCommServersEnv : public TCustomCommServersEnv {
 public:
  using TCustomCommServersEnv::TCustomCommServersEnv;
};

// Creates the environment's list with its default server (Server_1 and its
// three drivers) under the environment profile item. A list whose set-up
// failed is released, not left half made. 0, -1 without a profile, or the
// first error.
int CreateEnvCommServers(TCustomXItem* profile);
