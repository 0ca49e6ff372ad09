// The page token at the head of a page command's parameter text: the typed
// value "L<token>;" in front of the caller's own text. Scripts can post any
// text, so reading it back accepts nothing but that exact form.
#pragma once

#include "sys/PayloadTokens.h"

AnsiString PanelTokenPrefix(TPayloadToken token);
// Splits "L<token>;rest"; false (token 0, rest the whole text) when the text
// does not start so or the number does not fit.
bool SplitPanelToken(const AnsiString& params, TPayloadToken& token, AnsiString& rest);
