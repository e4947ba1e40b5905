// The inspection getters and the UTF-16 reference readers, over signatures made by xmlsec1 with
// the test PKI and with certificates made here by openssl, and over small XAdES texts for the
// forms xmlsec1 does not make. Certificate fields and base64 texts are checked with openssl.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "CertContext.h"
#include "GlobalHeap.h"
#include "KZ4XAdES.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "ServedFile.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"
#include "asn1/KZ4XMLDLLObject.h"

namespace {

using kz4test::ProcessResult;
using kz4test::RunProcess;
using kz4test::TempDir;
namespace fs = std::filesystem;

// Short local names for the library's error codes. Some differ from the library's wording:
// kNotExist is the code that comes with "Reference not exist(2)" and "Object not exist(2)", and
// kUnableToCreate the one for XML that parses but lacks the signature part a getter needs.
constexpr uint32_t kOk = KZ4ER_OK;
constexpr uint32_t kNotFound = KZ4ER_XADES_NOT_FOUND;
constexpr uint32_t kNotExist = KZ4ER_XADES_INCORRECT;
constexpr uint32_t kInternal = KZ4ER_INTERNAL_ERROR;
constexpr uint32_t kInvalidArgument = KZ4ER_INVALID_ARGUMENT;
constexpr uint32_t kFileNotFound = KZ4ER_FILE_NOT_FOUND;
constexpr uint32_t kBadData = KZ4ER_BAD_DATA;
constexpr uint32_t kUnableToCreate = KZ4ER_XML_NOT_CREATED;

// Reads the last error text in two calls: a null buffer asks for the size, then a buffer of that
// size is filled. Gives an empty string when the first call does not return 1.
std::string Description(KZ4XAdES& x) {
  uint32_t size = 0;
  if (x.GetLastErrorDescription(&size, nullptr) != 1) {
    return {};
  }
  std::string text(size, '\0');
  x.GetLastErrorDescription(&size, text.data());
  // Goes through c_str() so that the result ends at the first zero. Returning the sized string
  // itself could carry a terminator along and make comparisons with plain literals fail.
  return text.c_str();
}

// Runs a tool, feeds it the input and returns its standard output. A non-zero exit marks the test
// as failed but does not stop it, because a function that returns a value cannot use ASSERT;
// callers go on with whatever was printed. The failure message reads argv[1], so argv needs at
// least two entries.
std::string RunTool(const std::vector<std::string>& argv, std::string_view input = {}) {
  const ProcessResult run = RunProcess(argv, input);
  EXPECT_EQ(run.exitCode, 0) << argv[0] << " " << argv[1] << ": " << run.err;
  return run.out;
}

// Copies by iterator and not by C string, so zero bytes inside DER data survive.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// openssl's decoding of a base64 text.
std::vector<unsigned char> OpensslDecode(const std::string& base64) {
  // The line end is added because openssl decodes line by line here, while the library's base64
  // text has none after its last line.
  return Bytes(RunTool({"openssl", "base64", "-d"}, base64 + "\n"));
}

// iconv's UTF-16 of a UTF-8 text.
std::u16string Iconv16(const std::string& text) {
  // Naming the byte order in the target, UTF-16LE, keeps iconv from writing a byte order mark,
  // which would show up as an extra first character.
  const std::string bytes = RunTool({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, text);
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    // Joins the low byte and the high byte whatever the host's byte order. The casts to unsigned
    // char stop bytes from 0x80 up from being sign-extended into the other half. For "ż" the bytes
    // 7C 01 give 0x7C | 0x01 << 8 = 0x017C.
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

// A certificate made by openssl: the PEM pair and the DER bytes.
struct MadeCertificate {
  // Private key file; xmlsec1 needs it together with the PEM certificate to sign.
  fs::path key;
  fs::path pem;
  // The bytes the certificate getters are compared with, converted by openssl and not by the
  // library under test.
  std::vector<unsigned char> der;
};

// Converts the PEM certificate to DER through openssl's standard output. The key path is only
// carried along and is not opened here.
MadeCertificate DerOf(const fs::path& key, const fs::path& pem) {
  return {key, pem, Bytes(RunTool({"openssl", "x509", "-in", pem.string(), "-outform", "DER"}))};
}

// A self-signed certificate with the subject and extensions given (openssl req -addext each).
MadeCertificate MakeCertificate(const TempDir& dir, const std::string& name,
                                const std::string& subject,
                                const std::vector<std::string>& extensions) {
  // Both file names come from name, so two certificates made in one directory need different
  // names, or the second overwrites the first.
  const fs::path key = dir.path() / (name + ".key");
  const fs::path pem = dir.path() / (name + ".crt");
  // -nodes leaves the key unencrypted, so that xmlsec1 can load it without a passphrase. -utf8
  // makes openssl read the subject as UTF-8, which the issuer test with Polish letters depends on.
  std::vector<std::string> argv = {"openssl", "req",     "-x509",      "-newkey", "rsa:2048",
                                   "-nodes",  "-keyout", key.string(), "-out",    pem.string(),
                                   "-days",   "30",      "-utf8",      "-subj",   subject};
  // Each -addext takes one extension, so the option is repeated for every entry.
  for (const std::string& extension : extensions) {
    argv.push_back("-addext");
    argv.push_back(extension);
  }
  RunTool(argv);
  return DerOf(key, pem);
}

// DigestValue, SignatureValue and X509Data are empty because xmlsec1 fills them when it signs.
// Other tests rely on details of this text: the unprefixed "<Signature" they search for, the
// reference "#obj", and the Polish letters that make the UTF-8 conversions count.
const std::string kEnvelopingTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<Reference URI=\"#obj\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
    "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>"
    "<Object Id=\"obj\"><data xmlns=\"urn:d\">Zażółć gęślą <b>jaźń</b></data></Object>"
    "</Signature>";

// Signs the template with xmlsec1 (key and certificate PEM); the output must verify with trust.
std::string SignWithXmlsec(const TempDir& dir, const std::string& name, const MadeCertificate& cert,
                           const std::vector<std::string>& trusted,
                           const std::string& templateText = kEnvelopingTemplate) {
  // Signs in three steps: write the template, let xmlsec1 fill it into a second file, then verify
  // that file. Verifying at once shows that a later failure in a test does not come from a bad
  // input. The files are named after name, which must be unique within the directory.
  const fs::path input = dir.WriteFile(name + ".tmpl", templateText);
  const fs::path output = dir.path() / (name + ".xml");
  // The certificate follows the key after a comma, which makes xmlsec1 put it into X509Data.
  // --id-attr declares that Id on Object is an identifier; with no DTD to say so, the reference
  // "#obj" could not be resolved.
  RunTool({"xmlsec1", "--sign", "--privkey-pem", cert.key.string() + "," + cert.pem.string(),
           "--id-attr:Id", "Object", "--output", output.string(), input.string()});
  std::vector<std::string> verify = {"xmlsec1", "--verify", "--id-attr:Id", "Object"};
  // Every trusted certificate needs its own --trusted-pem option. For a self-signed certificate
  // the list is just that certificate.
  for (const std::string& pem : trusted) {
    verify.insert(verify.end(), {"--trusted-pem", pem});
  }
  verify.push_back(output.string());
  RunTool(verify);
  return kz4test::ReadFileBytes(output);
}

// Expects the files signer.key and signer.crt in the PKI directory.
MadeCertificate PkiSigner(const fs::path& pki) {
  return DerOf(pki / "signer.key", pki / "signer.crt");
}

// A signature made by xmlsec1 with the PKI's signer.
std::string PkiSignature(const fs::path& pki, const TempDir& dir) {
  // The signer chains to the root through the intermediate, so both are handed over for the
  // verification.
  return SignWithXmlsec(dir, "pki", PkiSigner(pki),
                        {(pki / "root.crt").string(), (pki / "intermediate.crt").string()});
}

// The prefix p carries its own colon: "ds:" gives "<ds:KeyInfo>", and an empty p gives "<KeyInfo>"
// for texts that use default namespaces.
std::string KeyInfo(const std::string& p, const std::vector<unsigned char>& der) {
  return "<" + p + "KeyInfo><" + p + "X509Data><" + p + "X509Certificate>" +
         BytesToBase64Text(der) + "</" + p + "X509Certificate></" + p + "X509Data></" + p +
         "KeyInfo>";
}

// A XAdES signature (prefixes p and xp) carrying the certificate, with the unsigned signature
// properties given and extra signed signature properties after SigningTime.
std::string XadesText(const std::string& p, const std::string& xp,
                      const std::vector<unsigned char>& der, const std::string& unsignedPart,
                      const std::string& signedExtra = {}) {
  // Assembles the text from parts without running a signing tool, so it suits tests that look at
  // structure and fields. The qualifying object has the Id "S1-SP", which the second reference
  // below must name.
  std::string object = sigfix::QualifyingObject(p, xp, "S1-SP", unsignedPart);
  if (!signedExtra.empty()) {
    // The extra text goes behind the closing tag, so it becomes the next sibling of
    // SignedSignatureProperties and not a child. That is the place for SignedDataObjectProperties.
    // The tag is searched with prefix xp, so the object must have been built with the same one.
    const std::string end = "</" + xp + "SignedSignatureProperties>";
    object.insert(object.find(end) + end.size(), signedExtra);
  }
  return sigfix::Signature(
      p, " Id=\"S1\"",
      sigfix::Reference(p, " URI=\"\"") + sigfix::SignedPropertiesReference(p, "S1-SP"),
      KeyInfo(p, der) + object);
}

// Wraps inner as it stands, with no escaping, so calls can be nested to build a tree. As in
// KeyInfo, the prefix includes its colon.
std::string Element(const std::string& xp, const std::string& name, const std::string& inner) {
  return "<" + xp + name + ">" + inner + "</" + xp + name + ">";
}

// The element name is a parameter because signature and archive time stamps share this shape. What
// matters for the form codes is that the inner element is not empty.
std::string TimeStamp(const std::string& xp, const char* name) {
  return Element(xp, name, Element(xp, "EncapsulatedTimeStamp", "MIIBAgMEBQY="));
}

// What a caller-buffer getter gives: its result and what the buffer received.
struct BufferRead {
  int32_t result = 0;
  // Keeps "nothing was written" apart from "an empty string was written", which a plain string
  // could not do.
  std::string buffer;  // up to the first zero; "#untouched" when nothing was written
};

// Calls a getter with a buffer of the stated size and reports what happened to it. The buffer is
// filled with a known pattern first, so any change can be seen by comparing it with a copy.
template <typename Getter>
BufferRead ReadInto(int32_t size, Getter getter) {
  // One byte more is allocated than the getter is told about. That last byte is zero, so the text
  // is still terminated when the getter fills the size completely. For "#S1-SP" the size is 6 and
  // the buffer holds seven bytes: six '#' and a zero.
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
  buffer.back() = '\0';
  const std::vector<char> guard(buffer);
  BufferRead read;
  read.result = getter(buffer.data(), size);
  read.buffer = buffer == guard ? "#untouched" : buffer.data();
  return read;
}

// The caller-buffer rule of a text getter whose full text is expected: a size query, an exact
// size that receives the text, and a size one too small that receives nothing.
template <typename Getter>
void ExpectBufferRule(const std::string& expected, Getter getter) {
  // An empty text would make the last size below -1, for which ReadInto would allocate an empty
  // vector and then read its last element. ASSERT leaves only this helper; the calling test
  // continues.
  ASSERT_FALSE(expected.empty());
  const int32_t length = static_cast<int32_t>(expected.size());
  EXPECT_EQ(getter(nullptr, 0), length);
  const BufferRead exact = ReadInto(length, getter);
  EXPECT_EQ(exact.result, length);
  EXPECT_EQ(exact.buffer, expected);
  // A buffer one byte short still gets the full length as the result, so a caller learns the size
  // it needs. It must compare the result with its own size to know whether text was written.
  const BufferRead small = ReadInto(length - 1, getter);
  EXPECT_EQ(small.result, length);
  EXPECT_EQ(small.buffer, "#untouched");
}

// ---------------------------------------------------------------------------------------------
// Form codes

struct FormCase {
  // The text is a function and not a string because the certificate is known only while the test
  // runs. The lambdas in the table capture nothing, which lets them convert to this plain function
  // pointer.
  const char* name;
  std::string (*text)(const std::vector<unsigned char>& der);
  int32_t form;
};

// The expected codes add up from parts. The low digit is 1 for qualifying properties alone and 2
// with a filled signature time stamp; 0x10 is added for certificate or revocation values, and
// 0x100 for an archive time stamp. With all of them the code is 2 + 0x10 + 0x100 = 0x112. A
// signature without qualifying properties gives 0.
const FormCase kFormCases[] = {
    {"BES, prefixed",
     [](const std::vector<unsigned char>& der) { return XadesText("ds:", "xades:", der, ""); }, 1},
    {"BES, default namespaces",
     [](const std::vector<unsigned char>& der) { return XadesText("", "", der, ""); }, 1},
    {"T: SignatureTimeStamp",
     [](const std::vector<unsigned char>& der) {
       return XadesText("ds:", "xades:", der, TimeStamp("xades:", "SignatureTimeStamp"));
     },
     2},
    {"X-L without a time stamp: CertificateValues",
     [](const std::vector<unsigned char>& der) {
       // Without a signature time stamp the low digit stays 1, so the result is 1 + 0x10 = 0x11.
       return XadesText("ds:", "xades:", der,
                        Element("xades:", "CertificateValues",
                                Element("xades:", "EncapsulatedX509Certificate", "AAAA")));
     },
     0x11},
    {"T and X-L: RevocationValues only",
     [](const std::vector<unsigned char>& der) {
       // RevocationValues counts although it is empty, and one of the two value elements is
       // enough: 2 + 0x10 = 0x12.
       return XadesText(
           "ds:", "xades:", der,
           TimeStamp("xades:", "SignatureTimeStamp") + Element("xades:", "RevocationValues", ""));
     },
     0x12},
    {"A without a signature time stamp",
     [](const std::vector<unsigned char>& der) {
       return XadesText("ds:", "xades:", der, TimeStamp("xades:", "ArchiveTimeStamp"));
     },
     0x101},
    {"T, X-L and A",
     [](const std::vector<unsigned char>& der) {
       // Certificate and revocation values together raise 0x10 once, not twice.
       return XadesText(
           "ds:", "xades:", der,
           TimeStamp("xades:", "SignatureTimeStamp") + Element("xades:", "CertificateValues", "") +
               Element("xades:", "RevocationValues", "") + TimeStamp("xades:", "ArchiveTimeStamp"));
     },
     0x112},
    {"empty EncapsulatedTimeStamp does not make T",
     [](const std::vector<unsigned char>& der) {
       // Unlike the value elements, a time stamp counts only by its content: the element is there,
       // but the code stays 1.
       return XadesText(
           "ds:", "xades:", der,
           Element("xades:", "SignatureTimeStamp", Element("xades:", "EncapsulatedTimeStamp", "")));
     },
     1},
    {"wrapped in a root element",
     [](const std::vector<unsigned char>& der) {
       // The signature need not be the document's root; the form is the same as for the bare text.
       return "<ZOLMSignedFile>" +
              XadesText("ds:", "xades:", der, TimeStamp("xades:", "SignatureTimeStamp")) +
              "</ZOLMSignedFile>";
     },
     2},
    {"namespace declared on an ancestor, with qualifying properties",
     [](const std::vector<unsigned char>& der) {
       std::string text =
           XadesText("ds:", "xades:", der, TimeStamp("xades:", "SignatureTimeStamp"));
       // Moves the declaration from the signature to the root, so the ds prefix can be resolved
       // only through an ancestor. The literal must match the fixture's text exactly, because
       // erase throws when find returns npos.
       const std::string declaration = std::string(" xmlns:ds=\"") + sigfix::kDsig + "\"";
       text.erase(text.find(declaration), declaration.size());
       return "<root" + declaration + ">" + text + "</root>";
     },
     2},
    {"namespace declared on an ancestor, without qualifying properties",
     [](const std::vector<unsigned char>& der) {
       const std::string declaration = std::string(" xmlns:ds=\"") + sigfix::kDsig + "\"";
       // Has a certificate but no qualifying object, so the call succeeds with form 0 and does not
       // fail.
       std::string text = sigfix::Signature(
           "ds:", " Id=\"S1\"", sigfix::Reference("ds:", " URI=\"#x\""), KeyInfo("ds:", der));
       text.erase(text.find(declaration), declaration.size());
       return "<root" + declaration + ">" + text + "</root>";
     },
     0},
};

TEST(KZ4XAdESInspection, FormCodes) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<unsigned char> der = PkiSigner(pki).der;
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, so the error code checked below cannot come from an earlier
    // one.
    KZ4XAdES x;
    const std::string text = c.text(der);
    EXPECT_EQ(x.GetXadesType(1, text.c_str(), 0), c.form);
    EXPECT_EQ(x.GetLastError(), kOk);
  }
}

TEST(KZ4XAdESInspection, FormOfSignaturesMadeByXmlsecAndFromFiles) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  const std::string plain = PkiSignature(pki, dir);
  KZ4XAdES x;
  // A plain XML-DSig signature gives 0 with no error recorded. Zero is a valid answer here;
  // failures are negative.
  EXPECT_EQ(x.GetXadesType(1, plain.c_str(), 0), 0);
  EXPECT_EQ(x.GetLastError(), kOk);

