#include "core/TakenBackCopy.h"

#include <utility>

void TTakenBackCopy::Take(const AnsiString& copy, TDrop drop) {
  copy_ = copy;
  drop_ = std::move(drop);
}

void TTakenBackCopy::Settle() {
  if (copy_.empty()) return;
  // Cleared first: a drop that reaches this copy again finds it settled.
  const AnsiString copy = std::exchange(copy_, AnsiString());
  TDrop drop = std::exchange(drop_, TDrop());
  if (drop) drop(copy);
}

void TTakenBackCopy::Release() {
  copy_.clear();
  drop_ = {};
}
