// Refusals that name their reason, each beside xmlsec1's verdict where it judges the same
// question: a KeyInfo that gives no certificate of the signer, a signature that stands below a
// container element, and a DigestValue whose text a comment splits, which is read whole as
// Canonical XML and xmlsec1 read it.
#include <optional>
#include <string>
#include <vector>

#include "ForgeryFixture.h"

namespace {

using namespace forgery;

constexpr uint32_t kNoCertificate = KZ4ER_XADES_NO_SIGNER_CERTIFICATE;
constexpr uint32_t kBelowContainer = KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER;
constexpr uint32_t kNoSignatureAtIndex = KZ4ER_XADES_NO_REFERENCE;
constexpr char kNoCertificateText[] = "brak certyfikatu podpisującego";
constexpr char kBelowContainerText[] = "poniżej elementu-kontenera";
// The elements whose Id attribute names them for xmlsec1.
const std::vector<std::string> kIdAttributes = {"Object", "SignedProperties", "KeyInfo"};

// One text, the signature index verified, the engine's code and a part of its text, and
// xmlsec1's verdict where it judges the same question.
struct Row {
  const char* name;
  std::string text;
  uint32_t code;
  const char* named;
  std::optional<bool> xmlsec;
  int32_t index = 0;
};

class RefusalReasons : public ForgeryFixture {
 protected:
  // A genuine enveloping XAdES signature by xmlsec1; with signedKeyInfo its KeyInfo (Id "KI")
  // is referenced too.
  std::string Genuine(bool signedKeyInfo = false) {
    std::string made = EnvelopingTemplate(
        Qualifying(checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"))));
    if (signedKeyInfo) {
      made = Replace(made, "<KeyInfo>", "<KeyInfo Id=\"KI\">");
      made = Replace(made, "</SignedInfo>",
                     "<Reference URI=\"#KI\">" + std::string(kDigest) + "</Reference></SignedInfo>");
    }
    return Body(checkfix::SignWithXmlsec(m_pki, m_dir, "refusal", made, kIdAttributes));
  }

  bool XmlsecAccepts(const std::string& text) {
    return checkfix::XmlsecAccepts(m_pki, m_dir, text, kIdAttributes);
  }

  void ExpectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      if (row.xmlsec) {
        EXPECT_EQ(XmlsecAccepts(row.text), *row.xmlsec) << "xmlsec1's verdict";
      }
      const Reading r = Read(row.text, row.index);
      EXPECT_EQ(r.verified, row.code == kOk) << r.error;
      EXPECT_EQ(r.code, row.code) << std::hex << r.code << " " << r.error;
      EXPECT_NE(r.error.find(row.named), std::string::npos) << r.error;
    }
  }

  // The public key of a PKI signer ("signer" by default) as an RSAKeyValue, read from its
  // certificate by openssl.
  std::string SignerKeyValue(const std::string& name = "signer") {
    const std::string modulus = checkfix::OpensslLine(
        {"openssl", "x509", "-in", (m_pki / (name + ".crt")).string(), "-noout", "-modulus"},
        "Modulus=");
    std::string bytes;
    for (size_t i = 0; i + 1 < modulus.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(modulus.substr(i, 2), nullptr, 16));
    }
    const std::string base64 = signtest::RunOk({"openssl", "base64", "-A"}, bytes);
    return "<KeyValue><RSAKeyValue><Modulus>" + base64 +
           "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue></KeyValue>";
  }
};

// The element of the text that begins with open and ends with the first close after it.
std::string ElementOf(const std::string& text, const std::string& open, const std::string& close) {
  const size_t begin = text.find(open);
  const size_t end = text.find(close, begin);
  EXPECT_NE(end, std::string::npos) << open;
  return text.substr(begin, end + close.size() - begin);
}

