// The signature builder end to end: skeleton, references, qualifying properties, embedded
// objects, a certificate selection that signs; the result is checked by xmlsec1 and xmllint.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "signing/KZ4XMLSign.h"
#include "tests/KZ4XMLSignTestSupport.h"

namespace {

using namespace signtest;

// Builds a XAdES signature over the referenced file, one XML and one base64 object.
void BuildSignature(Built& b, const std::filesystem::path& file, int policyKind,
                    int32_t commitment) {
  // The ASSERT macros return from the function they stand in, which is why this helper is void and
  // fills the caller's Built instead of returning one.
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 1), 0);
  const std::string bytes = kz4test::ReadFileBytes(file);
  // The digest comes from openssl over the raw file bytes, and AddReference takes it as ready
  // base64 text. A wrong value would therefore show only when xmlsec1 reads the file.
  const std::string digest = RunOk({"openssl", "dgst", "-sha256", "-binary"}, bytes);
  // Digest type 1 is SHA-256 and has to agree with the -sha256 above. Mode 0 writes no Transforms,
  // so the bytes are digested as they stand in the file.
  ASSERT_EQ(b.sign.AddReference(nullptr, "", "file://" + file.string(),
                                BytesToBase64Text({digest.begin(), digest.end()}), 1, 0, nullptr),
            0);
  b.sign.m_commitment = commitment;
  ASSERT_EQ(b.sign.MakeQualifyingProperties(
                nullptr, policyKind, "urn:oid:1.2.3.4",
                "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=", "http://127.0.0.1/policy.pdf", "Polityka"),
            0);
  // The file's Reference comes first and those of the embedded objects follow, the order
  // FormsAndCommitmentsVerify reads back.
  ASSERT_EQ(b.sign.MakeObject(2), 0);
}

// The XML object has its attributes out of order (b before a), escaped markup, non-ASCII letters
// and an empty element, so its canonical form differs from its text: a comes first and <e/>
// becomes <e></e>. A digest over the raw text would not verify. The third value of the XML object
// turns up as its Reference URI, "#Doc-1"; that of the base64 object is an escaped description.
const std::vector<Embedded> kObjects = {
    {"<doc xmlns=\"urn:kz4:doc\" b=\"2\" a=\"1\">Zażółć &amp; &lt;x&gt;<e/></doc>", false, "Doc-1"},
    {"JVBERi0xLjQKJeLjz9MK\r\nMSAwIG9iago=", true, "R&amp;D &lt;1&gt;.pdf"},
};