  // Mode 0 reads the same from a "file:///" address.
  const std::string xades =
      XadesText("ds:", "xades:", PkiSigner(pki).der, TimeStamp("xades:", "SignatureTimeStamp"));
  const fs::path file = dir.WriteFile("xades.xml", xades);
  EXPECT_EQ(x.GetXadesType(0, ("file://" + file.string()).c_str(), 0), 2);
  EXPECT_EQ(x.GetLastError(), kOk);
}

TEST(KZ4XAdESInspection, FormOfADownloadedSignature) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  const std::string xades =
      XadesText("ds:", "xades:", PkiSigner(pki).der, Element("xades:", "RevocationValues", ""));
  const kz4test::ServedFile served("inspection.xml", xades);
  const std::string base = "http://127.0.0.1:" + std::to_string(ports.http);
  KZ4XAdES x;
  // RevocationValues without a signature time stamp: 1 + 0x10 = 0x11.
  EXPECT_EQ(x.GetXadesType(0, (base + served.path()).c_str(), 0), 0x11);
  EXPECT_EQ(x.GetLastError(), kOk);
  // substr(7) drops as many characters as "/files/" has, so "/files/X" turns into "/files/none-X",
  // a name that is not served.
  EXPECT_EQ(x.GetXadesType(0, (base + "/files/none-" + served.path().substr(7)).c_str(), 0), -2);
  EXPECT_EQ(x.GetLastError(), kFileNotFound);

  // A server that drips two bytes a second is given up at the overall deadline.
  const kz4test::ScopedHttpLimits deadline(2);
  // Running into the deadline gives the same result and code as a file that is not there, so a
  // caller cannot tell the two apart by them.
  EXPECT_EQ(x.GetXadesType(0, (base + "/drip/100000").c_str(), 0), -2);
  EXPECT_EQ(x.GetLastError(), kFileNotFound);
}

