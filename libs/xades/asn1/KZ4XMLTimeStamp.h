// RFC 3161 time-stamp client and token reader: the request is a stored ASN.1-as-XML template
// filled by path; a token is kept as its original bytes and read for the authority's
// certificate and the time it gives.
#pragma once

#include <string>
#include <vector>

#include "KZ4XMLObject.h"

class KZ4XMLTimeStamp : public KZ4XMLObject {
 public:
  KZ4XMLTimeStamp();
  ~KZ4XMLTimeStamp() override;

  // Asks the server for a token over the SHA-1 imprint (40 hex digits). 1: the token (its bytes
  // as the server sent them) is in token and read into this object. -1: bad imprint, a login or
  // password holding CR or LF, or the exchange failed on an open session; -2: no answer, an
  // answer that is not DER, or a token that is unreadable or does not match the request
  // (imprint, nonce, signature); -3: the server granted nothing. The password is sent only in
  // the Authorization header and kept nowhere.
  int Request(const char* imprint, const char* url, const char* login, const char* password,
              std::vector<unsigned char>& token);
  // Reads a token (or a whole TimeStampResp holding one). 1 read; -1 no bytes; -3 no content or
  // no certificate of the signer; other negative values: the bytes do not load.
  int ReadToken(const std::vector<unsigned char>& token);
  // The authority's certificate: the token's certificate that matches its signer.
  std::vector<unsigned char> GetCertificate() const;
  // The token's genTime as it carries it (GeneralizedTime characters).
  std::string GetTime() const;

 private:
  std::vector<unsigned char> m_certificate;
  std::vector<unsigned char> m_unused;
  std::string m_time;
};

// The DER TimeStampReq for the imprint with a fresh nonce, as Request sends it; the nonce's
// content bytes go to *nonce. Empty when the imprint is not 40 hex digits.
std::vector<unsigned char> BuildTimeStampRequest(const char* imprint,
                                                 std::vector<unsigned char>* nonce);