// Runs the whole build once per hash and lets xmlsec1 judge the result, so that the builder's own
// idea of canonical form and signature value is never compared with itself.
TEST(KZ4XMLSignSigning, XmlsecAcceptsEachHashChoice) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const auto file = dir.WriteFile("referenced.pdf", "%PDF-1.4 test content\n");
  const struct {
    const char* name;
    uint32_t type;
    const char* signatureMethod;
  } rows[] = {
      {"SHA-1", KZ4XADES_HASH_SHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
      {"SHA-256", KZ4XADES_HASH_SHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {"SHA-512", KZ4XADES_HASH_SHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
  };
  // Declared outside the loop so that each row selects its certificate from the same store.
  SignerStore store(pki);
  const std::string thumbprint = Sha1Thumbprint(pki / "signer.der");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to stand before CreateSignature, which already writes the SignatureMethod from the
    // second value. Here both values are the same hash; PlainXmlDsigVerifies uses two different
    // ones.
    HashChoice hash(row.type, row.type);
    Built b(kObjects);
    BuildSignature(b, file, 0, 1);
    // Selecting the certificate also signs, so this has to be the last building step: whatever the
    // signature is to cover must be in place by now.
    ASSERT_EQ(b.sign.SelectCertificateBySha1(thumbprint), 0) << b.sign.m_errorText;
    EXPECT_EQ(b.sign.m_errorText, "");
    EXPECT_EQ(Attr(Find(b.Signature(), "ds:SignatureMethod"), "Algorithm"), row.signatureMethod);

    const auto path = WriteSignature(dir, b);
    // The option makes xmlsec1 print the data it verified; without it the search for
    // m_signedInfoText below would have nothing to find.
    const auto verified = XmlsecVerify(pki, path, b.sign.m_signatureId, {"--store-signatures"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err << kz4test::ReadFileBytes(path);
    // xmlsec1 prints the canonical SignedInfo it verified: the very text we signed.
    EXPECT_NE(verified.out.find(b.sign.m_signedInfoText), std::string::npos)
        << verified.out << "\n---\n"
        << b.sign.m_signedInfoText;
    // xmlsec1 checks the digests and the signature value, not the content model of the XAdES
    // elements, so the schema check can fail where the one above passes.
    EXPECT_EQ(XmllintSchema(kz4test::ReadFileBytes(path), kXadesSchema), 0);
  }
}

// Hexadecimal (as openssl prints serials) in decimal, by a tool apart from the builder's route.
std::string HexToDecimal(const std::string& hex) {
  // Python integers have no upper limit, while a certificate serial may be longer than 64 bits.
  // For example "0A" comes back as "10" and a line end.
  std::string decimal = RunOk({"python3", "-c", "import sys; print(int(sys.argv[1], 16))", hex});
  // If the text were line ends only, find_last_not_of would give npos, npos + 1 wraps to 0 and
  // everything is erased.
  decimal.erase(decimal.find_last_not_of("\r\n") + 1);
  return decimal;
}

// Cuts at the first '=' only: "serial=0A\n" gives "0A", and "issuer=CN=X\n" gives "CN=X" with its
// inner '=' kept. With no '=' at all, npos + 1 is 0 and the whole text stays.
std::string Field(const std::string& output) {
  std::string value = output.substr(output.find('=') + 1);
  value.erase(value.find_last_not_of("\r\n") + 1);
  return value;
}

// Every form and commitment type verifies, is valid XAdES, and carries the signer data and the
// SignedProperties Reference last.
TEST(KZ4XMLSignSigning, FormsAndCommitmentsVerify) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const auto file = dir.WriteFile("referenced.txt", "plik\n");
  SignerStore store(pki);
  const std::string thumbprint = Sha1Thumbprint(pki / "signer.der");
  // The certificate digest is expected in SHA-1 although the HashChoice below asks for SHA-256:
  // the two do not follow each other.
  const std::string certDigest =
      RunOk({"openssl", "dgst", "-sha1", "-binary"}, kz4test::ReadFileBytes(pki / "signer.der"));
  // dn_rev turns the name round, so one stored as C, O, CN is expected as "CN=..., O=..., C=...",
  // with a comma and a space between the parts and RFC 2253 escapes.
  const std::string issuer =
      Field(RunOk({"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout", "-issuer",
                   "-nameopt", "dn_rev,sep_comma_plus_space,utf8,esc_2253"}));
  // openssl prints the serial in hexadecimal, X509SerialNumber holds it in decimal.
  const std::string serial = HexToDecimal(
      Field(RunOk({"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout", "-serial"})));
  // Commitments 0 to 6 each occur once or more, and kinds 0, 2 and 4 each occur both with a
  // commitment and without one.
  const struct {
    const char* name;
    int kind;
    int32_t commitment;
  } rows[] = {
      {"BES", 0, 0},           {"EPES explicit", 2, 0},   {"EPES implied", 4, 0},
      {"ProofOfOrigin", 0, 1}, {"ProofOfReceipt", 0, 2},  {"ProofOfDelivery", 0, 3},
      {"ProofOfSender", 2, 4}, {"ProofOfApproval", 4, 5}, {"ProofOfCreation", 0, 6},
  };
  HashChoice hash(KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA256);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Built b(kObjects);
    BuildSignature(b, file, row.kind, row.commitment);
    ASSERT_EQ(b.sign.SelectCertificateBySha1(thumbprint), 0) << b.sign.m_errorText;
    const auto path = WriteSignature(dir, b);
    const auto verified = XmlsecVerify(pki, path, b.sign.m_signatureId);
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(XmllintSchema(kz4test::ReadFileBytes(path), kXadesSchema), 0);

    EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kCertDigestValue)),
              BytesToBase64Text({certDigest.begin(), certDigest.end()}));
    EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kX509IssuerName)), issuer);
    EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kX509SerialNumber)), serial);
    const xercesc::DOMElement* signedInfo = b.sign.element(KZ4XMLSign::kSignedInfo);
    // The XML object is referred to by the name given in kObjects, the base64 one by a generated
    // Id whose number is its place among the objects.
    const std::vector<std::string> uris = {"file://" + file.string(), "#Doc-1", "#ZOLM-Object-Id-2",
                                           "#ZOLM-SignedProperties-Id-1"};
    for (size_t i = 0; i < uris.size(); ++i) {
      EXPECT_EQ(Attr(Find(signedInfo, "ds:Reference", static_cast<int>(i)), "URI"), uris[i]);
    }
    // Index 4 would be a fifth Reference; finding none proves that the list above is complete.
    EXPECT_EQ(Find(signedInfo, "ds:Reference", static_cast<int>(uris.size())), nullptr);
    EXPECT_EQ(Attr(Find(signedInfo, "ds:Reference", 3), "Type"),
              "http://uri.etsi.org/01903#SignedProperties");
    // A description with markup characters stays text.
    EXPECT_EQ(Text(Find(b.sign.element(KZ4XMLSign::kSignedProperties), "xades:Description")),
              "R&D <1>.pdf");
  }
}