// source is read according to mode: an address for mode 0, the XML text itself for mode 1. result
// and code are checked separately because several failures share one of them.
struct FormFailure {
  const char* name;
  int32_t mode;
  std::string source;
  int32_t result;
  uint32_t code;
};

TEST(KZ4XAdESInspection, FormFailures) {
  const TempDir dir;
  // This fixture carries no certificate. Its time stamp would otherwise make it form 2.
  const std::string noCertificate =
      sigfix::XadesSignature("ds:", "xades:", "S1", TimeStamp("xades:", "SignatureTimeStamp"));
  // The result separates the stages: -3 for an unknown mode, -2 when the file cannot be fetched,
  // -1 for an address of an unsupported kind, unreadable text or XML without a signature. The -1
  // cases differ in the recorded code: only the missing signature gives kUnableToCreate. Mode 2 is
  // given a readable text, so its failure comes from the mode alone.
  const FormFailure cases[] = {
      {"mode 2", 2, noCertificate, -3, kInvalidArgument},
      {"missing file", 0, "file://" + (dir.path() / "none.xml").string(), -2, kFileNotFound},
      {"address of another kind", 0, "ftp://127.0.0.1/a.xml", -1, kFileNotFound},
      {"not XML", 1, "not xml <", -1, kFileNotFound},
      {"empty text", 1, "", -1, kFileNotFound},
      {"no signature", 1, "<doc><a/></doc>", -1, kUnableToCreate},
  };
  for (const FormFailure& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    EXPECT_EQ(x.GetXadesType(c.mode, c.source.c_str(), 0), c.result);
    EXPECT_EQ(x.GetLastError(), c.code);
  }
  // Without a signer certificate: -4, and the record keeps what it held.
  KZ4XAdES x;
  // This call is here to put kInvalidArgument into the record. The next one fails with -4, and
  // finding the same code afterwards shows that it recorded nothing of its own.
  EXPECT_EQ(x.GetXadesType(2, "", 0), -3);
  EXPECT_EQ(x.GetXadesType(1, noCertificate.c_str(), 0), -4);
  EXPECT_EQ(x.GetLastError(), kInvalidArgument);
}

