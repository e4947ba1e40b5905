// Validation values written by AddXadesXL and SignXadesXL: the chains, CRLs and OCSP answers of
// the signer and the time-stamp authority, with their Ids, checked against the test PKI's files,
// openssl, xmlsec1, xadesjs, the XAdES schema and the engine's own verification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "tests/ValidationDataTestSupport.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using namespace xltest;

// Fixture whose helpers pass signed XML along as text: Make creates the signer, AddXL extends the
// signature, and the Expect helpers check the result. Each helper that needs the engine builds its
// own KZ4XAdES, so no document or error code carries over from one call to the next.
class ValidationValues : public PkiAndResponder {
 protected:
  // The entry settles how the responder answers for this signer: kGood gives "good", kRevoked
  // gives "revoked", and kNone leaves the certificate unknown to it.
  Signer Make(const std::string& name, IndexEntry entry = IndexEntry::kGood,
              bool selfSigned = false) {
    return MakeSigner(m_pki, m_dir.path(), name, entry, m_port, selfSigned);
  }

  // The signature extended by AddXadesXL on a fresh object; empty when it refuses. code: the
  // result expected of a run that writes (KZ4ER_OK only when no revocation value is missing).
  std::string AddXL(const std::string& text, int32_t index, const char* id, int32_t mask,
                    uint32_t code = KZ4ER_OK) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
    // A refusal comes back as an empty string without a look at the error code; the expected code
    // is compared only when the call returns true.
    if (!x.AddXadesXL(index, id, mask, "")) {
      return {};
    }
    // True does not imply KZ4ER_OK: a run that writes its values but finds a certificate without
    // revocation data also returns true and leaves KZ4ER_XADES_REVOCATION_MISSING as the last
    // error.
    EXPECT_EQ(x.GetLastError(), code) << ErrorText(x);
    if (code == KZ4ER_XADES_REVOCATION_MISSING) {
      EXPECT_NE(ErrorText(x).find("no revocation value"), std::string::npos) << ErrorText(x);
    }
    return Signed(x);
  }

  // The return value says whether the check could run, and valid holds its verdict, so both are
  // tested. valid starts as false so that a call which leaves it untouched fails. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void ExpectVerifies(const std::string& text, int32_t index = 0) {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(index, &valid)) << ErrorText(x);
    EXPECT_TRUE(valid);
  }

  // The signature's Id also names the written file, so checking two signatures of one document
  // uses two files.
  void ExpectXmlsecVerifies(const std::string& text, const std::string& id,
                            const std::vector<std::string>& trusted = {}) {
    const auto check = XmlsecVerify(m_pki, m_dir.WriteFile(id + ".xml", text), id, trusted);
    EXPECT_EQ(check.exitCode, 0) << check.err;
  }

  // The answer decoded from the element with the Id, as openssl prints it.
  std::string OcspText(const std::string& text, const std::string& id) {
    const Bytes answer = ValueOfId(text, id);
    const auto file = m_dir.WriteFile("answer.der", std::string(answer.begin(), answer.end()));
    // With -noverify openssl prints the answer without checking the responder's signature, so
    // callers learn what the answer says, not who signed it.
    return Tool({"openssl", "ocsp", "-respin", file.string(), "-resp_text", "-noverify"});
  }
};

// One mask with the groups of values it must produce. The three flags drive both the presence and
// the absence checks, and code is the last error expected from a run that still writes.
struct MaskCase {
  const char* name;
  int32_t mask;
  bool certificates;
  bool crls;
  bool ocsp;
  uint32_t code;
};

// Only the signer's certificate names a responder: with answers alone the intermediate CA's
// certificate has no revocation value.
const MaskCase kMasks[] = {
    {"all (0)", 0, true, true, true, KZ4ER_OK},
    {"certificates (0x10)", 0x10, true, false, false, KZ4ER_OK},
    {"CRLs (0x20)", 0x20, false, true, false, KZ4ER_OK},
    {"OCSP answers (0x40)", 0x40, false, false, true, KZ4ER_XADES_REVOCATION_MISSING},
};

