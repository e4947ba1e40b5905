// A genuine countersignature edited by an outsider without a key: VerifyCountersigned refuses
// each edit, and the readers do not report a signer, time or place that the verified
// countersignature does not cover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/CountersignFixture.h"
#include "KZ4XMLCodes.h"

namespace {

using countersign::Between;
using countersign::Countersigning;
using countersign::ReplaceFirst;

// SetUp signs a document, countersigns it and keeps the result as m_genuine. Each test edits a
// copy of that text without signing the edited part anew, then verifies the copy or compares what
// the readers report with the genuine values.
class CountersignOutsiderAttack : public Countersigning {
 protected:
  void SetUp() override {
    Countersigning::SetUp();
    // A skip in the base SetUp ends only that function, so the derived one has to stop by itself.
    if (IsSkipped()) {
      return;
    }
    const std::string signedText = SignDocument(KZ4XADES_HASH_SHA256);
    // Cut in two steps, first the attributes of the start tag and then the Id among them, so that
    // an Id of a later element cannot be taken.
    m_signatureId = Between(signedText, "<ds:Signature ", ">");
    m_signatureId = Between(m_signatureId, "Id=\"", "\"");
    ASSERT_FALSE(m_signatureId.empty()) << signedText;
    m_genuine = Countersign(signedText, m_signatureId, KZ4XADES_HASH_SHA256, m_counterId);
    // The untouched document must verify; otherwise a refusal in the tests would say nothing about
    // the edit.
    ASSERT_EQ(VerifyIn(m_genuine, m_counterId), 1);
    // Searches that start here skip the countersigned signature's own SignedInfo and KeyInfo,
    // which stand earlier in the text, and reach those of the countersignature.
    m_counterAt = m_genuine.find("Id=\"" + m_counterId + "\"");
    ASSERT_NE(m_counterAt, std::string::npos);
  }

  // What the readers report of the countersignature in the document.
  struct Reported {
    std::string certificate;
    std::string signer;
    std::string date;
  };
  Reported Read(const std::string& document) const {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    // A null answer becomes an empty string, since a std::string must not be built from null. The
    // fields hold copies, so they outlive x.
    const auto text = [](const char* value) { return value == nullptr ? std::string() : value; };
    Reported reported;
    reported.certificate = text(x.GetCountersignedCert(m_counterId.c_str()));
    reported.signer = text(x.GetCountersignedName(m_counterId.c_str()));
    reported.date = text(x.GetCountersignedDate(m_counterId.c_str()));
    return reported;
  }

