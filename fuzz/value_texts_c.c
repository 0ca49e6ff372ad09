/* The run-time library's readers of value texts, as an application on the
 * device calls them on a STRING that came from outside (a panel, a message,
 * another device). Compiled as C, as the application is; value_texts.cpp
 * drives it. */
#include "orvanta_lib.h"

#include <string.h>

/* Every reader on `text` (up to 255 characters and a zero byte): 0 when each
 * value read writes a text that reads back as the same value, else the number
 * of the reader whose round trip failed. */
int orv_fuzz_value_texts(const char* text) {
  STRING s;
  {
    const LREAL v = STRING_TO_LREAL(text);
    LREAL back;
    LREAL_TO_STRING(s, v);
    back = STRING_TO_LREAL(s);
    if (v == v && memcmp(&back, &v, sizeof v) != 0) return 1;
  }
  {
    const REAL v = STRING_TO_REAL(text);
    LREAL_TO_STRING(s, v);
    REAL_TO_STRING(s, v);
    if (v == v && STRING_TO_REAL(s) != v) return 2;
  }
  {
    const LINT v = STRING_TO_LINT(text);
    LINT_TO_STRING(s, v);
    if (STRING_TO_LINT(s) != v) return 3;
    if (STRING_TO_ULINT(s) != (ULINT)v) return 4;
  }
  {
    const TIME v = STRING_TO_TIME(text);
    TIME_TO_STRING(s, v);
    if (STRING_TO_TIME(s) != v) return 5;
  }
  {
    const DT v = STRING_TO_DT(text);
    DT_TO_STRING(s, v);
    if (STRING_TO_DT(s) != v) return 6;
    DATE_TO_STRING(s, STRING_TO_DATE(text));
    if (STRING_TO_DATE(s) != STRING_TO_DATE(text)) return 7;
    TOD_TO_STRING(s, STRING_TO_TOD(text));
    if (STRING_TO_TOD(s) != STRING_TO_TOD(text)) return 8;
  }
  {
    const BOOL v = STRING_TO_BOOL(text);
    BOOL_TO_STRING(s, v);
    if (STRING_TO_BOOL(s) != v) return 9;
  }
  /* The string functions on it as an input, into a small destination. */
  {
    char small[4];
    const INT n = LEN_STRING(text);
    MID_STRING(small, text, n, 2);
    CONCAT_STRING(small, 2, ((const char* const[]){text, text}));
    if (LEN_STRING(small) > 3) return 10;
    (void)FIND_STRING(text, small);
  }
  return 0;
}