// A KeyInfo that gives no certificate says that the signer's certificate is missing, whether
// it never had one or a signed one was edited; a certificate that is another one's still makes
// the value wrong.
TEST_F(RefusalReasons, KeyInfoWithoutTheSignersCertificate) {
  const std::string genuine = Genuine();
  const std::string keyInfo = ElementOf(genuine, "<KeyInfo>", "</KeyInfo>");
  const std::string signedKeyInfo = Genuine(true);
  const std::string x509Data = ElementOf(signedKeyInfo, "<X509Data>", "</X509Data>");
  const std::vector<Row> rows = {
      {"as signed", genuine, kOk, "", true},
      {"only an RSAKeyValue", Replace(genuine, keyInfo, "<KeyInfo>" + SignerKeyValue() + "</KeyInfo>"),
       kNoCertificate, kNoCertificateText, true},
      {"an empty KeyInfo", Replace(genuine, keyInfo, "<KeyInfo></KeyInfo>"), kNoCertificate,
       kNoCertificateText, false},
      {"a signed KeyInfo as signed", signedKeyInfo, kOk, "", true},
      {"a signed KeyInfo whose X509Data was emptied",
       Replace(signedKeyInfo, x509Data, "<X509Data></X509Data>"), kNoCertificate,
       kNoCertificateText, false},
      {"a signed KeyInfo whose certificate element was renamed",
       Replace(Replace(signedKeyInfo, "<X509Certificate>", "<X509SKI>"), "</X509Certificate>",
               "</X509SKI>"),
       kNoCertificate, kNoCertificateText, false},
      {"a signed KeyInfo whose certificate is no certificate",
       Replace(signedKeyInfo, x509Data, "<X509Data><X509Certificate>AAAA</X509Certificate></X509Data>"),
       kNoCertificate, kNoCertificateText, false},
      // A certificate is there; its key does not verify the value.
      {"another certificate in place of the signer's", WithX509Data(genuine, {"signer-onhold"}),
       kBadValue, "(3)", false},
      // The value verifies with the signer's certificate, but KeyInfo also names another key:
      // a reader that takes the KeyValue names someone else (xmlsec1 takes the first key it
      // meets, so it refuses the one and accepts the other).
      {"the signer's certificate behind an RSAKeyValue of another key",
       Replace(genuine, "<KeyInfo>", "<KeyInfo>" + SignerKeyValue("signer-onhold")), kOtherSigner,
       "KeyInfo", false},
      {"the signer's certificate in front of an RSAKeyValue of another key",
       Replace(genuine, "</KeyInfo>", SignerKeyValue("signer-onhold") + "</KeyInfo>"),
       kOtherSigner, "KeyInfo", true},
      {"the signer's certificate beside an RSAKeyValue of its own key",
       Replace(genuine, "</KeyInfo>", SignerKeyValue() + "</KeyInfo>"), kOk, "", true},
  };
  ExpectRows(rows);
}

// The verifier reads a signature as the document element or one of its children; one below a
// container element is refused with a text that names that limit (xmlsec1 finds it anywhere).
// Where no signature stands below a container, an index past the signatures is told as before.
TEST_F(RefusalReasons, SignatureBelowAContainerElement) {
  const std::string genuine = Genuine();
  std::string second = genuine;
  for (const char* id : {"\"S\"", "\"#S\"", "\"#SP\"", "\"SP\"", "\"#obj\"", "\"obj\""}) {
    const std::string quoted = id;
    second = Replace(second, quoted, quoted.substr(0, quoted.size() - 1) + "2\"");
  }
  const std::string notASignature =
      "<Signature xmlns=\"" + std::string(kDsig) + "\"><SignatureValue>AAAA</SignatureValue></Signature>";
  const std::vector<Row> rows = {
      {"a child of the document element", "<a>" + genuine + "</a>", kOk, "", true},
      {"below a container element", "<a><b>" + genuine + "</b></a>", kBelowContainer,
       kBelowContainerText, true},
      {"three elements deep", "<a><b><c>" + genuine + "</c></b></a>", kBelowContainer,
       kBelowContainerText, true},
      {"below a container beside a child naming no signature",
       "<a><note/><b>" + genuine + "</b></a>", kBelowContainer, kBelowContainerText, true},
      // Nothing a signature needs: no signature anywhere.
      {"a Signature element below a container that is no signature",
       "<a><b>" + notASignature + "</b></a>", kNoSignatureAtIndex, "(2)", std::nullopt},
      {"the document element, index 1", genuine, kNoSignatureAtIndex, "(2)", std::nullopt, 1},
      // A signature inside another one (as a countersignature stands) is no container's.
      {"a child of the document element holding a second signature, index 1",
       "<a>" + Replace(genuine, "</Signature>", "<Object>" + second + "</Object></Signature>") +
           "</a>",
       kNoSignatureAtIndex, "(2)", std::nullopt, 1},
  };
  ExpectRows(rows);
}

