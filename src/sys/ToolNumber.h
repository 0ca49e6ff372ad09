#pragma once

// `text` as a tool option's whole number (a port, a count): decimal digits
// only, within low..high. A sign or a blank before or after it is refused as
// the program's own -P refuses one: " 4600" is a script's quoting gone wrong,
// not a number to take while "4600x" is refused.
bool ParseToolNumber(const char* text, long long low, long long high, long long& value);
