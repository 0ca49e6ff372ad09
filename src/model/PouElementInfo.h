// What the library needs of the POU elements it holds (functions, function
// blocks, programs: every item that answers IsOfType 11600). The POU classes
// implement it beside their item base.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

constexpr int kPouElementType = 11600;
constexpr int kFunctionType = 11610;
constexpr int kFunctionBlockType = 11620;

class IPouElementInfo {
 public:
  virtual ~IPouElementInfo() = default;
  // The protection mark, written only by the library that holds the POU.
  virtual void SetProtectionMark(std::int32_t mark) = 0;
  virtual std::int32_t GetProtectionMark() const = 0;
  // The POU's description text (pou_desc).
  virtual AnsiString GetPouDescription() const = 0;
};
