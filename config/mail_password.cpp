/*
 * Seals the mail password with a secret-box key kept in one file per installation, and opens it
 * again. Sealing makes the key on first use (installationKey) and stores "sealed:" followed by
 * base64 of the nonce and then the authenticated ciphertext. Opening only reads the key, so a
 * missing key file gives no password rather than a new key. Stored text without the mark is
 * returned unchanged.
 */
#include "mail_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "settings/easy_reg.h"

namespace qv {
namespace {

constexpr std::string_view kSealedMark = "sealed:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void initialiseSodium() {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library cannot be initialised");
}

// Returns false only when the file cannot be opened; a file that opens but yields fewer than
// key-size bytes in its one read throws, so a short key is never used.
bool readKey(const std::filesystem::path& file, Key& key) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (got != static_cast<ssize_t>(key.size())) {
    throw std::runtime_error("the mail password key " + file.string() + " is damaged");
  }
  return true;
}

// The installation's key, made on first use. Of two first users one creates
// the file and the other reads it.
Key installationKey() {
  const auto file = mailPasswordKeyFile();
  Key key;
  if (readKey(file, key)) return key;
  std::filesystem::create_directories(file.parent_path());
  // O_EXCL makes this fail with EEXIST if another process created the file after the read above;
  // that case reads the other process's key instead.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST && readKey(file, key)) return key;
    throw std::runtime_error("cannot create the mail password key " + file.string() + ": " + std::strerror(errno));
  }
  crypto_secretbox_keygen(key.data());
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written key file is removed, so the next call makes a new key instead of throwing on
  // a damaged one.
  if (!written) {
    ::unlink(file.c_str());
    throw std::runtime_error("cannot write the mail password key " + file.string());
  }
  return key;
}

}  // namespace

std::filesystem::path mailPasswordKeyFile() { return registryRoot() / "mailpassword.key"; }

std::string sealMailPassword(const std::string& password) {
  if (password.empty()) return "";
  initialiseSodium();
  const Key key = installationKey();
  // Layout: nonce, then MAC, then ciphertext as long as the password; a 10-byte password with the
  // 24-byte nonce and 16-byte MAC gives 50 bytes.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                        password.size(), nonce, key.data());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which is trimmed here so the mark and text make
  // up the whole result.
  text.resize(std::strlen(text.c_str()));
  return std::string(kSealedMark) + text;
}

std::optional<std::string> openMailPassword(const std::string& stored) {
  if (!stored.starts_with(kSealedMark)) return stored;
  initialiseSodium();
  const std::string_view text = std::string_view(stored).substr(kSealedMark.size());
  std::vector<unsigned char> sealed(text.size());
  std::size_t length = 0;
  // Fewer decoded bytes than a nonce plus a MAC cannot hold even an empty password.
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  Key key;
  if (!readKey(mailPasswordKeyFile(), key)) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const std::size_t cipherLength = length - crypto_secretbox_NONCEBYTES;
  std::string password(cipherLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key.data()) != 0) {
    return std::nullopt;
  }
  return password;
}

}  // namespace qv