// The same signed text is extended anew for each mask. AddXL loads it into a fresh object, so
// every run starts without values and numbers its own from 0.
TEST_F(ValidationValues, MasksWriteTheChainItsCrlsAndTheCheckedAnswer) {
  const Signer signer = Make("XL Maski");
  // The variable is not read again; it matters through its construction and its lifetime, so it is
  // declared before signing and stays in scope until the last check.
  const ChainStore store(m_pki, signer);
  const std::string signedText = SignWith(signer);
  ASSERT_FALSE(signedText.empty());
  const std::string id = SignatureId(signedText);
  for (const MaskCase& c : kMasks) {
    SCOPED_TRACE(c.name);
    const std::string out = AddXL(signedText, 0, "", c.mask, c.code);
    ASSERT_FALSE(out.empty());
    // In these Ids the first number belongs to the set of values and the second is the
    // certificate's place in the chain. Id-CERT-0-2-ROOT is thus place 2 of set 0; the ends of the
    // chain carry a suffix and the intermediate CA at place 1 has none.
    const std::vector<std::string> chainIds = {"0-0-SIGNER", "0-1", "0-2-ROOT"};
    std::vector<std::string> certificates;
    std::vector<std::string> crls;
    for (const std::string& item : chainIds) {
      certificates.push_back("Id-CERT-" + item);
    }
    // The root's CRL covers the intermediate CA and the root: written once.
    crls = {"Id-CRL-0-0-SIGNER", "Id-CRL-0-1"};
    // The hyphen at the end of the prefix leaves out the container, whose Id is plain Id-CERT-0;
    // it is counted separately below.
    EXPECT_EQ(IdsStartingWith(out, "Id-CERT-0-"),
              c.certificates ? certificates : std::vector<std::string>());
    EXPECT_EQ(IdsStartingWith(out, "Id-CRL-0-"), c.crls ? crls : std::vector<std::string>());
    EXPECT_EQ(IdsStartingWith(out, "Id-OCSP-0-"),
              c.ocsp ? std::vector<std::string>{"Id-OCSP-0-0-SIGNER"} : std::vector<std::string>());
    EXPECT_EQ(Occurrences(out, "Id=\"Id-CERT-0\""), c.certificates ? 1u : 0u);
    // CRLs and answers share one container, so masks 0, 0x20 and 0x40 each give one Id-REV-0 and
    // mask 0x10 gives none.
    EXPECT_EQ(Occurrences(out, "Id=\"Id-REV-0\""), c.crls || c.ocsp ? 1u : 0u);
    if (c.certificates) {
      EXPECT_EQ(ValueOfId(out, "Id-CERT-0-0-SIGNER"), ReadBytes(signer.der));
      EXPECT_EQ(ValueOfId(out, "Id-CERT-0-1"), ReadBytes(m_pki / "intermediate.der"));
      EXPECT_EQ(ValueOfId(out, "Id-CERT-0-2-ROOT"), ReadBytes(m_pki / "root.der"));
    }
    if (c.crls) {
      // A CRL's Id carries the place of the certificate it covers, not of its issuer: place 0
      // holds the intermediate CA's list, which covers the signer, and place 1 holds the root's
      // list.
      EXPECT_EQ(ValueOfId(out, "Id-CRL-0-0-SIGNER"), ReadBytes(m_pki / "crl-intermediate.crl.der"));
      EXPECT_EQ(ValueOfId(out, "Id-CRL-0-1"), ReadBytes(m_pki / "crl-root.crl.der"));
    }
    if (c.ocsp) {
      // The whole OCSPResponse is embedded: openssl reads it as one.
      const std::string answer = OcspText(out, "Id-OCSP-0-0-SIGNER");
      EXPECT_NE(answer.find("Response Status: successful"), std::string::npos) << answer;
      EXPECT_NE(answer.find("Cert Status: good"), std::string::npos) << answer;
      // The serial number ties the answer to this signer; a good status alone could belong to
      // another certificate.
      EXPECT_NE(answer.find("Serial Number: " + signer.serialHex), std::string::npos) << answer;
    }
    KZ4XAdES inspector;
    // The type is 0x11 for every mask, even when only one group of values is present. With a
    // signature time stamp as well, the time-stamp test below expects 0x12.
    EXPECT_EQ(inspector.GetXadesType(1, out.c_str(), 0), 0x11);
    ExpectVerifies(out);
    XmllintSchema(out);
    if (c.mask == 0) {
      ExpectXmlsecVerifies(out, id);
      const auto file = m_dir.WriteFile("xadesjs.xml", out);
      const auto check = XadesjsVerify(file);
      if (check.exitCode == kNoRegistry) {
        GTEST_SKIP() << "xadesjs not installed: " << check.err;
      }
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
  }
  // Shows that the embedded answer goes with a real request to the responder at this signer's own
  // path.
  EXPECT_TRUE(OcspResponderAsked(signer.ocspPath));
}

// Each row gets its own signer, responder entry and store, then runs with mask 0. The expected Id
// lists are compared in full, so an extra value fails as much as a missing one.
TEST_F(ValidationValues, ChainCases) {
  struct Case {
    const char* name;
    IndexEntry entry;
    bool selfSigned;
    // False leaves the issuer out, so the chain stops at the signer: one certificate and no CRL.
    bool withIntermediate;
    std::vector<std::string> certificates;
    std::vector<std::string> crls;
    std::vector<std::string> ocsp;
    // Rows that leave this out expect KZ4ER_OK.
    uint32_t code = KZ4ER_OK;
  };
  const Case cases[] = {
      {"self-signed signer", IndexEntry::kNone, true, true, {"Id-CERT-0-0-ROOT"}, {}, {}},
      // Neither a CRL nor an answer for the signer: written, but not reported as success.
      {"issuer not installed",
       IndexEntry::kGood,
       false,
       false,
       {"Id-CERT-0-0-SIGNER"},
       {},
       {},
       KZ4ER_XADES_REVOCATION_MISSING},
      // A "revoked" answer tells the status as much as "good" does: it is written.
      {"revoked by the responder",
       IndexEntry::kRevoked,
       false,
       true,
       {"Id-CERT-0-0-SIGNER", "Id-CERT-0-1", "Id-CERT-0-2-ROOT"},
       // The root's CRL covers the intermediate CA and the root: written once.
       {"Id-CRL-0-0-SIGNER", "Id-CRL-0-1"},
       {"Id-OCSP-0-0-SIGNER"}},
      // "unknown" tells nothing: no answer is written.
      {"unknown to the responder",
       IndexEntry::kNone,
       false,
       true,
       {"Id-CERT-0-0-SIGNER", "Id-CERT-0-1", "Id-CERT-0-2-ROOT"},
       {"Id-CRL-0-0-SIGNER", "Id-CRL-0-1"},
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives every row a distinct signer name, from "XL Przypadek 1" to "XL Przypadek
    // 4".
    const Signer signer = Make("XL Przypadek " + std::to_string(++n), c.entry, c.selfSigned);
    const ChainStore store(m_pki, signer, c.withIntermediate, c.selfSigned);
    const std::string signedText = SignWith(signer);
    const std::string out = AddXL(signedText, 0, "", 0, c.code);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(IdsStartingWith(out, "Id-CERT-0-"), c.certificates);
    EXPECT_EQ(IdsStartingWith(out, "Id-CRL-0-"), c.crls);
    EXPECT_EQ(IdsStartingWith(out, "Id-OCSP-0-"), c.ocsp);
    // The first expected Id is the signer's in every row, including the self-signed one, where the
    // signer is its own root and is named Id-CERT-0-0-ROOT.
    EXPECT_EQ(ValueOfId(out, c.certificates.front()), ReadBytes(signer.der));
    ExpectVerifies(out);
    XmllintSchema(out);
    // An OCSP request identifies a certificate partly by a hash of its issuer's key, so without
    // the issuer's certificate there is nothing to ask with.
    if (!c.withIntermediate) {
      // No OCSP answer to write: the unsigned properties made for it are not left empty.
      const std::string nothing = AddXL(signedText, 0, "", 0x40, KZ4ER_XADES_REVOCATION_MISSING);
      EXPECT_EQ(Occurrences(nothing, "UnsignedProperties"), 0u);
      XmllintSchema(nothing);
    }
    if (c.entry == IndexEntry::kRevoked) {
      // The responder's own answer is embedded, as openssl reads it.
      EXPECT_TRUE(OcspResponderAsked(signer.ocspPath));
      const std::string answer = OcspText(out, "Id-OCSP-0-0-SIGNER");
      EXPECT_NE(answer.find("Cert Status: revoked"), std::string::npos) << answer;
      EXPECT_NE(answer.find("Serial Number: " + signer.serialHex), std::string::npos) << answer;
    }
    // The self-signed row also uses kNone but expects no request, so it is left out. For the other
    // row the request must have been made, which separates an "unknown" answer that was dropped
    // from a responder that was never asked.
    if (c.entry == IndexEntry::kNone && !c.selfSigned) {
      EXPECT_TRUE(OcspResponderAsked(signer.ocspPath));
      EXPECT_EQ(Occurrences(out, "OCSPValues"), 0u);
    }
  }
}

TEST_F(ValidationValues, TimeStampedSignatureGainsTheAuthorityChain) {
  const Signer signer = Make("XL Znacznik");
  const ChainStore store(m_pki, signer);
  // The time stamp is added as an unsigned property after signing, so the signature value need not
  // be made again; the verifications at the end confirm that it still holds.
  const std::string stamped = WithUnsigned(
      SignWith(signer), SignatureTimeStamp(TimeStampToken(m_pki, m_dir.path(), "value")));
  const std::string out = AddXL(stamped, 0, "", 0);
  ASSERT_FALSE(out.empty());
  // The intermediate CA and the root both chains share, and their CRLs, are written once.
  EXPECT_EQ(IdsStartingWith(out, "Id-CERT-0-"),
            (std::vector<std::string>{"Id-CERT-0-0-SIGNER", "Id-CERT-0-1", "Id-CERT-0-2-ROOT",
                                      "Id-CERT-0-3-TIMESTAMP"}));
  EXPECT_EQ(IdsStartingWith(out, "Id-CRL-0-"),
            (std::vector<std::string>{"Id-CRL-0-0-SIGNER", "Id-CRL-0-1"}));
  // The signer's chain fills places 0 to 2, so the authority's certificate takes 3. AddXadesXL
  // marks it TIMESTAMP, whereas SignXadesXL marks the same certificate TSA.
  EXPECT_EQ(ValueOfId(out, "Id-CERT-0-3-TIMESTAMP"), ReadBytes(m_pki / "tsa.der"));
  EXPECT_EQ(ValueOfId(out, "Id-CERT-0-2-ROOT"), ReadBytes(m_pki / "root.der"));
  EXPECT_EQ(ValueOfId(out, "Id-CRL-0-0-SIGNER"), ReadBytes(m_pki / "crl-intermediate.crl.der"));
  // The values follow the signature time stamp.
  EXPECT_LT(out.find("SignatureTimeStamp"), out.find("CertificateValues"));
  KZ4XAdES inspector;
  EXPECT_EQ(inspector.GetXadesType(1, out.c_str(), 0), 0x12);
  ExpectVerifies(out);
  ExpectXmlsecVerifies(out, SignatureId(out));
  XmllintSchema(out);
}

TEST_F(ValidationValues, OnlyTheChosenOfTwoSignaturesChanges) {
  const Signer signer = Make("XL Dwa Podpisy");
  const ChainStore store(m_pki, signer);
  KZ4XAdES first;
  ASSERT_TRUE(first.SetCertificateSHA1_2(Sha1Thumbprint(signer.der).c_str()));
  ASSERT_TRUE(first.SetXMLToSign(1, "", "<a>1</a>"));
  ASSERT_TRUE(first.SignEx(4, "", "", 1, 0, 0)) << ErrorText(first);
  KZ4XAdES second;
  // The second signature is made in the document that already holds the first, which gives one
  // text with two signatures.
  ASSERT_TRUE(second.SetSignatureFile(1, Signed(first).c_str()));
  ASSERT_TRUE(second.SetCertificateSHA1_2(Sha1Thumbprint(signer.der).c_str()));
  ASSERT_TRUE(second.SetXMLToSign(1, "", "<b>2</b>"));
  ASSERT_TRUE(second.SignEx(4, "", "", 5, 0, 0)) << ErrorText(second);
  const std::string both = Signed(second);
  const std::string firstId = SignatureId(both);
  // Searching from one character past the first Id keeps the search from finding that same Id
  // again.
  const std::string secondId = SignatureId(both, both.find(firstId) + 1);
  ASSERT_FALSE(secondId.empty());
  ASSERT_NE(firstId, secondId);

  const auto firstSignature = [](const std::string& text) {
    const size_t start = text.find("<ds:Signature ");
    return text.substr(start, text.find("</ds:Signature>", start) - start);
  };
  // Two ways to choose the second signature: index 1 with no Id, or its Id with index 0. Index 0
  // alone would mean the first signature, so the second pair also shows that a given Id outranks
  // the index.
  for (const auto& [index, id] : {std::pair{1, ""}, std::pair{0, secondId.c_str()}}) {
    SCOPED_TRACE(index);
    const std::string out = AddXL(both, index, id, 0);
    ASSERT_FALSE(out.empty());
    // The set number is 0 although the signature's index is 1: it counts sets of values, not
    // signatures.
    EXPECT_EQ(Occurrences(out, "Id=\"Id-CERT-0\""), 1u);
    EXPECT_GT(out.find("Id=\"Id-CERT-0\""), out.find("Id=\"" + secondId + "\""));
    EXPECT_EQ(firstSignature(out), firstSignature(both));
    ExpectVerifies(out, 0);
    ExpectVerifies(out, 1);
    ExpectXmlsecVerifies(out, firstId);
    ExpectXmlsecVerifies(out, secondId);
  }
  // An Id that names no signature extends none.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
  // The baseline is taken after loading, not from the input text, so a difference later can come
  // only from the refused call.
  const std::string loaded = Signed(x);
  EXPECT_FALSE(x.AddXadesXL(0, "ZOLM-Signature-Id-77", 0, ""));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(Signed(x), loaded);
}

TEST_F(ValidationValues, ASecondCallReplacesTheValuesUnderTheNextNumber) {
  const Signer signer = Make("XL Ponownie");
  const ChainStore store(m_pki, signer);
  const std::string once = AddXL(SignWith(signer), 0, "", 0);
  ASSERT_FALSE(once.empty());
  const std::string twice = AddXL(once, 0, "", 0x10);
  ASSERT_FALSE(twice.empty());
  // The prefix has no set number, so certificates left over from set 0 would show up here, and the
  // container's own Id is listed too.
  EXPECT_EQ(IdsStartingWith(twice, "Id-CERT-"),
            (std::vector<std::string>{"Id-CERT-1", "Id-CERT-1-0-SIGNER", "Id-CERT-1-1",
                                      "Id-CERT-1-2-ROOT"}));
  // Mask 0x10 writes no revocation values and removes the earlier ones.
  EXPECT_EQ(Occurrences(twice, "RevocationValues"), 0u);
  XmllintSchema(twice);
  ExpectVerifies(twice);
}

TEST_F(ValidationValues, ValuesAnArchiveTimeStampCoversStay) {
  const Signer signer = Make("XL Archiwum");
  const ChainStore store(m_pki, signer);
  const Bytes token = TimeStampToken(m_pki, m_dir.path(), "archive");
  // The order matters: the CertificateValues element stands before the archive time stamp, which
  // covers the unsigned properties that precede it. Replacing or removing that element would break
  // the stamp, so both calls below must refuse and leave the text as loaded.
  const std::string covered = WithUnsigned(
      SignWith(signer), SignatureTimeStamp(token) +
                            "<xades:CertificateValues Id=\"stamped\"/><xades:ArchiveTimeStamp>"
                            "<xades:EncapsulatedTimeStamp>" +
                            BytesToBase64Text(token) +
                            "</xades:EncapsulatedTimeStamp></xades:ArchiveTimeStamp>");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, covered.c_str()));
  const std::string loaded = Signed(x);
  EXPECT_FALSE(x.AddXadesXL(0, "", 0, ""));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_ARCHIVE_COVERED);
  EXPECT_EQ(Signed(x), loaded);
  // This method reports refusal as -1, not as false.
  EXPECT_EQ(x.DeleteDataFromXadesXL(), -1);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_ARCHIVE_COVERED);
  EXPECT_EQ(Signed(x), loaded);
}

