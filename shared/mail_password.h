#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// The mail password is never stored in clear. It is sealed (XSalsa20-Poly1305,
// libsodium's secretbox, a random nonce per sealing) with a key of this
// installation, made on first use and kept in a file only its owner can read
// beside the registry: <registry root>/mailpassword.key. Its owner is the
// owner of the registry root, the services' account, so that the mail service
// can open the password; the configuration tool, run as root, gives the file
// to that account when it makes the key and whenever it seals a password.
std::filesystem::path mailPasswordKeyFile();

// "sealed:" + base64(nonce | ciphertext); an empty password stays empty.
std::string sealMailPassword(const std::string& password);

// The password of a sealed text. A text without the "sealed:" mark is a
// password stored in clear by an older tool and is returned as it is (the
// next save seals it). A text that does not open with this installation's
// key (another registry root, another user, a lost key file) gives nullopt.
std::optional<std::string> openMailPassword(const std::string& stored);

}  // namespace qv