// A plain XML-DSig signature: no signer data, no SignedProperties Reference; valid against the
// XML-DSig schema.
TEST(KZ4XMLSignSigning, PlainXmlDsigVerifies) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // The two values differ on purpose: the second one, SHA-256, decides the SignatureMethod.
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256);
  Built b(kObjects);
  // Neither MakeXades nor MakeQualifyingProperties is called after this, so there are no
  // SignedProperties for signing to refer to.
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeObject(2), 0);
  const std::vector<unsigned char> pfx = ReadBytes(pki / "signer.pfx");
  const std::string password = "test1234";
  // The key and certificate come from the PFX bytes, so this test needs no SignerStore.
  ASSERT_EQ(b.sign.SelectCertificatePfx(pfx.data(), pfx.size(), password, ""), 0)
      << b.sign.m_errorText;
  // CanonicalizationMethod, SignatureMethod and one Reference for each of the two objects make
  // four; a SignedProperties Reference would make five.
  EXPECT_EQ(ChildNames(b.sign.element(KZ4XMLSign::kSignedInfo)).size(), 4u);
  const auto path = WriteSignature(dir, b);
  const auto verified = XmlsecVerify(pki, path, b.sign.m_signatureId);
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(XmllintSchema(kz4test::ReadFileBytes(path), kDsigSchema), 0);
}

