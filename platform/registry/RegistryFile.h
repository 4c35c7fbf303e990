// The text form of the registry file: REGEDIT4, one section per key of
// HKEY_LOCAL_MACHINE, one line per value. Parsing and writing only; the file
// itself, its lock and the calls on it are in Registry.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

// Larger files are not parsed (and never written): the file is held in
// memory whole, so this bounds what a hostile file can make us allocate.
constexpr uint64_t MaxRegistryFileBytes = 16u << 20;

struct RegValue {
  std::string Name; // "" is the key's default value, written as @
  uint32_t Type = 0;
  std::vector<uint8_t> Data;
};

struct RegKey {
  std::string Path; // below HKEY_LOCAL_MACHINE, components joined by '\', "" for the root
  std::vector<RegValue> Values;

  RegValue *FindValue(std::string_view Name);
  const RegValue *FindValue(std::string_view Name) const;
  void SetValue(std::string_view Name, uint32_t Type, std::vector<uint8_t> Data);
};

// The keys in file order. A key also exists when only keys below it have a
// section, as when such a file is imported.
struct RegHive {
  std::vector<RegKey> Keys;

  RegKey *FindKey(std::string_view Path);
  const RegKey *FindKey(std::string_view Path) const;
  bool KeyExists(std::string_view Path) const;
  RegKey &AddKey(std::string_view Path); // returns the existing key if there is one
};

// Key and value names compare without regard to ASCII case.
bool SameName(std::string_view A, std::string_view B);

// A key path is valid when its components are non-empty, at most 255 bytes
// long and free of line breaks ("" is the root itself).
bool IsValidKeyPath(std::string_view Path);
// Value names cannot hold line breaks: the format has no way to write them.
bool IsValidValueName(std::string_view Name);

// Parses a whole file. An empty text is an empty hive. Returns false (and
// leaves Hive unspecified) for anything it does not fully understand, so that
// such a file is never rewritten and its contents lost; Problem then says
// what is wrong and on which line, for a person.
bool ParseRegistryText(std::string_view Text, RegHive &Hive, std::string *Problem = nullptr);

// The file text: lines end with CR LF, as the format's own tools write it.
std::string FormatRegistryText(const RegHive &Hive);
// What one value, and one key's section line, add to that text in bytes.
size_t FormattedSize(const RegValue &V);
size_t FormattedSectionSize(std::string_view Path);
// The size of FormatRegistryText(Hive), without making the text.
size_t FormattedTextSize(const RegHive &Hive);

} // namespace reg
