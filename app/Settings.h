// Key-path settings store over "settings.xml": registered keys with a type
// that validates their value and a default that replaces an invalid one.
// No lock: loaded on the main thread before any worker exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>

#include <pugixml.hpp>

namespace SettingsType {
constexpr std::uint32_t Name = 1;
constexpr std::uint32_t Path = 2;
constexpr std::uint32_t Choice = 3;
constexpr std::uint32_t Boolean = 4;
constexpr std::uint32_t Integer = 5;
}  // namespace SettingsType

// The registration of one key: its rules and default.
struct SettingsEntry {
  std::set<std::filesystem::path> allowedValues;
  bool isList = false;
  std::uint32_t type = 0;
  std::string defaultValue;
};

class Settings {
 public:
  // Registers the six keys with their defaults; every get returns "" until load.
  Settings();

  void registerKey(const std::string& key, const std::string& defaultValue, std::uint32_t type,
                   std::set<std::filesystem::path> allowedValues = {});
  // Rebuilds the document from the file and the registrations; a missing or
  // invalid file silently leaves the defaults.
  void load(std::filesystem::path path);
  // Writes the document; failures are silent. Returns whether it was written.
  bool save(const std::filesystem::path& path) const;
  // The text of the element that the key selects, or "".
  std::string get(const std::string& key) const;
  // Writes a value without validation, creating missing elements.
  void set(const std::string& key, const std::string& value, bool isList, const std::string& active);
  // Validates text against entry and writes it, or the entry's default.
  void setChecked(const std::string& key, const std::string& text, const SettingsEntry& entry,
                  const std::string& active);

 private:
  pugi::xml_document document;
  pugi::xml_node root;
  std::unordered_map<std::string, SettingsEntry> entries;
  std::regex nameFilter;
  std::regex pathFilter;
  std::vector<std::string> registrationOrder;
};
