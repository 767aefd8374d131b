#pragma once

#include <filesystem>
#include <string>

namespace qv {

// The certificate (PEM: the server's certificate, then the certificates of
// the CA between it and a root, if any) and its private key (PEM, not
// encrypted) that the report server speaks TLS with. The key's memory is
// wiped when the object goes.
struct TlsCredentials {
  std::string certificate;
  std::string key;

  TlsCredentials() = default;
  TlsCredentials(std::string certificate, std::string key)
      : certificate(std::move(certificate)), key(std::move(key)) {}
  TlsCredentials(TlsCredentials&&) = default;
  TlsCredentials& operator=(TlsCredentials&&) = default;
  ~TlsCredentials();
};

// Reads the two files and checks with GnuTLS that they can serve: both
// parse, and the key is the certificate's. A failure raises
// std::runtime_error with the file and the reason, so a server never starts
// without the TLS it was given.
TlsCredentials readTlsCredentials(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);

// The TLS versions and ciphers the server offers (a GnuTLS priority string):
// GnuTLS's usual choice without the versions before TLS 1.2, which browsers
// no longer speak.
extern const char* const kTlsPriorities;

}  // namespace qv
