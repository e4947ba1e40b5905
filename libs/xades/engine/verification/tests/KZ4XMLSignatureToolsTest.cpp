// Signatures made by independent tools (xmlsec1, xadesjs) with the test PKI's signer, read by the
// signature reader. Each reference's digest is recomputed with openssl over the text the reader
// gives, so the reader's canonical text must be the one the tool digested.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>

#include "document/KZ4XMLSignature.h"
#include "RunProcess.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"

namespace {

using kz4test::RunProcess;
using sigfix::ReadAt;
using sigfix::ReferenceRead;

constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr int kNoRegistry = 77;  // run-xadesjs.sh: npm cannot reach its registry

// The digest openssl computes (option as for openssl dgst: -sha1, -sha256).
std::vector<unsigned char> Digest(const char* option, const std::string& text) {
  const kz4test::ProcessResult run = RunProcess({"openssl", "dgst", option, "-binary"}, text);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return {run.out.begin(), run.out.end()};
}

// The text without the declaration line the reader's canonicaliser writes.
std::string WithoutDeclaration(const std::string& text) {
  EXPECT_TRUE(text.starts_with(kDeclarationLine)) << text;
  return text.starts_with(kDeclarationLine) ? text.substr(std::string(kDeclarationLine).size())
                                            : text;
}

// xmlsec1 must accept the signature with the test PKI as trust, so that the fixture is real.
void ExpectXmlsecVerifies(const std::filesystem::path& pki, const std::filesystem::path& file,
                          const std::vector<std::string>& idAttributes) {
  std::vector<std::string> argv = {"xmlsec1",         "--verify",
                                   "--trusted-pem",   (pki / "root.crt").string(),
                                   "--untrusted-pem", (pki / "intermediate.crt").string()};
  for (const std::string& id : idAttributes) {
    argv.push_back("--id-attr:Id");
    argv.push_back(id);
  }
  argv.push_back(file.string());
  const kz4test::ProcessResult run = RunProcess(argv);
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

const std::string kEnvelopingTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<Reference URI=\"#obj\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
    "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>"
    "<Object Id=\"obj\"><data xmlns=\"urn:d\">Zażółć gęślą <b>jaźń</b></data></Object>"
    "</Signature>";

const std::string kEnvelopedTemplate =
    "<doc xmlns:a=\"urn:a\"><a:item Id=\"i1\">one</a:item><item>two</item>"
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue/>"
    "</ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"
    "</ds:Signature><tail>three</tail></doc>";

// Signs the template with xmlsec1 and the signer of the test PKI.
std::string SignWithXmlsec(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                           const std::string& name, const std::string& templateText,
                           const std::vector<std::string>& idAttributes) {
  const std::filesystem::path input = dir.WriteFile(name + ".tmpl", templateText);
  const std::filesystem::path output = dir.path() / (name + ".xml");
  std::vector<std::string> argv = {
      "xmlsec1", "--sign", "--privkey-pem",
      (pki / "signer.key").string() + "," + (pki / "signer.crt").string()};
  for (const std::string& id : idAttributes) {
    argv.push_back("--id-attr:Id");
    argv.push_back(id);
  }
  argv.insert(argv.end(), {"--output", output.string(), input.string()});
  const kz4test::ProcessResult run = RunProcess(argv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectXmlsecVerifies(pki, output, idAttributes);
  return kz4test::ReadFileBytes(output);
}

// The text xmlsec1 digested, rebuilt from what the reader hands out: an Object's content goes
// back between the Object's canonical tags; the enveloped document loses its declaration line.
std::string ObjectDigested(const std::string& content) {
  return "<Object xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"obj\">" + content + "</Object>";
}

struct XmlsecCase {
  const char* name;
  std::string templateText;
  std::vector<std::string> idAttributes;  // for xmlsec1 --id-attr:Id
  int32_t inList;
  const char* ds;
  const char* uri;
  const char* transform;
  const char* digestOption;  // openssl dgst
  std::string (*digested)(const std::string& content);
  const char* content;  // nullptr: not compared
};

const XmlsecCase kXmlsecCases[] = {
    {"enveloping, unprefixed",
     kEnvelopingTemplate,
     {"Object"},
     0,
     "",
     "#obj",
     "",
     "-sha256",
     ObjectDigested,
     "<data xmlns=\"urn:d\">Zażółć gęślą <b>jaźń</b></data>"},
    {"enveloped, prefixed",
     kEnvelopedTemplate,
     {},
     1,
     "ds",
     "",
     sigfix::kEnveloped,
     "-sha1",
     WithoutDeclaration,
     nullptr},
};

TEST(KZ4XAdESSignatureReaderTools, Xmlsec) {
  KZ4_REQUIRE_PKI(pki);
  for (const XmlsecCase& c : kXmlsecCases) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    const std::string text = SignWithXmlsec(pki, dir, "signed", c.templateText, c.idAttributes);
    ASSERT_FALSE(text.empty());

    KZ4XMLSignature reader(text.c_str(), 0);
    EXPECT_EQ(reader.signatureKind, 1);
    EXPECT_EQ(reader.inSignatureList, c.inList);
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.GetDsPrefix(), c.ds);
    const ReferenceRead read = ReadAt(reader, 0);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.uri, c.uri);
    EXPECT_EQ(read.transform, c.transform);
    EXPECT_EQ(ReadAt(reader, 1).result, -2);

    std::string content;
    ASSERT_EQ(reader.ReadReference(c.uri, content), 0);
    if (c.content != nullptr) {
      EXPECT_EQ(content, c.content);
    }
    EXPECT_EQ(Digest(c.digestOption, c.digested(content)), read.digest);
  }
}

