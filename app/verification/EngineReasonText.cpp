#include "EngineReasonText.h"

#include <array>
#include <utility>

#include "CurrentScreenTexts.h"
#include "engine/common/KZ4XAdESCodes.h"
#include "TextConversions.h"

namespace {

// Where a reason stands among the language texts. The kinds of the verification screens had no
// room left, so most reasons fill free triples after the kinds of other screens.
struct TextPlace {
  ScreenTextKind kind;
  int entry;
};

using K = ScreenTextKind;
constexpr TextPlace kGeneral{K::PropertyAbout, 4};
constexpr TextPlace kNotFound{K::SelectFile, 5};
constexpr TextPlace kIncorrectForm{K::SelectFile, 6};
constexpr TextPlace kNoReference{K::DialogEditXLCrl, 25};
constexpr TextPlace kBadReference{K::DialogEditXLCrl, 26};
constexpr TextPlace kBadSignatureValue{K::DialogAddCrl, 23};
constexpr TextPlace kDigestDiffers{K::DialogAddCrl, 24};  // "%s": the algorithm
constexpr TextPlace kOtherSigner{K::DialogSelectCert, 13};
constexpr TextPlace kUnsupportedAlgorithm{K::PropageConfHistry, 9};
constexpr TextPlace kManifestReference{K::PropageConfHistry, 10};
constexpr TextPlace kCertificateInvalid{K::DialogGetCrl, 3};
constexpr TextPlace kCertificateRevoked{K::DialogGetCrl, 4};
constexpr TextPlace kIssuerMissing{K::DialogSelectCert, 12};
constexpr TextPlace kNoRevocationList{K::PropertyEasyVerify, 51};
constexpr TextPlace kNoOcspAnswer{K::AnalizeSignMessages, 7};
constexpr TextPlace kNotQualified{K::PropertyEasyVerify, 25};
constexpr TextPlace kSignedProperties{K::DialogEditXLOcsp, 24};
constexpr TextPlace kBelowContainer{K::DialogAddTSA, 11};
constexpr TextPlace kNoSignerCertificate{K::DialogAddTSA, 12};
// The extension page's note line on values under an archive time stamp, which may not change.
constexpr TextPlace kArchiveCovered{K::PropertyEasyAppend, 0};

constexpr std::array<std::pair<uint32_t, TextPlace>, 37> kReasons = {{
    {0x20000001, kNotFound},
    {0xA0000005, kNotFound},
    {0xA0040002, kNotFound},
    {0x20000002, kIncorrectForm},
    {0x20000008, kIncorrectForm},
    {0x20000011, kIncorrectForm},
    {0x20000012, kIncorrectForm},
    {0x20000013, kIncorrectForm},
    {0x20000031, kIncorrectForm},
    {0xA0000006, kIncorrectForm},
    {0xA0030001, kIncorrectForm},
    {0xA0040001, kIncorrectForm},
    {0xA0040004, kIncorrectForm},
    {0x20000032, kNoReference},
    {0x20000033, kBelowContainer},
    {0x20000034, kBadReference},
    {0x20000035, kBadSignatureValue},
    {0xA0040003, kBadSignatureValue},
    {0x20000037, kOtherSigner},
    {0x20000038, kNoSignerCertificate},
    {0x20000039, kUnsupportedAlgorithm},
    {0x2000003A, kManifestReference},
    {0xA0000009, kCertificateInvalid},
    {0xA000000A, kCertificateInvalid},
    {0xA000000B, kCertificateInvalid},
    {0xA0000015, kCertificateInvalid},
    {0xA000000C, kCertificateRevoked},
    {0xA000000D, kCertificateRevoked},
    {0xA0000007, kIssuerMissing},
    {0xA000000E, kIssuerMissing},
    {0xA0000020, kIssuerMissing},
    {0xA000000F, kNoRevocationList},
    {0xA0000014, kNoOcspAnswer},
    {0x20000100, kNotQualified},
    {KZ4ER_XADES_ARCHIVE_COVERED, kArchiveCovered},
    {0xFFFFFFFD, kIncorrectForm},
    {0xFFFFFFFC, kIncorrectForm},
}};

const std::u16string& TextAt(TextPlace place) { return g_pScreenTexts[place.kind][place.entry].text; }

}  // namespace

std::u16string EngineReasonText(uint32_t code) {
  // A digest's reason names its algorithm; the code alone does not know it.
  if (code == KZ4ER_XADES_DIGEST_DIFFERS || code == KZ4ER_XADES_ENVELOPED_DIGEST_FAILED) {
    return DigestReasonText(u"");
  }
  for (const auto& [known, place] : kReasons) {
    if (known == code) {
      return TextAt(place);
    }
  }
  return TextAt(kGeneral);
}

std::u16string DigestReasonText(const std::u16string& algorithm) {
  std::u16string text = FormatTexts(TextAt(kDigestDiffers), {algorithm});
  // Without a name the blank before or after it goes too.
  for (size_t at = text.find(u"  "); at != std::u16string::npos; at = text.find(u"  ")) {
    text.erase(at, 1);
  }
  return text;
}

std::u16string SignedPropertiesText() { return TextAt(kSignedProperties); }
