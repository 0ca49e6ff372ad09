// The root of the run-time library's class tree and its notify event: string
// lists, components and forms share them, so they live below both.
#pragma once

#include <functional>

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // Runs once the most derived constructor has finished (forms fire OnCreate here).
  virtual void AfterConstruction() {}
  // Runs while the whole object is still alive, before any destructor
  // (forms fire OnDestroy here, so handlers of a derived form see its members).
  virtual void BeforeDestruction() {}
  // Destroys an object made with new, running BeforeDestruction first.
  void Free() {
    BeforeDestruction();
    delete this;
  }
};

// Frees obj (when not null) and clears the reference first, as the RTL does.
template <class T>
void FreeAndNil(T*& obj) {
  T* p = obj;
  obj = nullptr;
  if (p) p->Free();
}

using TNotifyEvent = std::function<void(TObject* Sender)>;
