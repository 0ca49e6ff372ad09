// The communication server item (type 971): which transport library to load,
// the server record the transport connects with, and which driver child is
// selected. It keeps the server's response time-out in step with the selected
// driver and picks a driver for a device that the device search found.
#pragma once

#include "comm/config/CommRecords.h"
#include "items/PropertyXItem.h"

#include <memory>

class TStringList;
class TCustomCommDriver;

// The item's data as GetDataBlock hands it out.
struct CommServerSettings {
  AnsiString dll_name;
  std::int32_t selected_driver = 0;
  std::int32_t auto_search = 0;
  ServerRecord record{};
  std::int32_t use_native_driver = 0;
  std::int32_t native_driver_number = 0;
  // The log-in sends the password as the server expects it, unencrypted:
  // to a server on another computer only when the user allowed it here.
  std::int32_t allow_remote_auth = 0;
};

// A transport library named in a file becomes a path beside the program: only
// a plain file name ending ".dll" or ".so" is taken.
bool IsPlainLibraryName(const AnsiString& name);

class TCustomCommServer : public TPropertyXItem {
 public:
  TCustomCommServer(const AnsiString& name, int typeId, int idClass);
  ~TCustomCommServer() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &m_settings; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 971 || TPropertyXItem::IsOfType(typeId); }
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override {}
  void FilterPropertyInput(int captionId, IPropertyEditor* editor, WORD& key, WORD shift,
                           DWORD& response) override {}
  void BuildPropertyRows(IPropertyEditor* editor) override;

  CommServerSettings& Settings() { return m_settings; }
  ServerRecord& Record() { return m_settings.record; }
  // The item's name into the record's name field, whole.
  void TakeName();
  // A name over the record's name field's limit is refused, and said.
  bool Rename(const AnsiString& name) override;
  // The selected driver when it is a driver child of this server, else null.
  TCustomCommDriver* SelectedDriver() const;
  const AnsiString& ActionText() const { return m_actionText; }
  TStringList* ServerKindList() const { return m_serverKindList.get(); }
  TStringList* DriverNameList() const { return m_driverNameList.get(); }

 protected:
  // The rows edit int32 values; the record keeps its little-endian fields.
  void LoadRowValues();
  void StoreRowValue(int captionId);


 private:
  std::unique_ptr<TStringList> m_serverKindList;
  std::unique_ptr<TStringList> m_driverNameList;
  AnsiString m_actionText;
  CommServerSettings m_settings;
  std::int32_t m_rowServerType = 0, m_rowPort = 0, m_rowTimeout = 0, m_rowReopenTime = 0;
  bool m_rowNative = false;
};

class TCommServer : public TCustomCommServer {
 public:
  TCommServer(const AnsiString& name, int typeId, int idClass);

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;

  virtual TCustomCommDriver* FindDriver(std::int32_t driverType, std::int32_t subType);
  // 0 when the device lies in the subnet of the driver's channel.
  virtual int CheckDriverSubnet(TCustomCommDriver* driver, const AnsiString& deviceIp);
  virtual int SelectUdpDriver(const AnsiString& deviceIp, std::uint16_t port);
  virtual int SelectTcpDriver(const AnsiString& deviceIp, std::uint16_t port);
  virtual int SelectSerialDriver(std::int32_t baudRate, std::int32_t parity, std::int32_t dataBits,
                                 std::int32_t stopBits);

  // The kind's record defaults and, for kind 2, the three default drivers
  // (UDP, TCP/IP, serial) with the UDP driver selected.
  int CreateDefaultDrivers(ServerRecord* record, std::int32_t serverKind);
  // Lowers the selected driver's connect time-out to its frame time-out and
  // sets the server's response time-out from the driver's frame time-out and
  // retries. Also known as CheckDriverTimeouts.
  void AdjustTimeouts();

 private:
  int SelectEthernetDriver(std::int32_t subType, int missingMessage, const AnsiString& deviceIp,
                           std::uint16_t port);
  void Selected(TCustomCommDriver* driver);
};

// Marks the item modified and tells the main window (item-changed notice).
void MarkItemChanged(TCustomXItem* item);
