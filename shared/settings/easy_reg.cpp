/*
 * Stores TEasyReg keys as a directory tree under registryRoot(), one directory level per key-path
 * name, with the key's values in that directory's values.reg. Each call rebuilds the key path from
 * CompanyName, ProgramName and ProgramVersion, resolves the directory and rereads the file through
 * parseRegFile. WriteValue also takes a lock file beside values.reg, rereads the values under it,
 * changes one value with setRegString and replaces the whole file with formatRegFile's text.
 */
#include "settings/easy_reg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "file_lock.h"
#include "settings/reg_file.h"
#include "text_file.h"

namespace qv {
namespace {

constexpr const char* kValuesFile = "values.reg";

// Only spaces are trimmed: "  1.0 " gives "1.0", and a text of spaces gives an empty one, which
// buildKeyPath rejects.
std::string trimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

const char* rootKeyName(TRootKey root) {
  switch (root) {
    case TRootKey::bkHKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case TRootKey::bkHKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case TRootKey::bkHKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case TRootKey::bkHKEY_USERS: return "HKEY_USERS";
    case TRootKey::bkHKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
  }
  // Reached only for a value outside the enumerators; it falls back to the local machine root.
  return "HKEY_LOCAL_MACHINE";
}

// The key's directory: one level per backslash-separated name of the path.
std::filesystem::path keyDirectory(TRootKey root, const std::string& keyPath) {
  std::filesystem::path directory = registryRoot() / rootKeyName(root);
  std::stringstream names(keyPath);
  for (std::string name; std::getline(names, name, '\\');) {
    if (!name.empty()) directory /= name;
  }
  return directory;
}

// Opens the key, creating it when the file system allows; false when it cannot.
bool openKey(const std::filesystem::path& directory) {
  std::error_code error;
  // The creation error is ignored and is_directory decides, so a key that already exists still
  // opens where creating it would be refused.
  std::filesystem::create_directories(directory, error);
  return std::filesystem::is_directory(directory, error);
}

// The key's values; nullopt when its values file exists but cannot be read.
std::optional<std::vector<RegValue>> readValues(const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / kValuesFile;
  const auto text = readWholeFile(file);
  if (text) return parseRegFile(*text);
  std::error_code error;
  // A file that exists but cannot be read, or whose existence cannot be checked, is an error; only
  // a missing file means a key with no values.
  if (std::filesystem::exists(file, error) || error) return std::nullopt;
  return std::vector<RegValue>{};
}

}  // namespace

std::filesystem::path registryRoot() {
  const char* root = std::getenv("QV_REGISTRY_ROOT");
  return root && *root ? std::filesystem::path(root) : std::filesystem::path("/var/lib/varizevazave/registry");
}

TEasyReg systemSettingsKey() {
  TEasyReg key;
  key.RegBaseKey = TRootKey::bkHKEY_LOCAL_MACHINE;
  key.CompanyName = "QuorvelNet";
  key.ProgramName = "varizevazave";
  key.ProgramVersion = "1.0";
  return key;
}

void TEasyReg::buildKeyPath() {
  if (trimmedBlanks(CompanyName).empty()) throw TEasyRegException("No Company Name");
  if (trimmedBlanks(ProgramName).empty()) throw TEasyRegException("No Program Name");
  if (trimmedBlanks(ProgramVersion).empty()) throw TEasyRegException("No Program Version");
  // The emptiness checks look at trimmed names, but the path uses the names as given.
  keyPath_ = "Software\\" + CompanyName + "\\" + ProgramName + "\\" + ProgramVersion + "\\";
}

std::optional<std::vector<RegValue>> TEasyReg::readKey(bool createKey) {
  buildKeyPath();
  const std::filesystem::path directory = keyDirectory(RegBaseKey, trimmedBlanks(keyPath_));
  std::error_code error;
  // With createKey false, a missing directory just means no key; with true, the directory is
  // created first.
  if (createKey ? !openKey(directory) : !std::filesystem::is_directory(directory, error)) return std::nullopt;
  return readValues(directory);
}

bool TEasyReg::ValueExists(const std::string& name) {
  const auto values = readKey(false);
  return values && findRegValue(*values, name);
}

std::string TEasyReg::ReadValue(const std::string& name) {
  const auto values = readKey(true);
  if (!values) return {};
  const RegValue* value = findRegValue(*values, name);
  if (!value) return {};
  // A stored non-string value raises the error instead of returning its raw text.
  if (!value->isString()) throw ERegistryException("Invalid data type for '" + name + "'");
  return value->data;
}

void TEasyReg::WriteValue(const std::string& name, const std::string& text) {
  buildKeyPath();
  const TEasyRegException notCreated("Error: Value not Created");
  // Refused before anything is written: the file could not be read back.
  if (!regFileCanHold(name) || !regFileCanHold(text)) throw notCreated;
  const std::filesystem::path directory = keyDirectory(RegBaseKey, trimmedBlanks(keyPath_));
  if (!openKey(directory)) throw notCreated;
  // The lock covers the read, the change and the replace, so each of two writers keeps the other's
  // value.
  FileLock lock(directory / (std::string(kValuesFile) + ".lock"));
  if (!lock.held()) throw notCreated;
  // Writing over values that could not be read would lose them.
  auto values = readValues(directory);
  if (!values) throw notCreated;
  setRegString(*values, name, text);
  if (!replaceFileAtomically(directory / kValuesFile, formatRegFile(*values))) throw notCreated;
}

}  // namespace qv