  std::string m_genuine;
  std::string m_signatureId;
  std::string m_counterId;
  size_t m_counterAt = 0;
};

TEST_F(CountersignOutsiderAttack, EditsAreRefused) {
  const std::string& g = m_genuine;
  // A countersignature of another document whose signature has the same Ids, in place of ours.
  std::string foreignId;
  // The other document has different content, so its SignatureValue differs although the Ids are
  // the same.
  const std::string foreign =
      Countersign(SignDocument(KZ4XADES_HASH_SHA256, "<b>2</b>"), m_signatureId,
                  KZ4XADES_HASH_SHA256, foreignId);
  // With different Ids the row below would fail for a missing Id and not for the digest it is
  // meant to reach.
  ASSERT_EQ(foreignId, m_counterId);
  const auto counterSignatureBlock = [](const std::string& text) {
    return Between(text, "<xades:CounterSignature>", "</xades:CounterSignature>");
  };
  ASSERT_FALSE(counterSignatureBlock(foreign).empty());
  ASSERT_NE(counterSignatureBlock(foreign), counterSignatureBlock(g));
  const size_t at = m_counterAt;
  const std::string method = Between(g, "<ds:SignatureMethod Algorithm=\"", "\"", at);
  ASSERT_FALSE(method.empty());
  const std::string counterElementStart = "<xades:CounterSignature";
  // Searching backwards from the countersignature's Id finds the start tag of the CounterSignature
  // around it.
  const size_t counterElement = g.rfind(counterElementStart, at);
  ASSERT_NE(counterElement, std::string::npos);
  const size_t valueAt = g.find("<ds:SignatureValue");
  // The offset just behind the start tag, past its attributes. The CDATA row inserts its closing
  // mark first, because an insertion here shifts all text behind it.
  const size_t valueContent = g.find('>', valueAt) + 1;

  // Any of the negative answers: which check notices first is not what the row is about.
  constexpr int32_t kRefused = -1000;
  // expected is the exact code Verify has to answer, or kRefused where several checks could be the
  // first to fail.
  struct Case {
    const char* name;
    std::string document;
    int32_t expected;
  };
  // The exact codes follow from the order of the steps in Verify. The properties digest is checked
  // before the nesting, so the decoy namespace gives -4 and not -6. A SignatureMethod is judged
  // after the references: HMAC is not accepted and gives -15, while RSA-SHA1 is accepted and fails
  // only at the value, giving 0. Rows with two countersignatures of one Id fail because that Id
  // must name a single element.
  const Case cases[] = {
      {"SignatureMethod named HMAC-SHA1",
       ReplaceFirst(g, method, "http://www.w3.org/2000/09/xmldsig#hmac-sha1", at), -15},
      {"SignatureMethod named RSA-SHA1",
       ReplaceFirst(g, method, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", at), 0},
      {"SignatureMethod unknown", ReplaceFirst(g, method, "urn:kz4:unknown", at), -15},
      {"CounterSignature bound to another namespace",
       std::string(g).insert(counterElement + counterElementStart.size(),
                             " xmlns:xades=\"urn:kz4:decoy\""),
       -4},
      {"line break in the countersigned value",
       std::string(g).insert(valueContent + 10, "\n"), -8},
      {"countersignature of another document with the same Ids",
       ReplaceFirst(g, counterSignatureBlock(g), counterSignatureBlock(foreign)), -8},
      {"countersignature moved into a further, unsigned QualifyingProperties",
       [&] {
         const std::string block = "<xades:UnsignedProperties>" +
                                   Between(g, "<xades:UnsignedProperties>",
                                           "</xades:UnsignedProperties></xades:Qualifying") +
                                   "</xades:UnsignedProperties>";
         // With the block gone, the last closing Signature tag belongs to the countersigned
         // signature, so the new Object lands directly inside it.
         std::string t = ReplaceFirst(g, block, "");
         const size_t signatureEnd = t.rfind("</ds:Signature>");
         // The chain of element names up to the signature is complete here. The answer is -6
         // because this QualifyingProperties is not the parent of the signed properties that the
         // signature covers.
         return t.insert(signatureEnd,
                         "<ds:Object><xades:QualifyingProperties xmlns:xades=\"" +
                             std::string(signtest::kXadesNs) + "\" Target=\"#" +
                             m_signatureId + "\">" + block +
                             "</xades:QualifyingProperties></ds:Object>");
       }(),
       -6},
      {"KeyInfo certificate swapped for another genuine one",
       ReplaceFirst(g, Between(g, "<ds:X509Certificate>", "</ds:X509Certificate>", at),
                    BytesToBase64Text(signtest::ReadBytes(m_pki / "signer-revoked.der")), at),
       kRefused},
      {"SigningCertificate digest swapped",
       [&] {
         const size_t digest = g.find("<ds:DigestValue>", g.find("<xades:CertDigest>", at));
         std::string t = g;
         // The fourth character of the digest text: it is far from any padding, so changing it
         // changes the decoded bytes.
         const size_t character = digest + std::string("<ds:DigestValue>").size() + 3;
         // Picks a letter that differs from the present one and stays within base64: 'A' becomes
         // 'B', anything else becomes 'A'.
         t[character] = t[character] == 'A' ? 'B' : 'A';
         return t;
       }(),
       kRefused},
      {"two countersignatures with one Id, an edited copy first",
       ReplaceFirst(g, counterElementStart + ">",
                    counterElementStart + ">" +
                        ReplaceFirst(counterSignatureBlock(g), "<xades:SigningTime>2",
                                     "<xades:SigningTime>1") +
                        "</xades:CounterSignature>" + counterElementStart + ">"),
       kRefused},
      {"two countersignatures with one Id, the genuine one first",
       ReplaceFirst(g, "</xades:CounterSignature>",
                    "</xades:CounterSignature>" + counterElementStart + ">" +
                        counterSignatureBlock(g) + "</xades:CounterSignature>"),
       kRefused},
      {"countersigned value in a CDATA section",
       std::string(g)
           .insert(g.find("</ds:SignatureValue>", valueContent), "]]>")
           .insert(valueContent, "<![CDATA["),
       -8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t result = VerifyIn(c.document, m_counterId);
    // The marker lies outside the range of real answers. Here 0, a wrong signature value, counts
    // as a refusal just as a negative code does.
    if (c.expected == kRefused) {
      EXPECT_NE(result, 1);
      EXPECT_LE(result, 0);
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
}

// A countersignature taken off the signature it countersigns and put under another signature of
// the same file: it countersigns nothing there.
TEST_F(CountersignOutsiderAttack, MovedOntoAnotherSignature) {
  // The inner call signs first and its output is handed to the outer one, which gives a file with
  // two signatures.
  const std::string two = SignDocument(KZ4XADES_HASH_SHA256, "<b>2</b>",
                                       SignDocument(KZ4XADES_HASH_SHA256, "<a>1</a>"));
  std::vector<std::string> ids;
  // The space after the name keeps SignatureValue and SignatureMethod out of the matches.
  for (size_t at = two.find("<ds:Signature "); at != std::string::npos;
       at = two.find("<ds:Signature ", at + 1)) {
    ids.push_back(Between(Between(two, "<ds:Signature ", ">", at), "Id=\"", "\""));
  }
  ASSERT_EQ(ids.size(), 2u) << two;
  std::string counterId;
  const std::string counted = Countersign(two, ids[0], KZ4XADES_HASH_SHA256, counterId);
  ASSERT_EQ(VerifyIn(counted, counterId), 1);
  const std::string block =
      "<xades:CounterSignature>" +
      Between(counted, "<xades:CounterSignature>", "</xades:CounterSignature>") +
      "</xades:CounterSignature>";
  std::string moved = ReplaceFirst(counted, block, "");
  // Under the second signature's qualifying properties, as its only unsigned property.
  const size_t second = moved.find("Id=\"" + ids[1] + "\"");
  ASSERT_NE(second, std::string::npos);
  moved = ReplaceFirst(moved, "</xades:QualifyingProperties>",
                       "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + block +
                           "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
                           "</xades:QualifyingProperties>",
                       second);
  // Makes sure that the block really arrived under the second signature, so that the refusal is
  // not merely for a countersignature that is gone.
  ASSERT_NE(moved.find(block, second), std::string::npos);
  const int32_t result = VerifyIn(moved, counterId);
  // The reference still points to the first signature's SignatureValue, while the enclosing
  // signature is now the second. If the earlier checks pass, Verify answers -7 for that.
  EXPECT_NE(result, 1);
  EXPECT_LE(result, 0);
}

// Another genuine certificate placed in front of the countersigner's in its KeyInfo: the signed
// SigningCertificate picks the countersigner's, and the readers report that one.
TEST_F(CountersignOutsiderAttack, OtherCertificateInKeyInfo) {
  const std::string mine =
      Between(m_genuine, "<ds:X509Certificate>", "</ds:X509Certificate>", m_counterAt);
  ASSERT_FALSE(mine.empty());
  const std::string other = BytesToBase64Text(signtest::ReadBytes(m_pki / "signer-revoked.der"));
  const std::string edited = ReplaceFirst(
      m_genuine, "<ds:X509Certificate>" + mine,
      "<ds:X509Certificate>" + other + "</ds:X509Certificate><ds:X509Certificate>" + mine,
      m_counterAt);
  // This edit still verifies: KeyInfo is under none of the countersignature's references, and the
  // right certificate is still there to be picked.
  EXPECT_EQ(VerifyIn(edited, m_counterId), 1);
  const Reported genuine = Read(m_genuine);
  const Reported reported = Read(edited);
  // Two empty answers would be equal too, so the comparison below needs a certificate that was
  // really read.
  ASSERT_FALSE(genuine.certificate.empty());
  EXPECT_EQ(reported.certificate, genuine.certificate);
  EXPECT_EQ(reported.signer, genuine.signer);
}

// A second, uncovered QualifyingProperties with another signing time in front of the signed one.
TEST_F(CountersignOutsiderAttack, UncoveredPropertiesInFront) {
  const Reported genuine = Read(m_genuine);
  ASSERT_FALSE(genuine.date.empty());
  // The first Object after the countersignature's Id is its own, so the decoy comes before the
  // signed properties in document order.
  const size_t object = m_genuine.find("<ds:Object", m_counterAt);
  ASSERT_NE(object, std::string::npos);
  const std::string decoy =
      "<ds:Object><xades:QualifyingProperties Target=\"#" + m_counterId +
      "\"><xades:SignedProperties Id=\"decoy-properties\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2001-01-01T00:00:00Z</xades:SigningTime>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>"
      "</xades:QualifyingProperties></ds:Object>";
  const std::string edited = std::string(m_genuine).insert(object, decoy);
  // The decoy's Target names the countersignature correctly, but no reference covers its
  // properties, and uncovered properties beside the covered ones give -2.
  EXPECT_EQ(VerifyIn(edited, m_counterId), -2);
  // A reader that took the first SigningTime would report the year 2001 here.
  EXPECT_EQ(Read(edited).date, genuine.date);
}

}  // namespace
