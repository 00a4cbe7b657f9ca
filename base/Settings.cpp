#include "base/Settings.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "base/TextHelpers.h"

namespace {

// The first element that an XPath query selects from node, or a null handle
// when it selects none or is no valid query.
pugi::xml_node selectElement(const pugi::xml_node& node, const std::string& query) {
  try {
    return node.select_node(query.c_str()).node();
  } catch (const pugi::xpath_exception&) {
    return {};
  }
}

// The characters that a value of the type Name, and of the type Path, must
// not hold.
constexpr std::string_view kNameExcluded = "/:\"*?<>|";
constexpr std::string_view kPathExcluded = "\"*?<>|";

bool samePath(const std::string& a, const std::string& b) {
  return comparePathsSeparatorBlind(std::filesystem::path(a), std::filesystem::path(b)) == 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Settings::Settings() {
  root_ = document_.append_child("Settings");
  entries_.max_load_factor(1.0f);
  entries_.rehash(8);
  registerKey("Rebuilder/TypeNames/Bios", "#bios", SettingsType::Name);
  registerKey("Rebuilder/TypeNames/Default", "#default", SettingsType::Name);
  registerKey("Rebuilder/TypeNames/Mechanical", "#mechanical", SettingsType::Name);
  registerKey("Rebuilder/TypeNames/Device", "#device", SettingsType::Name);
  registerKey("Rebuilder/TypeNames/BiosSplit", "#bios_", SettingsType::Name);
  registerKey("Rebuilder/TempFolder", "", SettingsType::Path);
}

void Settings::registerKey(const std::string& key, const std::string& defaultValue, std::uint32_t type,
                           std::set<std::filesystem::path> allowedValues) {
  SettingsEntry entry;
  entry.allowedValues = std::move(allowedValues);
  entry.isList = false;
  entry.type = type;
  entry.defaultValue = defaultValue;
  if (entries_.emplace(key, std::move(entry)).second) registrationOrder_.push_back(key);
}

void Settings::load(std::filesystem::path path) {
  pugi::xml_document parsed;
  const bool parsedOk = parsed.load_file(path.c_str()).status == pugi::status_ok;

  document_.reset();
  root_ = document_.append_child("Settings");

  for (const std::string& key : registrationOrder_) {
    const SettingsEntry& entry = entries_.at(key);
    const pugi::xml_node found = parsedOk ? selectElement(parsed, "/Settings/" + key) : pugi::xml_node();
    if (!entry.isList) {
      const std::string value = found ? std::string(found.text().get()) : entry.defaultValue;
      setChecked(key, value, entry, "");
      continue;
    }
    if (!found) continue;
    const std::string active = found.attribute("active").value();
    for (const pugi::xml_node item : found.children("item")) {
      setChecked(key + "/item", item.text().get(), entry, active);
    }
  }
}

bool Settings::save(const std::filesystem::path& path) const {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  pugi::xml_writer_file writer(file.get());
  document_.save(writer);
  const bool flushed = std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
  return std::fclose(file.release()) == 0 && flushed;
}

std::string Settings::get(const std::string& key) const {
  const pugi::xml_node node = selectElement(root_, key);
  return node ? node.text().get() : "";
}

void Settings::set(const std::string& key, const std::string& value, bool isList, const std::string& active) {
  pugi::xml_node node = root_;
  bool existed = true;
  for (const std::string& segment : splitString(key, "/")) {
    if (segment.empty()) continue;  // a leading "/" names no element
    pugi::xml_node child = node.child(segment.c_str());
    existed = static_cast<bool>(child);
    if (!child) child = node.append_child(segment.c_str());
    node = child;
  }
  if (node == root_) return;  // an empty key names no element
  if (isList && existed) node = node.parent().append_child(node.name());
  if (!active.empty()) {
    pugi::xml_node parent = node.parent();
    pugi::xml_attribute attribute = parent.attribute("active");
    if (!attribute) attribute = parent.append_attribute("active");
    attribute.set_value(active.c_str());
  }
  // xml_text::set makes the text child when there is none, so an empty value
  // is still written as a start and an end tag.
  node.text().set(value.c_str());
}

void Settings::setChecked(const std::string& key, const std::string& text, const SettingsEntry& entry,
                          const std::string& active) {
  set(key, isValid(text, entry) ? text : entry.defaultValue, entry.isList, active);
}

bool Settings::isValid(const std::string& text, const SettingsEntry& entry) const {
  switch (entry.type) {
    case SettingsType::Name:
      return samePath(replaceRuns(text, kNameExcluded, ""), text);
    case SettingsType::Path:
      return samePath(replaceRuns(text, kPathExcluded, ""), text);
    case SettingsType::Choice:
      for (const auto& allowed : entry.allowedValues) {
        if (comparePathsSeparatorBlind(allowed, std::filesystem::path(text)) == 0) return true;
      }
      return false;
    case SettingsType::Boolean:
      return samePath(text, "true") || samePath(text, "false");
    case SettingsType::Integer:
      try {
        (void)std::stoi(text);
        return true;
      } catch (const std::invalid_argument&) {
        return false;
      } catch (const std::out_of_range&) {
        return false;
      }
    default:
      return true;
  }
}
