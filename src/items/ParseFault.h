// Where a file that did not parse is damaged, as a person finds it.
#pragma once

namespace items_xml {

// The first fault the parser met (it goes on past the first and reports
// others that only follow from it).
struct TParseFault {
  enum class Kind : unsigned char { None, ControlCharacter, NotUtf8, NotWellFormed };
  Kind What = Kind::None;  // None: parsed, or refused by our bounds unread
  int Line = 0;            // from 1
  int Column = 0;          // from 1
  bool Refused = false;    // stopped by our bounds: what the parser says after it is no fault of the file's
};

}  // namespace items_xml
