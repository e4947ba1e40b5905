// Schema validation of signature texts (KZ4XML::Parse2, KZ4XML::Parse4) against the two schema
// files the program ships. xmllint checks the same texts against the same files, and xmlsec1
// makes the signatures, so neither our schemas nor our parser setup is only checked by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/internal/BinFileOutputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "Base64.h"
#include "KZ4XML.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

const std::string kDataDir = KZ4_DATA_DIR;
const std::string kDsigPath = kDataDir + "/xmldsig-core-schema.xsd";
const std::string kXadesPath = kDataDir + "/XAdES.xsd";

// Addresses as the program passes them: "file://" and the absolute path.
std::string FileAddress(const std::filesystem::path& path) { return "file://" + path.string(); }
const std::string kDsig = FileAddress(kDsigPath);
const std::string kXades = FileAddress(kXadesPath);

// A XAdES-BES signature as the engine lays it out. Its values are placeholders; the schemas do
// not look at them. SignedDataObjectProperties names the first Reference.
constexpr const char* kXadesTemplate =
    R"(<ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#" Id="Signature-1">
  <ds:SignedInfo>
    <ds:CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
    <ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>
    <ds:Reference Id="Reference-1" URI="#Object-1">
      <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
      <ds:DigestValue/>
    </ds:Reference>
    <ds:Reference URI="#SignedProperties-1" Type="http://uri.etsi.org/01903#SignedProperties">
      <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
      <ds:DigestValue/>
    </ds:Reference>
  </ds:SignedInfo>
  <ds:SignatureValue/>
  <ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>
  <ds:Object Id="Object-1" MimeType="text/plain">Dokument do podpisu</ds:Object>
  <ds:Object>
    <xades:QualifyingProperties xmlns:xades="http://uri.etsi.org/01903/v1.3.2#"
                                Target="#Signature-1">
      <xades:SignedProperties Id="SignedProperties-1">
        <xades:SignedSignatureProperties>
          <xades:SigningTime>2024-01-15T10:30:00Z</xades:SigningTime>
          <xades:SigningCertificate>
            <xades:Cert>
              <xades:CertDigest>
                <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
                <ds:DigestValue>CERT_DIGEST</ds:DigestValue>
              </xades:CertDigest>
              <xades:IssuerSerial>
                <ds:X509IssuerName>ISSUER_NAME</ds:X509IssuerName>
                <ds:X509SerialNumber>1234</ds:X509SerialNumber>
              </xades:IssuerSerial>
            </xades:Cert>
          </xades:SigningCertificate>
          <xades:SignaturePolicyIdentifier>
            <xades:SignaturePolicyImplied/>
          </xades:SignaturePolicyIdentifier>
        </xades:SignedSignatureProperties>
        <xades:SignedDataObjectProperties>
          <xades:DataObjectFormat ObjectReference="#Reference-1">
            <xades:MimeType>text/plain</xades:MimeType>
          </xades:DataObjectFormat>
        </xades:SignedDataObjectProperties>
      </xades:SignedProperties>
    </xades:QualifyingProperties>
  </ds:Object>
</ds:Signature>
)";

constexpr const char* kEnvelopingTemplate =
    R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#" Id="sig">
  <SignedInfo>
    <CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
    <SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>
    <Reference URI="#data">
      <DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>
      <DigestValue/>
    </Reference>
  </SignedInfo>
  <SignatureValue/>
  <KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>
  <Object Id="data">Dokument do podpisu</Object>
</Signature>
)";

// The signature sits inside a document of another namespace; the schemas only know the
// signature, so the signature element is what gets validated.
constexpr const char* kEnvelopedTemplate = R"(<Dokument xmlns="urn:kz4:test">
<Tresc>Dokument do podpisu</Tresc>
<Signature xmlns="http://www.w3.org/2000/09/xmldsig#">
  <SignedInfo>
    <CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
    <SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>
    <Reference URI="">
      <Transforms>
        <Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>
      </Transforms>
      <DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>
      <DigestValue/>
    </Reference>
  </SignedInfo>
  <SignatureValue/>
  <KeyInfo><KeyValue/><X509Data><X509Certificate/></X509Data></KeyInfo>
</Signature>
</Dokument>
)";

