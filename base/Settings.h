// Key-path settings store over "settings.xml": registered keys with a type
// that validates their value and a default that replaces an invalid one.
// A key such as "Rebuilder/TempFolder" is a path of element names below the
// root element "Settings"; its value is that element's text.
// No lock: loaded and saved on the main thread before any worker exists;
// afterwards concurrent get calls only read the document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace SettingsType {
constexpr std::uint32_t Name = 1;     // no / : " * ? < > | (a backslash passes)
constexpr std::uint32_t Path = 2;     // no " * ? < > | (slashes and colons pass)
constexpr std::uint32_t Choice = 3;   // one of the entry's allowed values
constexpr std::uint32_t Boolean = 4;  // exactly "true" or "false"
constexpr std::uint32_t Integer = 5;  // a decimal number in the signed 32-bit range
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
  // Makes the document with its root element and registers the six keys with
  // their defaults; every get returns "" until load.
  Settings();

  // Adds a single-value key; a key that is already registered keeps its first
  // registration.
  void registerKey(const std::string& key, const std::string& defaultValue, std::uint32_t type,
                   std::set<std::filesystem::path> allowedValues = {});
  // Rebuilds the document from the file at path and the registrations: each
  // registered key gets the file's value when it is valid, else its default.
  // Elements that are no registered key are dropped. A missing, unreadable or
  // malformed file silently leaves every key at its default.
  void load(std::filesystem::path path);
  // Writes the document (declaration, tab indentation, line feeds, UTF-8
  // without byte-order mark), replacing the file. Returns false when the file
  // could not be opened or written; callers may ignore it.
  bool save(const std::filesystem::path& path) const;
  // The text of the first element that the key selects, or "" when none.
  std::string get(const std::string& key) const;
  // Writes a value without validation, creating missing elements. With isList
  // an existing element gets a sibling of the same name for the new value; a
  // non-empty active is set as attribute "active" of the element's parent.
  void set(const std::string& key, const std::string& value, bool isList, const std::string& active);
  // Validates text against entry and writes it, or the entry's default, with set.
  void setChecked(const std::string& key, const std::string& text, const SettingsEntry& entry,
                  const std::string& active);

 private:
  // True when text passes the check of the entry's type.
  bool isValid(const std::string& text, const SettingsEntry& entry) const;

  pugi::xml_document document_;
  pugi::xml_node root_;
  std::unordered_map<std::string, SettingsEntry> entries_;
  // The store's iteration order over entries: the order of registration, so
  // that the written file is the same on every run.
  std::vector<std::string> registrationOrder_;
};
