/*
 * Holds the build record in a function-local static, made on demand and destroyed on request.
 */
#include "compiler/target/BuildInfo.h"

#include <cstring>
#include <memory>
#include <type_traits>

// Clear overwrites the header with memset, which needs a trivially copyable type.
static_assert(std::is_trivially_copyable_v<AppImageHeader>);

namespace {

std::unique_ptr<TCompilerInfo>& CompilerInfoCell() {
  static std::unique_ptr<TCompilerInfo> info;
  return info;
}

}  // namespace

void TCompilerInfo::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

TCompilerInfo* GetCompilerInfo() {
  auto& cell = CompilerInfoCell();
  if (!cell) cell = std::make_unique<TCompilerInfo>();
  return cell.get();
}

// Pointers obtained earlier from GetCompilerInfo dangle after this.
void FreeCompilerInfo() { CompilerInfoCell().reset(); }
