/*
 * Reads the certificate and key as text and has GnuTLS parse them into a credentials object that
 * exists only for that check and is freed on return. The TlsCredentials handed back holds just the
 * two texts, and its destructor zeroes the key's bytes with explicit_bzero, which the compiler may
 * not drop.
 */
#include "tls_credentials.h"

#include <gnutls/gnutls.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "text_file.h"

namespace qv {
namespace {

gnutls_datum_t datum(const std::string& text) {
  // The datum points into the string without copying, so it is valid only while that string lives
  // unchanged.
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size())};
}

}  // namespace

const char* const kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

TlsCredentials::~TlsCredentials() { explicit_bzero(key.data(), key.size()); }

TlsCredentials readTlsCredentials(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile) {
  std::string certificateText = readRequiredFile(certificateFile, "the HTTPS certificate");
  TlsCredentials credentials(std::move(certificateText), readRequiredFile(keyFile, "the HTTPS key"));
  gnutls_certificate_credentials_t checked = nullptr;
  if (gnutls_certificate_allocate_credentials(&checked) < 0) throw std::runtime_error("GnuTLS cannot start");
  // Frees the check object on every way out, the throw below included.
  const std::unique_ptr<gnutls_certificate_credentials_st, void (*)(gnutls_certificate_credentials_t)> owned(
      checked, gnutls_certificate_free_credentials);
  const gnutls_datum_t certificate = datum(credentials.certificate);
  const gnutls_datum_t key = datum(credentials.key);
  const int result =
      gnutls_certificate_set_x509_key_mem2(checked, &certificate, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (result < 0) {
    throw std::runtime_error("the HTTPS certificate " + certificateFile.string() + " and key " + keyFile.string() +
                             " cannot serve: " + gnutls_strerror(result));
  }
  return credentials;
}

}  // namespace qv
