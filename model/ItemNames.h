// Naming and number rules shared by the item classes of the data model: the
// file extension that disk and sample names carry, and the reading of a
// rom's CRC-32 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace item_names {

// The name followed by the extension (".chd", ".wav") unless the name
// already ends in it in any letter case. Never fails.
std::string withExtension(std::string name, std::string_view extension);

// Reads a CRC-32 text the way strtoul does with base 16 (leading white
// space, an optional sign and "0x" prefix; the number ends at the first
// character that is no hexadecimal digit) into an unsigned 32-bit value.
// Throws std::invalid_argument("invalid stoul argument") when no digit is
// found and std::out_of_range("stoul argument out of range") when the
// number does not fit in 32 bits.
std::uint32_t parseCrcText(std::string_view text);

}  // namespace item_names