// The text with one occurrence of `from` replaced; fails the test when `from` is missing, so a
// row never passes on an unchanged sample.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "sample has no '" << from << "'";
    return text;
  }
  return text.replace(at, from.size(), to);
}

std::string XadesSample() {
  return Replace(Replace(kXadesTemplate, "CERT_DIGEST", "3q2+7w=="), "ISSUER_NAME",
                 "CN=KZ4 Test Intermediate CA,O=KZ4 Test,C=PL");
}

struct Outcome {
  int answer;
  uint32_t code;
  bool hasDescription;
  std::string description;
};

Outcome Read(KZ4XML& xml, int answer) {
  Outcome outcome{answer, xml.GetLastError(), false, {}};
  uint32_t size = 0;
  xml.GetLastErrorDescription(&size, nullptr);
  if (size != 0) {
    outcome.hasDescription = true;
    std::string text(size, '\0');
    xml.GetLastErrorDescription(&size, text.data());
    text.resize(size - 1);
    outcome.description = text;
  }
  return outcome;
}

Outcome RunParse2(const char* text, const std::string& first, const std::string& second) {
  KZ4XML xml;
  const int answer = xml.Parse2(text, first.c_str(), second.c_str());
  return Read(xml, answer);
}

// One message line of the error handler.
struct Message {
  std::string kind;  // "Wearing", "Error" or "Fatal error"
  std::string file;
  int line;
  std::string text;
};

// Splits a description into its message lines; fails the test when any part of it is not in the
// handler's line form.
std::vector<Message> Messages(const std::string& description) {
  static const std::regex kLine(
      "(Wearing|Error|Fatal error) at file ([^,\r\n]*), line ([0-9]+),\r\nmessage: ([^\n]*)\\.\n");
  std::vector<Message> messages;
  auto begin = description.cbegin();
  std::smatch match;
  while (begin != description.cend()) {
    if (!std::regex_search(begin, description.cend(), match, kLine,
                           std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "not a message line: " << std::string(begin, description.cend());
      break;
    }
    messages.push_back({match[1], match[2], std::stoi(match[3]), match[4]});
    begin = match[0].second;
  }
  return messages;
}

// Runs xmllint on the text (from standard input) against one schema file.
int XmllintExit(const std::string& text, const std::string& schemaPath) {
  return kz4test::RunProcess({"xmllint", "--noout", "--schema", schemaPath, "-"}, text).exitCode;
}

// ---------------------------------------------------------------------------------------------
// Validating texts.

struct ValidationRow {
  const char* name;
  std::string text;
  bool bothSchemas;       // false: the second schema address is empty
  int errors;             // the answer: errors and fatal errors counted
  const char* mentioned;  // a text the messages of an invalid row contain
  int xmllintExit;        // 0 valid, 3 invalid, 1 not well-formed
};

std::vector<ValidationRow> ValidationRows() {
  const std::string sample = XadesSample();
  const std::string extraElement =
      Replace(sample, "</xades:SigningTime>",
              "</xades:SigningTime>\n<xades:SigningPlace>Warszawa</xades:SigningPlace>");
  std::string noIssuerSerial = sample;
  noIssuerSerial.erase(
      noIssuerSerial.find("<xades:IssuerSerial>"),
      noIssuerSerial.find("</xades:Cert>") - noIssuerSerial.find("<xades:IssuerSerial>"));
  return {
      {"XAdES-BES sample, both schemas", sample, true, 0, "", 0},
      {"XAdES-BES sample, XML-DSig schema alone", sample, false, 0, "", 0},
      // Two errors: the element has no declaration, and its parent's model has no room for it.
      {"element the XAdES schema does not allow", extraElement, true, 2, "'xades:SigningPlace'", 3},
      // Without the second schema the XAdES part is laxly skipped: the first schema alone.
      {"element the XAdES schema does not allow, XML-DSig schema alone", extraElement, false, 0, "",
       0},
      {"Cert without its required IssuerSerial", noIssuerSerial, true, 1,
       "(CertDigest,IssuerSerial)", 3},
      {"QualifyingProperties without its required Target",
       Replace(sample, " Target=\"#Signature-1\"", ""), true, 1, "'Target'", 3},
      {"SigningTime that is not a date", Replace(sample, "2024-01-15T10:30:00Z", "wczoraj"), true,
       1, "'wczoraj'", 3},
      {"SignedInfo without its required SignatureMethod",
       Replace(sample,
               "<ds:SignatureMethod "
               "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>",
               ""),
       false, 1, "(CanonicalizationMethod,SignatureMethod,Reference+)", 3},
      {"element the XML-DSig schema does not allow",
       Replace(sample, "<ds:SignatureValue/>", "<ds:SignatureValue/><ds:Unknown/>"), false, 2,
       "'ds:Unknown'", 3},
      {"SignatureValue that is not base64",
       Replace(sample, "<ds:SignatureValue/>", "<ds:SignatureValue>ab=c</ds:SignatureValue>"), true,
       1, "'ab=c'", 3},
      // Xerces reports the undeclared element and its namespace declaration as an attribute.
      {"root element no schema declares", "<Dokument xmlns=\"urn:kz4:test\"/>", true, 2,
       "'Dokument'", 3},
      // The parse stops at the fatal error, which is counted like an error.
      {"text that is not well-formed", Replace(sample, "</ds:Signature>", ""), true, 1,
       "'Signature'", 1},
  };
}

TEST(KZ4XMLSchemaParse2, ValidatesTextsAgainstTheShippedSchemas) {
  for (const ValidationRow& row : ValidationRows()) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = RunParse2(row.text.c_str(), kDsig, row.bothSchemas ? kXades : "");
    EXPECT_EQ(outcome.code, KZ4ER_OK);  // the caller reads the number; the code stays success
    EXPECT_EQ(outcome.answer, row.errors) << outcome.description;
    if (row.errors == 0) {
      EXPECT_EQ(outcome.description, "");
    } else {
      const std::vector<Message> messages = Messages(outcome.description);
      int counted = 0;
      for (const Message& message : messages) {
        EXPECT_EQ(message.file, "BufID");
        EXPECT_GE(message.line, 1);
        counted += message.kind == "Wearing" ? 0 : 1;
      }
      EXPECT_EQ(counted, outcome.answer) << outcome.description;  // one line per error
      EXPECT_NE(outcome.description.find(row.mentioned), std::string::npos) << outcome.description;
    }
    EXPECT_EQ(XmllintExit(row.text, row.bothSchemas ? kXadesPath : kDsigPath), row.xmllintExit);
  }
}

