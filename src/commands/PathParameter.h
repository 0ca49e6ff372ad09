// The path a command's parameter text names ("A<path>;"), read and judged
// in one place for every command that takes one, and carried on as judged:
// the command opens what the judgement made of it, never the text again.
#pragma once

#include "core/UserPath.h"

class TAnsiMarshallReader;

// The next string value of `reader` as a path, judged from the folder the
// program was started in (which a relative path of a script or the command
// line means): 0, else the malformed text's id or the judgement's refusal
// with its parameters set.
MessageId ReadPathParameter(TAnsiMarshallReader& reader, TUserPath& path);
// The same for a parameter text whose first value is the path.
MessageId ReadPathParameter(const AnsiString& params, TUserPath& path);
