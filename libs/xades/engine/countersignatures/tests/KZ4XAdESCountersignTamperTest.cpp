// Genuine countersignatures edited by hand as an outsider would: each edit must be refused by
// VerifyCountersigned with the step it fails at, none may answer valid.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/CountersignFixture.h"

namespace {

using countersign::Between;
using countersign::Countersigning;
using countersign::ReplaceFirst;

// The Ids of the Signature elements with the ds prefix, in document order.
std::vector<std::string> SignatureIds(const std::string& document) {
  // The blank that ends the searched tag keeps out SignatureValue, SignatureMethod and the other
  // names that begin with Signature. Countersignatures are listed too if the document holds them.
  std::vector<std::string> ids;
  for (size_t at = document.find("<ds:Signature "); at != std::string::npos;
       at = document.find("<ds:Signature ", at + 1)) {
    ids.push_back(Between(Between(document, "<ds:Signature ", ">", at), "Id=\"", "\""));
  }
  return ids;
}

// The Id of the SignatureValue that follows position at.
std::string ValueIdAfter(const std::string& document, size_t at) {
  // The tests pass the position of a signature's Id attribute. The signature's own SignatureValue
  // comes before its Object, and so before that of a countersignature nested in it.
  return Between(Between(document, "<ds:SignatureValue ", ">", at), "Id=\"", "\"");
}

// Position of the n-th (0 for the first) occurrence.
size_t Nth(const std::string& text, const std::string& what, int n) {
  size_t at = text.find(what);
  // Counts from 0: for "X" in "aXbX", n = 0 gives 1 and n = 1 gives 3. The loop must stop at npos,
  // because npos + 1 wraps to 0 and the search would start again from the beginning.
  for (int k = 0; k < n && at != std::string::npos; ++k) {
    at = text.find(what, at + 1);
  }
  return at;
}

// Builds the genuine document once for each test and remembers the Ids and positions by which the
// edits find their target. The tests work on copies, so m_genuine stays as SetUp made it.
class CountersignTamper : public Countersigning {
 protected:
  void SetUp() override {
    Countersigning::SetUp();
    // A skip in the base SetUp only returns from that function; without this check the signing
    // below would run without what the base prepares.
    if (IsSkipped()) {
      return;
    }
    // Two signatures side by side; the first is countersigned.
    const std::string first = SignDocument(KZ4XADES_HASH_SHA256, "<a>1</a>");
    const std::string both = SignDocument(KZ4XADES_HASH_SHA256, "<b>2</b>", first);
    const std::vector<std::string> ids = SignatureIds(both);
    // The edits that move or retarget the countersignature need exactly two signatures, the first
    // being the countersigned one.
    ASSERT_EQ(ids.size(), 2u) << both;
    m_firstId = ids[0];
    m_secondId = ids[1];
    m_genuine = Countersign(both, m_firstId, KZ4XADES_HASH_SHA256, m_counterId);
    // The starting point must be valid, or the refusals below would prove nothing about the edits.
    ASSERT_EQ(VerifyIn(m_genuine, m_counterId), 1);
    // The same document with the second signature countersigned instead: its reference holds
    // the digest of the second SignatureValue.
    std::string otherCounterId;
    m_secondCountersigned = Countersign(both, m_secondId, KZ4XADES_HASH_SHA256, otherCounterId);
    // Searches that start here pass over the first signature's own SignedInfo and properties and
    // hit those of the countersignature nested in it.
    m_counterAt = m_genuine.find("Id=\"" + m_counterId + "\"");
    m_firstValueId = ValueIdAfter(m_genuine, m_genuine.find("Id=\"" + m_firstId + "\""));
    m_secondValueId = ValueIdAfter(m_genuine, m_genuine.find("Id=\"" + m_secondId + "\""));
  }

