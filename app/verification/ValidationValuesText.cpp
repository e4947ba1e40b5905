/*
 * Names validation data and writes it as the XAdES CertificateValues and RevocationValues
 * elements. MakeValidationValueIds builds lists of Ids parallel to the item lists, where an empty
 * Id marks an item that is not written. FreeValidationValuesNumber tries numbers from 1 until the
 * document accepts the whole set of Ids, and ValidationValuesXml then writes the elements with the
 * Ids it is given. The item lists must stay the same, in the same order, between naming and
 * writing, because Ids and items are matched by position.
 */
#include "ValidationValuesText.h"

#include <algorithm>
#include <string_view>

#include "KZ4XMLDLLObject.h"
#include "TextConversions.h"

namespace {

// These values are compared with the kind of a certificate item, so they must agree with the kinds
// OrderCertificateItems assigns.
constexpr int kSignerRole = 0;
constexpr int kTsaRole = 1;
constexpr int kIssuingRole = 2;
constexpr int kRootRole = 3;

// Joins the parts with hyphens: stem "Id-CERT", numbers 1 and 0 and suffix "-SIGNER" give
// "Id-CERT-1-0-SIGNER".
std::string Numbered(std::string_view stem, std::initializer_list<int> numbers,
                     std::string_view suffix = {}) {
  std::string id(stem);
  for (const int number : numbers) {
    id += '-';
    id += std::to_string(number);
  }
  id += suffix;
  return id;
}

// The suffix of a role; none for an issuing certificate or another kind.
std::string_view RoleSuffix(int role) {
  switch (role) {
    case kSignerRole:
      return "-SIGNER";
    case kTsaRole:
      return "-TSA";
    case kRootRole:
      return "-ROOT";
    default:
      return {};
  }
}

// A certificate outside both chains (kind -1) at position 4 of set 1 becomes "Id-CERT-0-1-4". Set
// numbers start at 1, so the 0 after the stem keeps these Ids apart from chain Ids such as
// "Id-CERT-1-1".
std::string CertificateId(int number, int position, int role) {
  if (role < kSignerRole || role > kRootRole) {
    return Numbered("Id-CERT-0", {number, position});
  }
  return Numbered("Id-CERT", {number, position}, role == kIssuingRole ? "" : RoleSuffix(role));
}

// Whether entry k holds the same bytes as an earlier entry of its list: a CRL listed at every
// certificate it covers, or a CA both chains share, is written once.
bool RepeatsEarlier(const ValidationDataList& items, size_t k) {
  // Two entries without bytes would also count as equal; the callers test for empty bytes first.
  return std::any_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k),
                     [&](const ValidationDataItem& earlier) { return earlier.der == items[k].der; });
}

// Ids of the CRLs or OCSP responses ("Id-CRL", "Id-OCSP").
std::vector<std::string> RevocationIds(std::string_view stem, int number,
                                       const ValidationDataList& items,
                                       const ValidationDataList& certificates) {
  std::vector<std::string> ids;
  const std::string ownStem = std::string(stem) + "-0";
  for (size_t k = 0; k < items.size(); ++k) {
    const ValidationDataItem& item = items[k];
    if (item.der.empty() || RepeatsEarlier(items, k)) {
      // The empty Id holds the item's place, so that ids[k] still belongs to items[k].
      ids.emplace_back();
      continue;
    }
    const int covered = item.kind;
    std::string id;
    // The kind of a CRL or response is the position of the certificate it covers, so the
    // certificates must be in the order used when the kinds were assigned. A CRL of set 1 covering
    // a signer at position 0 becomes "Id-CRL-1-0-SIGNER"; a negative kind leaves the Id empty for
    // now.
    if (covered >= 0 && static_cast<size_t>(covered) < certificates.size()) {
      id = Numbered(stem, {number, covered},
                    RoleSuffix(certificates[static_cast<size_t>(covered)].kind));
    }
    // Two values of one certificate would share an Id: the later one is named by its position.
    if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) {
      // The position k occurs once in the list, so this name cannot repeat: an unplaced CRL at
      // position 3 of set 1 becomes "Id-CRL-0-1-3".
      id = Numbered(ownStem, {number, static_cast<int>(k)});
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

bool AnyNamed(const std::vector<std::string>& ids) {
  return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return !id.empty(); });
}

void AppendNamed(std::vector<std::string>& out, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (!id.empty()) {
      out.push_back(id);
    }
  }
}

// Collects the elements as plain text without escaping. The Ids made above and base64 hold no
// character that XML needs escaped; the prefix goes in as the caller gives it.
class ElementWriter {
 public:
  explicit ElementWriter(const std::string& prefix)
      : m_prefix(prefix.empty() ? std::string() : prefix + ":") {}

