// A same-document Reference whose transforms are base64 and then Canonical XML, over an Object
// holding an XML document's base64: the decoded octets are read as a document (by the one
// decoder first) and written canonically, as xmlsec1 digests them, on both routes; a failure text
// names the Reference's own digest algorithm.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "ScopedTestTrust.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/CurrentRouteForced.h"
#include "timestamps/tests/OutsideReferenceFixture.h"

namespace {

using engtest::ErrorText;
using engtest::ReplaceFirst;

constexpr char kInvoice[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<faktura nr=\"7\" waluta='PLN'>kwota \xC2\xA4 100</faktura>\n";

// In lines ending LF alone, which xmlsec1 writes back as they stand.
std::string Base64Of(const std::string& octets) {
  std::string text = BytesToBase64Text({octets.begin(), octets.end()});
  std::erase(text, '\r');
  return text;
}

std::string InEncoding(const std::string& utf8, const std::string& encoding) {
  const std::string declared = ReplaceFirst(utf8, "UTF-8", encoding);
  const kz4test::ProcessResult converted =
      kz4test::RunProcess({"iconv", "-f", "UTF-8", "-t", encoding}, declared);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  return converted.out;
}

class SameDocumentTransforms : public outsidefix::OutsideReferenceFixture {
 protected:
  // xmlsec1's signature over the Object "obj" through base64 and inclusive Canonical XML.
  std::string SignedOverObject() {
    const std::string references = checkfix::Reference(
        "#obj", checkfix::Transform(kz4::uri::kBase64Transform) +
                    checkfix::Transform(kz4::uri::kC14n));
    const std::string text =
        ReplaceFirst(outsidefix::DetachedTemplate(m_pki, references), "<ds:Object>",
                     "<ds:Object Id=\"obj\">" + Base64Of(kInvoice) + "</ds:Object><ds:Object>");
    return SignedTemplate("object", text, {"--id-attr:Id", "Object"});
  }

  bool XmlsecTakes(const std::string& text) const {
    return signtest::XmlsecVerify(m_pki, m_dir.WriteFile("judged.xml", text), "S1").exitCode == 0;
  }
};

TEST_F(SameDocumentTransforms, Base64ThenCanonicalXmlDigestsTheDocumentTheOctetsHold) {
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string signedText = SignedOverObject();
  ASSERT_FALSE(signedText.empty());
  const std::string held = Base64Of(kInvoice);
  ASSERT_NE(signedText.find(held), std::string::npos);
  const struct {
    const char* name;
    std::string document;  // what the Object holds in base64
    bool xmlsecVerifies;
    bool valid;
  } rows[] = {
      {"as signed", kInvoice, true, true},
      {"attribute order and quotes written otherwise",
       ReplaceFirst(kInvoice, "nr=\"7\" waluta='PLN'", "waluta=\"PLN\" nr='7'"), true, true},
      {"in ISO-8859-2", InEncoding(kInvoice, "ISO-8859-2"), true, true},
      {"under another spelling of ISO-8859-2", InEncoding(kInvoice, "l2"), true, true},
      // libxml2 reads FF as the sign signed; Xerces's own table would read another.
      {"in MacCyrillic", InEncoding(kInvoice, "MacCyrillic"), true, false},
      {"one word changed", ReplaceFirst(kInvoice, "100", "900"), false, false},
      {"no XML document", "kwota 100", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = ReplaceFirst(signedText, held, Base64Of(row.document));
    EXPECT_EQ(XmlsecTakes(text), row.xmlsecVerifies);
    for (const bool treeRoute : {false, true}) {
      SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
      std::optional<CurrentRouteForced> forced;
      if (treeRoute) {
        forced.emplace();
      }
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
      EXPECT_EQ(x.VerifySignature(0, nullptr), row.valid) << ErrorText(x);
      EXPECT_EQ(x.GetLastError(), row.valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS);
      EXPECT_EQ(ErrorText(x), row.valid ? std::string()
                                        : "#obj - wartość skrótu SHA-256 jest niepoprawna (4)");
    }
  }
}

}  // namespace
