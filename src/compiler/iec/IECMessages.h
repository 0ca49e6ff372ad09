// Message ids returned by the type system and the semantic check of ST bodies.
#pragma once

constexpr int kMsgInvalidTime = 35209;       // invalid value in time conversion
constexpr int kMsgInvalidDate = 35210;       // invalid value in date conversion
constexpr int kMsgNotTemporal = 35211;       // text is no temporal literal
constexpr int kMsgInvalidDimension = 35212;  // invalid dimension specification
constexpr int kMsgInvalidStringSize = 35215;
constexpr int kMsgInvalidString = 35217;
constexpr int kMsgZeroInText = 38730;        // @0@ the literal: a $00 would end its text
constexpr int kMsgDateBeforeFirst = 38731;   // @0@ the literal: before the first date
// @0@ the literal, @1@ the character, @2@ its code point in hex
constexpr int kMsgNoStringCharacter = 38736;  // a STRING has no byte for it
constexpr int kMsgBeyondWString = 38737;      // past the 16-bit characters of a WSTRING
constexpr int kMsgCharacterOutsideText = 38738;  // @0@ the character, @1@ its code point: not in a text or comment

constexpr int kMsgUnknownError = 38283;
constexpr int kMsgNoVariable = 38285;            // @0@ the name
constexpr int kMsgUnknownCallee = 41001;         // @0@ the name called
constexpr int kMsgTypeHasNoFields = 38291;       // @0@ the type text
constexpr int kMsgFunctionHasNoFields = 38292;
constexpr int kMsgUnknownTypeNoFields = 38293;
constexpr int kMsgUnknownSemantic = 38294;
constexpr int kMsgNoSuchField = 38296;           // @0@ member, @1@ type text
constexpr int kMsgNoDefinition = 38298;          // @0@ the type text
constexpr int kMsgUnknownTypeNotIndexed = 38299;
constexpr int kMsgNotIndexable = 38300;          // @0@ the variable
constexpr int kMsgIndexCount = 38301;            // @0@ expected, @1@ found
