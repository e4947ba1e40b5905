// The members for derived classes: XML texts wrapped as "ZOLM-Object-%d" objects and signed
// (checked by xmlsec1 and xml-security-c), and a new signature spliced into an existing text
// whose bytes stay.
#include <gtest/gtest.h>

#include <cstring>
#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGSignature.hpp>

#include "GlobalHeap.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "MemoryURIResolver.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"

namespace {

// Signs as Sign does, with the objects wrapped into the document first.
class WrappingSigner : public KZ4XMLDSig {
 public:
  // Runs the protected signing steps in order: get the document, wrap the objects, build the
  // signature node, prepare the key, sign, turn the DOM into text. A failure before signing or a
  // null text gives an empty string, so callers test for empty and then read GetLastError.
  std::string SignWrapped(int mode, int keyInfoType) {
    const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
    xercesc::DOMDocument* document = GetSignatureDocument(parser.get(), mode);
    if (document == nullptr) {
      return {};
    }
    // The returned document replaces the old pointer, because the signature node must be created
    // in the same document that is turned into text below.
    document = ChangeSignatureDocument(document, parser.get(), mode);
    if (document == nullptr) {
      return {};
    }
    DSIGSignature* signature = CreateSignatureNode(mode, document, nullptr);
    // Key and certificate are declared outside the condition so that they live past sign(); inside
    // it they would be gone before the key is used.
    kz4::certstore::KeyHandle key;
    kz4::certstore::CertContextPtr certificate;
    // The short circuit keeps PrepareSign away from a null signature. ReleaseSignatureNode is then
    // reached with null if creation failed, and with a real node if only the preparation did.
    if (signature == nullptr || !PrepareSign(signature, &key, &certificate, keyInfoType)) {
      ReleaseSignatureNode(signature);
      RemoveCryptoProvider();
      return {};
    }
    MemoryURIResolver resolver(References());
    signature->setURIResolver(&resolver);
    signature->sign();
    RemoveCryptoProvider();
    // The text is taken after sign(), so that it holds the digest and signature values, and before
    // the signature node is released.
    char* text = DOM2LPSTR(document);
    ReleaseSignatureNode(signature);
    // The characters are copied first because the buffer is freed on the next line.
    std::string result = text != nullptr ? text : "";
    kz4::win::GlobalFree(text);
    return result;
  }

