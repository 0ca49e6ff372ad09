// Message ids of the ST front end's syntax and literal errors.
#pragma once

namespace stparser {

constexpr int kMsgMissingParenthesis = 38303;
constexpr int kMsgCommentEndNotFound = 38304;
constexpr int kMsgMissingCallParenthesis = 38305;
constexpr int kMsgMissingSemicolon = 38306;
constexpr int kMsgMissingEndIf = 38307;
constexpr int kMsgMissingEndWhile = 38308;
constexpr int kMsgMissingEndRepeat = 38309;
constexpr int kMsgMissingEndFor = 38310;
constexpr int kMsgMissingEndCase = 38311;
constexpr int kMsgInvalidStatement = 38312;
constexpr int kMsgInvalidExpression = 38313;
constexpr int kMsgInvalidInteger = 38315;
constexpr int kMsgIntegerOutOfBounds = 38316;
constexpr int kMsgInvalidString = 35217;
// A literal beyond every value of its type (a real beyond LREAL, or one of REAL#).
constexpr int kMsgLiteralOutsideType = 38471;
// A type the product has no values of ('CHAR'), with the one to use instead.
constexpr int kMsgTypeNotSupported = 41100;

}  // namespace stparser