// ---------------------------------------------------------------------------------------------
// Certificates

TEST(KZ4XAdESInspection, CertificateOfTheSignature) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  const MadeCertificate signer = PkiSigner(pki);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, PkiSignature(pki, dir).c_str()));

  const int32_t length = static_cast<int32_t>(signer.der.size());
  // A null buffer is a size query; the result is the DER length.
  EXPECT_EQ(x.GetCertificate(nullptr, 0), length);
  std::vector<unsigned char> exact(signer.der.size(), 0);
  EXPECT_EQ(x.GetCertificate(exact.data(), length), length);
  EXPECT_EQ(exact, signer.der);
  // One byte short: the result is still the full length, and the zeros checked below show that not
  // even part of the certificate was copied.
  std::vector<unsigned char> small(signer.der.size() - 1, 0);
  EXPECT_EQ(x.GetCertificate(small.data(), length - 1), length);
  EXPECT_EQ(small, std::vector<unsigned char>(small.size(), 0));

  // The same certificate as base64 text, which openssl decodes to the DER bytes.
  uint32_t size = 0;
  ASSERT_TRUE(x.GetCertificateNumber(0, nullptr, &size));
  // The extra byte keeps the text terminated whether or not the getter writes a zero after it.
  std::string text(size + 1, '\0');
  // Here the size is passed in and out. With one too small the call still returns true, raises the
  // size to what is needed and leaves the text alone, so callers must compare sizes and not rely
  // on the result.
  uint32_t smaller = size - 1;
  ASSERT_TRUE(x.GetCertificateNumber(0, text.data(), &smaller));
  EXPECT_EQ(smaller, size);
  EXPECT_EQ(text[0], '\0');
  uint32_t fits = size;
  ASSERT_TRUE(x.GetCertificateNumber(0, text.data(), &fits));
  EXPECT_EQ(x.GetLastError(), kOk);
  // Removes the spare byte, so that the decoding and the checks on the last character see only
  // base64 text.
  text.resize(size);
  EXPECT_EQ(OpensslDecode(text), signer.der);
  // Lines of 76 characters joined by CR LF, none after the last.
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> all;
  // getline splits at LF only, so the CR stays at the end of each line but the last. That is why a
  // full line counts 77 characters below.
  while (std::getline(lines, line)) {
    all.push_back(line);
  }
  // With a single line the loop below would check nothing and the test would pass without having
  // seen a line break.
  ASSERT_GT(all.size(), 1u);
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_EQ(all[i].size(), 77u);  // 76 and the CR
    EXPECT_EQ(all[i].back(), '\r');
  }
  EXPECT_LE(all.back().size(), 76u);
  // Checked on the text itself because getline swallows a final LF and the split lines would not
  // show it.
  EXPECT_NE(text.back(), '\n');
}

TEST(KZ4XAdESInspection, CertificateNumberFailures) {
  KZ4XAdES x;
  uint32_t size = 0;
  // No document has been set yet, and the code is still kInvalidArgument: the arguments are
  // checked before the document is looked at.
  EXPECT_FALSE(x.GetCertificateNumber(-1, nullptr, &size));
  EXPECT_EQ(x.GetLastError(), kInvalidArgument);
  EXPECT_FALSE(x.GetCertificateNumber(0, nullptr, nullptr));
  EXPECT_EQ(x.GetLastError(), kInvalidArgument);
  // A signature without a certificate, for the failure that comes after the argument checks.
  KZ4XAdESTestAccess::SetSignatureDocument(x, sigfix::XadesSignature("ds:", "xades:", "S1"));
  EXPECT_FALSE(x.GetCertificateNumber(0, nullptr, &size));
  EXPECT_EQ(x.GetLastError(), kInternal);
  EXPECT_EQ(Description(x), "Internal error - no certificate in signature node");
}

TEST(KZ4XAdESInspection, TwoSignaturesAreReadByNumber) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  // A second certificate, so that the two signatures can be told apart by their DER bytes. It is
  // self-signed and therefore serves as its own trusted certificate.
  const MadeCertificate own = MakeCertificate(dir, "own", "/C=PL/O=Inspection/CN=Second", {});
  const std::string first = PkiSignature(pki, dir);
  const std::string second = SignWithXmlsec(dir, "own", own, {own.pem.string()});
  // Cuts off whatever stands before the root element, since an XML declaration is not allowed in
  // the middle of the joined document.
  const auto body = [](const std::string& text) { return text.substr(text.find("<Signature")); };
  // Both signatures come from one template and share the Id "S1", so the number can only mean
  // their order in the document.
  const std::string both = "<ZOLM-Signatures>" + body(first) + body(second) + "</ZOLM-Signatures>";
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(x, both);

  // Pairs each number with the certificate that signed at that position, counting from 0.
  for (const auto& [n, der] : {std::pair{0, PkiSigner(pki).der}, std::pair{1, own.der}}) {
    SCOPED_TRACE(n);
    uint32_t size = 0;
    ASSERT_TRUE(x.GetCertificateNumber(n, nullptr, &size));
    std::string text(size + 1, '\0');
    // size still holds the length from the query above, which is exactly what the call needs to
    // write the text.
    ASSERT_TRUE(x.GetCertificateNumber(n, text.data(), &size));
    text.resize(size);
    EXPECT_EQ(OpensslDecode(text), der);
  }
  uint32_t size = 0;
  // One past the last signature fails with the same message as a signature that has no
  // certificate.
  EXPECT_FALSE(x.GetCertificateNumber(2, nullptr, &size));
  EXPECT_EQ(x.GetLastError(), kInternal);
  EXPECT_EQ(Description(x), "Internal error - no certificate in signature node");

  // The document getters read the first signature.
  std::vector<unsigned char> der(PkiSigner(pki).der.size());
  EXPECT_EQ(x.GetCertificate(der.data(), static_cast<int32_t>(der.size())),
            static_cast<int32_t>(der.size()));
  EXPECT_EQ(der, PkiSigner(pki).der);
}

// The first URI of a certificate extension as openssl prints it ("URI:..." or "OCSP - URI:...").
std::string OpensslFirstUri(const fs::path& pem, const char* extension) {
  // Lets openssl print just the one extension; the addresses are then picked out of the readable
  // text.
  const std::string text =
      RunTool({"openssl", "x509", "-in", pem.string(), "-noout", "-ext", extension});
  const size_t uri = text.find("URI:");
  // An empty result stands for a certificate without such an address, and the callers branch on
  // it.
  if (uri == std::string::npos) {
    return {};
  }
  const size_t end = text.find_first_of("\r\n", uri);
  // Skips the four characters of "URI:" and stops at the line end. If no line end follows, end is
  // npos and the count is so large that substr takes the rest of the text.
  return text.substr(uri + 4, end - uri - 4);
}