TEST(KZ4XAdESSignatureReaderTools, XadesjsEnveloped) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::filesystem::path output = dir.path() / "xadesjs.xml";
  const kz4test::ProcessResult made = RunProcess(
      {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
       (pki / "signer.p8.der").string(), (pki / "signer.der").string(), output.string()});
  if (made.exitCode == kNoRegistry) {
    GTEST_SKIP() << "xadesjs not installed: " << made.err;
  }
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ExpectXmlsecVerifies(pki, output, {"SignedProperties", "urn:a:Data"});
  const std::string text = kz4test::ReadFileBytes(output);

  KZ4XMLSignature reader(text.c_str(), 0);
  ASSERT_EQ(reader.signatureKind, 2);
  EXPECT_EQ(reader.inSignatureList, 1);
  EXPECT_EQ(reader.Count(), 1);
  EXPECT_EQ(reader.GetDsPrefix(), "ds");
  EXPECT_EQ(reader.GetXadesPrefix(), "xades");
  std::string ds;
  std::string xades;
  xercesc::DOMNode* signature = nullptr;
  xercesc::DOMNode* qualifying = nullptr;
  ASSERT_EQ(reader.Locate(ds, xades, signature, &qualifying), 0);
  ASSERT_NE(qualifying, nullptr);
  EXPECT_EQ(kz4::xml::FromXml(qualifying->getNodeName()), "xades:QualifyingProperties");

  const ReferenceRead whole = ReadAt(reader, 0);
  const ReferenceRead data = ReadAt(reader, 1);
  const ReferenceRead properties = ReadAt(reader, 2);
  EXPECT_EQ(ReadAt(reader, 3).result, -2);
  EXPECT_EQ(whole.result, 0);
  EXPECT_EQ(whole.uri, "");
  EXPECT_EQ(data.result, 0);
  EXPECT_EQ(data.uri, "#data1");
  EXPECT_EQ(properties.result, 1);
  ASSERT_TRUE(properties.uri.starts_with("#")) << properties.uri;

  // The signed properties as the reader canonicalises them hash to xadesjs's digest.
  std::string signedProperties;
  ASSERT_EQ(reader.ReadReference(properties.uri.c_str(), signedProperties), 0);
  EXPECT_EQ(Digest("-sha256", WithoutDeclaration(signedProperties)), properties.digest);
  // The data element lies outside the Signature: the reader returns what verification digests.
  std::string outside;
  ASSERT_EQ(reader.ReadReference("#data1", outside), 0);
  EXPECT_EQ(Digest("-sha256", WithoutDeclaration(outside)), data.digest);
  // Last, as it takes the Signature out of the reader's document.
  std::string document;
  ASSERT_EQ(reader.ReadReference("", document), 0);
  EXPECT_EQ(Digest("-sha256", WithoutDeclaration(document)), whole.digest);
}

}  // namespace
