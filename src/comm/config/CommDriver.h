// The driver item (type 972): one driver of a communication server, its
// protocol, retry and time-out settings in the driver record, and the channel
// child it uses. New drivers are numbered 1000, 2000, ... under their server.
#pragma once

#include "comm/config/CommRecords.h"
#include "items/PropertyXItem.h"

#include <memory>

class TStringList;
class TCustomCommChannel;

class TCustomCommDriver : public TPropertyXItem {
 public:
  TCustomCommDriver(const AnsiString& name, int typeId, int idClass);
  ~TCustomCommDriver() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &m_record; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == 972 || TPropertyXItem::IsOfType(typeId); }
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override {}
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override {}
  void FilterPropertyInput(int captionId, IPropertyEditor* editor, WORD& key, WORD shift,
                           DWORD& response) override {}
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // The selected channel when it is a channel child of this driver; any
  // other id (a deleted item, another driver's channel, an item of another
  // kind) resolves to nothing, so no caller reads a foreign record as a channel.
  TCustomCommChannel* SelectedChannel() const;
  // After a channel's settings changed: the server re-checks its time-outs.
  void CheckSelectedChannel();

  static std::int32_t GetChannelKind(const DriverRecord* record) { return GetDriverChannelKind(record); }
  static AnsiString GetChannelText(const DriverRecord* driver, const ChannelRecord* channel, bool omitIdRange);

  DriverRecord& Record() { return m_record; }
  // The item's name into the record's name field, whole.
  void TakeName();
  // A name over the record's name field's limit is refused, and said.
  bool Rename(const AnsiString& name) override;
  // The transport's id of the driver last made from this item, or 0 while a
  // connection prepares a new one; held for the run only, never stored.
  std::int32_t RuntimeHandle = 0;
  std::int32_t SubTypeIndex() const { return m_driver_subtype_index; }
  void SetSubTypeIndex(std::int32_t index) { m_driver_subtype_index = index; }
  TStringList* DriverTypeList() const { return m_driver_type_list.get(); }
  TStringList* SubTypeList() const { return m_driver_subtype_list.get(); }
  TStringList* ChannelList() const { return m_channel_list.get(); }

 protected:

 private:
  DriverRecord m_record;
  std::int32_t m_driver_subtype_index = 0;
  std::unique_ptr<TStringList> m_driver_type_list;
  std::unique_ptr<TStringList> m_driver_subtype_list;
  std::unique_ptr<TStringList> m_channel_list;
  bool m_closeLinkRow = false;  // the two-state row's one-byte view of close_link_on_limit
};

class TCommDriver : public TCustomCommDriver {
 public:
  TCommDriver(const AnsiString& name, int typeId, int idClass);

  void SetParent(TCustomXItem* parent) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // Driver defaults of the sub-type, then the first channel child takes the
  // channel defaults of the same sub-type and the description its text; -1
  // and nothing changed for an unknown sub-type. Also known as SetDriverType.
  virtual int ApplySubType(DriverRecord* record, std::int32_t subType);
  // The sub-type list and index for the driver type; the channels take the
  // driver's kind. Also known as RefreshSubtypeList.
  void RefreshSubTypeList();
};
