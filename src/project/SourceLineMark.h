// Where the generated C of a code body came from in the body's own text: the
// build maps a C compiler's line back through these marks, so that a message
// points at the statement the user wrote rather than into the C.
#pragma once

struct TSourceLineMark {
  // A line of the generated text, from 0. It and the lines after it, up to
  // the next mark, came from the source position below.
  int outputLine = 0;
  // Line and column of the source, from 1; line 0 for generated lines that
  // stand for no source text (declarations, the return of a result).
  int line = 0;
  int column = 0;
};