TEST_F(ValidationValues, SignXadesXLModesAndTheOcspSwitch) {
  const Signer signer = Make("XL Tryby");
  const ChainStore store(m_pki, signer);
  const std::string signedText = SignWith(signer);
  const std::string id = SignatureId(signedText);
  const auto run = [](int16_t mode, const std::string& document, int32_t ocsp) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SignXadesXL(mode, document.c_str(), ocsp)) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    return Signed(x);
  };
  // Switch off: no request reaches the responder, and no answer is written.
  const std::string quiet = run(1, signedText, 0);
  // This check has to come before the loop below, whose runs ask the responder at the same path.
  EXPECT_FALSE(OcspResponderAsked(signer.ocspPath));
  // SignXadesXL numbers its first set 1, whereas AddXadesXL starts at 0.
  EXPECT_EQ(IdsStartingWith(quiet, "Id-CERT-"),
            (std::vector<std::string>{"Id-CERT-1", "Id-CERT-1-0-SIGNER", "Id-CERT-1-1",
                                      "Id-CERT-1-2-ROOT"}));
  EXPECT_EQ(IdsStartingWith(quiet, "Id-CRL-1-").size(), 2u);
  EXPECT_TRUE(IdsStartingWith(quiet, "Id-OCSP-").empty());
  ExpectVerifies(quiet);
  ExpectXmlsecVerifies(quiet, id);
  XmllintSchema(quiet);

  const std::string file = m_dir.WriteFile("signed.xml", signedText).string();
  const std::string base64 = BytesToBase64Text(Bytes(signedText.begin(), signedText.end()));
  // One signed document in all three forms; each must lead to the same Ids, certificate and
  // answer.
  for (const auto& [mode, document] :
       {std::pair<int16_t, std::string>{0, "file://" + file}, {1, signedText}, {2, base64}}) {
    SCOPED_TRACE(mode);
    const std::string out = run(mode, document, 1);
    EXPECT_EQ(IdsStartingWith(out, "Id-OCSP-"), std::vector<std::string>{"Id-OCSP-1-0-SIGNER"});
    EXPECT_EQ(ValueOfId(out, "Id-CERT-1-0-SIGNER"), ReadBytes(signer.der));
    const std::string answer = OcspText(out, "Id-OCSP-1-0-SIGNER");
    EXPECT_NE(answer.find("Cert Status: good"), std::string::npos) << answer;
    ExpectVerifies(out);
    XmllintSchema(out);
  }
  EXPECT_TRUE(OcspResponderAsked(signer.ocspPath));

  // A second call keeps the first values and appends the next number after them.
  const std::string again = run(1, quiet, 0);
  // Here both sets remain, in order, unlike a second AddXadesXL, which replaces the earlier one.
  EXPECT_LT(again.find("Id=\"Id-CERT-1\""), again.find("Id=\"Id-CERT-2\""));
  EXPECT_EQ(IdsStartingWith(again, "Id-CERT-2-0-SIGNER").size(), 1u);
  XmllintSchema(again);
}

