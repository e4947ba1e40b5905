// Shared by the signature builder's tests: a working document shaped as the signing driver
// makes it, its serialisation, a temporary "MY" store with the test signer, and the outside
// checks (xmlsec1, xmllint, openssl).
#pragma once

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "signing/KZ4XMLSign.h"
#include "KeyStore.h"
#include "RunProcess.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace signtest {

using kz4::xml::FromXml;
using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

// The source tree's schema files, named by the build (a path from __FILE__ would depend on how
// the compiler was started).
inline const std::string kSchemaDir = KZ4_SCHEMA_DIR;
inline const std::string kXadesSchema = kSchemaDir + "/XAdES.xsd";
inline const std::string kDsigSchema = kSchemaDir + "/xmldsig-core-schema.xsd";
inline constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char kXadesNs[] = "http://uri.etsi.org/01903/v1.3.2#";

// One embedded object as the driver writes it into the container.
struct Embedded {
  std::string content;      // as stored (XML text, or base64)
  bool base64 = false;      // type codes 16 and above
  std::string description;  // empty: none
};

// The container text of the driver: MyObject1 with the empty ZOLMSignedFile, then the objects.
inline std::string ContainerText(const std::vector<Embedded>& objects) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><MyZOLMSignedFile>"
      "<MyObject1><ZOLMSignedFile/></MyObject1>";
  for (const Embedded& o : objects) {
    text += "<MyObject2><MyObject3 ";
    text += o.base64 ? "Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\">"
                     : "MimeType=\"text/xml\">";
    text += o.content;
    if (!o.description.empty()) {
      text += "</MyObject3><MyObject3>";
      text += o.base64 ? "<Description>" + o.description + "</Description>"
                       : "<Description2>" + o.description + "</Description2>";
    }
    text += "</MyObject3></MyObject2>";
  }
  return text + "</MyZOLMSignedFile>";
}

// A parsed document that lives as long as the object.
class ParsedDocument {
 public:
  explicit ParsedDocument(const std::string& text) : m_parser(kz4::xml::CreateSafeDomParser()) {
    // The builder works on the DOM without namespace support; the serialiser must not mix
    // namespace-aware nodes with its own (it would undeclare default namespaces on them).
    m_parser->setDoNamespaces(false);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "container");
    m_parser->parse(source);
    m_errors = m_parser->getErrorCount();
  }
  xercesc::DOMDocument* Document() const { return m_parser->getDocument(); }
  xercesc::DOMElement* Root() const { return Document()->getDocumentElement(); }
  size_t Errors() const { return m_errors; }

 private:
  kz4::xml::DomParserPtr m_parser;
  size_t m_errors = 0;
};

// The node written by the DOM serialiser as it stands, without pretty-printing.
inline std::string Serialise(const xercesc::DOMNode* node) {
  xercesc::DOMImplementation* implementation =
      xercesc::DOMImplementationRegistry::getDOMImplementation(XmlPtr(u"LS"));
  xercesc::DOMLSSerializer* serializer = implementation->createLSSerializer();
  xercesc::DOMLSOutput* output = implementation->createLSOutput();
  xercesc::MemBufFormatTarget target;
  output->setByteStream(&target);
  output->setEncoding(XmlPtr(u"UTF-8"));
  serializer->write(node, output);
  std::string text(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
  output->release();
  serializer->release();
  return text;
}

// The first element below node (depth first) with that qualified name, or null.
inline xercesc::DOMElement* Find(const xercesc::DOMNode* node, const std::string& name,
                                 int index = 0) {
  xercesc::DOMNodeList* list =
      node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE
          ? static_cast<const xercesc::DOMDocument*>(node)->getElementsByTagName(
                XmlPtr(ToXml(name)))
          : static_cast<const xercesc::DOMElement*>(node)->getElementsByTagName(
                XmlPtr(ToXml(name)));
  return list->getLength() > static_cast<XMLSize_t>(index)
             ? static_cast<xercesc::DOMElement*>(list->item(index))
             : nullptr;
}

inline std::string Attr(const xercesc::DOMElement* element, const char* name) {
  return element == nullptr ? "<none>" : FromXml(element->getAttribute(XmlPtr(ToXml(name))));
}

inline std::string Text(const xercesc::DOMElement* element) {
  return element == nullptr ? "<none>" : FromXml(element->getTextContent());
}

// Qualified names of the element children of node.
inline std::vector<std::string> ChildNames(const xercesc::DOMNode* node) {
  std::vector<std::string> names;
  for (const xercesc::DOMNode* c = node == nullptr ? nullptr : node->getFirstChild(); c != nullptr;
       c = c->getNextSibling()) {
    if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      names.push_back(FromXml(c->getNodeName()));
    }
  }
  return names;
}

