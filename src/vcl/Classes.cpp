/*
 * Keeps the ownership tree. A component's owner pointer and its place in the owner's list change
 * together, in InsertComponent and RemoveComponent, and names are kept distinct among siblings so
 * that FindComponent has one answer.
 */
#include "vcl/Classes.h"

#include <algorithm>

TComponent* TComponentList::operator[](int index) const {
  if (index < 0 || index >= FOwner->ComponentCount()) return nullptr;
  return FOwner->FComponents[static_cast<size_t>(index)];
}

int TComponentList::Count() const { return FOwner->ComponentCount(); }

std::vector<TComponent*>::const_iterator TComponentList::begin() const {
  return FOwner->FComponents.begin();
}

std::vector<TComponent*>::const_iterator TComponentList::end() const {
  return FOwner->FComponents.end();
}

bool SameComponentName(const AnsiString& A, const AnsiString& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]);
    unsigned char b = static_cast<unsigned char>(B[i]);
    // Only A to Z are folded: 'M' is 77, plus 32 gives 109, 'm'. Bytes above 127 must match
    // exactly, whatever the locale.
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FDestroying = true;
  // The derived parts are already gone, so removals from here reach TComponent's own empty
  // Notification, not an override.
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { FDestroying = true; }

bool TComponent::SetName(const AnsiString& NewName) {
  if (!NewName.empty() && FOwner) {
    TComponent* other = FOwner->FindComponent(NewName);
    // Finding itself is no clash: "pump" may become "Pump".
    if (other && other != this) return false;
  }
  FName = NewName;
  return true;
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const AnsiString& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameComponentName(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // Inserting again under the same owner keeps the component's position and sends no second
  // notification.
  if (!AComponent || AComponent->FOwner == this) return;
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  // A name already taken here would make FindComponent ambiguous.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName)) AComponent->FName.clear();
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Sent while the component is still listed and owned, so a handler can still look it up.
  Notification(AComponent, opRemove);
  if (const std::ptrdiff_t at = IndexFromEitherEnd(FComponents, static_cast<const TComponent*>(AComponent)); at >= 0)
    FComponents.erase(FComponents.begin() + at);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Detached before Free, the child finds no owner in its destructor and does not remove itself
    // again. The last entry is read afresh on each pass, so a destructor that takes siblings with
    // it leaves no stale pointer here.
    RemoveComponent(last);
    last->Free();
  }
}