  // The countersignature re-signed by xmlsec1 with another genuine key and certificate of the
  // test PKI, its signed properties (and so its SigningCertificate) left as they are.
  std::string ResignedByAnother() {
    std::string text = m_genuine;
    // Empties the SignatureValue for xmlsec1 to fill in but keeps its start tag with the Id. This
    // and the next change lie after m_counterAt, so the position stays good for the second search.
    const size_t value = text.find("<ds:SignatureValue ", m_counterAt);
    const size_t valueEnd = text.find("</ds:SignatureValue>", value);
    const size_t content = text.find('>', value) + 1;
    text.erase(content, valueEnd - content);
    const size_t data = text.find("<ds:X509Data>", m_counterAt);
    const size_t dataEnd = text.find("</ds:X509Data>", data);
    // Replaces everything from the X509Data start tag up to its end tag with the bare start tag;
    // the certificate is gone and xmlsec1 writes the one given with the key.
    text.replace(data, dataEnd - data, "<ds:X509Data>");
    const auto input = m_dir.WriteFile("template.xml", text);
    const auto output = m_dir.path() / "resigned.xml";
    // --node-id picks the countersignature among the three signatures. The --id-attr pairs let
    // xmlsec1 find the signed properties and the SignatureValue the references point at, and the
    // signature node itself.
    const kz4test::ProcessResult sign = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem",
         (m_pki / "signer-revoked.key").string() + "," + (m_pki / "signer-revoked.crt").string(),
         "--id-attr:Id", std::string(signtest::kXadesNs) + ":SignedProperties", "--id-attr:Id",
         std::string(signtest::kDsigNs) + ":SignatureValue", "--id-attr:Id",
         std::string(signtest::kDsigNs) + ":Signature", "--node-id", m_counterId, "--output",
         output.string(), input.string()});
    EXPECT_EQ(sign.exitCode, 0) << sign.err;
    return kz4test::ReadFileBytes(output);
  }

  // Both signatures, the first one countersigned; the source text of the edits.
  std::string m_genuine;
  std::string m_secondCountersigned;
  std::string m_firstId;
  std::string m_secondId;
  std::string m_counterId;
  // Ids of the two SignatureValue elements: the countersignature's reference points at the first,
  // and the retargeting edits turn it to the second.
  std::string m_firstValueId;
  std::string m_secondValueId;
  size_t m_counterAt = 0;
};