TEST(KZ4XAdESInspection, CrlAndOcspAddressesOfThePkiSigner) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, PkiSignature(pki, dir).c_str()));
  // The expected addresses are read from the certificate by openssl, so the test holds for
  // whatever addresses the PKI was made with.
  const std::string crl = OpensslFirstUri(pki / "signer.crt", "crlDistributionPoints");
  const std::string ocsp =
      RunTool({"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout", "-ocsp_uri"});
  // Shows both expected addresses when a check fails, which helps because they are not written in
  // the test.
  SCOPED_TRACE(crl + " / " + ocsp);
  ExpectBufferRule(crl, [&](char* b, int32_t s) { return x.GetCrlAddress(b, s); });
  ExpectBufferRule(ocsp.substr(0, ocsp.find('\n')),
                   [&](char* b, int32_t s) { return x.GetOcspAddress(b, s); });
}

struct AddressCase {
  const char* name;
  // Passed on to openssl one by one, in the form -addext takes.
  std::vector<std::string> extensions;
  bool ocspExpected;  // whether openssl's OCSP address must come back
};

TEST(KZ4XAdESInspection, CrlAndOcspAddressesOfMadeCertificates) {
  const AddressCase cases[] = {
      {"none", {}, false},
      {"two distribution points",
       {"crlDistributionPoints=URI:http://127.0.0.1/first.crl,URI:http://127.0.0.1/second.crl",
        "authorityInfoAccess=OCSP;URI:http://127.0.0.1:8080/ocsp"},
       true},
      {"caIssuers before OCSP",
       {"crlDistributionPoints=URI:http://127.0.0.1/a.crl",
        "authorityInfoAccess=caIssuers;URI:http://127.0.0.1/ca.crt,OCSP;URI:http://127.0.0.1/o"},
       true},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because the file names "c" and "s" are used again every time.
    const TempDir dir;
    const MadeCertificate cert = MakeCertificate(dir, "c", "/C=PL/CN=Addresses", c.extensions);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, SignWithXmlsec(dir, "s", cert, {cert.pem.string()}).c_str()));
    const std::string crl = OpensslFirstUri(cert.pem, "crlDistributionPoints");
    std::string ocsp =
        RunTool({"openssl", "x509", "-in", cert.pem.string(), "-noout", "-ocsp_uri"});
    ocsp = ocsp.substr(0, ocsp.find('\n'));
    if (crl.empty()) {
      // A certificate without the extension gives 0, which sets it apart from the -1 for a
      // signature without a certificate.
      EXPECT_EQ(x.GetCrlAddress(nullptr, 0), 0);
    } else {
      ExpectBufferRule(crl, [&](char* b, int32_t s) { return x.GetCrlAddress(b, s); });
    }
    if (c.ocspExpected) {
      // openssl prints one OCSP address per line, and the text was cut after the first above.
      ExpectBufferRule(ocsp, [&](char* b, int32_t s) { return x.GetOcspAddress(b, s); });
    } else {
      EXPECT_EQ(x.GetOcspAddress(nullptr, 0), 0);
    }
  }
  // No certificate in the signature: -1.
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(x, sigfix::XadesSignature("ds:", "xades:", "S1"));
  EXPECT_EQ(x.GetCrlAddress(nullptr, 0), -1);
  EXPECT_EQ(x.GetOcspAddress(nullptr, 0), -1);
}

// openssl's issuer name, last RDN first, joined by "," without escaping, with our labels.
std::string OpensslIssuer(const fs::path& pem) {
  // dn_rev turns the order round, sep_comma_plus joins with bare commas and sname asks for short
  // labels. utf8 with -esc_msb leaves letters such as "Ł" as UTF-8 and not as escapes.
  std::string text = RunTool({"openssl", "x509", "-in", pem.string(), "-noout", "-issuer",
                              "-nameopt", "sep_comma_plus,dn_rev,sname,utf8,-esc_msb"});
  text = text.substr(std::string("issuer=").size());
  text = text.substr(0, text.find('\n'));
  // openssl and the library label three attributes differently. For example "ST=Mazowieckie"
  // becomes "S=Mazowieckie". It is a plain text replacement, so the values in the test
  // certificates must not contain these labels themselves.
  for (const auto& [from, to] : {std::pair{"ST=", "S="}, std::pair{"emailAddress=", "E="},
                                 std::pair{"organizationIdentifier=", "OID.2.5.4.97="}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::strlen(from), to);
      // Continues behind the replacement, so text just put in is not searched again.
      at += std::strlen(to);
    }
  }
  return text;
}

// The serial INTEGER's content octets, located by openssl asn1parse in the DER.
std::vector<unsigned char> OpensslSerialOctets(const MadeCertificate& cert, const TempDir& dir) {
  // openssl asn1parse reads the DER from a file, and the offsets it prints count from the start of
  // these same bytes.
  const fs::path der = dir.WriteFile("serial.der", std::string(cert.der.begin(), cert.der.end()));
  std::istringstream lines(
      RunTool({"openssl", "asn1parse", "-inform", "DER", "-in", der.string()}));
  std::string line;
  while (std::getline(lines, line)) {
    // At depth 2 the first primitive INTEGER is the serial. The version is an INTEGER too, but it
    // sits inside an explicit tag and so one level deeper.
    if (line.find("d=2") != std::string::npos && line.find("prim: INTEGER") != std::string::npos) {
      // The line starts with the offset; stoul skips the leading blanks and stops at the colon.
      // For "   13:d=2  hl=2 l=  20 prim: INTEGER" the offset is 13, the header 2 and the length
      // 20, so the content is bytes 15 up to but not including 35.
      const size_t offset = std::stoul(line);
      const size_t header = std::stoul(line.substr(line.find("hl=") + 3));
      // The blank in " l=" is needed: "l=" alone would be found inside "hl=" first and give the
      // header length.
      const size_t length = std::stoul(line.substr(line.find(" l=") + 3));
      // Takes the octets as they are encoded, including a leading zero octet where DER needs one
      // to keep the number positive. A printed serial number would have lost it.
      return {cert.der.begin() + offset + header, cert.der.begin() + offset + header + length};
    }
  }
  ADD_FAILURE() << "no serial found";
  return {};
}

