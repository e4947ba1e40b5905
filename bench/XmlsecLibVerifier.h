// Every signature of a batch verified in one process with libxmlsec1 (OpenSSL back end), the
// library the xmlsec1 command is made of: the document parsed once, the records' Id attributes
// registered as the command's --id-attr registers them, then each Signature element among the
// root's children verified with the certificate its KeyInfo carries (the chain is not judged, as
// the batches' comparison is of the XML work).
#pragma once

#include <cstddef>
#include <string>

namespace kz4bench {

class XmlsecLibVerifier {
 public:
  // Starts libxmlsec1 with its OpenSSL back end; throws std::runtime_error when it cannot.
  XmlsecLibVerifier();
  ~XmlsecLibVerifier();
  XmlsecLibVerifier(const XmlsecLibVerifier&) = delete;
  XmlsecLibVerifier& operator=(const XmlsecLibVerifier&) = delete;

  // How many of the document's signatures verify; signaturesOut receives how many there are.
  size_t VerifyAll(const std::string& document, size_t& signaturesOut) const;
};

}  // namespace kz4bench
