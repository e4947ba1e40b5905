// The documents the benchmarks sign: a ledger of small records, as invoices and declarations
// are, grown to a wanted size; each record carries an id attribute, as real ones do. The form with
// entity references writes an "&amp;" into every fourth record, the case where re-serialising and
// putting marks back used to cost most. The form with a document type declaration declares two
// plain entities in its internal subset and names them in every thousandth record (the party, in
// the text, and the currency, in an attribute), as often as the parsers' bound on expansions
// lets a document of 100 MB.
#pragma once

#include <cstddef>
#include <string>

namespace kz4bench {

enum class DocumentKind { kPlain, kEntities, kSubset };

class BenchDocument {
 public:
  // A document of at least size bytes (whole records; at most one record longer).
  static std::string Make(size_t size, DocumentKind kind);

  // The same document (a ledger or any other shape) with the empty signature template xmlsec1
  // fills in (enveloped, inclusive Canonical XML, RSA-SHA256, SHA-256, the certificate in
  // KeyInfo) as the last child of the root.
  static std::string WithXmlsecTemplate(const std::string& document);

  // The document of kSubset as its parser reads it, for a signer that canonicalises no entity
  // reference (xmlsec1): the declaration dropped, each reference replaced by its value.
  static std::string SubsetExpanded(const std::string& document);
};

}  // namespace kz4bench
