#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// An initialization file (setconfig.ini, the language files) read and written
// as the profile-string functions do: section and key names match without
// regard to letter case; a missing file, section or key reads as empty text;
// writing a key replaces its line (or adds one) and keeps every other line of
// the file as it was. Each call reads the file afresh.
// Whether a section, key or value can be stored: the file holds one key per
// line, so a line break (CR or LF) would end it and start lines of its own.
bool iniFileCanHold(std::string_view text);

class IniFile {
 public:
  explicit IniFile(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  // The value of `key` in `section`, blanks around it removed; "" when missing.
  std::string readString(std::string_view section, std::string_view key) const;

  // Stores `value` under `key` in `section`, creating the file and the
  // section as needed. The file is replaced atomically. Raises
  // std::runtime_error naming the file when it cannot be written, and
  // std::invalid_argument, writing nothing, for a text it cannot hold.
  void writeString(std::string_view section, std::string_view key, std::string_view value) const;

 private:
  std::filesystem::path file_;
};

}  // namespace qv