  // Makes ChangeSignature callable from the tests. Null means that nothing could be spliced;
  // callers here copy the text while the signer still lives and do not free it.
  const char* Splice(const char* existing, const char* created) {
    return ChangeSignature(existing, created);
  }
};

// Widening char by char is enough because hex digits are ASCII. The BSTR exists just for the
// duration of the call.
void SetThumbprint(KZ4XMLDSig& signer, const std::string& hex) {
  const std::u16string wide(hex.begin(), hex.end());
  kz4::win::BSTR thumbprint = kz4::win::SysAllocString(wide);
  signer.SetCertificateSHA1(thumbprint);
  kz4::win::SysFreeString(thumbprint);
}

TEST(KZ4XMLDSigSpliceTest, WrappedObjectsSignAndVerify) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  struct Case {
    const char* name;
    int mode;
    const char* envelope;  // for mode 1
    const char* lastTag;   // the text ends with the signature and this
  };
  // The second envelope already holds the Id ZOLM-Object-1, so numbering has to move on to 2 and
  // 3. The third has an empty root, which must be opened into a start and an end tag to take the
  // signature.
  const Case cases[] = {
      {"new document", 0, nullptr, "</ZOLMSignedFile>"},
      {"enveloped, root with content", 1, "<doc><x Id=\"ZOLM-Object-1\">taken</x></doc>", "</doc>"},
      {"enveloped, empty root", 1, "<doc a=\"1\"/>", "</doc>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrappingSigner signer;
    SetThumbprint(signer, store.Sha1("signer.der"));
    // The XML declaration and the final line break must be gone once this is embedded, since a
    // declaration is not allowed inside an element; the next object's default namespace must stay.
    ASSERT_TRUE(signer.SetXMLToSign(1, nullptr, "<?xml version=\"1.0\"?><o1>first</o1>\n"));
    ASSERT_TRUE(signer.SetXMLToSign(1, nullptr, "<o2 xmlns=\"urn:two\">second</o2>"));
    ASSERT_TRUE(signer.SetFileContent(1, "c.txt", "content of c", 12));
    if (c.envelope != nullptr) {
      ASSERT_TRUE(signer.SetSignatureFile(1, c.envelope));
    }
    const std::string signedText = signer.SignWrapped(c.mode, 2);
    ASSERT_FALSE(signedText.empty()) << std::hex << signer.GetLastError();
    // Layout is checked on a copy without line breaks. The verifiers get signedText itself,
    // because line breaks inside SignedInfo are covered by the signature.
    std::string text = signedText;
    std::erase(text, '\n');  // xml-security-c's line breaks between its elements, for the layout
    ASSERT_FALSE(text.empty()) << std::hex << signer.GetLastError();
    const bool taken = c.envelope != nullptr && std::string(c.envelope).find("Object-1") != std::string::npos;
    const std::string first = taken ? "ZOLM-Object-2" : "ZOLM-Object-1";
    const std::string second = taken ? "ZOLM-Object-3" : "ZOLM-Object-2";
    // Wrapping also writes the chosen Id back into the object records, as "#ZOLM-Object-1" or, for
    // the second case, "#ZOLM-Object-2".
    EXPECT_EQ(signer.Objects()[0].referenceUri, "#" + first);
    EXPECT_EQ(signer.Objects()[1].referenceUri, "#" + second);
    // Object references first, in record order, then the reference list, enveloped last.
    const size_t r1 = text.find("<ds:Reference Type=\"http://www.w3.org/2000/09/xmldsig#Object\" URI=\"#" + first + "\">");
    const size_t r2 = text.find("<ds:Reference Type=\"http://www.w3.org/2000/09/xmldsig#Object\" URI=\"#" + second + "\">");
    const size_t r3 = text.find("<ds:Reference URI=\"c.txt\">");
    ASSERT_NE(r1, std::string::npos) << text;
    EXPECT_LT(r1, r2);
    EXPECT_LT(r2, r3);
    // An empty URI means the document that holds the signature, so this reference is expected for
    // the enveloped mode.
    if (c.mode == 1) {
      EXPECT_LT(r3, text.find("<ds:Reference URI=\"\">"));
    }
    EXPECT_NE(text.find("<ds:Object Id=\"" + first + "\"><o1>first</o1></ds:Object><ds:Object Id=\"" +
                        second + "\"><o2 xmlns=\"urn:two\">second</o2></ds:Object>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("<Object"), std::string::npos);  // the holders were taken out
    // 15 is the length of "</ds:Signature>". With "</doc>" the last 21 characters are compared,
    // which proves that the signature is the root's last child.
    EXPECT_EQ(text.substr(text.size() - 15 - std::strlen(c.lastTag)),
              std::string("</ds:Signature>") + c.lastTag);
    kz4test::TempDir dir;
    // The signer had c.txt from memory; the outside checkers need it as a file next to the signed
    // text.
    dir.WriteFile("c.txt", "content of c");
    const auto file = dir.WriteFile("signed.xml", signedText);
    EXPECT_EQ(kz4test::XmlsecVerify(file, pki, 2), "");
    EXPECT_EQ(kz4test::XmlSecurityVerify(signedText, pki, dir.path()), "");
    std::string changed = signedText;
    // Searching with the end tag hits the object's content, and the replacement has the same
    // length, so a single signed letter differs.
    changed.replace(changed.find("second</o2>"), 6, "secont");
    EXPECT_NE(kz4test::XmlsecVerify(dir.WriteFile("changed.xml", changed), pki, 2), "");

    // The object's own verification finds the objects by their Id.
    for (const auto& [text, expected] : {std::pair{signedText, true}, std::pair{changed, false}}) {
      KZ4XMLDSig verifier;
      ASSERT_TRUE(verifier.SetFileContent(1, "c.txt", "content of c", 12));
      ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
      // Starting from the opposite of the expected verdict exposes a call that leaves the flag
      // untouched. The call itself returns true for the changed text too: the check ran, and the
      // verdict is in the flag.
      bool valid = !expected;
      EXPECT_TRUE(verifier.VerifySignature(0, &valid)) << std::hex << verifier.GetLastError();
      EXPECT_EQ(valid, expected);
    }
  }
}

TEST(KZ4XMLDSigSpliceTest, ChangeSignatureKeepsTheExistingBytes) {
  const std::string signature =
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">S</ds:Signature>";
  struct Case {
    const char* name;
    std::string existing;
    std::string created;
    const char* result;  // null: no result
  };
  // The first case shows where the parts come from: the content is the existing text's x with its
  // attributes, not the new text's empty x, and just the signature is taken from the new text.
  // Single quotes become double, CR LF becomes LF, or a blank inside an attribute value, and a
  // bare double quote becomes &quot;. The null cases differ from a usable pair in the root's name,
  // the missing signature, or what stands before or after the new root.
  const Case cases[] = {
      {"quotes and line breaks",
       "  <?xml version='1.0'?>\r\n<root a='1' b=\"2\">\r\n<x c='l1\r\nl2' d='q\"'/>\r\n</root>\r\n",
       "<?xml version=\"1.0\"?><root a=\"1\" b=\"2\"><x/>" + signature + "</root>",
       "<?xml version=\"1.0\"?><root a=\"1\" b=\"2\">\n<x c=\"l1 l2\" d=\"q&quot;\"/>\n"
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">S</ds:Signature></root>"},
      {"empty existing root", "<root a='1'/>",
       "<?xml version=\"1.0\"?><root a=\"1\">" + signature + "</root>",
       "<?xml version=\"1.0\"?><root a=\"1\"><ds:Signature "
       "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">S</ds:Signature></root>"},
      {"new text not ending with an end tag", "<root/>", "<root>" + signature + "</root><x/>",
       nullptr},
      {"no signature in the new text", "<root/>", "<?xml?><root></root>", nullptr},
      {"new root at the start", "<root/>", "<root>" + signature + "</root>", nullptr},
      {"other root in the existing text", "<other/>", "<?xml?><root>" + signature + "</root>",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrappingSigner signer;
    const char* result = signer.Splice(c.existing.c_str(), c.created.c_str());
    if (c.result == nullptr) {
      EXPECT_EQ(result, nullptr);
    } else {
      // Stops here on null, since building a std::string from it is undefined; the string also
      // makes the comparison one of text, not of addresses.
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(std::string(result), c.result);
    }
  }
}

// A co-signature spliced into a text with single quotes and CR LF still verifies.
TEST(KZ4XMLDSigSpliceTest, SplicedSignatureVerifies) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const std::string existing =
      "<?xml version='1.0' encoding='UTF-8'?>\r\n<doc kind='a'>\r\n  <item n='1'>one</item>\r\n</doc>\r\n";
  WrappingSigner signer;
  SetThumbprint(signer, store.Sha1("signer.der"));
  ASSERT_TRUE(signer.SetSignatureFile(1, existing.c_str()));
  // Signs the parsed document, where CR LF is already LF; canonical form writes attributes in
  // double quotes. The digest therefore also fits the spliced text with its changed quotes and
  // line ends.
  ASSERT_TRUE(signer.Sign(1, 2));
  const std::string created = kz4test::SignedText(signer);
  const char* spliced = signer.Splice(existing.c_str(), created.c_str());
  ASSERT_NE(spliced, nullptr);
  const std::string text = spliced;
  // Blanks and line breaks inside doc are signed content, so the indent and the break before the
  // signature have to survive the splice.
  EXPECT_NE(text.find("<doc kind=\"a\">\n  <item n=\"1\">one</item>\n<ds:Signature"),
            std::string::npos)
      << text;
  kz4test::TempDir dir;
  EXPECT_EQ(kz4test::XmlsecVerify(dir.WriteFile("spliced.xml", text), pki, 2), "");
}

}  // namespace

// An object in another encoding than the signature's document is embedded as the same
// characters: its Polish letters are signed as xmlsec1 reads them, in every encoding read here.
TEST(KZ4XMLDSigSpliceTest, ObjectsInOtherEncodingsAreEmbeddedAsTheirCharacters) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  struct Case {
    const char* encoding;
    const char* letters;  // "Zażółć" in that encoding
  };
  // The two single-byte encodings share the same bytes for these four letters, for example BF for
  // "ż", while UTF-8 needs two bytes for each, here C5 BC.
  const Case cases[] = {
      {"windows-1250", "Za\xBF\xF3\xB3\xE6"},
      {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6"},
      {"UTF-8", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    WrappingSigner signer;
    SetThumbprint(signer, store.Sha1("signer.der"));
    // The declaration is what tells the parser how to read the letters, so it must name the
    // encoding the bytes are really in.
    const std::string object = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                               "\"?><o1>" + c.letters + " 100 PLN</o1>\n";
    ASSERT_TRUE(signer.SetXMLToSign(1, nullptr, object.c_str()))
        << std::hex << signer.GetLastError();
    const std::string signedText = signer.SignWrapped(0, 2);
    ASSERT_FALSE(signedText.empty()) << std::hex << signer.GetLastError();
    // The expected bytes are UTF-8 for all three inputs. The blank after \x87 also ends the hex
    // escape; a digit directly behind it would be read as part of it.
    EXPECT_NE(signedText.find("<o1>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 100 PLN</o1>"),
              std::string::npos)
        << signedText;
    kz4test::TempDir dir;
    const auto file = dir.WriteFile("signed.xml", signedText);
    EXPECT_EQ(kz4test::XmlsecVerify(file, pki, 2), "");
  }
}
