#include "core/SemicolonEscape.h"

#include "core/TextHelpers.h"

AnsiString EncodeSemicolons(const AnsiString& text) { return ReplaceAll(text, ";", "&c"); }

AnsiString DecodeSemicolons(const AnsiString& text) { return ReplaceAll(text, "&c", ";"); }
