// The main program's view of one signed document: one engine object loaded with it, the lists
// of its referenced files, and the readers the verification and signing screens use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ErrorDescription.h"

class KZ4XAdES;

class AnalizeSign {
 public:
  // Empty: no document, no engine.
  AnalizeSign();
  // Empty, then SetSign(mode, source); whether the load worked is asked afterwards.
  AnalizeSign(int mode, const std::u16string& source);
  ~AnalizeSign();
  AnalizeSign(const AnalizeSign&) = delete;
  AnalizeSign& operator=(const AnalizeSign&) = delete;

  // Back to empty: no document, no engine, no file lists, no caches.
  void Clear();
  // Loads the document into a new engine object (mode 1: the text itself; 0: an address read by
  // the engine). 0 loaded, -1 not loaded; the engine object stays either way.
  int SetSign(int mode, const std::u16string& source);

  // The engine's last error code, 0 when it is the success code (then every output is empty).
  uint32_t GetErrorDesc(ErrorDescription& out);

  // Label and value alternating ("C", "PL", "O", ...), in the name's order, for the attribute
  // types the program shows; other attributes are left out. Values are UTF-8.
  static std::vector<std::string> GetNameFromCert(const std::vector<uint8_t>& nameDer);
  static std::vector<std::string> GetNameFromCert(const std::string& nameXml);
  // Reads an OCSP response (DER, or PEM armoured): the responder certificate's issuer as name
  // parts, the produced-at time as "YYYY-MM-DD hh:mm:ss", and the first single response's
  // issuer-name digest, issuer-key digest and serial number as one hexadecimal text. 0 read,
  // -1 not (outputs filled before the failing step keep their contents).
  static int GetIssuerNameFromOcsp(std::vector<std::string>& outNameParts, std::string& outTime,
                                   std::string& outRequestId, const std::vector<uint8_t>& response);

  // Path of the signature file whose text was loaded: the folder of its referenced files.
  std::u16string m_strSignaturePath;
  // CRL address the certificate checks install from.
  std::u16string m_strCrlAddress;

 private:
  int m_nMode = -1;
  std::u16string m_strSource;
  std::unique_ptr<KZ4XAdES> m_pXades;
};