TEST(KZ4XAdESInspection, IssuerNameAndSerialNumber) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  // The second certificate is there for the name rules: many attributes, Polish letters and the
  // three labels that OpensslIssuer renames. As it is self-signed, its issuer is the subject given
  // here.
  const std::vector<MadeCertificate> certs = {
      PkiSigner(pki),
      MakeCertificate(dir, "named",
                      "/C=PL/ST=Mazowieckie/L=Warszawa/O=Zakład Łódź/OU=Dział/"
                      "organizationIdentifier=VATPL-1234567890/CN=Jan Nowak/"
                      "emailAddress=jan@example.com",
                      {}),
  };
  for (const MadeCertificate& cert : certs) {
    SCOPED_TRACE(cert.pem.string());
    // Owns the certificate context for the whole pass; the getters below only borrow the pointer.
    const auto context = kz4::certstore::CertContext::FromDer(cert.der);
    ASSERT_NE(context, nullptr);
    KZ4XAdES x;
    // Called twice to show that a later call does not overwrite the earlier result: the blocks
    // differ while the names are equal.
    char* first = x.getIssuerNameRDN(context.get());
    char* second = x.getIssuerNameRDN(context.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);  // every call hands out a new block
    EXPECT_EQ(std::string(first), OpensslIssuer(cert.pem));
    EXPECT_NE(std::string(first).find("CN="), std::string::npos) << first;
    EXPECT_STREQ(first, second);
    // The object-free form reads the same name and leaves the process-wide hash choice alone.
    ASSERT_TRUE(x.SetHashType(0x10001, KZ4XADES_HASH_SHA512));
    // Called on the class with SHA512 chosen beforehand, so the two static getters below would
    // show if reading the name had changed the choice.
    EXPECT_EQ(KZ4XAdES::ReadIssuerNameRDN(*context), std::string(first));
    EXPECT_EQ(KZ4XAdES::GetSignatureHashType(), static_cast<int32_t>(KZ4XADES_HASH_SHA512));
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(KZ4XADES_HASH_SHA512));
    // The choice is read through static getters and so is not tied to x. It is set again here so
    // that SHA512 does not stay in force for the next pass or another test.
    ASSERT_TRUE(x.SetHashType(0x10001, KZ4XADES_HASH_SHA1));
    // The caller owns each block and must release it with GlobalFree, which may happen only after
    // the last comparison that reads the names.
    kz4::win::GlobalFree(first);
    kz4::win::GlobalFree(second);

    const std::vector<unsigned char> serial = OpensslSerialOctets(cert, dir);
    int32_t length = 0;
    // 0 means success here, not a length. The length comes back through the third argument, also
    // when there is no buffer.
    EXPECT_EQ(x.getSerialNumber(context.get(), nullptr, length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(serial.size()));
    // The 0xEE filler makes it visible below whether a buffer was written at all.
    std::vector<unsigned char> exact(serial.size(), 0xEE);
    EXPECT_EQ(x.getSerialNumber(context.get(), exact.data(), length), 0);
    EXPECT_EQ(exact, serial);
    std::vector<unsigned char> small(serial.size(), 0xEE);
    length = static_cast<int32_t>(serial.size()) - 1;
    // A buffer that is too small is not reported as an error: the result is 0 again, length is
    // raised to the full size and the bytes stay as they were.
    EXPECT_EQ(x.getSerialNumber(context.get(), small.data(), length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(serial.size()));
    EXPECT_EQ(small, std::vector<unsigned char>(serial.size(), 0xEE));
  }
  KZ4XAdES x;
  // An arbitrary value that must come back unchanged, since a null context fails before the length
  // is set.
  int32_t length = 5;
  EXPECT_EQ(x.getIssuerNameRDN(nullptr), nullptr);
  EXPECT_EQ(x.getSerialNumber(nullptr, nullptr, length), -1);
  EXPECT_EQ(length, 5);
}

// ---------------------------------------------------------------------------------------------
// References, signing time, Signature text

TEST(KZ4XAdESInspection, SignFileReadsReferenceUris) {
  const std::string text = sigfix::XadesSignature("ds:", "xades:", "S1");
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(x, text);
  // Reference 0 has an empty URI: its length is 0 and a buffer of size 1 receives "".
  EXPECT_EQ(x.GetSignFile(nullptr, 0, nullptr, 0), 0);
  // Reference 1 is the one to the signed properties, which the fixture names "#S1-SP".
  ExpectBufferRule("#S1-SP", [&](char* b, int32_t s) { return x.GetSignFile(b, s, nullptr, 1); });
  // Two numbers outside the range, one past the end and one negative. Both give 0 just as an empty
  // URI does, so the result alone does not tell a caller whether the reference exists.
  EXPECT_EQ(x.GetSignFile(nullptr, 0, nullptr, 2), 0);
  EXPECT_EQ(x.GetSignFile(nullptr, 0, nullptr, -1), 0);
}

TEST(KZ4XAdESInspection, SignFileOfAnXmlsecSignature) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, PkiSignature(pki, dir).c_str()));
  ExpectBufferRule("#obj", [&](char* b, int32_t s) { return x.GetSignFile(b, s, nullptr, 0); });
}

TEST(KZ4XAdESInspection, SignTime) {
  const std::string xades = sigfix::XadesSignature("", "", "S1");
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(x, xades);
  // xmllint supplies the expected time independently. local-name() lets the query match without
  // declaring the XAdES namespace, and "-" reads the document from standard input.
  std::string expected =
      RunTool({"xmllint", "--xpath", "string(//*[local-name()='SigningTime'])", "-"}, xades);
  expected = expected.substr(0, expected.find('\n'));
  ExpectBufferRule(expected, [&](char* b, int32_t s) { return x.GetSignTime(b, s); });
  EXPECT_EQ(x.GetLastError(), kOk);

  std::string noTime = xades;
  // Removes everything from SigningTime up to the end of its parent, leaving the parent itself in
  // place. The tags are searched without a prefix because the text was built with default
  // namespaces.
  const size_t from = noTime.find("<SigningTime>");
  noTime.erase(from, noTime.find("</SignedSignatureProperties>") - from);
  KZ4XAdESTestAccess::SetSignatureDocument(x, noTime);
  x.GetXadesType(5, nullptr, 0);  // leaves another code behind
  // Qualifying properties without a time give 0 and clear the record. Without qualifying
  // properties, as in the plain signature below, the result is -1.
  EXPECT_EQ(x.GetSignTime(nullptr, 0), 0);
  EXPECT_EQ(x.GetLastError(), kOk);

  KZ4XAdESTestAccess::SetSignatureDocument(x, sigfix::DsigSignature("ds:", "S1"));
  EXPECT_EQ(x.GetSignTime(nullptr, 0), -1);
  EXPECT_EQ(x.GetLastError(), kUnableToCreate);
}

