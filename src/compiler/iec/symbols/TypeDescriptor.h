// The type of a declared symbol or of a resolved expression: an IEC elementary
// type code or a reference to the project item that defines a custom type,
// with the number of array dimensions.
#pragma once

#include <cstdint>

enum CustomTypeKind : std::int32_t {
  DIRECTLY = 0,
  SUBRANGE = 1,
  ENUM = 2,
  ARRAY = 3,
  STRUCT = 4,
  FB = 5,
  PROGRAM = 6,
  FUNCTION = 7,
  OTHER = 8,
};

struct CustomTypeRef {
  std::uint32_t itemId = 0;
  std::int32_t kind = OTHER;
};

class TypeDescriptor {
 public:
  // The elementary code overlays the custom reference's item id.
  union {
    std::int32_t iecType;
    CustomTypeRef customType;
  };
  // The flag last: the bytes after it are free for the holder of a
  // descriptor kept in place (a type entry of the check packs its own flags
  // there).
  std::int32_t dimensions = 0;
  bool isCustom = false;

  TypeDescriptor() : customType() {}
  TypeDescriptor(const TypeDescriptor& other) = default;
  TypeDescriptor& operator=(const TypeDescriptor& other) = default;

  static TypeDescriptor Iec(int code, int dims = 0) {
    TypeDescriptor t;
    t.SetIec(code, dims);
    return t;
  }
  static TypeDescriptor Custom(CustomTypeRef ref, int dims = 0) {
    TypeDescriptor t;
    t.SetCustom(ref, dims);
    return t;
  }

  // Inline: the semantic check types most nodes of a body with these.
  void SetIec(int code, int dims = 0) {
    iecType = code;
    isCustom = false;
    dimensions = dims;
  }
  void SetCustom(CustomTypeRef ref, int dims = 0) {
    customType = ref;
    isCustom = true;
    dimensions = dims;
  }
  void Assign(const TypeDescriptor& other) { *this = other; }
  TypeDescriptor ElementType() const {
    TypeDescriptor t;
    if (isCustom) t.SetCustom(customType, 0);
    else t.SetIec(iecType, 0);
    return t;
  }
  // Throw std::logic_error when the descriptor has the other form.
  CustomTypeRef CustomType() const;
  int IecType() const;
  bool operator==(const TypeDescriptor& other) const;
  bool operator!=(const TypeDescriptor& other) const { return !(*this == other); }
  bool IsPou() const;
};
