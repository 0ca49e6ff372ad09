/*
 * Turns generated expressions, each held as C text with flags, into value text and into the C
 * statements that store them. A result flagged as an address is dereferenced when its value is
 * wanted and used bare when a copy needs a source pointer.
 */
#include "compiler/codegen/StCodeGenerator.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

std::string ValueText(const GenResult& r) { return r.isAddress ? "*(" + r.text + ")" : r.text; }

// Most results are read once, as they are made: their text moves on.
std::string ValueText(GenResult&& r) {
  if (!r.isAddress) return std::move(r.text);
  r.text.insert(0, "*(");
  r.text += ')';
  // A member is not moved by a plain return, so without the move the text would be copied.
  return std::move(r.text);
}

std::string PlainText(const GenResult& r) { return r.text; }
std::string PlainText(GenResult&& r) { return std::move(r.text); }

GenResult PrefixedValue(const std::string& prefix, const GenResult& r) {
  return GenResult(prefix + ValueText(r), false, false);
}

// Both flags carry over and nothing is dereferenced: the suffix lands on the address text itself.
GenResult SuffixedFragment(const GenResult& r, const std::string& suffix) {
  return GenResult(r.text + suffix, r.writesTarget, r.isAddress);
}

GenResult EmitValueCopy(bool memoryCopy, bool stringCopy, const std::string& target, bool targetIsPointer,
                        const GenResult& value, bool wide) {
  if (!memoryCopy) {
    // Built in one buffer: every assignment of a body passes here.
    std::string text;
    // The extra 10 covers both dereferences and the equals sign, 3 + 3 + 3 characters.
    text.reserve(target.size() + value.text.size() + 10);
    if (targetIsPointer) {
      text += "*(";
      text += target;
      text += ')';
    } else {
      text += target;
    }
    text += " = ";
    if (value.isAddress) {
      text += "*(";
      text += value.text;
      text += ')';
    } else {
      text += value.text;
    }
    return GenResult(std::move(text), false, false);
  }
  // Such a value already stores into the target, so a copy around it would be wrong.
  if (value.writesTarget) return value;
  const std::string destination = targetIsPointer ? target : "&(" + target + ")";
  // Sized by the object, not the pointer: target p gives sizeof(*(p)).
  const std::string size = targetIsPointer ? "*(" + target + ")" : target;
  const std::string source = value.isAddress ? value.text : "&(" + value.text + ")";
  if (stringCopy)
    return GenResult((wide ? "__SAFE_COPY_WSTRING(" : "__SAFE_COPY_STRING(") + destination + ", " + source + ")", false,
                     false);
  return GenResult("memcpy(" + destination + ", " + source + ", sizeof(" + size + "))", false, false);
}
