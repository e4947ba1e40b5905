/*
 * Prints, deletes and writes out the certificates of the folder stores and returns a CertsOutcome
 * that becomes the exit code. Remove and Export share one walk, EachHolder, which turns the typed
 * thumbprint into hash bytes, opens the stores in the given order and hands each certificate it
 * finds to a callback. The callback steers the walk: an outcome ends it, nothing lets it go on to
 * the next store. List opens the stores itself, since it needs no thumbprint. No state is kept
 * between commands; the stores are opened anew for each one.
 */
#include "CertsInventory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "CertificateFields.h"
#include "CertsTexts.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "NameStrings.h"
#include "StoreFiles.h"

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CertProperty;
using kz4::certstore::FolderStore;
using kz4::certstore::StoreResult;
using kz4::certstore::ValidityEnd;

namespace {

CertsOutcome Unopened(const std::string& store) {
  return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsStoreNotOpened, {store}));
}

// The message repeats the thumbprint as the user typed it and joins the searched stores with
// commas: MY, CA and ROOT become "MY, CA, ROOT".
CertsOutcome NotFound(const std::string& thumbprint, const std::vector<std::string>& stores) {
  std::string names;
  for (const std::string& store : stores) {
    names += (names.empty() ? "" : ", ") + store;
  }
  return CertsOutcome::Failure(CertsExit::NotFound, CertsTextWith(kCertsNoSuchThumbprint, {thumbprint, names}));
}

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (const char c : text) {
    // A continuation byte has 10 as its top two bits. The letter "ł" is C5 82: C5 masked gives C0
    // and counts, 82 masked gives 80 and does not, so two bytes make one character.
    count += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
  }
  return count;
}

// One line of a certificate's block: its label, then the value in the column after the longest
// of the five labels that stand above each other.
void PrintField(CertsText label, const std::string& value) {
  // The private-key label is not in this array because PrintCertificate prints it by itself,
  // outside the column. A label added here widens the column for all five lines.
  static constexpr CertsText kAligned[] = {kCertsSubjectLabel, kCertsIssuerLabel, kCertsSerialLabel, kCertsValidLabel,
                                           kCertsThumbprintLabel};
  size_t width = 0;
  for (const CertsText aligned : kAligned) {
    width = std::max(width, CharacterCount(CertsTextOf(aligned)));
  }
  const std::string text = CertsTextOf(label) + ":";
  // The column starts two places after the longest label, one for the colon and one blank. In
  // English "Thumbprint" gives a width of 10, so "Subject:" with 8 characters gets 4 blanks and
  // "Thumbprint:" gets 1. The comparison comes first because size_t cannot go below zero; a label
  // longer than the column still gets one blank.
  const size_t padding = width + 2 > CharacterCount(text) ? width + 2 - CharacterCount(text) : 1;
  std::printf("  %s%s%s\n", text.c_str(), std::string(padding, ' ').c_str(), value.c_str());
}

void PrintCertificate(const FolderStore& store, const CertContext& cert) {
  PrintField(kCertsSubjectLabel, kz4::certstore::SubjectX500Name(cert));
  PrintField(kCertsIssuerLabel, kz4::certstore::IssuerX500Name(cert));
  PrintField(kCertsSerialLabel, kz4::certstore::SerialNumberText(cert.Certificate()));
  PrintField(kCertsValidLabel, CertsTextWith(kCertsValidity, {kz4::certstore::ValidityEndUtcText(cert, ValidityEnd::NotBefore),
                                                              kz4::certstore::ValidityEndUtcText(cert, ValidityEnd::NotAfter)}));
  PrintField(kCertsThumbprintLabel, CertsInventory::ThumbprintText(cert.Der()));
  if (store.Name() == "MY") {
    // The key is really loaded, so "yes" means that a usable key was found and not merely that the
    // certificate names a container. Other stores get no such line.
    const bool keyed = kz4::certstore::KeyStore::LoadForCertificate(store, cert) != nullptr;
    std::printf("  %s: %s\n", CertsTextOf(kCertsPrivateKeyLabel).c_str(), CertsTextOf(keyed ? kCertsYes : kCertsNo).c_str());
  }
  if (store.IsReadOnly(cert)) {
    std::printf("  %s\n", CertsTextOf(kCertsSystemCertificate).c_str());
  }
  std::printf("\n");
}