// The handler's lines, whole: two errors and the fatal error that stops the parse, all counted.
TEST(KZ4XMLSchemaParse2, MessageLinesHaveTheHandlersForm) {
  const Outcome outcome = RunParse2("<a>\n<b>", kDsig, kXades);
  EXPECT_EQ(outcome.answer, 3);
  EXPECT_EQ(outcome.code, KZ4ER_OK);
  EXPECT_EQ(outcome.description,
            "Error at file BufID, line 1,\r\nmessage: no declaration found for element 'a'.\n"
            "Error at file BufID, line 2,\r\nmessage: no declaration found for element 'b'.\n"
            "Fatal error at file BufID, line 2,\r\n"
            "message: input ended before all started tags were ended; last tag started is 'b'.\n");
}

// ---------------------------------------------------------------------------------------------
// Empty texts and schemas that do not load.

struct LoadRow {
  const char* name;
  const char* text;
  std::string first;
  std::string second;
  int answer;
  uint32_t code;
  const char* mentioned;  // in the description; nullptr: no description at all
};

TEST(KZ4XMLSchemaParse2, AnswersEmptyTextsAndSchemasThatDoNotLoad) {
  const kz4test::TempDir dir;
  const std::string missing = FileAddress(dir.path() / "missing.xsd");
  const std::string notSchema = FileAddress(dir.WriteFile("root.xsd", "<root/>"));
  const std::string notXml = FileAddress(dir.WriteFile("text.xsd", "zwykły tekst"));
  const std::string badSchema = FileAddress(dir.WriteFile(
      "bad.xsd",
      "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:x\">\n"
      "<xsd:element name=\"e\" type=\"xsd:noSuchType\"/>\n</xsd:schema>\n"));
  const std::string sample = XadesSample();
  const char* text = sample.c_str();
  const LoadRow rows[] = {
      // The schemas are never opened for an empty text: a missing one would answer -2.
      {"empty text", "", missing, missing, -1, KZ4ER_BAD_DATA, nullptr},
      {"null text", nullptr, missing, missing, -1, KZ4ER_BAD_DATA, nullptr},
      {"missing first schema", text, missing, kXades, -2, KZ4ER_FILE_NOT_FOUND, "missing.xsd"},
      {"first file is XML but no schema", text, notSchema, kXades, -2, KZ4ER_FILE_NOT_FOUND,
       "root.xsd"},
      {"first file is not XML", text, notXml, kXades, -2, KZ4ER_FILE_NOT_FOUND, "text.xsd"},
      {"first schema with an error", text, badSchema, kXades, -2, KZ4ER_FILE_NOT_FOUND,
       "noSuchType"},
      {"empty first address", text, "", kXades, -2, KZ4ER_FILE_NOT_FOUND, "Wearing at file"},
      // Schemas load from local files only.
      {"first schema over the network", text, "http://127.0.0.1:9/xmldsig-core-schema.xsd", kXades,
       -2, KZ4ER_FILE_NOT_FOUND, "http://127.0.0.1:9/xmldsig-core-schema.xsd"},
      {"missing second schema", text, kDsig, missing, -3, KZ4ER_FILE_NOT_FOUND, "missing.xsd"},
      {"second file is XML but no schema", text, kDsig, notSchema, -3, KZ4ER_FILE_NOT_FOUND,
       "root.xsd"},
      {"second schema with an error", text, kDsig, badSchema, -3, KZ4ER_FILE_NOT_FOUND,
       "noSuchType"},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = RunParse2(row.text, row.first, row.second);
    EXPECT_EQ(outcome.answer, row.answer);
    EXPECT_EQ(outcome.code, row.code);
    if (row.mentioned == nullptr) {
      EXPECT_FALSE(outcome.hasDescription) << outcome.description;
      continue;
    }
    EXPECT_NE(outcome.description.find(row.mentioned), std::string::npos) << outcome.description;
    // Every part of the description is a handler line; load messages never name "BufID".
    for (const Message& message : Messages(outcome.description)) {
      EXPECT_NE(message.file, "BufID");
    }
  }
}

