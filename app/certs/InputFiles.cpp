/*
 * Loads the files named on the command line and turns each failure into an exit code and a message
 * with the path. Certificates, Crl and PrivateKey all start with Read, which fills in the outcome
 * when it fails, so they return at once; they set it themselves only when the bytes hold nothing
 * they can use. On success the outcome is left as the caller passed it.
 */
#include "InputFiles.h"

#include <filesystem>

#include "CertsTexts.h"
#include "PasswordPrompt.h"
#include "PemDecoder.h"
#include "SecretWiper.h"
#include "StoreFiles.h"

using kz4::certstore::CertContextPtr;
using kz4::certstore::CrlContextPtr;
using kz4::certstore::PemDecoder;

namespace {

CertsOutcome Broken(const std::string& path, CertsText what) {
  return CertsOutcome::Failure(CertsExit::BadFile, CertsTextWith(what, {path}));
}

}  // namespace

std::optional<std::vector<uint8_t>> InputFiles::Read(const std::string& path,
                                                     CertsOutcome& outcome) {
  std::error_code ec;
  // status follows symbolic links, so a link to a regular file is accepted and a link to a folder
  // is refused below.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    outcome = Broken(path, kCertsNoSuchFile);
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    outcome = Broken(path, kCertsNotRegularFile);
    return std::nullopt;
  }
  // The size is checked before the content is loaded, so an oversized file never fills memory. A
  // file of exactly 64 MiB still passes.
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
  std::vector<CertContextPtr> certificates = PemDecoder::Certificates(*bytes);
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
  CrlContextPtr crl = PemDecoder::Crl(*bytes);
  if (!crl) {
    outcome = Broken(path, kCertsNoCrlRead);
  }
  return crl;
}

bool InputFiles::PrivateKey(const std::string& path, kz4::certstore::PfxContents& contents,
                            CertsOutcome& outcome) {
  auto bytes = Read(path, outcome);
  if (!bytes) {
    return false;
  }
  // The callback is handed to the decoder, which calls it for an encrypted key; the prompt names
  // the key file so that the user knows which password is meant.
  PemDecoder::KeyReading reading = PemDecoder::PrivateKey(*bytes, [&path](std::string& password) {
    return PasswordPrompt::Read(CertsTextWith(kCertsKeyPasswordPrompt, {path}), password);
  });
  // The file may hold an unencrypted key, so its bytes are wiped as soon as they are decoded,
  // before the branches below return.
  kz4::openssl::WipeBytes(*bytes);
  if (reading.key) {
    contents.key = std::move(reading.key);
    return true;
  }
  // The order tells the cases apart: no password could be read, a password was read but did not
  // open the key, and last a file without a readable key. The first two share an exit code but not
  // a message.
  if (reading.unreadable) {
    outcome = CertsOutcome::Failure(CertsExit::WrongPassword, CertsTextWith(kCertsNoKeyPassword, {path}));
  } else if (reading.asked) {
    outcome = CertsOutcome::Failure(CertsExit::WrongPassword, CertsTextWith(kCertsWrongKeyPassword, {path}));
  } else {
    outcome = Broken(path, kCertsNoKeyRead);
  }
  return false;
}