void PrintCrl(const kz4::certstore::CrlContext& crl) {
  std::printf("  %s: %s\n", CertsTextOf(kCertsRevocationListLabel).c_str(),
              kz4::certstore::CrlIssuerX500Name(crl).c_str());
  std::printf("  %s\n", CertsTextWith(kCertsCrlTimes, {kz4::certstore::CrlThisUpdateUtcText(crl),
                                                        kz4::certstore::CrlNextUpdateUtcText(crl)})
                            .c_str());
  std::printf("\n");
}

// The key container of the certificate in that store, when no other certificate of the store
// names the same one: the key file may then go with the certificate.
std::optional<std::string> OwnKeyContainer(const FolderStore& store, const CertContext& cert) {
  // The optional is known to hold a value after this check, so in the comparison below a
  // certificate without the property can never count as sharing the container.
  const auto container = store.GetProperty(cert, CertProperty::KeyContainer);
  if (!container) {
    return std::nullopt;
  }
  for (const CertContextPtr& other : store.Snapshot().Certificates()) {
    // The certificate itself is in the snapshot too and is told apart by its DER bytes; without
    // that test it would be taken for a second user of its own container.
    if (other->Der() != cert.Der() && store.GetProperty(*other, CertProperty::KeyContainer) == container) {
      return std::nullopt;
    }
  }
  return container;
}

// DER bytes are returned as they stand. PEM text is turned into bytes so that Export can write
// both forms the same way; an empty text means the encoding failed and gives nothing.
std::optional<std::vector<uint8_t>> Encoded(const CertContext& cert, bool pem) {
  if (!pem) {
    return cert.Der();
  }
  const std::string text = kz4::certstore::CertificatePem(cert.Certificate());
  if (text.empty()) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::optional<CertsOutcome> CertsInventory::EachHolder(const std::string& thumbprint,
                                                       const std::vector<std::string>& stores,
                                                       const Holder& act) {
  // The thumbprint is checked before a store is opened, so a mistyped one is reported as a usage
  // error even if the stores could not be read.
  const auto hash = ParseThumbprint(thumbprint);
  if (!hash) {
    return CertsOutcome::Failure(CertsExit::Usage, CertsTextWith(kCertsNotAThumbprint, {thumbprint}));
  }
  for (const std::string& name : stores) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(name);
    if (!store) {
      // A store that cannot be opened ends the walk, but what the callback did in earlier stores
      // stays done.
      return Unopened(name);
    }
    if (const CertContextPtr cert = store->FindBySha1(*hash)) {
      if (auto outcome = act(*store, cert)) {
        return outcome;
      }
    }
  }
  return std::nullopt;
}

const std::vector<std::string>& CertsInventory::AllStores() {
  static const std::vector<std::string> stores = {"MY", "CA", "ROOT"};
  return stores;
}

std::string CertsInventory::ThumbprintText(const std::vector<uint8_t>& der) {
  const std::string hex = kz4::certstore::Sha1Hex(der);
  std::string text;
  // Two digits are taken at a time with a blank before every pair but the first: the 40 digits of
  // a SHA-1 hash become 59 characters.
  for (size_t i = 0; i < hex.size(); i += 2) {
    text += (i == 0 ? "" : " ") + hex.substr(i, 2);
  }
  return text;
}

std::optional<std::vector<uint8_t>> CertsInventory::ParseThumbprint(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == ':') {
      continue;
    }
    // The cast is needed because isxdigit is undefined for negative values, which the bytes of
    // non-ASCII input can be where char is signed.
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return std::nullopt;
    }
    digits += c;
  }
  // Separators are dropped by now, so "AB:CD" counts as four digits. Exactly 40 are needed for the
  // 20 bytes of a SHA-1 hash; a shortened thumbprint is refused and not searched as a prefix.
  if (digits.size() != 40) {
    return std::nullopt;
  }
  std::vector<uint8_t> hash;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // stoi cannot throw here, as each pair consists of two digits checked above; "fF" gives 255,
    // the largest value a byte has to take.
    hash.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return hash;
}

