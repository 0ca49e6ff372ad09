// The application-level item bases. Over the kernel item and the property item
// they add the modified notice to the main window, opening an item in the work
// panel of its type, and a per-base store of pending messages that items fill
// while the project tree is validated and post as errors of the posting item.
#pragma once

#include "items/PropertyXItem.h"

#include <memory>
#include <vector>

// The item event of a compile message, as the compile-messages panel builds it.
struct TItemEvent {
  AnsiString Text1;
  AnsiString Text2;
  ItemId Id = 0;
  int Value1 = 0;
  int Value2 = 0;
  int Value3 = 0;
};

// One store of pending messages: three parallel lists, absent until first used.
struct TPendingMessages {
  std::unique_ptr<std::vector<int>> Ids;
  std::unique_ptr<std::vector<AnsiString>> Texts1;
  std::unique_ptr<std::vector<AnsiString>> Texts2;

  void Add(int messageId, const AnsiString& text1, const AnsiString& text2);
  void Post(ItemId itemId);
  void Clear();
  bool Empty() const { return !Ids; }
  int Count() const { return Ids ? static_cast<int>(Ids->size()) : 0; }
};

class TAppCustomXItem : public TCustomXItem {
 public:
  // Also switches the item-name rule to the one that admits spaces.
  TAppCustomXItem(const AnsiString& name, int typeId, int idClass);
  ~TAppCustomXItem() override;

  void SetModified(bool modified) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void PropagatePath(const AnsiString& path) override;

  virtual void ClearPendingMessages();
  virtual void PostPendingMessages(const AnsiString& path);
  virtual void AddPendingMessage(int messageId, const AnsiString& text1, const AnsiString& text2);
  virtual void OpenInWorkPanel(const TItemEvent* event);

  static TPendingMessages& PendingStore();
};

class TAppPropertyXItem : public TPropertyXItem {
 public:
  TAppPropertyXItem(const AnsiString& name, int typeId, int idClass);
  ~TAppPropertyXItem() override;

  void SetModified(bool modified) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropagatePath(const AnsiString& path) override;

  virtual void ClearPendingMessages();
  virtual void AddPendingMessage(int messageId, const AnsiString& text1, const AnsiString& text2);
  virtual void PostPendingMessages(const AnsiString& path);
  virtual void OpenInWorkPanel(const TItemEvent* event);

  static TPendingMessages& PendingStore();
};

// Finds the item of a compile message's event and opens it through the base
// it derives from; nothing happens when no application item bears the id.
void DispatchItemEvent(const TItemEvent& event);
