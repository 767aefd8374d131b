#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/reg_file.h"

namespace qv {

// The registry's own error: a value of the wrong type.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings component's errors: "No Company Name", "No Program Name",
// "No Program Version", "Error: Value not Created". A caller that catches
// registry errors catches these too.
class TEasyRegException : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

enum class TRootKey {
  bkHKEY_LOCAL_MACHINE,
  bkHKEY_CLASSES_ROOT,
  bkHKEY_CURRENT_USER,
  bkHKEY_USERS,
  bkHKEY_CURRENT_CONFIG,
};

// Reads and writes one string value per call under
// <root>\Software\<CompanyName>\<ProgramName>\<ProgramVersion>\.
//
// The registry is a directory tree: the root directory is $QV_REGISTRY_ROOT,
// or /var/lib/varizevazave/registry; a key is a directory below it, named by
// its root key and path; its values are in the file values.reg of that
// directory, replaced atomically under an exclusive lock so that a reader
// never sees half a file and two writers never lose each other's values.
// Each call opens and closes the key afresh, so a saved value is seen by the
// next call of any process.
class TEasyReg {
 public:
  TRootKey RegBaseKey = TRootKey::bkHKEY_LOCAL_MACHINE;
  std::string CompanyName;
  std::string ProgramName;
  std::string ProgramVersion;

  // The text of the named string value; empty when the value or the key is
  // missing or the key or its values file cannot be opened. A value of another type raises
  // ERegistryException.
  std::string ReadValue(const std::string& name);
  // Whether the key holds the named value, of any type; false when the key
  // or its values file cannot be opened. Unlike ReadValue, it never creates
  // the key.
  bool ValueExists(const std::string& name);
  // Stores the text, creating key and value as needed. Raises
  // TEasyRegException "Error: Value not Created", and leaves the key as it
  // was, when the value cannot be stored: a name or text with a line break,
  // a key that cannot be created or locked, a values file that cannot be
  // read or replaced.
  void WriteValue(const std::string& name, const std::string& text);

  // The key path of the last call ("Software\...\1.0\").
  const std::string& keyPath() const { return keyPath_; }

 private:
  void buildKeyPath();
  // The values of the key, which is created first when `createKey` and the
  // file system allows; nullopt when it cannot be opened or its values file
  // cannot be read.
  std::optional<std::vector<RegValue>> readKey(bool createKey);
  std::string keyPath_;
};

// An instance configured for the system's key:
// HKEY_LOCAL_MACHINE\Software\QuorvelNet\varizevazave\1.0\.
TEasyReg systemSettingsKey();

// The registry's root directory.
std::filesystem::path registryRoot();

}  // namespace qv
