// Reading and writing UTF-8 one code point at a time, for the program's
// text helpers and for the 7-Zip client's wide strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the UTF-8 sequence at text[at] and, through code, its code
// point; 0 when the bytes there are no valid sequence (a stray or cut
// sequence, an overlong form, a surrogate, a value beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& code);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t code);