TEST_F(ValidationValues, SignXadesXLWithATimeStampNamesTheAuthority) {
  const Signer signer = Make("XL Autorytet");
  const ChainStore store(m_pki, signer);
  const std::string stamped = WithUnsigned(
      SignWith(signer), SignatureTimeStamp(TimeStampToken(m_pki, m_dir.path(), "tsa")));
  KZ4XAdES x;
  // OCSP is off, so the CRLs alone must cover both chains for the call to succeed.
  ASSERT_TRUE(x.SignXadesXL(1, stamped.c_str(), 0)) << ErrorText(x);
  const std::string out = Signed(x);
  // The CA certificates the authority's chain shares with the signer's, and their CRLs, once.
  EXPECT_EQ(IdsStartingWith(out, "Id-CERT-1-"),
            (std::vector<std::string>{"Id-CERT-1-0-SIGNER", "Id-CERT-1-1", "Id-CERT-1-2-ROOT",
                                      "Id-CERT-1-3-TSA"}));
  EXPECT_EQ(IdsStartingWith(out, "Id-CRL-1-"),
            (std::vector<std::string>{"Id-CRL-1-0-SIGNER", "Id-CRL-1-1"}));
  EXPECT_EQ(ValueOfId(out, "Id-CERT-1-3-TSA"), ReadBytes(m_pki / "tsa.der"));
  ExpectVerifies(out);
  XmllintSchema(out);
}

