/*
 * Seals and opens the mail password with libsodium's secretbox, under an installation key kept in
 * a file beside the registry root. sealMailPassword gets the key through installationKey, which
 * reads the file or creates it exclusively and, when run as root, hands it to the registry root's
 * owner. openMailPassword only reads the key file and never creates it, so without that file the
 * result is nullopt. A sealed text is the mark followed by base64 of the nonce and the ciphertext
 * with its MAC. sodium_init runs before each of the two operations.
 */
#include "mail_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "settings/easy_reg.h"

namespace qv {
namespace {

// This prefix is what tells a sealed text from a password stored in clear.
constexpr std::string_view kSealedMark = "sealed:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void initialiseSodium() {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library cannot be initialised");
}

// A descriptor closed at scope exit.
class FileDescriptor {
 public:
  // Takes ownership of the descriptor. Copying is deleted, so it is closed exactly once.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    // A negative value from a failed open is never passed to close.
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool readKey(const std::filesystem::path& file, Key& key) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // A missing file (the open fails) is reported as false, but a file shorter than the key throws.
  // A longer file is read only for its first key-length bytes.
  if (::read(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    throw std::runtime_error("the mail password key " + file.string() + " is damaged");
  }
  return true;
}

// Root's key file goes to the owner of the registry root. The file is taken by
// its descriptor, never by a path that the registry root's owner could have
// turned into a link to another file meanwhile.
void giveToRegistryOwner(const FileDescriptor& fd) {
  // Only a root process changes the owner; for any other user the file keeps the owner that
  // created it.
  if (::geteuid() != 0) return;
  struct stat registry {}, key {};
  // If either stat fails or the descriptor is not a regular file, the function returns without a
  // change or an error. This includes the -1 descriptor left by a failed open.
  if (::stat(registryRoot().c_str(), &registry) != 0 || ::fstat(fd.get(), &key) != 0 || !S_ISREG(key.st_mode)) return;
  // If the owner and group already match, fchown is skipped.
  if (key.st_uid == registry.st_uid && key.st_gid == registry.st_gid) return;
  if (::fchown(fd.get(), registry.st_uid, registry.st_gid) != 0) {
    throw std::runtime_error("cannot give the mail password key " + mailPasswordKeyFile().string() +
                             " to the owner of the registry root: " + std::strerror(errno));
  }
}

// The installation's key, made on first use. Of two first users one creates
// the file and the other reads it.
Key installationKey() {
  const auto file = mailPasswordKeyFile();
  Key key;
  if (readKey(file, key)) {
    // A key made before keys went to the services' account gets there now.
    giveToRegistryOwner(FileDescriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
    return key;
  }
  std::filesystem::create_directories(file.parent_path());
  // O_EXCL with mode 0600 makes the creation atomic: of two first users, one creates the file and
  // the other gets EEXIST and reads it instead.
  const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST && readKey(file, key)) return key;
    throw std::runtime_error("cannot create the mail password key " + file.string() + ": " + std::strerror(errno));
  }
  crypto_secretbox_keygen(key.data());
  if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd.get()) != 0) {
    ::unlink(file.c_str());
    throw std::runtime_error("cannot write the mail password key " + file.string());
  }
  giveToRegistryOwner(fd);
  return key;
}

}  // namespace

std::filesystem::path mailPasswordKeyFile() { return registryRoot() / "mailpassword.key"; }

std::string sealMailPassword(const std::string& password) {
  if (password.empty()) return "";
  initialiseSodium();
  const Key key = installationKey();
  // The buffer holds the nonce, then the MAC, then the ciphertext, which is as long as the
  // password.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                        password.size(), nonce, key.data());
  // ENCODED_LEN counts the terminating NUL; the resize on the next lines drops it from the string.
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return std::string(kSealedMark) + text;
}

std::optional<std::string> openMailPassword(const std::string& stored) {
  if (!stored.starts_with(kSealedMark)) return stored;
  initialiseSodium();
  const std::string_view text = std::string_view(stored).substr(kSealedMark.size());
  // Base64 decodes to fewer bytes than its text, so a buffer of the text's length is always large
  // enough.
  std::vector<unsigned char> sealed(text.size());
  std::size_t length = 0;
  // A decoded length below nonce plus MAC cannot hold a sealing and is rejected before any of the
  // arithmetic below.
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  Key key;
  // A missing key file gives nullopt here, with no key created, while a short key file throws.
  if (!readKey(mailPasswordKeyFile(), key)) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const std::size_t cipherLength = length - crypto_secretbox_NONCEBYTES;
  // The plaintext length is the decoded length minus the nonce and the MAC. For an empty sealed
  // password it is 0.
  std::string password(cipherLength - crypto_secretbox_MACBYTES, '\0');
  // Opening fails when the key differs or any byte was altered; nothing partial is returned.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key.data()) != 0) {
    return std::nullopt;
  }
  return password;
}

}  // namespace qv