TEST(KZ4XAdESInspection, DocumentGettersFailWithoutADocument) {
  KZ4XAdES x;
  // Three failures with the same result, told apart by the code: no document gives kBadData,
  // well-formed XML without a signature gives kUnableToCreate, and the unclosed element further
  // down gives kBadData again.
  EXPECT_EQ(x.GetSignFile(nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(x.GetLastError(), kBadData);
  KZ4XAdESTestAccess::SetSignatureDocument(x, "<a><b/></a>");
  EXPECT_EQ(x.GetCertificate(nullptr, 0), -1);
  EXPECT_EQ(x.GetLastError(), kUnableToCreate);
  KZ4XAdESTestAccess::SetSignatureDocument(x, "<a><b></a>");
  EXPECT_EQ(x.GetSignTime(nullptr, 0), -1);
  EXPECT_EQ(x.GetLastError(), kBadData);
}

TEST(KZ4XAdESInspection, SignXmlIsTheSignatureElementThatStillVerifies) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  const std::string signed_ = PkiSignature(pki, dir);
  // Puts the signature between a new root and a following sibling, so a getter that returned the
  // whole document, or read on to its end, would be noticed. The new root declares no namespace;
  // inclusive canonicalization would take such a declaration into the signed data and the
  // signature would no longer verify.
  const std::string wrapped = "<ZOLMSignedFile>" + signed_.substr(signed_.find("<Signature")) +
                              "<other>after</other></ZOLMSignedFile>";
  KZ4XAdES x;
  const int32_t length = x.GetSignXml(wrapped.c_str(), nullptr, 0);
  ASSERT_GT(length, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // With one byte too few the length comes back and the text stays empty, the same rule as for the
  // other text getters.
  EXPECT_EQ(x.GetSignXml(wrapped.c_str(), text.data(), length - 1), length);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(x.GetSignXml(wrapped.c_str(), text.data(), length), length);
  text.resize(static_cast<size_t>(length));
  EXPECT_TRUE(text.starts_with("<Signature")) << text;
  // The copied text must end with the signature and not take in the sibling behind it.
  EXPECT_EQ(text.find("<other>"), std::string::npos);
  // Cut out on its own, the signature still verifies.
  const fs::path cut = dir.WriteFile("cut.xml", text);
  RunTool({"xmlsec1", "--verify", "--id-attr:Id", "Object", "--trusted-pem",
           (pki / "root.crt").string(), "--trusted-pem", (pki / "intermediate.crt").string(),
           cut.string()});

  // Well-formed XML without a signature gives -1, while text that is not XML and a null pointer
  // give 0, like an empty result.
  EXPECT_EQ(x.GetSignXml("<a><b/></a>", nullptr, 0), -1);
  EXPECT_EQ(x.GetSignXml("not xml <", nullptr, 0), 0);
  EXPECT_EQ(x.GetSignXml(nullptr, nullptr, 0), 0);
  EXPECT_EQ(x.GetLastError(), kOk);  // never recorded
}

// ---------------------------------------------------------------------------------------------
// Commitment type

struct CommitmentCase {
  const char* value;
  int32_t code;
};

TEST(KZ4XAdESInspection, CommitmentCodes) {
  // The pairs show the rule: both URI forms are accepted, with "/v1.2.2" and without a version,
  // and upper and lower case do not matter. The whole value must match, so version 1.3.2 or a
  // trailing blank gives -1. An empty value gives 0 and not -1.
  const CommitmentCase cases[] = {
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin", 1},
      {"http://uri.etsi.org/01903#proofoforigin", 1},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfReceipt", 2},
      {"http://uri.etsi.org/01903#proofofreceipt", 2},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfDelivery", 3},
      {"http://uri.etsi.org/01903#proofofdelivery", 3},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfSender", 4},
      {"http://uri.etsi.org/01903#proofofsender", 4},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfApproval", 5},
      {"HTTP://URI.ETSI.ORG/01903/V1.2.2#PROOFOFAPPROVAL", 5},
      {"http://uri.etsi.org/01903#proofofapproval", 5},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfCreation", 6},
      {"http://uri.etsi.org/01903#ProofOfCreation", 6},
      {"http://uri.etsi.org/01903/v1.3.2#ProofOfOrigin", -1},
      {"http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin ", -1},
      {"", 0},
  };
  KZ4XAdES x;
  for (const CommitmentCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(x.GetCommitmentType(c.value), c.code);
  }
  // Null reads the signature document's; none there gives 0.
  EXPECT_EQ(x.GetCommitmentType(nullptr), 0);
}

// Builds the nested elements down to Identifier, which holds the value the getter returns. The
// result is meant for the signedExtra parameter of XadesText and must use the same prefix.
std::string Commitment(const std::string& xp, const std::string& identifier) {
  return Element(xp, "SignedDataObjectProperties",
                 Element(xp, "CommitmentTypeIndication",
                         Element(xp, "CommitmentTypeId", Element(xp, "Identifier", identifier)) +
                             Element(xp, "AllSignedDataObjects", "")));
}

TEST(KZ4XAdESInspection, CommitmentOfTheSignatureDocument) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<unsigned char> der = PkiSigner(pki).der;
  const std::string approval = "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval";
  struct Document {
    const char* name;
    std::string text;
  };
  // The same commitment with different prefixes, with none, and below another root, so the lookup
  // cannot depend on fixed names or on the position of the signature.
  const Document documents[] = {
      {"prefixed, signature as root",
       XadesText("ds:", "xades:", der, "", Commitment("xades:", approval))},
      {"default namespaces", XadesText("", "", der, "", Commitment("", approval))},
      {"below a root element", "<ZOLMSignedFile>" +
                                   XadesText("ds:", "xa:", der, "", Commitment("xa:", approval)) +
                                   "</ZOLMSignedFile>"},
  };
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    KZ4XAdES x;
    KZ4XAdESTestAccess::SetSignatureDocument(x, d.text);
    const char* value = x.GetCommitmentValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), approval);
    // The pointer leads into the object's own narrow slot, so the caller does not own the text.
    EXPECT_EQ(value, KZ4XAdESTestAccess::NarrowSlot(x));
    // With null as the value the type is taken from the document: ProofOfApproval is code 5.
    EXPECT_EQ(x.GetCommitmentType(nullptr), 5);
  }
  // Without a commitment: null, and an earlier narrow result stays valid.
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(
      x, XadesText("ds:", "xades:", der, "", Commitment("xades:", approval)));
  const char* earlier = x.GetCommitmentValue();
  ASSERT_NE(earlier, nullptr);
  KZ4XAdESTestAccess::SetSignatureDocument(x, XadesText("ds:", "xades:", der, ""));
  EXPECT_EQ(x.GetCommitmentValue(), nullptr);
  // A lookup that finds nothing leaves the slot alone, even though the document was replaced in
  // between. That is why the text behind the old pointer can still be read on the next line.
  EXPECT_EQ(KZ4XAdESTestAccess::NarrowSlot(x), earlier);
  EXPECT_EQ(std::string(earlier), approval);
  EXPECT_EQ(x.GetCommitmentType(nullptr), 0);
  // A plain signature: GetPrefixEx fails and records why.
  KZ4XAdESTestAccess::SetSignatureDocument(x, sigfix::DsigSignature("ds:", "S1"));
  EXPECT_EQ(x.GetCommitmentValue(), nullptr);
  EXPECT_EQ(x.GetLastError(), kUnableToCreate);
  KZ4XAdES empty;
  // An object without any document gives null as well.
  EXPECT_EQ(empty.GetCommitmentValue(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Unsigned signature properties

TEST(KZ4XAdESInspection, UnsignedSignatureProperties) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<unsigned char> der = PkiSigner(pki).der;
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(
      x, XadesText("ds:", "xa:", der, TimeStamp("xa:", "SignatureTimeStamp")));
  {
    KZ4XMLDLLObject document;  // the exported face of the parsed-document object
    std::string prefix;
    // Fills both document and prefix. The enclosing block keeps document alive for as long as node
    // is read.
    xercesc::DOMNode* node = KZ4XAdESTestAccess::GetXadesUnsignedNodeList(x, document, prefix);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(kz4::xml::FromXml(node->getNodeName()), "xa:UnsignedSignatureProperties");
    // The first child is the time stamp element and not a text node because the fixture text has
    // no white space between its elements.
    EXPECT_EQ(kz4::xml::FromXml(node->getFirstChild()->getNodeName()), "xa:SignatureTimeStamp");
    // The prefix comes back with its colon, ready to be put in front of a local name.
    EXPECT_EQ(prefix, "xa:");
  }
  struct Failure {
    const char* name;
    std::string text;
    uint32_t code;
  };
  // All three give the same code. For a plain signature that differs from GetSignTime and
  // GetCommitmentValue, which record kUnableToCreate.
  const Failure failures[] = {
      {"no unsigned properties", XadesText("ds:", "xa:", der, ""), kBadData},
      {"plain XML-DSig", sigfix::DsigSignature("ds:", "S1"), kBadData},
      {"empty", "", kBadData},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    KZ4XAdESTestAccess::SetSignatureDocument(x, f.text);
    KZ4XMLDLLObject document;  // the exported face of the parsed-document object
    std::string prefix = "unchanged";
    EXPECT_EQ(KZ4XAdESTestAccess::GetXadesUnsignedNodeList(x, document, prefix), nullptr);
    EXPECT_EQ(x.GetLastError(), f.code);
  }
}

// ---------------------------------------------------------------------------------------------
// UTF-16 and base64 reference readers

TEST(KZ4XAdESInspection, WideReferenceReadersConvertTheNarrowOnes) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, PkiSignature(pki, dir).c_str()));

  // The 9 is a marker: finding 0 afterwards proves that the call has set the status.
  int32_t status = 9;
  const std::string uri = x.GetReferenceURI(0, 0, status);
  ASSERT_EQ(status, 0);
  status = 9;
  const char16_t* wideUri = x.GetWReferenceURI(0, 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::u16string(wideUri), Iconv16(uri));
  // The wide result sits in a slot of its own. The narrow slot is still null, so neither the
  // reader above nor the conversion has gone through it.
  EXPECT_EQ(wideUri, KZ4XAdESTestAccess::WideSlot(x));
  EXPECT_EQ(KZ4XAdESTestAccess::NarrowSlot(x), nullptr);

  const std::string content = x.ReadReference(0, "#obj");
  // Makes sure the content really holds letters outside ASCII; without them the comparison with
  // iconv would say little about the conversion.
  ASSERT_NE(content.find("Zażółć"), std::string::npos) << content;
  const char16_t* wide = x.ReadWReference(0, "#obj");
  // Compared before the next wide reader is called, since the base64 text below is handed out
  // through the same slot.
  EXPECT_EQ(std::u16string(wide), Iconv16(content));
  EXPECT_EQ(KZ4XAdESTestAccess::NarrowSlot(x), nullptr);

  // The base64 form decodes to the content exactly, with no byte added.
  const char16_t* base64 = x.ReadReferenceBase64(0, "#obj");
  std::string narrow;
  for (const char16_t* c = base64; *c != u'\0'; ++c) {
    // Base64 is pure ASCII, so each unit can be narrowed to one char without loss. A larger unit
    // stops the test here.
    ASSERT_LT(*c, 0x80);
    narrow += static_cast<char>(*c);
  }
  EXPECT_EQ(OpensslDecode(narrow), Bytes(content));
  EXPECT_EQ(base64, KZ4XAdESTestAccess::WideSlot(x));
  EXPECT_EQ(KZ4XAdESTestAccess::NarrowSlot(x), nullptr);
}

