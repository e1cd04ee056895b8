// A rough spelling-to-phones guess for words the dictionary lacks (names from the script).
#pragma once

#include <string>
#include <string_view>

namespace relay {

// Lower-case ASCII letters in; space-separated phones out, empty when nothing could be guessed.
std::string guess_phones(std::string_view word);

// The pronunciation as a non-rhotic (southern British) speaker says it: an R that no vowel follows
// is dropped, R-coloured vowels lose their colour, and the BATH words take the broad A. Phones
// are the dictionary's, space-separated; the answer is empty when the speaker would say it alike.
std::string non_rhotic_phones(std::string_view phones);

}  // namespace relay