TEST(KZ4XMLSchemaParse2, MissingSchemaIsReportedAsTheParserWarns) {
  const kz4test::TempDir dir;
  const std::string missing = FileAddress(dir.path() / "missing.xsd");
  const Outcome outcome = RunParse2("<a/>", missing, "");
  EXPECT_EQ(outcome.answer, -2);
  EXPECT_EQ(outcome.description,
            "Wearing at file , line 0,\r\nmessage: unable to open primary "
            "document entity '" +
                missing + "'.\n");
}

// The main program asks the user and calls again on the same object: each call reads the schema
// files anew, so a schema put in place meanwhile is found.
TEST(KZ4XMLSchemaParse2, EachCallLoadsTheSchemasAnew) {
  const kz4test::TempDir dir;
  const std::filesystem::path copy = dir.path() / "xmldsig-core-schema.xsd";
  const std::string sample = XadesSample();
  KZ4XML xml;
  EXPECT_EQ(xml.Parse2(sample.c_str(), FileAddress(copy).c_str(), ""), -2);
  std::filesystem::copy_file(kDsigPath, copy);
  EXPECT_EQ(xml.Parse2(sample.c_str(), FileAddress(copy).c_str(), ""), 0);
  EXPECT_EQ(xml.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Read(xml, 0).description, "");
}

// ---------------------------------------------------------------------------------------------
// Outside references in the text.

