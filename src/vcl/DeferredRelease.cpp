#include "vcl/DeferredRelease.h"

#include "vcl/Controls.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace {

int g_depth = 0;
std::vector<TComponent*>& Pending() {
  static std::vector<TComponent*> pending;
  return pending;
}

void FreePending() {
  // A scope opened meanwhile keeps them until its own end.
  if (g_depth > 0) return;
  std::vector<TComponent*> batch;
  batch.swap(Pending());
  for (TComponent* c : batch) delete c;
}

}  // namespace

TReleaseScope::TReleaseScope() { ++g_depth; }

TReleaseScope::~TReleaseScope() {
  if (--g_depth > 0 || Pending().empty()) return;
  // Callers below the scope may still be running on what was released: the
  // loop frees it once they all have returned.
  if (QCoreApplication::instance())
    QTimer::singleShot(0, QCoreApplication::instance(), [] { FreePending(); });
  else
    FreePending();
}

bool InReleaseScope() { return g_depth > 0; }

void ReleaseLater(TComponent* component) {
  if (!component) return;
  if (g_depth == 0) {
    delete component;
    return;
  }
  // Nothing else may free it meanwhile: no owner, no parent widget.
  if (auto* control = dynamic_cast<TControl*>(component)) control->SetParent(nullptr);
  if (TComponent* owner = component->Owner()) owner->RemoveComponent(component);
  Pending().push_back(component);
}

int PendingReleaseCount() { return static_cast<int>(Pending().size()); }
