#pragma once
// A 64-byte record with a field of every base type, a nested record, a
// structure array, a value array, code names and hexadecimal.
#include "lua/StructBinding.h"

namespace structfixture {

inline const TStructField kInnerFields[] = {
    {"a", 1, sfUInt8, 0, 0, nullptr, nullptr, 0},
    {"b", 1, sfUInt8, 0, 1, nullptr, nullptr, 0},
};
inline const TStructMapping kInner = {2, 1, nullptr, kInnerFields, 2, nullptr, 0};

inline const TStructField kCellFields[] = {{"v", 1, sfUInt8, 0, 0, nullptr, nullptr, 0}};
inline const TStructMapping kCell = {1, 1, nullptr, kCellFields, 1, nullptr, 0};

inline const TCodeName kCodes[] = {
    {"AUTO", 0, 1}, {"MANUAL", 1, 1}, {"OFF", 2, 1}, {"AUTO2", 0, 1}, {"OTHER", 5, 2}, {"1", 7, 1},
};

inline const TStructField kFields[] = {
    {"i8", 1, sfInt8, 0, 0, nullptr, nullptr, 0},
    {"u8", 1, sfUInt8, 0, 1, nullptr, nullptr, 0},
    {"i16", 1, sfInt16, 0, 2, nullptr, nullptr, 0},
    {"u16", 1, sfUInt16, 0, 4, nullptr, nullptr, 0},
    {"be16", 1, sfUInt16BE, 0, 6, nullptr, nullptr, 0},
    {"i32", 1, sfInt32, 0, 8, nullptr, nullptr, 0},
    {"u32", 1, sfUInt32, 0, 12, nullptr, nullptr, 0},
    {"f", 1, sfFloat, 0, 16, nullptr, nullptr, 0},
    {"i64", 1, sfInt64, 0, 20, nullptr, nullptr, 0},
    {"be32", 1, sfUInt32BE, 0, 20, nullptr, nullptr, 0},
    {"d", 1, sfDouble, 0, 28, nullptr, nullptr, 0},
    {"host", 1, sfIpHost, 0, 36, nullptr, nullptr, 0},
    {"net", 1, sfIpNet, 0, 40, nullptr, nullptr, 0},
    {"mac", 1, sfMac, 0, 44, nullptr, nullptr, 0},
    {"name", 1, sfText, 0, 50, nullptr, nullptr, 8},
    {"arr", 3, sfUInt8, 0, 50, nullptr, nullptr, 0},
    {"mode", 1, sfUInt8 | sfCodeName, 1, 58, nullptr, nullptr, 0},
    {"hx", 1, sfUInt8 | sfHex, 0, 59, nullptr, nullptr, 0},
    {"hx32", 1, sfUInt32 | sfHex, 0, 12, nullptr, nullptr, 0},
    {"hxi8", 1, sfInt8 | sfHex, 0, 0, nullptr, nullptr, 0},
    {"inner", 1, sfStruct, 0, 60, nullptr, &kInner, 0},
    {"pair", 2, sfStruct, 0, 62, nullptr, &kCell, 0},
    {"tail", 1, sfText, 0, 62, nullptr, nullptr, 0},
};
inline const TStructMapping kRecord = {64, 1, nullptr, kFields, sizeof kFields / sizeof kFields[0], kCodes,
                                       sizeof kCodes / sizeof kCodes[0]};

}  // namespace structfixture
