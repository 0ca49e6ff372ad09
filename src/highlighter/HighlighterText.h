// The small value language of language definition files: character lists,
// expression items with their escapes and classes, action lists of rule steps,
// colours, and the highlighter's one exception. Pure text operations, shared
// by the loader and its tests.
//
// Other names in use for these: EDarErivaDev is the one error type of every
// load; ExtractExpressionItem = ExtractRegexElement = ExtractExpressionElement
// = ReadRegexElement = FirstRegexElement = ReadExpressionElement;
// ExpandCharClass = ExpandCharList; PopExpressionChar/UnescapeText =
// ExtractChar/ReplaceEscapes = ReadCharOrEscape; ColorFromText is the one
// colour reader.
#pragma once

#include "sys/SysUtils.h"
#include "sys/WinTypes.h"

#include <cstdint>

// Every failure of a definition, with its fixed English text.
ORV_DECLARE_EXCEPTION(EDarErivaDev, Exception);

// Item kinds of an expression (the same values as the rule step kinds).
enum TExpressionKind : int { ekString = 0, ekCharsOnce = 1, ekCharsOptional = 2, ekCharsZeroOrMore = 3,
                             ekCharsOneOrMore = 4 };

// Windows-1252 case mapping, one byte to one byte.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
AnsiString UpperText(const AnsiString& s);
// Removes the characters of codes 0 to 32 at both ends.
AnsiString TrimControls(const AnsiString& s);

// A value of digits only as a 32-bit number; other texts give 0. Digits that
// overflow raise the integer-conversion error as an EDarErivaDev.
int DigitsToNumber(const AnsiString& text);

// "a..z-" -> "[a-z\-]".
AnsiString CharListToClass(const AnsiString& list);
// Takes the first item off `expression`: its kind, and its text (kind 0) or
// its characters (kinds 1 to 4).
int ExtractExpressionItem(AnsiString& expression, AnsiString& literal, AnsiString& chars);
// The first item as written, taken off `expression`.
AnsiString ExtractFirstItem(AnsiString& expression, int& kind);
// One character or escape sequence taken off the front; 0 for an empty text.
unsigned char PopExpressionChar(AnsiString& text);
AnsiString UnescapeText(const AnsiString& text);
// The characters of a class body (the text between its brackets), in order.
AnsiString ExpandCharClass(const AnsiString& body);
// An expression standing for exactly `text`.
AnsiString LiteralToExpression(const AnsiString& text);

// What follows a rule step: its action and absolute target.
enum TStepAction : int { saNext = 0, saExit = 1, saMove = 2, saExitTo = 3 };
// Parses an action list into `action`/`target`; false on a syntax error.
// Offsets that overflow or end unfinished raise EDarErivaDev.
bool ParseActionList(const AnsiString& value, int ownIndex, int& action, int& target);

// "#RRGGBB" or a colour name; 0 (black) for anything else.
std::uint32_t ColorFromText(const AnsiString& text);