TEST(KZ4XMLSchemaParse2, ExternalEntityOfTheTextIsNotRead) {
  const kz4test::TempDir dir;
  const std::string secret = FileAddress(dir.WriteFile("secret.xml", "<Wstrzykniete/>"));
  const std::string body =
      Replace(XadesSample(), "<ds:SignatureValue/>", "<ds:SignatureValue>&e;</ds:SignatureValue>");
  const struct {
    const char* name;
    std::string declaration;
    int answer;
    bool injected;
  } rows[] = {
      // Shows that expanded content would be seen: an element inside the base64 value.
      {"internal entity (control)", "<!ENTITY e \"<Wstrzykniete/>\">", 2, true},
      // Never read, nor read as empty: the reference stops the parse with one error.
      {"external entity naming a local file", "<!ENTITY e SYSTEM \"" + secret + "\">", 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = "<!DOCTYPE ds:Signature [" + row.declaration + "]>\n" + body;
    const Outcome outcome = RunParse2(text.c_str(), kDsig, kXades);
    EXPECT_EQ(outcome.answer, row.answer) << outcome.description;
    EXPECT_EQ(outcome.description.find("'Wstrzykniete'") != std::string::npos, row.injected)
        << outcome.description;
  }
}

// ---------------------------------------------------------------------------------------------
// Signatures made by xmlsec1 with the test PKI.

std::string RunTool(const std::vector<std::string>& argv, std::string_view input = {}) {
  const kz4test::ProcessResult result = kz4test::RunProcess(argv, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
  return result.out;
}

// "A1B2" (hex, as openssl prints serials) in decimal, for xsd:integer.
std::string HexToDecimal(const std::string& hex) {
  std::vector<int> digits{0};  // decimal digits, least significant first
  for (const char c : hex) {
    int carry = std::stoi(std::string(1, c), nullptr, 16);
    for (int& digit : digits) {
      const int value = digit * 16 + carry;
      digit = value % 10;
      carry = value / 10;
    }
    for (; carry != 0; carry /= 10) {
      digits.push_back(carry % 10);
    }
  }
  std::string decimal;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    decimal += static_cast<char>('0' + *it);
  }
  return decimal;
}

// The XAdES sample with the signer certificate's digest, issuer and serial from the PKI files.
std::string XadesTemplateFor(const std::filesystem::path& pki) {
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  const std::string digest = RunTool({"openssl", "dgst", "-sha256", "-binary"}, der);
  std::string issuer = RunTool({"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout",
                                "-issuer", "-nameopt", "RFC2253"});
  issuer = issuer.substr(issuer.find('=') + 1);
  issuer.erase(issuer.find_last_not_of("\r\n") + 1);
  std::string serial =
      RunTool({"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout", "-serial"});
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of("\r\n") + 1);
  std::string text = Replace(
      kXadesTemplate, "CERT_DIGEST",
      kz4::base64::Encode(std::span(reinterpret_cast<const uint8_t*>(digest.data()), digest.size()),
                          kz4::base64::kFlagNoCrLf));
  text = Replace(text, "ISSUER_NAME", issuer);
  return Replace(text, "<ds:X509SerialNumber>1234<",
                 "<ds:X509SerialNumber>" + HexToDecimal(serial) + "<");
}

