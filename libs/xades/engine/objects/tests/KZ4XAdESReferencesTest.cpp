// The reference readers of KZ4XAdES over a stored signature document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "document/KZ4XMLSignature.h"
#include "ObjectsTestHelpers.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using Access = KZ4XAdESTestAccess;
using namespace sigfix;

// Expected in front of a result that is a whole document or a whole element. The content of an
// Object comes without it.
constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr uint32_t kOk = KZ4ER_OK;
constexpr uint32_t kSignatureMissing = KZ4ER_XADES_NOT_FOUND;
constexpr uint32_t kReferenceMissing = KZ4ER_XADES_INCORRECT;

// Stored as written, so that the character references go through the canonical marks: the
// second reference's URI and the Object content hold one each.
const std::string kStored =
    "<root><data>d</data>" +
    Signature("ds:", " Id=\"S1\"",
              Reference("ds:", " URI=\"\"") + Reference("ds:", " URI=\"#O&#49;\"") +
                  SignedPropertiesReference("ds:", "SP1"),
              "<ds:Object Id=\"O1\"><p>&#65;&amp;b</p></ds:Object><ds:Object Id=\"O3\"/>" +
                  QualifyingObject("ds:", "xades:", "SP1", {}, " Id=\"QP1\"")) +
    "</root>";

// kStored as xmlsec1 signs it with the test signer's key (an enveloped reference in place of the
// bare one), the character references written back afterwards: the canonical text is the same.
// Content is handed out only under a signature value that verifies.
std::string SignedStored(const std::filesystem::path& pki, const kz4test::TempDir& dir) {
  // Signed with the characters written plainly, "#O1" and "A". They are turned into "&#49;" and
  // "&#65;" only after signing; canonicalization resolves character references, so digests and
  // signature value still match.
  const std::string templateText =
      "<root><data>d</data>" +
      checkfix::SignatureTemplate(
          checkfix::Reference("", checkfix::Transform(kEnveloped)) +
              checkfix::Reference("#O1", {}) +
              checkfix::Reference("#SP1", {}, kSignedPropertiesType),
          "<ds:Object Id=\"O1\"><p>A&amp;b</p></ds:Object><ds:Object Id=\"O3\"/>" +
              QualifyingObject("ds:", "xades:", "SP1", {}, " Id=\"QP1\"")) +
      "</root>";
  const std::string text = checkfix::SignWithXmlsec(pki, dir, "references", templateText,
                                                    {"Object", "SignedProperties"});
  // Whatever the signing tool writes before the root element, such as an XML declaration, is cut
  // off, so the text starts at the root as kStored does.
  const size_t root = text.find("<root>");
  EXPECT_NE(root, std::string::npos) << text;
  // An empty result reports the failure to ReadReference, which stops there before it runs any
  // case.
  return root == std::string::npos
             ? std::string()
             : checkfix::Replace(checkfix::Replace(text.substr(root), "<p>A&amp;b</p>",
                                                   "<p>&#65;&amp;b</p>"),
                                 "URI=\"#O1\"", "URI=\"#O&#49;\"");
}

// Both indexes count from zero: n picks the signature in the document, r the reference within it.
struct UriCase {
  const char* name;
  int32_t n;
  int32_t r;
  const char* uri;
  int32_t status;
  uint32_t code;
  const char* text;  // error description
};

// The status tells the kinds of reference apart: 0 for one naming an Object, 1 for the signed
// properties, 2 for the empty URI, -1 for failure. A wrong signature index and a wrong reference
// index give different codes, and the number in the text differs as well.
const UriCase kUriCases[] = {
    {"empty URI", 0, 0, "", 2, kOk, "<none>"},
    {"URI with a character reference", 0, 1, "#O1", 0, kOk, "<none>"},
    {"SignedProperties reference", 0, 2, "#SP1", 1, kOk, "<none>"},
    {"past the last reference", 0, 3, "", -1, kReferenceMissing, "Reference not exist(2)"},
    {"no second signature", 1, 0, "", -1, kSignatureMissing, "Signature not exist(1)"},
};

TEST(KZ4XAdESReferences, GetReferenceURI) {
  for (const UriCase& c : kUriCases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    Access::SetSignatureDocument(x, kStored);
    int32_t status = 99;
    EXPECT_STREQ(x.GetReferenceURI(c.n, c.r, status), c.uri);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(objects_test::Description(x), c.text);
    // The marks that stand for character references while the text is read must be gone after each
    // call, the failing ones included.
    EXPECT_TRUE(Access::CanonicalMarks(x).empty());
  }
}

TEST(KZ4XAdESReferences, GetReferenceURIHandsOutTheNarrowSlot) {
  KZ4XAdES x;
  Access::SetSignatureDocument(x, kStored);
  int32_t status = 99;
  const char* uri = x.GetReferenceURI(0, 1, status);
  // The pointer leads into the object's own slot, so the caller does not own it and must not use
  // it after the object is gone.
  EXPECT_EQ(uri, Access::NarrowSlot(x));
  EXPECT_STREQ(uri, "#O1");
}

struct ReadCase {
  const char* name;
  const char* uri;
  std::string content;
  uint32_t code;  // after the call, which starts from a record of kSignatureMissing
  const char* text;
};

