#include "CertsImporter.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "CertsInventory.h"
#include "FolderStore.h"
#include "InputFiles.h"
#include "NameStrings.h"
#include "PasswordPrompt.h"
#include "PfxImport.h"
#include "SecretWiper.h"
#include "UntrustedRoot.h"

using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::certstore::PfxContents;
using kz4::certstore::PfxImport;
using kz4::certstore::PfxResult;
using kz4::certstore::StoreResult;

namespace {

void Report(const std::string& line) { std::printf("%s\n", line.c_str()); }

std::string Named(const kz4::certstore::CertContext& cert) {
  return kz4::certstore::SubjectX500Name(cert);
}

CertsOutcome PfxFailure(PfxResult result, const std::string& path) {
  switch (result) {
    case PfxResult::Ok:
      return CertsOutcome::Success();
    case PfxResult::Malformed:
      return CertsOutcome::Failure(CertsExit::BadFile,
                                   path + ": not a PKCS#12 file, or the file is broken.");
    case PfxResult::WrongPassword:
      return CertsOutcome::Failure(CertsExit::WrongPassword,
                                   path + ": wrong password (or the file is damaged).");
    case PfxResult::NoKey:
      return CertsOutcome::Failure(CertsExit::KeyMismatch,
                                   path + ": the file holds no private key with its certificate.");
    case PfxResult::TooManyIterations:
      return CertsOutcome::Failure(
          CertsExit::BadFile, path + ": the file asks for more key-derivation iterations than allowed.");
    case PfxResult::StoreError:
      break;
  }
  return CertsOutcome::Failure(CertsExit::StoreError,
                               "The certificate or its key could not be saved in the store.");
}

CertsOutcome Saved(PfxResult result, const PfxContents& contents, const std::string& path) {
  if (result != PfxResult::Ok) {
    return PfxFailure(result, path);
  }
  Report("Imported into MY with its private key: " + Named(*contents.certificate));
  for (const CertContextPtr& other : contents.others) {
    Report("Imported into CA: " + Named(*other));
  }
  // A root that came in with the file lies in CA, where it anchors nothing: signatures whose
  // chain ends in it do not verify until the user trusts it in ROOT.
  const std::vector<uint8_t> root = kz4::certstore::UntrustedRootOf(contents.certificate->Der());
  if (!root.empty()) {
    const CertContextPtr untrusted = kz4::certstore::CertContext::FromDer(root);
    std::string thumbprint = CertsInventory::ThumbprintText(root);
    std::erase(thumbprint, ' ');
    Report("The root certificate " + (untrusted ? Named(*untrusted) : std::string()) +
           " is not in the ROOT store, so it is not trusted. If you trust it, save it to a file and "
           "import it into ROOT:\n"
           "  korvandel-certs export " + thumbprint + " --store CA --pem --out ROOT.crt\n"
           "  korvandel-certs import-cert ROOT.crt --store ROOT");
  }
  return CertsOutcome::Success();
}

}  // namespace

CertsOutcome CertsImporter::ImportPfx(const std::string& path) {
  CertsOutcome outcome;
  const auto bytes = InputFiles::Read(path, outcome);
  if (!bytes) {
    return outcome;
  }
  std::string password;
  const kz4::openssl::SecretWiper wiper(password);
  if (!PasswordPrompt::Read("Password of " + path + ": ", password)) {
    return CertsOutcome::Failure(CertsExit::WrongPassword,
                                 "No password could be read (at most " +
                                     std::to_string(PasswordPrompt::kMaxLength) + " bytes).");
  }
  PfxContents contents;
  const PfxResult result = PfxImport::ImportIntoMyStore(*bytes, password, &contents);
  return Saved(result, contents, path);
}

CertsOutcome CertsImporter::ImportCertificateWithKey(const std::string& certificatePath,
                                                     const std::string& keyPath) {
  CertsOutcome outcome;
  std::vector<CertContextPtr> certificates = InputFiles::Certificates(certificatePath, outcome);
  if (certificates.empty()) {
    return outcome;
  }
  PfxContents contents;
  contents.key = InputFiles::PrivateKey(keyPath, outcome);
  if (!contents.key) {
    return outcome;
  }
  // The certificate is the first one the key belongs to; the others are its chain.
  for (CertContextPtr& cert : certificates) {
    if (!contents.certificate &&
        X509_check_private_key(cert->Certificate(), contents.key.get()) == 1) {
      contents.certificate = std::move(cert);
    } else {
      contents.others.push_back(std::move(cert));
    }
  }
  ERR_clear_error();
  if (!contents.certificate) {
    return CertsOutcome::Failure(CertsExit::KeyMismatch,
                                 keyPath + ": the key does not belong to the certificate in " +
                                     certificatePath + ".");
  }
  return Saved(PfxImport::SaveIntoMyStore(contents), contents, certificatePath);
}

CertsOutcome CertsImporter::ImportCertificates(const std::string& path, const std::string& store) {
  CertsOutcome outcome;
  const std::vector<CertContextPtr> certificates = InputFiles::Certificates(path, outcome);
  if (certificates.empty()) {
    return outcome;
  }
  const std::unique_ptr<FolderStore> target = FolderStore::Open(store);
  if (!target) {
    return CertsOutcome::Failure(CertsExit::StoreError, "The store " + store + " cannot be opened.");
  }
  for (const CertContextPtr& cert : certificates) {
    const StoreResult added = target->AddCertificate(cert, nullptr);
    if (added == StoreResult::AlreadyPresent) {
      Report("Already in " + store + ": " + Named(*cert));
    } else if (added == StoreResult::Ok) {
      Report("Imported into " + store + ": " + Named(*cert));
    } else {
      return CertsOutcome::Failure(CertsExit::StoreError,
                                   "The certificate could not be saved in " + store + ".");
    }
  }
  return CertsOutcome::Success();
}

CertsOutcome CertsImporter::ImportCrl(const std::string& path, const std::string& store) {
  CertsOutcome outcome;
  const kz4::certstore::CrlContextPtr crl = InputFiles::Crl(path, outcome);
  if (!crl) {
    return outcome;
  }
  const std::unique_ptr<FolderStore> target = FolderStore::Open(store);
  const StoreResult added = target ? target->AddCrl(crl) : StoreResult::IoError;
  const std::string issuer = kz4::certstore::X500NameString(X509_CRL_get_issuer(crl->Crl()));
  if (added == StoreResult::AlreadyPresent) {
    Report("Already in " + store + ": revocation list of " + issuer);
  } else if (added == StoreResult::Ok) {
    Report("Imported into " + store + ": revocation list of " + issuer);
  } else {
    return CertsOutcome::Failure(CertsExit::StoreError,
                                 "The revocation list could not be saved in " + store + ".");
  }
  return CertsOutcome::Success();
}
