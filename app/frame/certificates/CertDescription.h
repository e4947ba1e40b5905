// The display texts of one certificate, in the order the chooser's field list shows them. An
// empty description has six empty texts.
#pragma once

#include <string>

struct CertDescription {
  std::u16string subject;        // distinguished name, most significant part first
  std::u16string issuer;         // distinguished name as the XAdES library writes it
  std::u16string validFrom;      // "YYYY-MM-DD hh:mm:ss", UTC
  std::u16string validTo;        // the same form
  std::u16string hashAlgorithm;  // "SHA1"
  std::u16string hash;           // SHA-1 thumbprint, "%.2X " per byte

  void Clear() { *this = CertDescription(); }
};
