// The commands of korvandel-certs that read or change what the stores hold: list, remove and
// export, the latter two finding a certificate by its SHA-1 thumbprint.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CertsExit.h"

namespace kz4::certstore {
class FolderStore;
}  // namespace kz4::certstore

class CertsInventory {
 public:
  // The stores a command without --store works on, in this order.
  static const std::vector<std::string>& AllStores();

  // The SHA-1 thumbprint as the program shows it: "%.2X " per byte, without the last blank.
  static std::string ThumbprintText(const std::vector<uint8_t>& der);

  // 20 bytes of 40 hexadecimal digits in either letter case, blanks and colons between them
  // allowed; nothing for anything else.
  static std::optional<std::vector<uint8_t>> ParseThumbprint(const std::string& text);

  // The certificates and lists of each store; the read-only certificates of the system (Debian's
  // trusted roots in ROOT) only with withSystemPart, else only their number.
  static CertsOutcome List(const std::vector<std::string>& stores, bool withSystemPart);
  // From every store of the list that holds the certificate; in "MY" its key file goes too.
  static CertsOutcome Remove(const std::string& thumbprint, const std::vector<std::string>& stores);
  // The certificate of the first store of the list that holds it, to the file or, without one,
  // to standard output.
  static CertsOutcome Export(const std::string& thumbprint, const std::vector<std::string>& stores,
                             bool pem, const std::optional<std::string>& outFile);

 private:
  // Called for each store of the list that holds the certificate; an outcome ends the walk.
  using Holder = std::function<std::optional<CertsOutcome>(kz4::certstore::FolderStore& store,
                                                           const kz4::certstore::CertContextPtr& cert)>;
  // The outcome that ended the walk: a failure to read the thumbprint or open a store, or
  // act's; nothing when every holder was visited without one.
  static std::optional<CertsOutcome> EachHolder(const std::string& thumbprint,
                                                const std::vector<std::string>& stores,
                                                const Holder& act);
};