TEST(KZ4XMLSchemaSigned, SignaturesMadeByXmlsecAreValid) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string key = (pki / "signer.key").string() + "," + (pki / "signer.crt").string();
  const std::vector<std::string> xadesId = {"--id-attr:Id",
                                            "http://uri.etsi.org/01903/v1.3.2#:SignedProperties"};
  const struct {
    const char* name;
    std::string templateText;
    std::vector<std::string> options;
    std::string element;  // the signature element's name in the signed file
  } rows[] = {
      {"enveloping", kEnvelopingTemplate, {}, "Signature"},
      {"enveloped", kEnvelopedTemplate, {}, "Signature"},
      {"XAdES-BES", XadesTemplateFor(pki), xadesId, "ds:Signature"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto templatePath = dir.WriteFile("template.xml", row.templateText);
    const auto signedPath = dir.path() / "signed.xml";
    std::vector<std::string> sign = {"xmlsec1", "--sign", "--privkey-pem", key};
    sign.insert(sign.end(), row.options.begin(), row.options.end());
    sign.insert(sign.end(), {"--output", signedPath.string(), templatePath.string()});
    RunTool(sign);
    std::vector<std::string> verify = {"xmlsec1",         "--verify",
                                       "--trusted-pem",   (pki / "root.crt").string(),
                                       "--untrusted-pem", (pki / "intermediate.crt").string()};
    verify.insert(verify.end(), row.options.begin(), row.options.end());
    verify.push_back(signedPath.string());
    RunTool(verify);

    const std::string file = kz4test::ReadFileBytes(signedPath);
    const std::string closing = "</" + row.element + ">";
    const size_t start = file.find("<" + row.element + " ");
    const size_t end = file.rfind(closing);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string signature = file.substr(start, end + closing.size() - start);

    const Outcome outcome = RunParse2(signature.c_str(), kDsig, kXades);
    EXPECT_EQ(outcome.answer, 0) << outcome.description;
    EXPECT_EQ(outcome.code, KZ4ER_OK);
    EXPECT_EQ(outcome.description, "");
    EXPECT_EQ(RunParse2(signature.c_str(), kDsig, "").answer, 0);
    EXPECT_EQ(XmllintExit(signature, kDsigPath), 0);
    EXPECT_EQ(XmllintExit(signature, kXadesPath), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Parse4: grammars from a serialised grammar pool.

// Loads both shipped schemas into a pool and writes the pool to a file.
std::filesystem::path WriteGrammarPool(const kz4test::TempDir& dir) {
  xercesc::XMLGrammarPoolImpl pool(xercesc::XMLPlatformUtils::fgMemoryManager);
  {
    auto reader = kz4::xml::CreateSafeSax2Reader(&pool);
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(xercesc::XMLUni::fgXercesSchema, true);
    reader->setFeature(xercesc::XMLUni::fgXercesSchemaFullChecking, true);
    for (const std::string& path : {kDsigPath, kXadesPath}) {
      const xercesc::LocalFileInputSource source(kz4::xml::XmlPtr(kz4::xml::ToXml(path)));
      EXPECT_NE(reader->loadGrammar(source, xercesc::Grammar::SchemaGrammarType, true), nullptr);
    }
    EXPECT_EQ(reader->getErrorCount(), 0u);
  }
  const std::filesystem::path file = dir.path() / "grammars.bin";
  xercesc::BinFileOutputStream out(kz4::xml::XmlPtr(kz4::xml::ToXml(file.string())));
  pool.serializeGrammars(&out);
  return file;
}

TEST(KZ4XMLSchemaParse4, ValidatesWithGrammarsFromASerialisedPool) {
  const kz4test::TempDir dir;
  const std::string pool = WriteGrammarPool(dir).string();
  const std::string empty = dir.WriteFile("empty.bin", "").string();
  const std::string zeros = dir.WriteFile("zeros.bin", std::string(16384, '\0')).string();
  const std::string sample = XadesSample();
  const std::string invalid =
      Replace(sample, "</xades:SigningTime>", "</xades:SigningTime><xades:SigningPlace/>");
  const struct {
    const char* name;
    const char* text;
    std::string pool;
    int answer;
    uint32_t code;
    const char* mentioned;  // in the description; nullptr: no description at all
  } rows[] = {
      {"valid text, pool by path", sample.c_str(), pool, 0, KZ4ER_OK, ""},
      {"valid text, pool by file address", sample.c_str(), FileAddress(pool), 0, KZ4ER_OK, ""},
      {"text the XAdES grammar rejects", invalid.c_str(), pool, 2, KZ4ER_OK,
       "'xades:SigningPlace'"},
      {"empty text", "", pool, -1, KZ4ER_BAD_DATA, nullptr},
      {"missing pool file", sample.c_str(), (dir.path() / "none.bin").string(), -2,
       KZ4ER_FILE_NOT_FOUND, "none.bin: no such file"},
      {"empty pool file", sample.c_str(), empty, -2, KZ4ER_FILE_NOT_FOUND,
       "empty.bin: not a serialised grammar pool"},
      // A pool cut off later is refused too, but the parser loses the grammars it had built
      // (its documented limit), which the leak checker would report.
      {"file of zeros", sample.c_str(), zeros, -2, KZ4ER_FILE_NOT_FOUND,
       "zeros.bin: storer level '0'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    const Outcome outcome = Read(xml, xml.Parse4(row.text, row.pool.c_str(), "not read"));
    EXPECT_EQ(outcome.answer, row.answer) << outcome.description;
    EXPECT_EQ(outcome.code, row.code);
    if (row.mentioned == nullptr) {
      EXPECT_FALSE(outcome.hasDescription);
    } else if (*row.mentioned == '\0') {
      EXPECT_EQ(outcome.description, "");
    } else {
      EXPECT_NE(outcome.description.find(row.mentioned), std::string::npos) << outcome.description;
    }
    if (row.code == KZ4ER_OK && row.answer > 0) {
      EXPECT_EQ(Messages(outcome.description).size(), static_cast<size_t>(row.answer));
      for (const Message& message : Messages(outcome.description)) {
        EXPECT_EQ(message.file, "BufID");
      }
    }
  }
}

}  // namespace
