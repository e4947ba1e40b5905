// The documents the benchmarks sign: a ledger of small records, as invoices and declarations
// are, grown to a wanted size; each record carries an id attribute, as real ones do. The form with
// entity references writes an "&amp;" into every fourth record, the case where re-serialising and
// putting marks back used to cost most.
#pragma once

#include <cstddef>
#include <string>

namespace kz4bench {

enum class DocumentKind { kPlain, kEntities };

class BenchDocument {
 public:
  // A document of at least size bytes (whole records; at most one record longer).
  static std::string Make(size_t size, DocumentKind kind);

  // The same document (a ledger or any other shape) with the empty signature template xmlsec1
  // fills in (enveloped, inclusive Canonical XML, RSA-SHA256, SHA-256, the certificate in
  // KeyInfo) as the last child of the root.
  static std::string WithXmlsecTemplate(const std::string& document);
};

}  // namespace kz4bench