// Each row is a call that must return false with the given code and exactly the given message. An
// empty text means that no message is expected, so adding one to the engine breaks the row.
TEST_F(ValidationValues, SignXadesXLRefusals) {
  struct Case {
    const char* name;
    int16_t mode;
    const char* document;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"no document", 1, nullptr, KZ4ER_INVALID_ARGUMENT, ""},
      {"mode 7", 7, "<a/>", KZ4ER_INVALID_ARGUMENT, ""},
      {"not base64", 2, "!!!!", KZ4ER_INVALID_ARGUMENT, "cannot decode from base64"},
      {"missing file", 0, "file:///nonexistent/kz4-xl.xml", KZ4ER_FILE_NOT_FOUND, ""},
      {"https is no location", 0, "https://127.0.0.1/a.xml", KZ4ER_BAD_DATA, ""},
      {"a plain path is no location", 0, "/tmp/a.xml", KZ4ER_BAD_DATA, ""},
      {"no qualifying properties", 1,
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo/>"
       "</ds:Signature>",
       KZ4ER_XML_NOT_CREATED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row keeps an earlier row's error from passing for this one's.
    KZ4XAdES x;
    EXPECT_FALSE(x.SignXadesXL(c.mode, c.document, 0));
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(ErrorText(x), c.text);
  }
}

}  // namespace
