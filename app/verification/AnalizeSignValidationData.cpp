// The analysis object's validation-data lists: reading the X-L values from the engine and
// ordering them.
#include <algorithm>
#include <optional>

#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "CarriedOcspSigner.h"
#include "Asn1Reading.h"
#include "CrlReading.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "KZ4XMLDLLObject.h"
#include "MyCertificate.h"
#include "status/RevocationTimes.h"
#include "ValidationDataOrder.h"
#include "status/CarriedValueFacts.h"

namespace {

using kz4::xades::status::SignedByCertificateKey;
using Reader = int32_t (KZ4XAdES::*)(unsigned char*, int32_t, int32_t, int32_t*);

// The bytes of value `index` of one sort, asked for their size first.
std::vector<uint8_t> ValueBytes(KZ4XAdES& engine, Reader reader, int32_t index, int32_t size) {
  // Covers the engine's failure values as well as an empty value, and keeps a negative size from
  // being cast to a huge size_t.
  if (size < 1) {
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A second answer that differs from the announced size counts as a failed read, so a partly
  // filled buffer is never returned as a value.
  if ((engine.*reader)(bytes.data(), size, index, nullptr) != size) {
    return {};
  }
  return bytes;
}

// The items of one sort of values (CRLs, OCSP responses) with their positions and DER, which is
// empty when it cannot be read.
std::vector<ValidationDataItem> ReadValueItems(KZ4XAdES* engine, Reader reader) {
  std::vector<ValidationDataItem> items;
  int32_t count = 0;
  // One call yields both the number of values and the size of value 0. Without an engine the count
  // stays 0, so the loop that dereferences the engine does not run.
  const int32_t firstSize = engine ? (engine->*reader)(nullptr, 0, 0, &count) : -1;
  for (int32_t i = 0; i < count; ++i) {
    ValidationDataItem item;
    item.index = i;
    // With three values, the size of value 0 is already known from the call above and only 1 and 2
    // are asked for.
    const int32_t size = i == 0 ? firstSize : (engine->*reader)(nullptr, 0, i, nullptr);
    // An unreadable value is still added, with empty DER, so the list keeps one item for each
    // position the engine counted.
    item.der = ValueBytes(*engine, reader, i, size);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Loads the document's certificates with their names and returns how many remain after ordering.
// The signer's and the stamp authority's certificates are fetched beforehand if missing, because
// OrderCertificates passes both to the ordering. The result is -1 without an engine, or as soon as
// one certificate yields no issuer or no subject.
int AnalizeSign::GetCertificates() {
  LogAnalizeStart(u"GetCertificates", u"1.701");
  if (!m_pXades) {
    LogAnalizeEnd(u"GetCertificates", u"1.702", u"-1");
    return -1;
  }
  // Has to come before the GetCertFromXadesXL calls below, which read what this loads.
  m_pXades->ReadDataXadesXL();
  if (m_tsaCert.empty()) {
    m_tsaCert = ReadXadesTCertificate(-1);
  }
  if (m_signerCert.empty()) {
    ReadCertificate();
  }
  m_certificates.clear();
  int32_t count = 0;
  const int32_t firstSize = m_pXades->GetCertFromXadesXL(nullptr, 0, 0, &count);
  if (firstSize >= 1 && count >= 1) {
    m_certificates.resize(static_cast<size_t>(count));
    for (int32_t b = 0; b < count; ++b) {
      const int32_t size = b == 0 ? firstSize : m_pXades->GetCertFromXadesXL(nullptr, 0, b, nullptr);
      if (size < 1) {
        break;
      }
      ValidationDataItem& item = m_certificates[static_cast<size_t>(b)];
      item = ValidationDataItem();
      item.index = b;
      item.der = ValueBytes(*m_pXades, &KZ4XAdES::GetCertFromXadesXL, b, size);
      KZ4XMLDLLObject certificate;
      certificate.setBer(item.der.data(), static_cast<int>(item.der.size()));
      // The path matches the sequences directly inside the signed part of an X.509 certificate,
      // counted from 0: signature algorithm, issuer, validity, subject. Version and serial number
      // are not sequences and do not count, hence 1 for the issuer and 3 for the subject.
      const auto issuer = Asn1ElementText(certificate, "SEQUENCE/SEQUENCE/SEQUENCE", 1);
      const auto subject = Asn1ElementText(certificate, "SEQUENCE/SEQUENCE/SEQUENCE", 3);
      if (!issuer || !subject) {
        LogAnalizeEnd(u"GetCertificates", u"1.727", u"-1");
        return -1;
      }
      MyCertificate names;
      names.SetCertificate(item.der);
      item.subjectName = names.GetShortCertificateName();
      item.issuerName = names.GetShortIssuerName();
      item.issuerParts = GetNameFromCert(*issuer);
      item.subjectParts = GetNameFromCert(*subject);
    }
  }
  // An empty list tells OrderCertificates to work on m_certificates as just filled.
  const int ordered = OrderCertificates({});
  LogAnalizeEnd(u"GetCertificates", u"1.739", LogNumber(ordered));
  return ordered;
}

// Counts the values whose standing is 2 or 3, so standings 1, 2, 3 and 0 give 2. The answer is -1
// when the standings cannot be read, which keeps that case apart from a true count of 0.
int AnalizeSign::CountValuesAfterArchiveStamp() {
  LogAnalizeStart(u"CountValuesAfterArchiveStamp", u"1.811");
  constexpr int32_t kUncovered = 2;
  constexpr int32_t kBeforeNotJudged = 3;
  const std::optional<std::vector<int32_t>> covers = ValueArchiveCovers(0);
  const int after = !covers ? -1
                            : static_cast<int>(std::count_if(covers->begin(), covers->end(), [](int32_t cover) {
                                return cover == kUncovered || cover == kBeforeNotJudged;
                              }));
  LogAnalizeEnd(u"CountValuesAfterArchiveStamp", u"1.819", LogNumber(after));
  return after;
}

// Sums up the standings of one signature's values: standings 1, 2, 3 and 0 give four values, two
// of them covered, with stamped set. Standing 3 counts as covered here and is also counted by
// CountValuesAfterArchiveStamp, so the two numbers do not add up to the total.
std::optional<AnalizeSign::ArchiveCover> AnalizeSign::ArchiveCoverOf(int n) {
  constexpr int32_t kNoArchiveStamp = 0;
  constexpr int32_t kBeforeHolding = 1;
  constexpr int32_t kBeforeNotJudged = 3;
  const std::optional<std::vector<int32_t>> covers = ValueArchiveCovers(n);
  if (!covers) {
    return std::nullopt;
  }
  ArchiveCover cover;
  for (const int32_t standing : *covers) {
    ++cover.values;
    cover.covered += standing == kBeforeHolding || standing == kBeforeNotJudged ? 1 : 0;
    // One value with a standing other than 0 is enough, and later values cannot take it back.
    cover.stamped = cover.stamped || standing != kNoArchiveStamp;
  }
  return cover;
}

// Gives one standing for each certificate, CRL and OCSP response, in that order. Nothing is
// returned when the data of signature n could not be loaded; an empty list means it was loaded and
// holds no values.
std::optional<std::vector<int32_t>> AnalizeSign::ValueArchiveCovers(int n) {
  if (!m_pXades || m_pXades->ReadDataXadesXLOf(n) != 1) {
    return std::nullopt;
  }
  std::vector<int32_t> covers;
  // The position in this array is also the kind number handed to GetXadesXLArchiveCover: 0 for
  // certificates, 1 for CRLs, 2 for OCSP responses. Reordering it would ask about the wrong sort
  // of value.
  const Reader lists[] = {&KZ4XAdES::GetCertFromXadesXL, &KZ4XAdES::GetCRLFromXadesXL,
                          &KZ4XAdES::GetOCSPFromXadesXL};
  for (int32_t kind = 0; kind < 3; ++kind) {
    int32_t count = 0;
    (m_pXades.get()->*lists[kind])(nullptr, 0, 0, &count);
    for (int32_t i = 0; i < count; ++i) {
      covers.push_back(m_pXades->GetXadesXLArchiveCover(kind, i));
    }
  }
  return covers;
}

// An empty list means the certificates already held, so this method cannot be used to clear them.
// Otherwise the given list replaces them.
int AnalizeSign::OrderCertificates(std::vector<ValidationDataItem> list) {
  LogAnalizeStart(u"OrderCertificates", u"1.741", LogNumber(static_cast<long long>(list.size())));
  // The conditional produces a separate vector, a copy of the member or the moved list, so the
  // ordering does not work on the member while it is being assigned.
  m_certificates = OrderCertificateItems(list.empty() ? m_certificates : std::move(list),
                                         m_signerCert, m_tsaCert, SignedByCertificateKey);
  LogAnalizeEnd(u"OrderCertificates", u"1.749",
                LogNumber(static_cast<long long>(m_certificates.size())));
  return static_cast<int>(m_certificates.size());
}

// Reads the CRLs anew and orders them against m_certificates, so the certificates should be loaded
// before this is called. A CRL that cannot be read or parsed stays in the list without issuer
// names.
int AnalizeSign::GetCRLs() {
  LogAnalizeStart(u"GetCRLs", u"1.751");
  m_crls = ReadValueItems(m_pXades.get(), &KZ4XAdES::GetCRLFromXadesXL);
  for (ValidationDataItem& item : m_crls) {
    if (!item.der.empty()) {
      if (const std::optional<CrlFacts> crl = ReadCrlFacts(item.der)) {
        item.issuerParts = crl->issuerParts;
      }
    }
  }
  const int ordered = OrderCRLs({});
  LogAnalizeEnd(u"GetCRLs", u"1.769", LogNumber(ordered));
  return ordered;
}

// As with the certificates, an empty list stands for the CRLs already held.
int AnalizeSign::OrderCRLs(std::vector<ValidationDataItem> list) {
  LogAnalizeStart(u"OrderCRLs", u"1.771", LogNumber(static_cast<long long>(list.size())));
  m_crls = OrderCrlItems(list.empty() ? m_crls : std::move(list), m_certificates,
                         SignedByCertificateKey);
  LogAnalizeEnd(u"OrderCRLs", u"1.779", LogNumber(static_cast<long long>(m_crls.size())));
  return static_cast<int>(m_crls.size());
}

// Works like GetCRLs, and likewise depends on m_certificates being loaded, since OrderOCSPs
// matches the responses against them.
int AnalizeSign::GetOCSPs() {
  LogAnalizeStart(u"GetOCSPs", u"1.781");
  m_ocsps = ReadValueItems(m_pXades.get(), &KZ4XAdES::GetOCSPFromXadesXL);
  for (ValidationDataItem& item : m_ocsps) {
    std::string time;
    if (!item.der.empty() &&
        ReadOcspResponse(item.subjectParts, time, item.issuerParts, item.der) == 0) {
      // The time is appended as the last issuer part, after the name parts, so whoever reads
      // issuerParts of a response has to treat the last entry differently. A response that was not
      // read gets no such entry.
      item.issuerParts.push_back(time);
    }
  }
  const int ordered = OrderOCSPs({});
  LogAnalizeEnd(u"GetOCSPs", u"1.799", LogNumber(ordered));
  return ordered;
}

int AnalizeSign::OrderOCSPs(std::vector<ValidationDataItem> list) {
  LogAnalizeStart(u"OrderOCSPs", u"1.801", LogNumber(static_cast<long long>(list.size())));
  // The identity callback below dereferences the engine, so one is created when no document
  // supplied it. It stays in m_pXades afterwards.
  if (!m_pXades) {
    m_pXades = std::make_unique<KZ4XAdES>();
  }
  m_ocsps = OrderOcspItems(
      list.empty() ? m_ocsps : std::move(list), m_certificates,
      [&](const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& issuer) {
        return EngineOcspRequestIdentity(*m_pXades, certificate, issuer);
      },
      [&](const std::vector<uint8_t>& answer, const std::vector<uint8_t>& by) {
        return AnsweredFor(answer, by);
      });
  LogAnalizeEnd(u"OrderOCSPs", u"1.809", LogNumber(static_cast<long long>(m_ocsps.size())));
  return static_cast<int>(m_ocsps.size());
}

// Selects among the held responses those for one certificate under one issuer, using the same two
// callbacks as OrderOCSPs. It relies on m_ocsps, m_certificates and m_crls as they stand and loads
// none of them.
std::vector<size_t> AnalizeSign::OcspAnswersFor(const std::vector<uint8_t>& certificate,
                                                const std::vector<uint8_t>& issuer) {
  if (!m_pXades) {
    m_pXades = std::make_unique<KZ4XAdES>();
  }
  // Each answer's signer judged as an online answer's is, at the time the answer was produced.
  return ResponsesFor(
      m_ocsps, certificate, issuer,
      [&](const std::vector<uint8_t>& about, const std::vector<uint8_t>& by) {
        return EngineOcspRequestIdentity(*m_pXades, about, by);
      },
      [&](const std::vector<uint8_t>& answer, const std::vector<uint8_t>& by) {
        return AnsweredFor(answer, by);
      });
}

// Accepts a response signed by the issuer itself or by a delegated responder; every other outcome,
// kNotAllowed among them, is a refusal.
bool AnalizeSign::AnsweredFor(const std::vector<uint8_t>& answer, const std::vector<uint8_t>& issuer) const {
  const CarriedOcspSigner signer = CarriedSignerOf(answer, issuer);
  return signer == CarriedOcspSigner::kIssuer || signer == CarriedOcspSigner::kDelegated;
}

// Collects all that may help to judge a response's signer: the certificates and CRLs held from the
// signature and the user's CA certificates. The lists are built afresh on each call, so a change
// in the held lists takes effect at once.
CarriedOcspSigner AnalizeSign::CarriedSignerOf(const std::vector<uint8_t>& answer,
                                               const std::vector<uint8_t>& issuer) const {
  std::vector<std::vector<unsigned char>> certificates;
  for (const ValidationDataItem& item : m_certificates) {
    certificates.push_back(item.der);
  }
  // A responder certificate neither the answer nor the signature carries is looked for among
  // the user's CA certificates; found there it is judged as a carried one, the issuer staying
  // the only anchor.
  if (const std::unique_ptr<kz4::certstore::FolderStore> ca = kz4::certstore::FolderStore::Open("CA")) {
    for (const kz4::certstore::CertContextPtr& stored : ca->Snapshot().Certificates()) {
      certificates.push_back(stored->Der());
    }
  }
  std::vector<std::vector<unsigned char>> crls;
  for (const ValidationDataItem& item : m_crls) {
    crls.push_back(item.der);
  }
  return CarriedOcspSignerOf(answer, issuer, certificates, crls);
}

// Records in m_carriedFinding why carried responses leave the certificate's status open. The flags
// are only ever switched on here, so findings add up over several calls until something else
// resets them.
void AnalizeSign::NoteUnsettlingAnswers(const std::vector<uint8_t>& certificate,
                                        const std::vector<uint8_t>& issuer) {
  // The status numbers follow the OCSP choice tags: 0 good, 1 revoked, 2 unknown.
  constexpr int kUnknownStatus = 2;
  // Every answer that names the certificate under that issuer, judged by its signer.
  for (const ValidationDataItem& answer : m_ocsps) {
    const std::optional<OcspEntry> entry = ReadOcspEntryFor(answer.der, certificate, issuer);
    if (!entry) {
      continue;
    }
    const CarriedOcspSigner signer = CarriedSignerOf(answer.der, issuer);
    // An unknown status counts only from an accepted signer, while a signer that is not allowed is
    // noted whatever the status. Status 2 from a delegated responder sets the first flag; status 0
    // from a disallowed signer sets only the second.
    m_carriedFinding.answerUnknown |=
        entry->status == kUnknownStatus &&
        (signer == CarriedOcspSigner::kIssuer || signer == CarriedOcspSigner::kDelegated);
    m_carriedFinding.answerSignerNotAllowed |= signer == CarriedOcspSigner::kNotAllowed;
  }
}
