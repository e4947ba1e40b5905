// Batches of small records signed by Id, in the two shapes whose verification must grow with the
// count and no faster: one XML-DSig signature with a "#Id" reference to every record, and one
// signature per record, each over its record by "#Id", standing beside the records. The
// signatures are written here in their canonical form and signed with the signer's key, so that
// a batch of any count is made in moments; xmlsec1 checks what is made.
#pragma once

#include <cstddef>
#include <string>

#include "SignerFiles.h"

namespace kz4bench {

enum class IdBatchKind {
  kReferences,  // one signature, a reference to each record
  kSignatures,  // a signature per record
};

class IdBatchDocument {
 public:
  // "references" or "signatures"; throws std::invalid_argument for another name.
  static IdBatchKind KindNamed(const std::string& name);
  // The batch of count records (Id "r0" to "r<count-1>") signed in the kind's shape.
  static std::string Make(IdBatchKind kind, size_t count, const SignerFiles& signer);
};

}  // namespace kz4bench
