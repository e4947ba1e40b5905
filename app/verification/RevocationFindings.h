// What a verification run says and records of the revocation data that judged a certificate:
// the words of a revocation the signature's own data tell, why a status stays open, and the
// values the report lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RevocationSource.h"

class AnalizeSign;

// The status text of a certificate the signature's own OCSP answer says was revoked at or before
// the verification date (as AnalizeSign::CarriedFinding() holds it): the revocation with its
// time; empty for any other finding.
std::u16string CarriedRevocationText(const AnalizeSign& analysis, const std::u16string& date);

// Why a certificate's status stays open for want of revocation data: what the responder asked
// answered (ocspAnswer as CheckOcsp gives it; 2 unknown, -8 no answer), then the signature's own
// CRLs of its issuer that ended before the date, or else that no CRL could be had.
std::u16string OpenRevocationText(const AnalizeSign& analysis, int ocspAnswer,
                                  const std::u16string& responder, const std::u16string& date);

// The value of the signature's own data that settled the certificate (CarriedFinding()).
std::vector<RevocationSource> CarriedSources(const AnalizeSign& analysis,
                                             const std::vector<uint8_t>& certificate);
// An answer fetched from the responder at the address, now.
RevocationSource FetchedAnswer(const std::u16string& responder);
// The CRLs of the user's stores that the engine's check read, of the certificate's issuer.
RevocationSource StoreLists(const std::vector<uint8_t>& certificate);

// The report's row of one value that judged a certificate, in the current language.
std::u16string RevocationSourceText(const RevocationSource& source);
