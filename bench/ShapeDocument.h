// The shapes of documents users sign besides the ledger, each grown to a wanted size: invoices
// of the common formats, attachments held in one long text node, and the spellings parsers and
// serialisers of other producers write (line ends, byte order mark, references, quoting).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kz4bench {

class ShapeDocument {
 public:
  // The names make-doc takes: ubl, facturae, base64-lf, base64-cr, crlf, non-ascii, deep, bom,
  // charrefs, single-quoted-tabs.
  static const std::vector<std::string>& Names();

  // A document of the shape of at least size bytes (whole records; at most one record longer).
  // Throws std::invalid_argument for a name not among Names().
  static std::string Make(size_t size, const std::string& shape);
};

}  // namespace kz4bench
