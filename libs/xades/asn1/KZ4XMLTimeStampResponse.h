// An RFC 3161 TimeStampResp read through its ASN.1-as-XML form: the PKIStatus and the token.
#pragma once

#include <vector>

#include "KZ4XMLObject.h"

class KZ4XMLTimeStampResponse : public KZ4XMLObject {
 public:
  // -1 for no bytes, else the result of loading them as DER (1 loaded, negative not DER).
  int SetAnswer(const std::vector<unsigned char>& answer);
  // The PKIStatus; -1 when the answer carries none.
  int GetStatus();
  // The timeStampToken as it came in the answer's bytes; empty when there is none.
  std::vector<unsigned char> GetToken() const;

 private:
  std::vector<unsigned char> m_answer;
};

// The bytes of the index-th element inside the outermost DER element, exactly as they stand in
// der; empty when der does not parse or has no such element.
std::vector<unsigned char> DerChildBytes(const std::vector<unsigned char>& der, size_t index);