// An Id a reference names, carried again by an element beside the signature, is refused naming
// that reference, whichever attribute carries it again; xmlsec1, which counts the Id attributes
// of the signature's own elements and xml:id only, verifies where another element's Id repeats it.
TEST_F(RefusalReasons, RepeatedIdNamesItsReference) {
  const std::string genuine = Genuine();
  ASSERT_FALSE(genuine.empty());
  const auto beside = [&genuine](const std::string& element) {
    return "<a>" + genuine + element + "</a>";
  };
  const std::vector<Row> rows = {
      {"beside no other carrier", beside("<x/>"), kOk, "", true},
      {"the Object's Id by Id", beside("<x Id=\"obj\"/>"), kBadReference,
       "#obj - the referenced Id occurs more than once", true},
      {"the Object's Id by xml:id", beside("<x xml:id=\"obj\"/>"), kBadReference,
       "#obj - the referenced Id occurs more than once", false},
      {"the properties' Id by ID", beside("<x ID=\"SP\"/>"), kBadReference,
       "#SP - the referenced Id occurs more than once", true},
  };
  ExpectRows(rows);
}

// A comment inside a DigestValue is no part of its value: Canonical XML leaves it out of the
// SignedInfo the value signs, and the digest is the element's text around it. The text changed
// around a comment changes what was signed.
TEST_F(RefusalReasons, CommentInsideDigestValue) {
  const std::string genuine = Genuine();
  const std::string open = "<DigestValue>";
  const size_t first = genuine.find(open) + open.size();
  const size_t second = genuine.find(open, first) + open.size();
  const auto commentAt = [&genuine](size_t at, const std::string& comment) {
    return std::string(genuine).insert(at, comment);
  };
  std::string changed = commentAt(first + 8, "<!-- uwaga -->");
  changed[first + 2] = changed[first + 2] == 'A' ? 'B' : 'A';
  const std::vector<Row> rows = {
      {"a comment inside the first DigestValue", commentAt(first + 8, "<!-- uwaga -->"), kOk, "",
       true},
      {"a comment at the end of the properties' DigestValue",
       commentAt(genuine.find("</DigestValue>", second), "<!---->"), kOk, "", true},
      {"a comment inside the properties' DigestValue", commentAt(second + 4, "<!--\n-->"), kOk,
       "", true},
      {"a comment inside a DigestValue whose text was changed", changed, kBadValue, "(3)", false},
      {"a comment in front of a second value inside a DigestValue",
       commentAt(genuine.find("</DigestValue>"), "<!-- -->AAAA"), kBadValue, "(3)", false},
      // The other base64 texts of the signature are read whole in the same way.
      {"a comment inside SignatureValue",
       commentAt(genuine.find("<SignatureValue>") + 26, "<!-- uwaga -->"), kOk, "", true},
      {"a comment inside the signer's X509Certificate",
       commentAt(genuine.find("<X509Certificate>") + 27, "<!-- uwaga -->"), kOk, "", true},
  };
  ExpectRows(rows);
}

}  // namespace
