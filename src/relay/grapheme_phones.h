// A rough spelling-to-phones guess for words the dictionary lacks (names from the script).
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Lower-case ASCII letters in; space-separated phones out, empty when nothing could be guessed.
std::string guess_phones(std::string_view word);

}  // namespace relay
