// Components: the ownership tree every form and control lives in.
// Free of Qt so that model code may hold components and events.
#pragma once

#include <functional>
#include <vector>

#include "sys/Object.h"
#include "sys/WinTypes.h"

class TComponent;


enum TOperation { opInsert, opRemove };

// Indexable, iterable view of a component's owned components: Components[i].
class TComponentList {
public:
  explicit TComponentList(const TComponent* owner) : FOwner(owner) {}
  TComponent* operator[](int index) const;
  int Count() const;
  std::vector<TComponent*>::const_iterator begin() const;
  std::vector<TComponent*>::const_iterator end() const;

private:
  const TComponent* FOwner;
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }

  const AnsiString& Name() const { return FName; }
  // Gives the component a new name. Fails (false, name unchanged) when a
  // sibling under the same owner already carries the name, compared without case.
  virtual bool SetName(const AnsiString& NewName);

  int Tag = 0;

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // Components in the order they were inserted.
  const TComponentList Components{this};
  // Position of this component in its owner's list, -1 without an owner.
  int ComponentIndex() const;

  // The owned component with this name, compared without case; null if none.
  TComponent* FindComponent(const AnsiString& AName) const;

  // Takes AComponent over (removing it from its previous owner first).
  void InsertComponent(TComponent* AComponent);
  // Releases AComponent without freeing it; it then has no owner.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, the last inserted first.
  void DestroyComponents();

  bool Destroying() const { return FDestroying; }

protected:
  // Told about components inserted into or removed from this owner.
  virtual void Notification(TComponent* AComponent, TOperation Operation) {}
  void BeforeDestruction() override;

private:
  friend class TComponentList;
  TComponent* FOwner = nullptr;
  AnsiString FName;
  std::vector<TComponent*> FComponents;
  bool FDestroying = false;
};

// Where `item` is in `list`, -1 when nowhere; looked for from both ends at
// once: lists are emptied from either end (the last made first, or the first
// first), and each is then found at once.
template <class T>
std::ptrdiff_t IndexFromEitherEnd(const std::vector<T*>& list, const T* item) {
  for (std::size_t low = 0, high = list.size(); low < high; ++low) {
    if (list[--high] == item) return static_cast<std::ptrdiff_t>(high);
    if (list[low] == item) return static_cast<std::ptrdiff_t>(low);
  }
  return -1;
}

// Compares component names the way the VCL does: ASCII letters without case.
bool SameComponentName(const AnsiString& A, const AnsiString& B);
