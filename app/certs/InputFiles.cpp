#include "InputFiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>

#include "CertsTexts.h"
#include "OpenSslOutput.h"
#include "PasswordPrompt.h"
#include "SecretWiper.h"
#include "StoreFiles.h"

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CrlContext;
using kz4::certstore::CrlContextPtr;

namespace {

bool LooksLikePem(const std::vector<uint8_t>& bytes) {
  static constexpr char kArmour[] = "-----BEGIN ";
  return std::search(bytes.begin(), bytes.end(), std::begin(kArmour), std::end(kArmour) - 1) !=
         bytes.end();
}

kz4::openssl::BioPtr MemoryBio(const std::vector<uint8_t>& bytes) {
  return kz4::openssl::BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

CertsOutcome Broken(const std::string& path, CertsText what) {
  return CertsOutcome::Failure(CertsExit::BadFile, CertsTextWith(what, {path}));
}

// Asked by OpenSSL for the password of an encrypted key, never for a plain one.
struct KeyPasswordRequest {
  std::string path;
  bool asked = false;
  bool unreadable = false;
};

int KeyPassword(char* buffer, int size, int /*rwflag*/, void* user) {
  auto* request = static_cast<KeyPasswordRequest*>(user);
  request->asked = true;
  std::string password;
  const kz4::openssl::SecretWiper wiper(password);
  if (!PasswordPrompt::Read(CertsTextWith(kCertsKeyPasswordPrompt, {request->path}), password) ||
      password.size() > static_cast<size_t>(size)) {
    request->unreadable = true;
    return -1;
  }
  std::copy(password.begin(), password.end(), buffer);
  return static_cast<int>(password.size());
}

}  // namespace

std::optional<std::vector<uint8_t>> InputFiles::Read(const std::string& path,
                                                     CertsOutcome& outcome) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    outcome = Broken(path, kCertsNoSuchFile);
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    outcome = Broken(path, kCertsNotRegularFile);
    return std::nullopt;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileSize) {
    outcome = Broken(path, kCertsFileTooLarge);
    return std::nullopt;
  }
  auto bytes = kz4::certstore::ReadWholeFile(path);
  if (!bytes) {
    outcome = Broken(path, kCertsFileUnreadable);
  }
  return bytes;
}

std::vector<CertContextPtr> InputFiles::Certificates(const std::string& path,
                                                     CertsOutcome& outcome) {
  const auto bytes = Read(path, outcome);
  if (!bytes) {
    return {};
  }
  std::vector<CertContextPtr> certificates;
  if (LooksLikePem(*bytes)) {
    const kz4::openssl::BioPtr bio = MemoryBio(*bytes);
    while (bio) {
      kz4::openssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      if (!cert) {
        break;
      }
      if (auto context = CertContext::FromX509(cert.get())) {
        certificates.push_back(std::move(context));
      }
    }
    ERR_clear_error();  // the end of the file reads as a missing start line
  } else if (auto context = CertContext::FromDer(*bytes)) {
    certificates.push_back(std::move(context));
  }
  if (certificates.empty()) {
    outcome = Broken(path, kCertsNoCertificateRead);
  }
  return certificates;
}

CrlContextPtr InputFiles::Crl(const std::string& path, CertsOutcome& outcome) {
  const auto bytes = Read(path, outcome);
  if (!bytes) {
    return nullptr;
  }
  CrlContextPtr crl;
  if (LooksLikePem(*bytes)) {
    const kz4::openssl::BioPtr bio = MemoryBio(*bytes);
    kz4::openssl::X509CrlPtr read(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)
                                      : nullptr);
    if (auto der = read ? kz4::openssl::DerBytes(i2d_X509_CRL, read.get()) : std::nullopt) {
      crl = CrlContext::FromDer(*der);
    }
  } else {
    crl = CrlContext::FromDer(*bytes);
  }
  ERR_clear_error();
  if (!crl) {
    outcome = Broken(path, kCertsNoCrlRead);
  }
  return crl;
}

kz4::openssl::EvpPkeyPtr InputFiles::PrivateKey(const std::string& path, CertsOutcome& outcome) {
  auto bytes = Read(path, outcome);
  if (!bytes) {
    return nullptr;
  }
  KeyPasswordRequest request{path};
  kz4::openssl::EvpPkeyPtr key;
  {
    const kz4::openssl::BioPtr bio = MemoryBio(*bytes);
    if (bio) {
      key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, KeyPassword, &request));
    }
  }
  OPENSSL_cleanse(bytes->data(), bytes->size());
  ERR_clear_error();
  if (key) {
    return key;
  }
  if (request.unreadable) {
    outcome = CertsOutcome::Failure(CertsExit::WrongPassword, CertsTextWith(kCertsNoKeyPassword, {path}));
  } else if (request.asked) {
    outcome = CertsOutcome::Failure(CertsExit::WrongPassword, CertsTextWith(kCertsWrongKeyPassword, {path}));
  } else {
    outcome = Broken(path, kCertsNoKeyRead);
  }
  return nullptr;
}