inline std::string RunOk(const std::vector<std::string>& argv, std::string_view input = {}) {
  const kz4test::ProcessResult result = kz4test::RunProcess(argv, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
  return result.out;
}

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
  const std::string bytes = kz4test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The password of a PFX file of the test PKI, from pfx-passwords.txt.
inline std::string PfxPassword(const std::filesystem::path& pki, const std::string& file) {
  const std::string lines = kz4test::ReadFileBytes(pki / "pfx-passwords.txt");
  const size_t at = lines.find(file + "=");
  EXPECT_NE(at, std::string::npos) << file;
  const size_t start = at + file.size() + 1;
  return lines.substr(start, lines.find('\n', start) - start);
}

// "AB12..." as openssl prints the SHA-1 fingerprint, without colons.
inline std::string Sha1Thumbprint(const std::filesystem::path& der) {
  std::string out = RunOk({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-noout",
                           "-fingerprint", "-sha1"});
  out = out.substr(out.find('=') + 1);
  std::erase(out, ':');
  out.erase(out.find_last_not_of("\r\n") + 1);
  return out;
}

// xmlsec1 --verify of the file with the test root trusted and the intermediate untrusted.
inline kz4test::ProcessResult XmlsecVerify(const std::filesystem::path& pki,
                                           const std::filesystem::path& file,
                                           const std::string& signatureId,
                                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"xmlsec1",         "--verify",
                                   "--trusted-pem",   (pki / "root.crt").string(),
                                   "--untrusted-pem", (pki / "intermediate.crt").string(),
                                   "--id-attr:Id",    std::string(kXadesNs) + ":SignedProperties",
                                   "--id-attr:Id",    std::string(kDsigNs) + ":Object",
                                   "--id-attr:Id",    std::string(kDsigNs) + ":Signature",
                                   "--node-id",       signatureId};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(file.string());
  return kz4test::RunProcess(argv);
}

inline int XmllintSchema(const std::string& text, const std::string& schema) {
  const auto result =
      kz4test::RunProcess({"xmllint", "--noout", "--nonet", "--schema", schema, "-"}, text);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.exitCode;
}

// The private key of a test PKI file (<name>.p8.der).
inline kz4::openssl::EvpPkeyPtr ReadPkiKey(const std::filesystem::path& pki,
                                           const std::string& name) {
  const std::vector<unsigned char> der = ReadBytes(pki / (name + ".p8.der"));
  const unsigned char* p = der.data();
  kz4::openssl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_NE(key, nullptr) << name;
  return key;
}

// A store root of the test's own whose "MY" holds the signer with its key.
class SignerStore {
 public:
  explicit SignerStore(const std::filesystem::path& pki) {
    kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
    Add(pki, "signer", "kz4-builder-signer");
  }

  // Adds the test PKI's certificate <name>.der to "MY" with its key (<name>.p8.der) in the
  // key container.
  void Add(const std::filesystem::path& pki, const std::string& name,
           const std::string& container) {
    auto store = kz4::certstore::FolderStore::Open("MY");
    ASSERT_NE(store, nullptr);
    const auto certificate = kz4::certstore::CertContext::FromDer(ReadBytes(pki / (name + ".der")));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(store->AddCertificate(certificate, nullptr), kz4::certstore::StoreResult::Ok);
    const kz4::openssl::EvpPkeyPtr key = ReadPkiKey(pki, name);
    EXPECT_TRUE(kz4::certstore::KeyStore::Save(container, key.get()));
    EXPECT_EQ(
        store->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer, container),
        kz4::certstore::StoreResult::Ok);
  }
  ~SignerStore() { kz4::certstore::SetStoreRoot(std::nullopt); }
  SignerStore(const SignerStore&) = delete;
  SignerStore& operator=(const SignerStore&) = delete;

 private:
  kz4test::TempDir m_dir;
};

// A test with the PKI made and a store whose "MY" holds the signer; skipped without the PKI.
class SignerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_store = std::make_unique<SignerStore>(m_pki);
    m_thumbprint = Sha1Thumbprint(m_pki / "signer.der");
  }

  std::filesystem::path m_pki;
  std::unique_ptr<SignerStore> m_store;
  std::string m_thumbprint;  // of the signer's certificate
};

// Sets both process-wide hash choices for the life of the object (a KZ4XAdES made later puts
// them back to SHA-1).
class HashChoice {
 public:
  HashChoice(uint32_t referenceType, uint32_t signatureType) {
    EXPECT_TRUE(m_context.SetHashType(KZ4XADES_HASH_REFERENCES, referenceType));
    EXPECT_TRUE(m_context.SetHashType(KZ4XADES_HASH_SIGNATURE, signatureType));
  }

 private:
  KZ4XAdES m_context;  // also keeps Xerces initialised
};

// A builder on a fresh container with the given objects, skeleton made.
struct Built {
  explicit Built(const std::vector<Embedded>& objects, const std::string& ds = "ds",
                 const std::string& xades = "xades")
      : doc(ContainerText(objects)), sign(ds, xades) {
    EXPECT_EQ(doc.Errors(), 0u);
    sign.setDoc(doc.Document());
    sign.setParent(Find(doc.Document(), "ZOLMSignedFile"));
  }
  xercesc::DOMElement* Signature() const { return sign.element(KZ4XMLSign::kSignature); }
  ParsedDocument doc;
  KZ4XMLSign sign;
};

// The Signature written as a file of its own.
inline std::filesystem::path WriteSignature(const kz4test::TempDir& dir, const Built& built,
                                            const std::string& name = "signature.xml") {
  return dir.WriteFile(
      name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Serialise(built.Signature()));
}

}  // namespace signtest