// The first three rows succeed and must leave the earlier error record as it was, hence the
// expected "Singnature is not found(1)", spelled as the engine writes it. What comes back depends
// on the target: the document without its signature, the inside of an Object, or the whole
// SignedProperties element with the namespaces in scope, even xmlns:ds, which no name in it uses.
// An Object with nothing inside is reported like an unknown Id, and an Id counts only with its
// "#".
const ReadCase kReadCases[] = {
    {"the document without the signature", "",
     std::string(kDeclarationLine) + "<root><data>d</data></root>", kSignatureMissing,
     "Singnature is not found(1)"},
    {"an Object: its content, references put back", "#O1", "<p>A&amp;b</p>", kSignatureMissing,
     "Singnature is not found(1)"},
    {"SignedProperties: the whole element", "#SP1",
     std::string(kDeclarationLine) + "<xades:SignedProperties xmlns:ds=\"" + kDsig +
         "\" xmlns:xades=\"" + kXades +
         "\" Id=\"SP1\"><xades:SignedSignatureProperties><xades:SigningTime>"
         "2026-01-01T00:00:00Z</xades:SigningTime></xades:SignedSignatureProperties>"
         "</xades:SignedProperties>",
     kSignatureMissing, "Singnature is not found(1)"},
    // No Reference names QualifyingProperties: whatever it holds beside the signed properties
    // was never signed.
    {"QualifyingProperties, which no reference names", "#QP1", "", kReferenceMissing,
     "Object not covered by any reference of the signature(2)"},
    {"an empty Object", "#O3", "", kReferenceMissing, "Object not exist(2)"},
    {"\"#\" alone", "#", "", kReferenceMissing, "Object not exist(2)"},
    {"an Id without \"#\"", "O1", "", kReferenceMissing, "Object not exist(2)"},
    {"an unknown Id", "#nothing", "", kReferenceMissing, "Object not exist(2)"},
};

TEST(KZ4XAdESReferences, ReadReference) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string signedStored = SignedStored(pki, dir);
  ASSERT_FALSE(signedStored.empty());
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // What is handed out is read from the signed text; the refusals come before any check.
    const std::string& stored = c.content.empty() ? kStored : signedStored;
    // A fresh object per row, so that the record set by the first call is the only earlier error.
    KZ4XAdES x;
    EXPECT_STREQ(x.ReadReference(0, "#O1"), "");  // no document yet: sets the record
    EXPECT_EQ(x.GetLastError(), kSignatureMissing);
    Access::SetSignatureDocument(x, stored);
    EXPECT_EQ(x.ReadReference(0, c.uri), c.content);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(objects_test::Description(x), c.text);
    EXPECT_TRUE(Access::CanonicalMarks(x).empty());
    EXPECT_EQ(Access::SignatureDocument(x), stored);  // each call reads a copy
  }
}

TEST(KZ4XAdESReferences, BareSignatureHasNoEnvelopingDocument) {
  KZ4XAdES x;
  // The signature is itself the root here. The empty URI means the document without the signature,
  // and nothing remains once that is taken away.
  Access::SetSignatureDocument(x, DsigSignature("ds:", "A"));
  EXPECT_STREQ(x.ReadReference(0, ""), "");
  EXPECT_EQ(x.GetLastError(), kReferenceMissing);
  EXPECT_EQ(objects_test::Description(x), "Object not exist(2)");
}

TEST(KZ4XAdESReferences, NoSecondSignature) {
  KZ4XAdES x;
  Access::SetSignatureDocument(x, kStored);
  // Index 1 asks for a second signature. The empty URI would be readable for the first one, so the
  // missing signature alone decides the error.
  EXPECT_STREQ(x.ReadReference(1, ""), "");
  EXPECT_EQ(x.GetLastError(), kSignatureMissing);
  EXPECT_EQ(objects_test::Description(x), "Signature not exist(1)");
}

TEST(KZ4XAdESReferences, RepeatedIdIsRefusedWithItsReason) {
  // Two elements carry the Id "X": one outside the signature, placed first, and the Object inside
  // it. Picking either could hand out "forged" as the signed content, so the reference counts as
  // unresolvable.
  const std::string wrapped = "<root><x Id=\"X\">forged</x>" +
                              Signature("ds:", "", Reference("ds:", " URI=\"#X\""),
                                        "<ds:Object Id=\"X\">signed</ds:Object>") +
                              "</root>";
  KZ4XAdES x;
  Access::SetSignatureDocument(x, wrapped);
  int32_t status = 99;
  // Even listing the URI is refused, although reference 0 exists and its URI could be read. Both
  // readers give the same code and the same reason.
  EXPECT_STREQ(x.GetReferenceURI(0, 0, status), "");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(x.GetLastError(), kReferenceMissing);
  EXPECT_EQ(objects_test::Description(x), kRepeatedIdText);
  EXPECT_STREQ(x.ReadReference(0, "#X"), "");
  EXPECT_EQ(x.GetLastError(), kReferenceMissing);
  EXPECT_EQ(objects_test::Description(x), kRepeatedIdText);
}

}  // namespace