TEST_F(CountersignTamper, EveryEditIsRefusedAtItsStep) {
  const std::string& g = m_genuine;
  const size_t at = m_counterAt;
  // Looked up from the reference to the second SignatureValue, since the document has other
  // DigestValues before it. It is a correct digest for that element, which the retargeting case
  // needs.
  const std::string digestOfSecond =
      Between(m_secondCountersigned, "<ds:DigestValue>", "</ds:DigestValue>",
              m_secondCountersigned.find("URI=\"#" + m_secondValueId + "\""));
  ASSERT_FALSE(digestOfSecond.empty());
  // The end marker includes the start of the following end tag, so the block runs to the
  // UnsignedProperties that closes a QualifyingProperties.
  const std::string unsignedBlock =
      "<xades:UnsignedProperties>" +
      Between(g, "<xades:UnsignedProperties>", "</xades:UnsignedProperties></xades:Qualifying") +
      "</xades:UnsignedProperties>";
  const std::string firstValue =
      "<ds:SignatureValue Id=\"" + m_firstValueId + "\">" +
      Between(g, "<ds:SignatureValue Id=\"" + m_firstValueId + "\">", "</ds:SignatureValue>") +
      "</ds:SignatureValue>";
  // The last end tag of the document, that of the root; text put before it is inside the document
  // but outside both signatures.
  const std::string rootEnd = g.substr(g.rfind("</"));
  const std::string spId = Between(Between(g, "<xades:SignedProperties ", ">", at), "Id=\"", "\"");

  // The edit is a function, so it runs inside its own trace in the loop, where a failed helper is
  // reported under the name of the case.
  struct Case {
    const char* name;
    std::function<std::string()> edit;
    std::string id;  // the Id verified
    int32_t expected;
  };
  // The codes tell the steps apart, and an edit that breaks several things shows their order. Each
  // retargeting also breaks the signature over SignedInfo, yet gives -7: the place of the
  // countersignature is judged before digests and signature value.
  const std::vector<Case> cases = {
      {"countersigned SignatureValue changed",
       [&] {
         // Flips the lowest bit of the third character after the start tag, turning 'B' into 'C'
         // for example. The countersignature itself is untouched, but its reference digest no
         // longer fits, hence -8.
         const size_t value = g.find("<ds:SignatureValue Id=\"" + m_firstValueId + "\">");
         std::string t = g;
         t[g.find('>', value) + 3] ^= 0x01;
         return t;
       },
       m_counterId, -8},
      {"countersignature's signing time changed",
       [&] { return ReplaceFirst(g, "<xades:SigningTime>20", "<xades:SigningTime>19", at); },
       m_counterId, -4},
      {"countersignature's SignedInfo changed",
       [&] { return ReplaceFirst(g, "#CountersignedSignature\"", "#CountersignedSignatur\"", at); },
       m_counterId, 0},
      {"third Reference with a wrong digest",
       [&] {
         // 32 bytes of 0x11 have the length of a SHA-256 digest but are not the digest of that
         // element. The insertion also changes SignedInfo, yet the answer is -8 and not 0: the
         // digests are compared before the signature value.
         return ReplaceFirst(
             g, "</ds:SignedInfo>",
             "<ds:Reference URI=\"#" + m_secondValueId +
                 "\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                 "<ds:DigestValue>" +
                 BytesToBase64Text(std::vector<unsigned char>(32, 0x11)) +
                 "</ds:DigestValue></ds:Reference></ds:SignedInfo>",
             at);
       },
       m_counterId, -8},
      {"a top-level signature's Id", [&] { return g; }, m_firstId, -6},
      {"moved to the other signature",
       [&] {
         // With the block cut out, two QualifyingProperties remain, one for each signature, so
         // occurrence 1 is the second signature's. The countersignature now sits in a signature
         // whose value it does not reference.
         std::string t = ReplaceFirst(g, unsignedBlock, "");
         return ReplaceFirst(t, "</xades:QualifyingProperties>",
                             unsignedBlock + "</xades:QualifyingProperties>",
                             Nth(t, "</xades:QualifyingProperties>", 1));
       },
       m_counterId, -7},
      {"reference retargeted to the other SignatureValue",
       [&] { return ReplaceFirst(g, "URI=\"#" + m_firstValueId, "URI=\"#" + m_secondValueId, at); },
       m_counterId, -7},
      {"reference retargeted with the other value's digest",
       [&] {
         // Goes one step beyond the case above by also writing the digest of the second value. The
         // answer stays -7, because what counts is which signature the countersignature sits in.
         std::string t =
             ReplaceFirst(g, "URI=\"#" + m_firstValueId, "URI=\"#" + m_secondValueId, at);
         const std::string digest = Between(t, "<ds:DigestValue>", "</ds:DigestValue>", at);
         return ReplaceFirst(t, "<ds:DigestValue>" + digest, "<ds:DigestValue>" + digestOfSecond,
                             at);
       },
       m_counterId, -7},
      {"countersigned SignatureValue's Id duplicated",
       [&] {
         // The search starts at the root's end tag, so the copy goes in right before it. The
         // wrapper declares the ds prefix itself because the copy stands outside the signatures.
         return ReplaceFirst(g, rootEnd,
                             "<extra xmlns:ds=\"" + std::string(signtest::kDsigNs) + "\">" +
                                 firstValue + "</extra>" + rootEnd,
                             g.size() - rootEnd.size());
       },
       m_counterId, -5},
      {"countersignature's Id duplicated",
       [&] {
         // Any element with the same Id is enough, it need not be a Signature: the Id must name
         // one element, or the checked one could differ from the one meant.
         return ReplaceFirst(g, rootEnd, "<extra Id=\"" + m_counterId + "\"/>" + rootEnd,
                             g.size() - rootEnd.size());
       },
       m_counterId, -1},
      {"countersignature's SignedProperties Id duplicated",
       [&] {
         return ReplaceFirst(g, rootEnd, "<extra Id=\"" + spId + "\"/>" + rootEnd,
                             g.size() - rootEnd.size());
       },
       m_counterId, -2},
      {"KeyInfo certificate swapped for another genuine one",
       [&] {
         // The KeyInfo here is not covered by a digest of the countersignature, so swapping it
         // breaks no reference. The signature value would not verify with the other key, but -17
         // shows that SigningCertificate is compared first.
         const std::string mine = Between(g, "<ds:X509Certificate>", "</ds:X509Certificate>", at);
         const std::string other =
             BytesToBase64Text(signtest::ReadBytes(m_pki / "signer-revoked.der"));
         return ReplaceFirst(g, mine, other, at);
       },
       m_counterId, -17},
      {"re-signed by another genuine certificate, SigningCertificate unchanged",
       [&] { return ResignedByAnother(); }, m_counterId, -17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = c.edit();
    ASSERT_NE(edited, "");
    // Starts at 0 so that the error code expected below must have been set by the verification.
    uint32_t code = 0;
    EXPECT_EQ(VerifyIn(edited, c.id, &code), c.expected);
    EXPECT_EQ(code, KZ4ER_INTERNAL_ERROR);
  }
}

TEST_F(CountersignTamper, ResignedCountersignatureIsValidToXmlsecButNotHere) {
  // xmlsec1 knows nothing of SigningCertificate: the re-signed countersignature is a valid
  // XML-DSig signature to it. The engine refuses it because its signed properties name the
  // original countersigner.
  const std::string resigned = ResignedByAnother();
  // Both checks run on the same text: exit code 0 shows the re-signing worked, so the -17 cannot
  // come from a broken signature.
  const auto check = Xmlsec(resigned, m_counterId);
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(VerifyIn(resigned, m_counterId), -17);
}

TEST_F(CountersignTamper, OtherAlgorithmsAreRefused) {
  // The SignatureMethod names RSA with SHA-384: refused whatever the value.
  const std::string edited =
      ReplaceFirst(m_genuine, "xmldsig-more#rsa-sha256", "xmldsig-more#rsa-sha384", m_counterAt);
  // The edit also changes SignedInfo, which alone would give 0; -15 shows that the algorithm is
  // judged before the signature value is computed.
  EXPECT_EQ(VerifyIn(edited, m_counterId), -15);
}

}  // namespace
