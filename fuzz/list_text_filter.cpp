// Fuzz target: the filter that drops from a MAME list what the model never
// reads. Whatever the input, a filtered text must parse exactly when the
// whole text parses, and then to the whole document without the dropped
// elements; the target aborts where either does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "FuzzSupport.h"
#include "model/ListTextFilter.h"

namespace {

// The document as text, after dropping from each machine of the root the
// elements the filter drops and the machine's own text: where an element
// went, the space before it joins the text after it, and the model reads
// no text of a machine itself, only of its children.
std::string withoutDroppedChildren(pugi::xml_document& document) {
  pugi::xml_node root = document.document_element();
  for (pugi::xml_node machine : root.children("machine")) {
    std::vector<pugi::xml_node> dropped;
    for (pugi::xml_node child : machine.children()) {
      if (child.type() != pugi::node_element || !list_text_filter::isKeptMachineChild(child.name())) {
        dropped.push_back(child);
      }
    }
    for (const pugi::xml_node& child : dropped) machine.remove_child(child);
  }
  std::ostringstream text;
  document.save(text, "", pugi::format_raw);
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t length = size;
  if (list_text_filter::filterInPlace(text.data(), length) != list_text_filter::Outcome::Filtered) return 0;
  pugi::xml_document whole;
  const bool wholeParses = static_cast<bool>(whole.load_buffer(data, size));
  pugi::xml_document filtered;
  const bool filteredParses = static_cast<bool>(filtered.load_buffer(text.data(), length));
  if (wholeParses != filteredParses) std::abort();
  if (!wholeParses) return 0;
  if (withoutDroppedChildren(whole) != withoutDroppedChildren(filtered)) std::abort();
  return 0;
}
