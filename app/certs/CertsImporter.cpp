/*
 * Carries out the import commands: each reads its file through InputFiles, writes to a store and
 * prints a line for what was imported. A PFX file and a certificate with a separate key both end
 * in Saved, which turns the store's result into an outcome and reports the chain. Plain
 * certificates and CRLs go directly into the FolderStore the caller names. Failures are not
 * printed here; their text travels back in the CertsOutcome, and when InputFiles fails, the
 * outcome it filled is returned unchanged.
 */
#include "CertsImporter.h"

#include <cstdio>
#include <memory>

#include "CertsInventory.h"
#include "CertificateFields.h"
#include "CertsTexts.h"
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

// The switch has no default, so a compiler can warn when a PfxResult is added. StoreError leaves
// it and shares the final return with any value not listed.
CertsOutcome PfxFailure(PfxResult result, const std::string& path) {
  switch (result) {
    case PfxResult::Ok:
      return CertsOutcome::Success();
    case PfxResult::Malformed:
      return CertsOutcome::Failure(CertsExit::BadFile, CertsTextWith(kCertsNotPfx, {path}));
    case PfxResult::WrongPassword:
      return CertsOutcome::Failure(CertsExit::WrongPassword, CertsTextWith(kCertsWrongPfxPassword, {path}));
    case PfxResult::NoKey:
      return CertsOutcome::Failure(CertsExit::KeyMismatch, CertsTextWith(kCertsPfxWithoutKey, {path}));
    case PfxResult::TooManyIterations:
      return CertsOutcome::Failure(CertsExit::BadFile, CertsTextWith(kCertsTooManyIterations, {path}));
    case PfxResult::StoreError:
      break;
  }
  return CertsOutcome::Failure(CertsExit::StoreError, CertsTextOf(kCertsNotSavedInStore));
}

// With an Ok result, contents must hold a certificate, since it is dereferenced without a test. On
// any other result contents is not read.
CertsOutcome Saved(PfxResult result, const PfxContents& contents, const std::string& path) {
  if (result != PfxResult::Ok) {
    return PfxFailure(result, path);
  }
  Report(CertsTextWith(kCertsImportedWithKey, {Named(*contents.certificate)}));
  for (const CertContextPtr& other : contents.others) {
    Report(CertsTextWith(kCertsImported, {"CA", Named(*other)}));
  }
  // A root that came in with the file lies in CA, where it anchors nothing: signatures whose
  // chain ends in it do not verify until the user trusts it in ROOT.
  const std::vector<uint8_t> root = kz4::certstore::UntrustedRootOf(contents.certificate->Der());
  // An empty result means there is no root to warn about. Otherwise the import still counts as a
  // success, and the text below only tells the user what to do next.
  if (!root.empty()) {
    const CertContextPtr untrusted = kz4::certstore::CertContext::FromDer(root);
    std::string thumbprint = CertsInventory::ThumbprintText(root);
    // The thumbprint goes into a command line the user can copy. Left in, its spaces would split
    // it into several operands, and export accepts exactly one.
    std::erase(thumbprint, ' ');
    // FromDer may give null, in which case the message carries an empty name but the commands
    // still work from the thumbprint.
    Report(CertsTextWith(kCertsRootNotTrusted, {untrusted ? Named(*untrusted) : std::string()}) +
           "\n"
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
  // Declared after the password, the wiper is destroyed before it, while the string still exists.
  // Created before the prompt, it covers every return below.
  const kz4::openssl::SecretWiper wiper(password);
  if (!PasswordPrompt::Read(CertsTextWith(kCertsPasswordPrompt, {path}), password)) {
    return CertsOutcome::Failure(CertsExit::WrongPassword,
                                 CertsTextWith(kCertsNoPassword, {std::to_string(PasswordPrompt::kMaxLength)}));
  }
  // The import fills contents, and Saved takes from it the names it prints.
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
  // The key must be in contents before PairWithKey runs, because the certificates are matched
  // against it. That call also takes over the certificate list, which must not be used afterwards.
  if (!InputFiles::PrivateKey(keyPath, contents, outcome)) {
    return outcome;
  }
  // The certificate is the first one the key belongs to; the others are its chain.
  if (!PfxImport::PairWithKey(std::move(certificates), contents)) {
    return CertsOutcome::Failure(CertsExit::KeyMismatch,
                                 CertsTextWith(kCertsKeyOfOtherCertificate, {keyPath, certificatePath}));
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
    return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsStoreNotOpened, {store}));
  }
  // One file may hold several certificates. The loop stops at the first that cannot be saved, and
  // those added before it stay in the store. Running the command again is harmless for them: they
  // are reported as already present, which is not a failure.
  for (const CertContextPtr& cert : certificates) {
    const StoreResult added = target->AddCertificate(cert, nullptr);
    if (added == StoreResult::AlreadyPresent) {
      Report(CertsTextWith(kCertsAlreadyIn, {store, Named(*cert)}));
    } else if (added == StoreResult::Ok) {
      Report(CertsTextWith(kCertsImported, {store, Named(*cert)}));
    } else {
      return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsCertificateNotSaved, {store}));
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
  // A store that did not open is treated as IoError, so it reaches the same failure message as a
  // failed write and target is never dereferenced when null.
  const StoreResult added = target ? target->AddCrl(crl) : StoreResult::IoError;
  const std::string issuer = kz4::certstore::CrlIssuerX500Name(*crl);
  // The issuer is first wrapped in its own phrase, which then takes the place a certificate's name
  // has in the shared "imported" and "already in" texts.
  const std::string list = CertsTextWith(kCertsRevocationListOf, {issuer});
  if (added == StoreResult::AlreadyPresent) {
    Report(CertsTextWith(kCertsAlreadyIn, {store, list}));
  } else if (added == StoreResult::Ok) {
    Report(CertsTextWith(kCertsImported, {store, list}));
  } else {
    return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsCrlNotSaved, {store}));
  }
  return CertsOutcome::Success();
}
