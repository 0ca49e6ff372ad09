// The observable item: an item with a registry of observer item ids per event
// class, to which it sends its events. Observers are observable items known by
// id only, so a destroyed observer is simply not found.
#pragma once

#include "items/CustomXItem.h"

#include <map>
#include <set>
#include <typeindex>

class TObserverXItem : public TCustomXItem {
 public:
  // The base of every event; its run-time class is the registry key.
  class TObsEventData {
   public:
    virtual ~TObsEventData() = default;
  };
  class TOEItemNameChanged : public TObsEventData {
   public:
    TOEItemNameChanged(const AnsiString& oldName, const AnsiString& newName)
        : OldName(oldName), NewName(newName) {}
    AnsiString OldName;
    AnsiString NewName;
  };
  class TOEItemDeleted : public TObsEventData {};
  // Never sent: observers registered under it receive events of every class.
  class TOEAllObservableEvents : public TObsEventData {};

  // Unsigned order, so ids of the upper id classes come after the lower ones.
  struct UnsignedLess {
    bool operator()(ItemId a, ItemId b) const {
      return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
  };
  using TObserverIds = std::set<ItemId, UnsignedLess>;

  TObserverXItem(const AnsiString& name, int typeId, int idClass);
  ~TObserverXItem() override;

  // Renames and, when the name was taken, sends TOEItemNameChanged.
  bool Rename(const AnsiString& name) override;

  // Delivers `event` to the live observable items registered under its class
  // and under TOEAllObservableEvents, each once, in ascending unsigned id order.
  virtual void NotifyObservers(TObsEventData* event);
  // The observer's hook; `senderId` is the id of the item that sent the event.
  virtual void OnObserverEvent(ItemId senderId, TObsEventData* event);

  // Registration. `eventClass` is typeid of an event class.
  void AddObserver(const std::type_info& eventClass, ItemId observerId);
  void RemoveObserver(const std::type_info& eventClass, ItemId observerId);
  template <class Event>
  void AddObserver(ItemId observerId) {
    AddObserver(typeid(Event), observerId);
  }
  template <class Event>
  void RemoveObserver(ItemId observerId) {
    RemoveObserver(typeid(Event), observerId);
  }
  bool HasObservers() const { return !observers_.empty(); }

 private:
  std::map<std::type_index, TObserverIds> observers_;
};
