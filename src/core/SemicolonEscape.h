// Escaping of semicolons inside the fields of line-per-record text exports,
// whose fields each end in ';'. Stateless; any thread.
#pragma once

#include "sys/WinTypes.h"

// Every ";" becomes "&c". An ampersand is not escaped, so a text that already
// holds "&c" does not survive an export and import unchanged.
AnsiString EncodeSemicolons(const AnsiString& text);

// Every "&c" (lower-case c only) becomes ";".
AnsiString DecodeSemicolons(const AnsiString& text);
