// Message ids returned by the type system and the semantic check of ST bodies.
#pragma once

constexpr int kMsgInvalidTime = 35209;       // invalid value in time conversion
constexpr int kMsgInvalidDate = 35210;       // invalid value in date conversion
constexpr int kMsgNotTemporal = 35211;       // text is no temporal literal
constexpr int kMsgInvalidDimension = 35212;  // invalid dimension specification
constexpr int kMsgInvalidStringSize = 35215;
constexpr int kMsgInvalidString = 35217;
