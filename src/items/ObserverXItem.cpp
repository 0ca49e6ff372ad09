#include "items/ObserverXItem.h"

TObserverXItem::TObserverXItem(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {}

TObserverXItem::~TObserverXItem() = default;

bool TObserverXItem::Rename(const AnsiString& name) {
  const AnsiString oldName = Name;
  const bool renamed = TCustomXItem::Rename(name);
  if (renamed) {
    TOEItemNameChanged event(oldName, Name);
    NotifyObservers(&event);
  }
  return renamed;
}

void TObserverXItem::NotifyObservers(TObsEventData* event) {
  if (!event || observers_.empty()) return;
  // Delivery runs over a copy: hooks may change the registry or destroy observers.
  TObserverIds delivery;
  auto it = observers_.find(std::type_index(typeid(*event)));
  if (it != observers_.end()) delivery = it->second;
  auto all = observers_.find(std::type_index(typeid(TOEAllObservableEvents)));
  if (all != observers_.end()) delivery.insert(all->second.begin(), all->second.end());
  // The sender's id is taken now: a hook that destroys the sender must not make
  // the remaining deliveries read a freed item.
  const ItemId senderId = Id;
  for (ItemId id : delivery) {
    auto* observer = dynamic_cast<TObserverXItem*>(FindItemById(id));
    if (!observer) continue;
    try {
      observer->OnObserverEvent(senderId, event);
    } catch (...) {
      // An observer's failure must not keep the event from the others.
    }
  }
}

void TObserverXItem::OnObserverEvent(ItemId, TObsEventData*) {}

void TObserverXItem::AddObserver(const std::type_info& eventClass, ItemId observerId) {
  observers_[std::type_index(eventClass)].insert(observerId);
}

void TObserverXItem::RemoveObserver(const std::type_info& eventClass, ItemId observerId) {
  auto it = observers_.find(std::type_index(eventClass));
  if (it == observers_.end()) return;
  it->second.erase(observerId);
  if (it->second.empty()) observers_.erase(it);
}
