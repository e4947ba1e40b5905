// The XPointer forms XML-DSig recommends for same-document references, "#xpointer(/)" and
// "#xpointer(id('ID'))", signed by xmlsec1 over a document whose internal subset declares the Id:
// verified on both routes as the plain forms "" and "#ID" are, a change in what they cover fails
// as in xmlsec1, and one Id carried by two elements is refused as under the plain form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlUris.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/CurrentRouteForced.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"

namespace {

using checkfix::Replace;
using checkfix::Transform;

constexpr char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE umowa [\n<!ATTLIST dane Id ID #IMPLIED>\n]>\n"
    "<umowa><dane Id=\"d1\">kwota 100 PLN</dane><!-- uwaga -->@SIG@</umowa>\n";

struct Verdict {
  bool valid = false;
  uint32_t code = 0;
  std::string text;
};

Verdict OnRoute(const std::string& text, bool treeRoute) {
  std::optional<CurrentRouteForced> forced;
  if (treeRoute) {
    forced.emplace();
  }
  KZ4XAdES x;
  Verdict verdict;
  if (!x.SetSignatureFile(1, text.c_str())) {
    verdict.code = x.GetLastError();
    verdict.text = engtest::ErrorText(x);
    return verdict;
  }
  verdict.valid = x.VerifySignature(0, nullptr);
  verdict.code = x.GetLastError();
  verdict.text = engtest::ErrorText(x);
  return verdict;
}

TEST(XPointerReference, RecommendedFormsVerifyAsThePlainFormsBesideXmlsec) {
  KZ4_REQUIRE_PKI(pki);
  const std::string enveloped =
      Transform(kz4::uri::kEnvelopedSignature) + Transform(kz4::uri::kC14n);
  const std::string c14n = Transform(kz4::uri::kC14n);
  const struct {
    const char* name;
    std::string uri;
    std::string transforms;
    std::string edit;  // the text changed in the signed document
    bool valid;
    uint32_t code;
    std::string text;  // the failure text; "" for a valid signature
  } rows[] = {
      {"#d1 as signed", "#d1", c14n, "", true, KZ4ER_OK, ""},
      {"#xpointer(id('d1')) as signed", "#xpointer(id('d1'))", c14n, "", true, KZ4ER_OK, ""},
      {"#xpointer(id(\"d1\")) as signed", "#xpointer(id(&quot;d1&quot;))", c14n, "", true,
       KZ4ER_OK, ""},
      {"#xpointer(id('d1')), the element changed", "#xpointer(id('d1'))", c14n, "kwota 900",
       false, KZ4ER_XADES_DIGEST_DIFFERS, "#d1 - wartość skrótu SHA-256 jest niepoprawna (4)"},
      {"#xpointer(/) as signed", "#xpointer(/)", enveloped, "", true, KZ4ER_OK, ""},
      {"#xpointer(/), the document changed", "#xpointer(/)", enveloped, "kwota 900", false,
       KZ4ER_XADES_DIGEST_DIFFERS,
       "Wartość skrótu SHA-256 dokumentu do której został dołączony podpis "
       "(enveloped-signature) (8)"},
      // Canonical XML without comments drops the XPointer's comments as the plain form's.
      {"#xpointer(/), a comment changed", "#xpointer(/)", enveloped, "<!-- uwagi -->", true,
       KZ4ER_OK, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::TempDir dir;
    const std::string reference = checkfix::Reference(row.uri, row.transforms);
    const std::string document =
        Replace(kDocument, "@SIG@", checkfix::SignatureTemplate(reference));
    const std::string genuine = checkfix::SignWithXmlsec(pki, dir, "xpointer", document);
    ASSERT_FALSE(genuine.empty());
    const std::string text =
        row.edit.empty()
            ? genuine
            : Replace(genuine, row.edit == "<!-- uwagi -->" ? "<!-- uwaga -->" : "kwota 100",
                      row.edit);
    EXPECT_EQ(checkfix::XmlsecAccepts(pki, dir, text, {}), row.valid);
    for (const bool treeRoute : {false, true}) {
      SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
      const Verdict verdict = OnRoute(text, treeRoute);
      EXPECT_EQ(verdict.valid, row.valid) << verdict.text;
      EXPECT_EQ(verdict.code, row.code) << verdict.text;
      EXPECT_EQ(verdict.text, row.text);
    }
  }
}

// One Id carried by two elements: whichever an XPointer's search meets first is the writer's
// choice, so the reference is refused as the plain form's is; a form with comments, whose node
// set the plain form's reading would not give, is refused by name.
TEST(XPointerReference, RepeatedIdsAndFormsWithCommentsAreRefused) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string document = Replace(
      kDocument, "@SIG@",
      checkfix::SignatureTemplate(checkfix::Reference("#xpointer(id('d1'))",
                                                      Transform(kz4::uri::kC14n))));
  const std::string genuine = checkfix::SignWithXmlsec(pki, dir, "xpointer", document);
  ASSERT_FALSE(genuine.empty());
  const std::string repeated =
      Replace(genuine, "<!-- uwaga -->", "<!-- uwaga --><inne Id=\"d1\">kwota 900 PLN</inne>");
  for (const bool treeRoute : {false, true}) {
    SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
    const Verdict verdict = OnRoute(repeated, treeRoute);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_XADES_BAD_REFERENCE) << verdict.text;
    EXPECT_NE(verdict.text.find("the referenced Id occurs more than once"), std::string::npos)
        << verdict.text;
  }

  const std::string withComments = Replace(
      kDocument, "@SIG@",
      checkfix::SignatureTemplate(checkfix::Reference(
          "#xpointer(id('d1'))", Transform(kz4::uri::kC14nWithComments))));
  const std::string signedWithComments =
      checkfix::SignWithXmlsec(pki, dir, "comments", withComments);
  ASSERT_FALSE(signedWithComments.empty());
  for (const bool treeRoute : {false, true}) {
    SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
    const Verdict verdict = OnRoute(signedWithComments, treeRoute);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_XADES_UNSUPPORTED_ALGORITHM) << verdict.text;
    EXPECT_NE(verdict.text.find(kz4::uri::kC14nWithComments), std::string::npos) << verdict.text;
  }
}

}  // namespace
