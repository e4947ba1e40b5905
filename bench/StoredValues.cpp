// Signatures holding many stored items and the engine's pass over them: see StoredValues.h.
#include "StoredValues.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "timestamps/TimeStampSteps.h"

namespace kz4bench {

namespace {

// Matched as plain text, so the signature must use the xades prefix exactly; with another prefix
// WithStoredItems throws.
constexpr char kSignedPropertiesEnd[] = "</xades:SignedProperties>";
constexpr int32_t kArchiveOverValueOnly =
    static_cast<int32_t>(kz4::xades::timestamp::TokenCheckFailure::kSignatureValueOnly);

std::string Base64(const std::string& der) {
  return BytesToBase64Text(std::vector<unsigned char>(der.begin(), der.end()));
}

std::string Container(const std::string& name, size_t n, const std::string& tokenText) {
  // Name and number together form the Id, which keeps Ids distinct within one call: the archives
  // kind holds both SignatureTimeStamp-1 and ArchiveTimeStamp-1.
  const std::string number = std::to_string(n);
  return "<xades:" + name + " Id=\"" + name + "-" + number + "\"><xades:EncapsulatedTimeStamp>" +
         tokenText + "</xades:EncapsulatedTimeStamp></xades:" + name + ">";
}

void Expect(bool holds, const std::string& what) {
  if (!holds) {
    throw std::runtime_error(what);
  }
}

}  // namespace

StoredKind StoredKindNamed(const std::string& name) {
  if (name == "stamps") {
    return StoredKind::kStamps;
  }
  if (name == "values") {
    return StoredKind::kValues;
  }
  if (name == "archives") {
    return StoredKind::kArchives;
  }
  throw std::invalid_argument("kind is stamps, values or archives");
}

std::string StampedText(const std::string& signedDocument) {
  // Signature 0 as the verifier selects it.
  const KZ4XMLSignature reader(signedDocument.c_str(), 0);
  // A missing signature node becomes an empty text, so it fails in the same check as a missing
  // signature value.
  const std::string text = reader.GetSignatureNode() == nullptr
                               ? std::string()
                               : kz4::xades::timestamp::StampedSignatureValueText(
                                     reader.GetSignatureNode(), reader.GetDsPrefix());
  Expect(!text.empty(), "no ds:SignatureValue to stamp");
  return text;
}

std::string WithStoredItems(const std::string& signedDocument, StoredKind kind, size_t count,
                            const std::string& tokenDer, const std::string& certificateDer,
                            const std::string& crlDer) {
  // Each value is encoded once and its text repeated, so a large count costs only copying. The
  // stamps and archives kinds use only the token; the values kind uses only the certificate and
  // the CRL. Count 3 gives three stamps, or three certificates and three CRLs, or one signature
  // time stamp followed by three archive stamps.
  std::string items;
  switch (kind) {
    case StoredKind::kStamps: {
      const std::string token = Base64(tokenDer);
      for (size_t n = 1; n <= count; ++n) {
        items += Container("SignatureTimeStamp", n, token);
      }
      break;
    }
    case StoredKind::kValues: {
      const std::string certificate = "<xades:EncapsulatedX509Certificate>" +
                                      Base64(certificateDer) +
                                      "</xades:EncapsulatedX509Certificate>";
      const std::string crl =
          "<xades:EncapsulatedCRLValue>" + Base64(crlDer) + "</xades:EncapsulatedCRLValue>";
      items += "<xades:CertificateValues>";
      for (size_t n = 0; n < count; ++n) {
        items += certificate;
      }
      items += "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues>";
      for (size_t n = 0; n < count; ++n) {
        items += crl;
      }
      items += "</xades:CRLValues></xades:RevocationValues>";
      break;
    }
    case StoredKind::kArchives: {
      const std::string token = Base64(tokenDer);
      items += Container("SignatureTimeStamp", 1, token);
      for (size_t n = 1; n <= count; ++n) {
        items += Container("ArchiveTimeStamp", n, token);
      }
      break;
    }
  }
  std::string document = signedDocument;
  const size_t end = document.find(kSignedPropertiesEnd);
  Expect(end != std::string::npos, "no signed properties");
  // Inserts right after the closing tag, leaving the signed properties' own bytes unchanged; the 1
  // taken off is the terminating zero that sizeof counts. A whole new UnsignedProperties element
  // is written, so the document is expected to have none yet.
  document.insert(end + sizeof(kSignedPropertiesEnd) - 1,
                  "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + items +
                      "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>");
  return document;
}

size_t ReadStoredItems(const std::string& document, StoredKind kind) {
  // A fresh engine for each call, so nothing read from an earlier document is carried over. The
  // document must be loaded before any of the reads below.
  KZ4XAdES engine;
  Expect(engine.SetSignatureFile(1, document.c_str()), "the document does not load");
  size_t read = 0;
  switch (kind) {
    case StoredKind::kStamps:
      Expect(engine.GetXadesType(1, document.c_str(), 0) == 2, "GetXadesType");
      Expect(engine.ReadXadesTCertificate(nullptr, 0, 1, -1, false) > 0, "ReadXadesTCertificate");
      Expect(engine.VerifyXadesT(-1) == 0, "VerifyXadesT of the signature time stamps");
      // Counts the one VerifyXadesT call, not the stamps, so the answer is 1 whatever count the
      // document was made with.
      read = 1;
      break;
    case StoredKind::kValues: {
      Expect(engine.ReadDataXadesXL() == 1, "ReadDataXadesXL");
      // The first call to each getter only fetches the number of items, and the later ones read
      // them by index. Starting from zero means a list whose number is not filled in adds nothing.
      // Three certificates and three CRLs give 6.
      int32_t certificates = 0;
      int32_t crls = 0;
      engine.GetCertFromXadesXL(nullptr, 0, 0, &certificates);
      engine.GetCRLFromXadesXL(nullptr, 0, 0, &crls);
      for (int32_t i = 0; i < certificates; ++i) {
        Expect(engine.GetCertFromXadesXL(nullptr, 0, i, nullptr) > 0, "GetCertFromXadesXL");
      }
      for (int32_t i = 0; i < crls; ++i) {
        Expect(engine.GetCRLFromXadesXL(nullptr, 0, i, nullptr) > 0, "GetCRLFromXadesXL");
      }
      read = static_cast<size_t>(certificates) + static_cast<size_t>(crls);
      break;
    }
    case StoredKind::kArchives:
      // As the program walks them: each stamp read and judged in turn, until none is left. Each
      // holds the signature time stamp's token, over the signature value alone: the answer of
      // such a stamp, after its whole archive input has been made and compared.
      for (int32_t i = 0; engine.ReadXadesTCertificate(nullptr, 0, 1, i, false) > 0; ++i) {
        // Any other answer throws, so the count holds only stamps judged exactly this way. A read
        // that fails ends the walk just as the end of the list does, so a caller must compare the
        // count with the number it stored.
        Expect(engine.VerifyXadesT(i) == kArchiveOverValueOnly,
               "VerifyXadesT of archive stamp " + std::to_string(i));
        ++read;
      }
      break;
  }
  return read;
}

// Judges one stamp and hands back the engine's own code instead of throwing on an unexpected one;
// only a document that does not load throws. Unlike ReadStoredItems, it does not call
// ReadXadesTCertificate first.
int32_t CheckArchiveStamp(const std::string& document, int32_t index) {
  KZ4XAdES engine;
  Expect(engine.SetSignatureFile(1, document.c_str()), "the document does not load");
  return engine.VerifyXadesT(index);
}

}  // namespace kz4bench
