// The channel item (type 973): one way a driver reaches its devices, a serial
// line, an Ethernet link or a UDP broadcast port, kept in the channel settings
// record that scripts address by offset.
#pragma once

#include "comm/config/CommRecords.h"
#include "items/PropertyXItem.h"

#include <memory>

class TStringList;

class TCustomCommChannel : public TPropertyXItem {
 public:
  TCustomCommChannel(const AnsiString& name, int typeId, int idClass);
  ~TCustomCommChannel() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &m_settings; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 973 || TPropertyXItem::IsOfType(typeId); }
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override {}
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override {}
  void FilterPropertyInput(int captionId, IPropertyEditor* editor, WORD& key, WORD shift,
                           DWORD& response) override {}
  void BuildPropertyRows(IPropertyEditor* editor) override;

  ChannelRecord& Settings() { return m_settings; }
  // The item's name into the record's name field, whole.
  void TakeName();
  // A name over the record's name field's limit is refused, and said.
  bool Rename(const AnsiString& name) override;
  TStringList* PortList() const { return m_port_list.get(); }
  TStringList* BaudRateList() const { return m_baud_rate_list.get(); }
  TStringList* ParityList() const { return m_parity_list.get(); }
  TStringList* StopBitsList() const { return m_stop_bits_list.get(); }
  TStringList* DataBitsList() const { return m_data_bits_list.get(); }

 protected:

 private:
  std::unique_ptr<TStringList> m_port_list;
  std::unique_ptr<TStringList> m_baud_rate_list;
  std::unique_ptr<TStringList> m_parity_list;
  std::unique_ptr<TStringList> m_stop_bits_list;
  std::unique_ptr<TStringList> m_data_bits_list;
  ChannelRecord m_settings;
  // The two-state rows edit a one-byte flag; the record keeps int32 switches.
  bool m_remapRows[3] = {};
};

class TCommChannel : public TCustomCommChannel {
 public:
  TCommChannel(const AnsiString& name, int typeId, int idClass);

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
};
