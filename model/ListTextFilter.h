// Reading a MAME -listxml without the parts the data model never reads.
//
// Most of a -listxml is elements of a machine that no set needs (dipswitch,
// port, chip, slot, configuration, ...). Parsed, they make up most of the
// parse tree, and the tree stays for the whole run. The filter drops them
// from the text before pugixml parses it: the tree then holds the root,
// every machine with its attributes, and of a machine's children only those
// the model reads. The model answers from it exactly as it does from the
// whole document.
//
// The filter tokenizes all it passes over (declaration, comments,
// processing instructions, CDATA sections, the DOCTYPE with its internal
// subset, tags with quoted attribute values, text) and checks what it drops
// at least as strictly as pugixml would. Where the text is not well-formed
// enough to be sure, it does not guess: the caller parses the original text
// whole, so that an error is reported just as without the filter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace list_text_filter {

enum class Outcome {
  // The first element is not "mame" (or there is none): the text is
  // unchanged and is parsed whole.
  NotMameList,
  // The text was compacted in place; it holds the list without the
  // elements the model never reads.
  Filtered,
  // The text is not well-formed enough to filter. It may be partly
  // compacted already: the original must be read again.
  Unsure,
};

// Whether a child element of a machine of that name is kept.
bool isKeptMachineChild(std::string_view name);

// Drops, in place, every element that is a child of a "machine" element of
// the root "mame" element and not one isKeptMachineChild names, with its
// whole subtree; everything else stays byte for byte. `length` is the
// text's length, and on Filtered the new one. The text needs no
// terminating zero.
Outcome filterInPlace(char* text, std::size_t& length);

// Loads the data file at `path` into `document` with pugixml's default
// options, as `document.load_file(path)` does, and returns what that would
// return. A "mame" list is filtered first; a file that cannot be read, a
// text the filter is unsure of and a filtered text that does not parse are
// loaded with load_file itself, so that every failure is reported as
// before (with the offset in the real file). `filtered`, when given, tells
// whether the document holds the filtered text.
pugi::xml_parse_result loadDataFile(pugi::xml_document& document, const std::string& path,
                                    bool* filtered = nullptr);

}  // namespace list_text_filter