CertsOutcome CertsInventory::List(const std::vector<std::string>& stores, bool withSystemPart) {
  for (const std::string& name : stores) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(name);
    if (!store) {
      return Unopened(name);
    }
    // The certificates are sorted out before anything is printed, because the heading above them
    // already gives their number. That number leaves out the hidden ones, which get a line of
    // their own.
    std::vector<CertContextPtr> shown;
    size_t hidden = 0;
    for (const CertContextPtr& cert : store->Snapshot().Certificates()) {
      if (withSystemPart || !store->IsReadOnly(*cert)) {
        shown.push_back(cert);
      } else {
        ++hidden;
      }
    }
    const auto& crls = store->Snapshot().Crls();
    std::printf("%s\n", CertsTextWith(kCertsStoreHeading, {name, std::to_string(shown.size()), std::to_string(crls.size())})
                           .c_str());
    if (hidden > 0) {
      std::printf("%s\n", CertsTextWith(kCertsSystemNotListed, {std::to_string(hidden), name}).c_str());
    }
    std::printf("\n");
    for (const CertContextPtr& cert : shown) {
      PrintCertificate(*store, *cert);
    }
    for (const auto& crl : crls) {
      PrintCrl(*crl);
    }
  }
  return CertsOutcome::Success();
}

CertsOutcome CertsInventory::Remove(const std::string& thumbprint,
                                    const std::vector<std::string>& stores) {
  bool found = false;
  const std::optional<CertsOutcome> failed = EachHolder(
      thumbprint, stores,
      [&](FolderStore& store, const CertContextPtr& cert) -> std::optional<CertsOutcome> {
        found = true;
        // The container is looked up while the store still holds the certificate and its property.
        // It stays empty when another certificate of the store names the same container, and the
        // key file is then kept for that one.
        const std::optional<std::string> container = OwnKeyContainer(store, *cert);
        const StoreResult removed = store.DeleteCertificate(*cert);
        if (removed == StoreResult::ReadOnly) {
          return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsSystemNotRemoved, {store.Name()}));
        }
        if (removed != StoreResult::Ok) {
          return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsNotRemoved, {store.Name()}));
        }
        // Reached after the certificate is gone, so a refused or failed deletion leaves the key
        // file in place and the certificate still usable for signing.
        if (container) {
          kz4::certstore::KeyStore::Remove(*container);
        }
        std::printf("%s\n", CertsTextWith(container ? kCertsRemovedWithKey : kCertsRemoved,
                                          {store.Name(), kz4::certstore::SubjectX500Name(*cert)})
                               .c_str());
        // Returning nothing sends the walk on to the next store, so a certificate held by both CA
        // and ROOT is removed from both.
        return std::nullopt;
      });
  if (failed) {
    return *failed;
  }
  return found ? CertsOutcome::Success() : NotFound(thumbprint, stores);
}

CertsOutcome CertsInventory::Export(const std::string& thumbprint,
                                    const std::vector<std::string>& stores, bool pem,
                                    const std::optional<std::string>& outFile) {
  // Every path of this callback returns an outcome, so the walk ends at the first store that holds
  // the certificate. An empty result therefore means that no store had it.
  const std::optional<CertsOutcome> done = EachHolder(
      thumbprint, stores,
      [&](FolderStore& store, const CertContextPtr& cert) -> std::optional<CertsOutcome> {
        const auto bytes = Encoded(*cert, pem);
        if (!bytes) {
          return CertsOutcome::Failure(CertsExit::StoreError, CertsTextOf(kCertsNotEncoded));
        }
        if (!outFile) {
          // The flush belongs to the check: output is buffered, and a full disk or closed pipe may
          // show up only when the buffer is written out.
          const bool written =
              std::fwrite(bytes->data(), 1, bytes->size(), stdout) == bytes->size() &&
              std::fflush(stdout) == 0;
          return written ? CertsOutcome::Success()
                         : CertsOutcome::Failure(CertsExit::StoreError, CertsTextOf(kCertsNotWritten));
        }
        // The mode is 0644, readable by everyone, which suits a certificate because it holds no
        // secret.
        if (!kz4::certstore::ReplaceFile(*outFile, *bytes, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)) {
          return CertsOutcome::Failure(CertsExit::StoreError, CertsTextWith(kCertsOutputNotWritten, {*outFile}));
        }
        // The confirmation goes to standard error. Without an output file nothing is said at all,
        // so standard output carries just the certificate's bytes.
        std::fprintf(stderr, "%s\n", CertsTextWith(kCertsExported, {store.Name(), *outFile}).c_str());
        return CertsOutcome::Success();
      });
  return done ? *done : NotFound(thumbprint, stores);
}
