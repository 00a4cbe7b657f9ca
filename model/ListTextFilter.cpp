#include "model/ListTextFilter.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/ReadOnlyFile.h"

namespace list_text_filter {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters pugixml accepts at the start of a name and inside one;
// every byte of a multi-byte UTF-8 sequence counts as a letter.
bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return isNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

// Thrown inside the scanner where the text is not well-formed enough to be
// sure of its structure; filterInPlace turns it into Unsure.
struct NotSure {};

// One pass over the text: `at` reads, `out` writes; what is kept is moved
// down to `out` in runs, so that `out` never passes `at`.
class Scanner {
 public:
  Scanner(char* text, std::size_t length) : begin(text), at(text), end(text + length), out(text), runStart(text) {}

  Outcome run();
  std::size_t written() const { return static_cast<std::size_t>(out - begin); }

 private:
  bool startsWith(const char* p, std::string_view prefix) const {
    return static_cast<std::size_t>(end - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
  }
  // The first position of `what` at or after p, else NotSure.
  const char* find(const char* p, std::string_view what) const;
  const char* findChar(const char* p, char c) const;
  char peek(const char* p) const {
    if (p >= end) throw NotSure{};
    return *p;
  }
  const char* skipSpace(const char* p) const {
    while (p < end && isSpace(*p)) ++p;
    return p;
  }
  const char* skipName(const char* p) const {
    while (p < end && isNameChar(*p)) ++p;
    return p;
  }

  void markup();
  void exclamation();
  void doctype();
  const char* internalSubset(const char* p) const;
  void processingInstruction();
  void endTag();
  void startTag();
  const char* attributes(const char* p, bool& selfClosing) const;
  void flushRun(char* until);

  char* begin;
  char* at;
  char* end;
  char* out;
  char* runStart;
  // The names of the open elements, where their text is now: in the kept
  // output, or, for a dropped subtree, in the input not yet passed over.
  std::vector<std::string_view> open;
  // While a subtree is dropped: how many elements were open above its top.
  std::size_t dropBase = 0;
  bool dropping = false;
  bool rootSeen = false;
  bool rootClosed = false;
};

const char* Scanner::find(const char* p, std::string_view what) const {
  const void* found = memmem(p, static_cast<std::size_t>(end - p), what.data(), what.size());
  if (found == nullptr) throw NotSure{};
  return static_cast<const char*>(found);
}

const char* Scanner::findChar(const char* p, char c) const {
  const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
  if (found == nullptr) throw NotSure{};
  return static_cast<const char*>(found);
}

Outcome Scanner::run() {
  // pugixml stops at a zero byte; whether one in a dropped part would
  // change the result is not worth working out.
  if (std::memchr(begin, '\0', static_cast<std::size_t>(end - begin)) != nullptr) return Outcome::Unsure;
  try {
    while (at < end && !rootClosed) {
      if (*at != '<') {
        const void* next = std::memchr(at, '<', static_cast<std::size_t>(end - at));
        at = next == nullptr ? end : static_cast<char*>(const_cast<void*>(next));
        continue;
      }
      markup();
      if (!rootSeen) continue;
      if (open.empty() && !rootClosed) return Outcome::NotMameList;
    }
  } catch (const NotSure&) {
    return Outcome::Unsure;
  }
  if (!rootSeen) return Outcome::NotMameList;
  // An element still open: pugixml reports it.
  if (!rootClosed) return Outcome::Unsure;
  // After the root the rest is passed on as it is.
  flushRun(end);
  return Outcome::Filtered;
}

void Scanner::markup() {
  const char next = peek(at + 1);
  if (next == '!') {
    exclamation();
  } else if (next == '?') {
    processingInstruction();
  } else if (next == '/') {
    endTag();
  } else if (isNameStart(next)) {
    startTag();
  } else {
    throw NotSure{};
  }
}

void Scanner::exclamation() {
  if (startsWith(at, "<!--")) {
    at = const_cast<char*>(find(at + 4, "-->")) + 3;
  } else if (startsWith(at, "<![CDATA[")) {
    if (open.empty()) throw NotSure{};
    at = const_cast<char*>(find(at + 9, "]]>")) + 3;
  } else if (startsWith(at, "<!DOCTYPE")) {
    if (!open.empty()) throw NotSure{};
    doctype();
  } else {
    throw NotSure{};
  }
}

void Scanner::doctype() {
  // Quoted literals may hold anything; the internal subset is in brackets.
  const char* p = at + 9;
  for (;;) {
    const char c = peek(p);
    if (c == '"' || c == '\'') {
      p = findChar(p + 1, c) + 1;
    } else if (c == '[') {
      p = skipSpace(internalSubset(p + 1));
      if (peek(p) != '>') throw NotSure{};
    } else if (c == '<' || c == ']') {
      throw NotSure{};
    } else if (c == '>') {
      at = const_cast<char*>(p) + 1;
      return;
    } else {
      ++p;
    }
  }
}

// From just inside '[' to just after the matching ']': markup declarations
// (<!ELEMENT ...>, <!ATTLIST ...>, <!ENTITY ...>), comments, processing
// instructions, parameter entity references and space.
const char* Scanner::internalSubset(const char* p) const {
  for (;;) {
    const char c = peek(p);
    if (c == ']') return p + 1;
    if (c == '"' || c == '\'') {
      p = findChar(p + 1, c) + 1;
    } else if (c == '>') {
      throw NotSure{};
    } else if (c != '<') {
      ++p;
    } else if (startsWith(p, "<!--")) {
      p = find(p + 4, "-->") + 3;
    } else if (startsWith(p, "<?")) {
      p = find(p + 2, "?>") + 2;
    } else if (startsWith(p, "<!") && p + 2 < end && ((p[2] >= 'A' && p[2] <= 'Z') || (p[2] >= 'a' && p[2] <= 'z'))) {
      for (p += 2;;) {
        const char d = peek(p);
        if (d == '"' || d == '\'') {
          p = findChar(p + 1, d) + 1;
        } else if (d == '<') {
          throw NotSure{};
        } else if (d == '>') {
          ++p;
          break;
        } else {
          ++p;
        }
      }
    } else {
      throw NotSure{};
    }
  }
}

void Scanner::processingInstruction() {
  const char* target = at + 2;
  if (!isNameStart(peek(target))) throw NotSure{};
  at = const_cast<char*>(find(skipName(target), "?>")) + 2;
}

void Scanner::endTag() {
  if (open.empty()) throw NotSure{};
  const char* name = at + 2;
  const char* nameEnd = skipName(name);
  if (std::string_view(name, static_cast<std::size_t>(nameEnd - name)) != open.back()) throw NotSure{};
  const char* p = skipSpace(nameEnd);
  if (peek(p) != '>') throw NotSure{};
  at = const_cast<char*>(p) + 1;
  open.pop_back();
  if (dropping && open.size() == dropBase) {
    dropping = false;
    runStart = at;
  }
  if (open.empty()) rootClosed = true;
}

// The attributes after a tag's name up to and past its '>' or "/>"; each
// needs space before it and a quoted value.
const char* Scanner::attributes(const char* p, bool& selfClosing) const {
  bool spaced = false;
  for (;;) {
    const char* next = skipSpace(p);
    spaced = spaced || next != p;
    p = next;
    const char c = peek(p);
    if (c == '>') {
      selfClosing = false;
      return p + 1;
    }
    if (c == '/') {
      if (peek(p + 1) != '>') throw NotSure{};
      selfClosing = true;
      return p + 2;
    }
    if (!spaced || !isNameStart(c)) throw NotSure{};
    p = skipSpace(skipName(p));
    if (peek(p) != '=') throw NotSure{};
    p = skipSpace(p + 1);
    const char quote = peek(p);
    if (quote != '"' && quote != '\'') throw NotSure{};
    p = findChar(p + 1, quote) + 1;
    spaced = false;
  }
}

void Scanner::startTag() {
  char* tag = at;
  const char* name = at + 1;
  const char* nameEnd = skipName(name);
  const std::string_view tagName(name, static_cast<std::size_t>(nameEnd - name));
  bool selfClosing = false;
  at = const_cast<char*>(attributes(nameEnd, selfClosing));
  if (!rootSeen) {
    rootSeen = true;
    if (tagName != "mame") return;  // NotMameList: the caller sees no open element
  }
  if (!dropping && open.size() == 2 && open[1] == "machine" && !isKeptMachineChild(tagName)) {
    flushRun(tag);
    if (selfClosing) {
      runStart = at;
      return;
    }
    dropping = true;
    dropBase = open.size();
  }
  if (!selfClosing) open.push_back(tagName);
  if (open.empty()) rootClosed = true;  // a self-closing root
}

void Scanner::flushRun(char* until) {
  const std::size_t size = static_cast<std::size_t>(until - runStart);
  const std::ptrdiff_t shift = runStart - out;
  if (shift != 0) {
    std::memmove(out, runStart, size);
    // The names of the run's open elements now sit lower down.
    for (std::string_view& name : open) {
      if (name.data() >= runStart && name.data() < until) name = std::string_view(name.data() - shift, name.size());
    }
  }
  out += size;
  runStart = until;
}

}  // namespace

bool isKeptMachineChild(std::string_view name) {
  return name == "rom" || name == "disk" || name == "sample" || name == "device_ref" || name == "description" ||
         name == "year" || name == "manufacturer";
}

Outcome filterInPlace(char* text, std::size_t& length) {
  Scanner scanner(text, length);
  const Outcome outcome = scanner.run();
  if (outcome == Outcome::Filtered) length = scanner.written();
  return outcome;
}

namespace {

// A buffer from pugixml's allocator, so that the document can own it.
struct PugiFree {
  void operator()(char* buffer) const { pugi::get_memory_deallocation_function()(buffer); }
};
using PugiBuffer = std::unique_ptr<char, PugiFree>;

PugiBuffer allocate(std::size_t size) {
  return PugiBuffer(static_cast<char*>(pugi::get_memory_allocation_function()(size)));
}

// The whole file in a buffer of exactly its size, or null when it cannot
// be read (or is empty) as a regular file.
PugiBuffer readWhole(const std::string& path, std::size_t& size) {
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  if (ec || fileSize == 0) return nullptr;
  ReadOnlyFile file;
  if (!file.open(path)) return nullptr;
  size = static_cast<std::size_t>(fileSize);
  PugiBuffer buffer = allocate(size);
  if (!buffer) return nullptr;
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = file.read(buffer.get() + done, size - done);
    if (got <= 0) return nullptr;
    done += static_cast<std::size_t>(got);
  }
  // A file that grew since its size was taken is read by pugixml itself.
  char probe;
  if (file.read(&probe, 1) != 0) return nullptr;
  return buffer;
}

}  // namespace

pugi::xml_parse_result loadDataFile(pugi::xml_document& document, const std::string& path, bool* filtered) {
  if (filtered != nullptr) *filtered = false;
  std::size_t size = 0;
  PugiBuffer text = readWhole(path, size);
  if (!text || filterInPlace(text.get(), size) != Outcome::Filtered) {
    // Read again by pugixml, so that the document and every failure are
    // exactly what they were without the filter.
    text.reset();
    return document.load_file(path.c_str());
  }
  // Only the kept text stays for the run, in a buffer of its size, ended
  // with a zero as load_file ends what it reads.
  PugiBuffer kept = allocate(size + 1);
  if (kept) {
    std::memcpy(kept.get(), text.get(), size);
    kept.get()[size] = '\0';
  }
  text.reset();
  if (!kept) return document.load_file(path.c_str());
  const pugi::xml_parse_result result = document.load_buffer_inplace_own(kept.release(), size + 1);
  if (!result) return document.load_file(path.c_str());
  if (filtered != nullptr) *filtered = true;
  return result;
}

}  // namespace list_text_filter
