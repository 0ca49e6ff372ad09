// The words a body reads as the language's own: its keywords, word operators
// and truth values. A variable, point, member, type or POU named like one of
// them would be read as the keyword or literal wherever a body names it.
#pragma once

#include <string_view>

namespace stparser {

// Whether `name`, in any letter case, is one of them.
bool IsStKeyword(std::string_view name);

}  // namespace stparser