TEST(KZ4XAdESInspection, Base64OfAShortContent) {
  KZ4_REQUIRE_PKI(pki);
  const TempDir dir;
  // Content is handed out only under a signature value that verifies.
  const std::string text =
      SignWithXmlsec(dir, "short", PkiSigner(pki),
                     {(pki / "root.crt").string(), (pki / "intermediate.crt").string()},
                     engtest::ReplaceFirst(kEnvelopingTemplate,
                                           "<data xmlns=\"urn:d\">Zażółć gęślą <b>jaźń</b></data>",
                                           "abc"));
  KZ4XAdES x;
  KZ4XAdESTestAccess::SetSignatureDocument(x, text);
  // Three bytes are the telling length: "abc" encodes to the four characters "YWJj" with no
  // padding. If a terminating zero were encoded too, the text would be "YWJjAA==".
  const std::u16string base64 = x.ReadReferenceBase64(0, "#obj");
  // -A makes openssl print the base64 on one line with no line end, so it can be compared as it
  // is.
  EXPECT_EQ(base64, Iconv16(RunTool({"openssl", "base64", "-A"}, "abc")));
}

TEST(KZ4XAdESInspection, WideReferenceReaderFailures) {
  KZ4XAdES x;
  // The status must keep this value: without a signature the call fails before it is set.
  int32_t status = 7;
  EXPECT_EQ(std::u16string(x.GetWReferenceURI(0, 0, status)), u"");
  EXPECT_EQ(status, 7);
  EXPECT_EQ(x.GetLastError(), kNotFound);
  EXPECT_EQ(Description(x), "Singnature is not found(1)");
  // The content readers fail with the same empty text, not a null pointer, so their result can be
  // read without a check.
  EXPECT_EQ(std::u16string(x.ReadWReference(0, "#o")), u"");
  EXPECT_EQ(std::u16string(x.ReadReferenceBase64(0, "#o")), u"");
  EXPECT_EQ(Description(x), "Singnature is not found(1)");

  // Two references, the first with an empty URI and the second naming the object "o", which gives
  // one URI that fills the slot and one that does not.
  const std::string text = sigfix::Signature(
      "ds:", " Id=\"S1\"",
      sigfix::Reference("ds:", " URI=\"\"") + sigfix::Reference("ds:", " URI=\"#o\""),
      "<ds:Object Id=\"o\">abc</ds:Object>");
  KZ4XAdESTestAccess::SetSignatureDocument(x, text);
  // Failures and an empty URI leave both slots as they were.
  const char16_t* kept = x.GetWReferenceURI(0, 1, status);
  // This is the text expected to survive every failing call below; the pointer is compared again
  // at the end.
  ASSERT_EQ(std::u16string(kept), u"#o");
  EXPECT_EQ(std::u16string(x.GetWReferenceURI(0, 0, status)), u"");
  // An empty URI is reported by status 2 with no error recorded, while a reference that does not
  // exist gives -1 and an error. The returned text is empty in both cases.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(x.GetLastError(), kOk);
  EXPECT_EQ(std::u16string(x.GetWReferenceURI(0, 5, status)), u"");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(x.GetLastError(), kNotExist);
  EXPECT_EQ(Description(x), "Reference not exist(2)");
  // Signature 3 does not exist and gets its own message, different from that of a missing
  // reference.
  EXPECT_EQ(std::u16string(x.GetWReferenceURI(3, 0, status)), u"");
  EXPECT_EQ(Description(x), "Signature not exist(1)");
  // Three ways to miss the object: no name after the '#', the right name without the '#', and a
  // name that is not there. They end in the same error.
  for (const char* uri : {"#", "o", "#missing"}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(std::u16string(x.ReadWReference(0, uri)), u"");
    EXPECT_EQ(std::u16string(x.ReadReferenceBase64(0, uri)), u"");
    EXPECT_EQ(x.GetLastError(), kNotExist);
    EXPECT_EQ(Description(x), "Object not exist(2)");
  }
  // Comparing the pointers shows that the slot was not replaced, and the last line that its text
  // was not changed either.
  EXPECT_EQ(KZ4XAdESTestAccess::WideSlot(x), kept);
  EXPECT_EQ(std::u16string(kept), u"#o");
}

}  // namespace