  void Start(std::string_view name, const std::string& id = {}) {
    m_text += "<" + m_prefix + std::string(name);
    if (!id.empty()) {
      m_text += " Id=\"" + id + "\"";
    }
    m_text += ">";
  }
  void End(std::string_view name) { m_text += "</" + m_prefix + std::string(name) + ">"; }
  // One element per named entry, its content the entry's bytes in base64.
  void Values(std::string_view name, const std::vector<std::string>& ids,
              const ValidationDataList& items) {
    // Items and Ids are paired by index, and the shorter list ends the loop.
    for (size_t i = 0; i < items.size() && i < ids.size(); ++i) {
      if (ids[i].empty()) {
        continue;
      }
      Start(name, ids[i]);
      m_text += EncodeBase64(items[i].der);
      End(name);
    }
  }
  std::string Text() const { return m_text; }

 private:
  std::string m_prefix;
  std::string m_text;
};

}  // namespace

bool ValidationValueIds::HasCrls() const { return AnyNamed(crls); }

bool ValidationValueIds::HasOcsps() const { return AnyNamed(ocsps); }

// Lists the Ids that ValidationValuesXml will put into the document. The two must change together,
// since an Id missing here would not be checked for a clash.
std::vector<std::string> ValidationValueIds::Written() const {
  std::vector<std::string> written = {certificateValues};
  AppendNamed(written, certificates);
  if (HasRevocationValues()) {
    written.push_back(revocationValues);
    AppendNamed(written, crls);
    AppendNamed(written, ocsps);
  }
  return written;
}

ValidationValueIds MakeValidationValueIds(int number, const ValidationDataList& certificates,
                                          const ValidationDataList& crls,
                                          const ValidationDataList& ocsps) {
  ValidationValueIds ids;
  ids.certificateValues = Numbered("Id-CERT", {number});
  ids.revocationValues = Numbered("Id-REV", {number});
  for (size_t i = 0; i < certificates.size(); ++i) {
    const ValidationDataItem& certificate = certificates[i];
    ids.certificates.push_back(certificate.der.empty() || RepeatsEarlier(certificates, i)
                                   ? std::string()
                                   : CertificateId(number, static_cast<int>(i), certificate.kind));
  }
  ids.crls = RevocationIds("Id-CRL", number, crls, certificates);
  ids.ocsps = RevocationIds("Id-OCSP", number, ocsps, certificates);
  return ids;
}

// One Id already in use rules out the whole number: if the document holds "Id-CERT-1", set 1 is
// refused and all Ids are built again with 2. The loop has no upper limit and ends when checkId
// returns less than 1.
int FreeValidationValuesNumber(const std::string& document, const ValidationDataList& certificates,
                               const ValidationDataList& crls, const ValidationDataList& ocsps) {
  KZ4XMLDLLObject xml;
  xml.setXml(document.c_str());
  for (int number = 1;; ++number) {
    const std::vector<std::string> written =
        MakeValidationValueIds(number, certificates, crls, ocsps).Written();
    // The pointers refer to the strings in written, which must stay alive and unchanged until
    // checkId has returned.
    std::vector<const char*> texts;
    texts.reserve(written.size());
    for (const std::string& id : written) {
      texts.push_back(id.c_str());
    }
    if (xml.checkId(static_cast<int>(texts.size()), texts.data()) < 1) {
      return number;
    }
  }
}

// The text declares no namespace, so the prefix must already be bound where the result is
// inserted.
std::string ValidationValuesXml(const std::string& xadesPrefix, const ValidationValueIds& ids,
                                const ValidationDataList& certificates,
                                const ValidationDataList& crls, const ValidationDataList& ocsps) {
  ElementWriter writer(xadesPrefix);
  writer.Start("CertificateValues", ids.certificateValues);
  writer.Values("EncapsulatedX509Certificate", ids.certificates, certificates);
  writer.End("CertificateValues");
  // Containers without a value are left out, because the XAdES schema wants at least one entry in
  // each CRL or OCSP list. It also fixes the order, CRLs before OCSP responses.
  if (ids.HasRevocationValues()) {
    writer.Start("RevocationValues", ids.revocationValues);
    if (ids.HasCrls()) {
      writer.Start("CRLValues");
      writer.Values("EncapsulatedCRLValue", ids.crls, crls);
      writer.End("CRLValues");
    }
    if (ids.HasOcsps()) {
      writer.Start("OCSPValues");
      writer.Values("EncapsulatedOCSPValue", ids.ocsps, ocsps);
      writer.End("OCSPValues");
    }
    writer.End("RevocationValues");
  }
  return writer.Text();
}