// Enveloped: the Signature goes into the caller's document under a default namespace; the
// document's digest is taken the way xmlsec1 takes it (canonical XML by xmllint).
TEST(KZ4XMLSignSigning, EnvelopedReferenceVerifies) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // The prefix p is not used inside SignedInfo, yet inclusive canonical XML prints every namespace
  // in scope, so it has to show up in the signed text checked at the end.
  const std::string document =
      "<faktura xmlns=\"urn:kz4:faktura\" xmlns:p=\"urn:p\" nr=\"7\"><p:poz a=\"1\">Zażółć &amp; "
      "&lt;gęślą&gt;</p:poz><puste/></faktura>";
  const auto plain = dir.WriteFile("plain.xml", document);
  // Taken before any Signature is in the document. The enveloped-signature transform removes the
  // Signature again when verifying, so this is the form whose digest xmlsec1 arrives at.
  const std::string canonical = RunOk({"xmllint", "--c14n", plain.string()});
  const struct {
    const char* name;
    uint32_t type;
    const char* dgst;
  } rows[] = {{"SHA-1", KZ4XADES_HASH_SHA1, "-sha1"}, {"SHA-512", KZ4XADES_HASH_SHA512, "-sha512"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HashChoice hash(row.type, row.type);
    const std::string digest = RunOk({"openssl", "dgst", row.dgst, "-binary"}, canonical);
    ParsedDocument doc(document);
    KZ4XMLSign sign("ds", "xades");
    sign.setDoc(doc.Document());
    // The root as parent puts the Signature inside the very element it signs.
    sign.setParent(doc.Root());
    ASSERT_EQ(sign.CreateSignature(nullptr, 1), 0);
    ASSERT_EQ(sign.MakeXades(nullptr, 4), 0);
    // The empty URI means the whole document, and mode 1 writes the enveloped-signature and
    // canonicalisation Transforms. row.type serves as the digest type here, so it must name the
    // same hash as row.dgst.
    ASSERT_EQ(sign.AddReference(nullptr, "", "", BytesToBase64Text({digest.begin(), digest.end()}),
                                static_cast<int32_t>(row.type), 1, nullptr),
              0);
    const std::vector<unsigned char> pfx = ReadBytes(pki / "signer.pfx");
    ASSERT_EQ(sign.SelectCertificatePfx(pfx.data(), pfx.size(), "test1234", ""), 0)
        << sign.m_errorText;
    // The SignedProperties Reference still comes last, after the enveloped one.
    EXPECT_EQ(Attr(Find(sign.element(KZ4XMLSign::kSignedInfo), "ds:Reference", 1), "Type"),
              "http://uri.etsi.org/01903#SignedProperties");
    // Written only after signing, since the selection above fills in the rest of the DOM.
    const auto path = dir.WriteFile("enveloped.xml", Serialise(doc.Document()));
    const auto verified = XmlsecVerify(pki, path, sign.m_signatureId, {"--store-signatures"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err << kz4test::ReadFileBytes(path);
    EXPECT_NE(verified.out.find(sign.m_signedInfoText), std::string::npos) << verified.out;
    // The default namespace of the document is in scope of SignedInfo and is signed with it.
    EXPECT_TRUE(sign.m_signedInfoText.starts_with(
        "<ds:SignedInfo xmlns=\"urn:kz4:faktura\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
        "xmlns:p=\"urn:p\" Id="))
        << sign.m_signedInfoText;
  }
}

// One byte changed in a signed part makes xmlsec1 refuse the signature with the reason.
TEST(KZ4XMLSignSigning, OneChangedByteFailsVerification) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const auto file = dir.WriteFile("referenced.txt", "plik\n");
  HashChoice hash(KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA256);
  Built b(kObjects);
  // Policy kind 2 puts the policy identifier into the signature, which the "policy identifier" row
  // below needs to find.
  BuildSignature(b, file, 2, 1);
  const std::vector<unsigned char> pfx = ReadBytes(pki / "signer.pfx");
  ASSERT_EQ(b.sign.SelectCertificatePfx(pfx.data(), pfx.size(), "test1234", ""), 0);
  const std::string text = kz4test::ReadFileBytes(WriteSignature(dir, b));
  // The unchanged signature has to verify first, otherwise the refusals below would prove nothing.
  ASSERT_EQ(XmlsecVerify(pki, dir.path() / "signature.xml", b.sign.m_signatureId).exitCode, 0);
  // The first four rows touch data covered by a Reference, so its digest no longer fits. The last
  // one touches SignedInfo itself: the digests still fit but the signature value does not, hence
  // the other reason text.
  const struct {
    const char* name;
    std::string from;
    std::string to;
    const char* reason;
  } rows[] = {
      {"XML object", "Zażółć", "zażółć", "data and digest do not match"},
      {"base64 object", "JVBERi0xLjQK", "JVBERi0xLjRK", "data and digest do not match"},
      {"signing time", "<xades:SigningTime>2", "<xades:SigningTime>1",
       "data and digest do not match"},
      {"policy identifier", "urn:oid:1.2.3.4", "urn:oid:1.2.3.5", "data and digest do not match"},
      {"signed info", "ZOLM-SignedInfo-Id-1", "ZOLM-SignedInfo-Id-9", "data do not match"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from the untouched text, so just one change is in the file at a time.
    std::string changed = text;
    const size_t at = changed.find(row.from);
    // Without this a pattern missing from the output would change nothing, and the row would test
    // the valid signature.
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, row.from.size(), row.to);
    const auto path = dir.WriteFile("changed.xml", changed);
    const auto verified = XmlsecVerify(pki, path, b.sign.m_signatureId);
    EXPECT_NE(verified.exitCode, 0);
    EXPECT_NE(verified.err.find(row.reason), std::string::npos) << verified.err;
  }
  // The referenced file is signed by its digest too.
  dir.WriteFile("referenced.txt", "plik!\n");
  const auto verified = XmlsecVerify(pki, dir.path() / "signature.xml", b.sign.m_signatureId);
  EXPECT_NE(verified.exitCode, 0);
  EXPECT_NE(verified.err.find("data and digest do not match"), std::string::npos) << verified.err;
}

}  // namespace
