// Reading the References of a signature and the content that same-document references point to.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "document/KZ4XMLSignature.h"
#include "RunProcess.h"
#include "tests/SignatureFixtures.h"

namespace {

using namespace sigfix;

// Put into the output strings before a call, so that an output the reader left alone can be told
// from one it set to the empty string.
constexpr char kUnset[] = "unset";
// Canonical XML has no XML declaration, so the tests cut this line off before they compare the
// reader's text with xmllint's.
constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

const std::string kXPath = "not(ancestor-or-self::ds:Signature)";
// The first Algorithm is the one expected back as the transform: enveloped-signature, not the
// XPath filter or the canonicalisation that follow it.
const std::string kEnvelopedTransforms =
    "<ds:Transforms><ds:Transform Algorithm=\"" + std::string(kEnveloped) +
    "\"/><ds:Transform Algorithm=\"" + kXPathFilter + "\"><ds:XPath>" + kXPath +
    "</ds:XPath></ds:Transform><ds:Transform Algorithm=\"" + kC14n + "\"/></ds:Transforms>";
// The second and third Reference have the same Type but give Type and URI in opposite order, so
// that result 1 may not depend on the order of the attributes.
const std::string kThree =
    Reference("ds:", " URI=\"\"", kEnvelopedTransforms) +
    Reference("ds:",
              std::string(" URI=\"#SP1\" Type=\"") + kSignedPropertiesType + "\" Id=\"r1\"") +
    Reference("ds:", std::string(" Type=\"") + kSignedPropertiesType + "\" URI=\"#SP2\"");

// Each output has its own expectation because a failing read can leave some of them written. In
// "SHA-256 with 20 bytes" the digest holds its 20 bytes and xpath is empty, while uri is still
// unset.
struct ReferenceCase {
  const char* name;
  std::string references;  // the content of SignedInfo after SignatureMethod
  // Counted from 0: of the three References in kThree, position 2 is the last and position 3 gives
  // -2.
  int32_t position;
  // 0 is an ordinary Reference, 1 one whose Type is exactly the SignedProperties type. -2 means no
  // Reference at the position, -3 no digest algorithm or no digest value, -4 a digest length that
  // does not fit the method, -6 the SignedProperties type without a URI.
  int32_t result;
  const char* uri;    // kUnset: the output must stay as it was
  int digestLength;   // -1: the output must stay as it was
  std::string xpath;  // kUnset: as above
  std::string transform;
};

// The failing rows fix how far a read gets: -2 leaves the four outputs alone, -3 leaves uri and
// digest, -4 and -6 leave only uri. Names are matched with different strictness: a lower-case type
// attribute does not count as Type, so the result is 0, while ALGORITHM is accepted for Algorithm.
const ReferenceCase kReferenceCases[] = {
    {"enveloped reference", kThree, 0, 0, "", 20, kXPath, kEnveloped},
    {"SignedProperties reference, URI first", kThree, 1, 1, "#SP1", 20, "", ""},
    {"SignedProperties reference, Type first", kThree, 2, 1, "#SP2", 20, "", ""},
    {"no fourth Reference", kThree, 3, -2, kUnset, -1, kUnset, kUnset},
    {"Type differs in one character",
     Reference("ds:", " URI=\"#a\" Type=\"http://uri.etsi.org/01903#SignedPropertieS\""), 0, 0,
     "#a", 20, "", ""},
    {"Type attribute named in lower case",
     Reference("ds:", std::string(" URI=\"#a\" type=\"") + kSignedPropertiesType + "\""), 0, 0,
     "#a", 20, "", ""},
    {"SignedProperties type without URI",
     Reference("ds:", std::string(" Type=\"") + kSignedPropertiesType + "\""), 0, -6, kUnset, 20,
     "", ""},
    {"SHA-256 with 20 bytes", Reference("ds:", " URI=\"#a\"", "", kSha256, 20), 0, -4, kUnset, 20,
     "", ""},
    {"SHA-1 with 32 bytes", Reference("ds:", " URI=\"#a\"", "", kSha1, 32), 0, -4, kUnset, 32, "",
     ""},
    {"SHA-384 with 48 bytes", Reference("ds:", " URI=\"#a\"", "", kSha384, 48), 0, 0, "#a", 48, "",
     ""},
    {"SHA-384 with 20 bytes", Reference("ds:", " URI=\"#a\"", "", kSha384, 20), 0, -4, kUnset, 20,
     "", ""},
    {"SHA-256 with 32 bytes", Reference("ds:", " URI=\"#a\"", "", kSha256, 32), 0, 0, "#a", 32, "",
     ""},
    {"SHA-512 with 64 bytes", Reference("ds:", " URI=\"#a\"", "", kSha512, 64), 0, 0, "#a", 64, "",
     ""},
    {"DigestValue with line breaks",
     "<ds:Reference URI=\"#a\"><ds:DigestMethod Algorithm=\"" + std::string(kSha256) +
         "\"/><ds:DigestValue>\r\n" + DigestText(32).substr(0, 20) + "\r\n" +
         DigestText(32).substr(20) + "\r\n</ds:DigestValue></ds:Reference>",
     0, 0, "#a", 32, "", ""},
    {"DigestMethod without Algorithm",
     "<ds:Reference URI=\"#a\"><ds:Transforms><ds:Transform Algorithm=\"" + std::string(kC14n) +
         "\"/></ds:Transforms><ds:DigestMethod/><ds:DigestValue>" + DigestText(20) +
         "</ds:DigestValue></ds:Reference>",
     0, -3, kUnset, -1, "", kC14n},
    {"empty DigestValue",
     "<ds:Reference URI=\"#a\"><ds:DigestMethod Algorithm=\"" + std::string(kSha1) +
         "\"/><ds:DigestValue/></ds:Reference>",
     0, -3, kUnset, -1, "", ""},
    {"a Reference without DigestMethod does not borrow the next one's",
     "<ds:Reference URI=\"#a\"><ds:DigestValue>" + DigestText(20) + "</ds:DigestValue>" +
         "</ds:Reference>" + Reference("ds:", " URI=\"#b\"", "", kSha256, 32),
     0, -3, kUnset, -1, "", ""},
    {"attribute names of DigestMethod and Transform in upper case",
     "<ds:Reference URI=\"#a\"><ds:Transforms><ds:Transform ALGORITHM=\"" +
         std::string(kEnveloped) + "\"/></ds:Transforms><ds:DigestMethod ALGORITHM=\"" + kSha256 +
         "\"/><ds:DigestValue>" + DigestText(32) + "</ds:DigestValue></ds:Reference>",
     0, 0, "#a", 32, "", kEnveloped},
};

TEST(KZ4XAdESSignatureReaderReferences, GetReferenceData) {
  for (const ReferenceCase& c : kReferenceCases) {
    SCOPED_TRACE(c.name);
    const std::string text = Signature("ds:", " Id=\"S\"", c.references);
    KZ4XMLSignature reader(text.c_str(), 0);
    // Kind 1 also holds for the rows that use the SignedProperties type, since none of them adds a
    // qualifying Object.
    ASSERT_EQ(reader.signatureKind, 1);
    std::string uri = kUnset;
    // No digest in the table is three bytes long, so one the reader wrote cannot pass for the
    // untouched one.
    const std::vector<unsigned char> unsetDigest{1, 2, 3};
    std::vector<unsigned char> digest = unsetDigest;
    std::string xpath = kUnset;
    std::string transform = kUnset;
    EXPECT_EQ(reader.GetReferenceData(c.position, uri, digest, xpath, transform), c.result);
    EXPECT_EQ(uri, c.uri);
    if (c.digestLength < 0) {
      EXPECT_EQ(digest, unsetDigest);
    } else {
      // The expected digests are runs of the byte 0x5A, so one comparison checks both length and
      // content.
      EXPECT_EQ(digest, std::vector<unsigned char>(static_cast<size_t>(c.digestLength), 0x5A));
    }
    EXPECT_EQ(xpath, c.xpath);
    EXPECT_EQ(transform, c.transform);
  }
}

// With empty prefixes throughout, finding the References and the SignedProperties must not rest on
// "ds:" standing in the text.
TEST(KZ4XAdESSignatureReaderReferences, UnprefixedSignature) {
  const std::string text =
      Signature("", "", Reference("", " URI=\"\"") + SignedPropertiesReference("", "P"),
                QualifyingObject("", "", "P"));
  KZ4XMLSignature reader(text.c_str(), 0);
  // The qualifying Object makes this kind 2, where the signatures without one give kind 1.
  ASSERT_EQ(reader.signatureKind, 2);
  const ReferenceRead whole = ReadAt(reader, 0);
  EXPECT_EQ(whole.result, 0);
  EXPECT_EQ(whole.uri, "");
  const ReferenceRead properties = ReadAt(reader, 1);
  EXPECT_EQ(properties.result, 1);
  EXPECT_EQ(properties.uri, "#P");
  EXPECT_EQ(ReadAt(reader, 2).result, -2);
}

TEST(KZ4XAdESSignatureReaderReferences, NoSignatureSelected) {
  KZ4XMLSignature reader("<root><a/></root>", 0);
  std::string uri = kUnset;
  std::vector<unsigned char> digest;
  std::string xpath = kUnset;
  std::string transform = kUnset;
  EXPECT_EQ(reader.GetReferenceData(0, uri, digest, xpath, transform), -1);
  std::string text = kUnset;
  EXPECT_EQ(reader.ReadReference("", text), -1);
  // An unknown Id gives -3 when a signature is there; -1 here shows that the missing signature is
  // noticed first.
  EXPECT_EQ(reader.ReadReference("#a", text), -1);
  EXPECT_EQ(text, kUnset);
  EXPECT_EQ(uri, kUnset);
}

// A document whose Id "X" occurs once inside the signature, and optionally once more outside.
std::string WrappingDocument(bool repeated) {
  // The extra element stands before the signature, so a lookup that took the first match would
  // return "forged" instead of "signed".
  return std::string("<root>") + (repeated ? "<evil Id=\"X\">forged</evil>" : "") +
         Signature("ds:", " Id=\"S\"", Reference("ds:", " URI=\"#X\""),
                   "<ds:Object Id=\"X\">signed</ds:Object>") +
         "</root>";
}

TEST(KZ4XAdESSignatureReaderReferences, RepeatedIdIsRefusedAsWrapping) {
  // The run with a single Id is the control: it shows that the refusal comes from the duplicate
  // and not from the layout of the document.
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "Id twice" : "Id once");
    const std::string document = WrappingDocument(repeated);
    KZ4XMLSignature reader(document.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 1);
    // The two methods report the same duplicate with different codes, -7 here and -4 from
    // ReadReference below.
    EXPECT_EQ(ReadAt(reader, 0).result, repeated ? -7 : 0);
    std::string text = kUnset;
    EXPECT_EQ(reader.ReadReference("#X", text), repeated ? -4 : 0);
    EXPECT_EQ(text, repeated ? kUnset : "signed");
  }
}

// The canonical form xmllint gives the text.
std::string XmllintC14n(const std::string& text) {
  // The "-" makes xmllint read the text from its standard input.
  const kz4test::ProcessResult run = kz4test::RunProcess({"xmllint", "--c14n", "-"}, text);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// Lies outside the signature. Its empty element e shows canonicalisation at work, as it must come
// back as a start tag and an end tag.
const std::string kDocumentPart = "<data Id=\"D0\">x<e/></data>";
// The Encoding of O2 holds an escaped ">", which canonical XML writes unescaped in attribute
// values. Cutting the start tag off at the first ">" would therefore leave the rest of the tag in
// the content. QP1 declares ds once more, so that a repeated declaration is in scope as well.
const std::string kReadSignature = Signature(
    "ds:", " Id=\"S1\"",
    Reference("ds:", " URI=\"\"", kEnvelopedTransforms) + Reference("ds:", " URI=\"#O1\"") +
        SignedPropertiesReference("ds:", "SP1"),
    "<ds:Object Id=\"O1\"><p>hi</p><q a=\"1\"/></ds:Object>"
    "<ds:Object Id=\"O2\" MimeType=\"text/plain\" Encoding=\"a&gt;b\">long start tag</ds:Object>"
    "<ds:Object Id=\"O3\"></ds:Object>" +
        QualifyingObject("ds:", "xades:", "SP1", {},
                         " Id=\"QP1\" Target=\"#S1\" xmlns:ds=\"" + std::string(kDsig) + "\""));
// Prefix a is declared only on the root and used nowhere, yet inclusive canonicalisation must
// write it on an element that is taken out alone.
const std::string kReadDocument =
    "<root xmlns:a=\"urn:a\" Id=\"R\">" + kDocumentPart + kReadSignature + "</root>";

struct ReadCase {
  const char* name;
  const char* uri;
  // 0 is success, -2 a URI that is neither empty nor "#" followed by an Id, -3 an Id that no
  // element has.
  int32_t result;
  std::string text;  // kUnset: the output must stay as it was
};

// Namespace declarations come first, sorted by prefix (a, ds, xades), then the attributes Id and
// Target. The one for a is inherited from the root.
const std::string kQualifyingStart = "<xades:QualifyingProperties xmlns:a=\"urn:a\" xmlns:ds=\"" +
                                     std::string(kDsig) + "\" xmlns:xades=\"" + kXades +
                                     "\" Id=\"QP1\" Target=\"#S1\">";

// The form of the text depends on the target: an Object gives its content only, with no
// declaration line, while the data element outside the signature comes back whole, with its own
// tags and that line.
const ReadCase kReadCases[] = {
    {"Object: content only", "#O1", 0, "<p>hi</p><q a=\"1\"></q>"},
    {"Object with a long start tag", "#O2", 0, "long start tag"},
    {"empty Object", "#O3", 0, ""},
    {"URI \"#\" alone", "#", -2, kUnset},
    {"file URI", "file:///tmp/a.txt", -2, kUnset},
    {"Id without \"#\"", "O1", -2, kUnset},
    // What verification digests for this reference, which looks there too.
    {"Id outside the signature", "#D0", 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data xmlns:a=\"urn:a\" "
     "Id=\"D0\">x<e></e></data>"},
    {"unknown Id", "#none", -3, kUnset},
};

TEST(KZ4XAdESSignatureReaderReadReference, Results) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    KZ4XMLSignature reader(kReadDocument.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    std::string text = kUnset;
    EXPECT_EQ(reader.ReadReference(c.uri, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST(KZ4XAdESSignatureReaderReadReference, ElementWithDeclarationsInScopeIsCanonical) {
  // QP1 carries a declaration of its own, while SP1 lies inside it and has to inherit what it
  // needs.
  for (const char* uri : {"#QP1", "#SP1"}) {
    SCOPED_TRACE(uri);
    KZ4XMLSignature reader(kReadDocument.c_str(), 0);
    std::string text;
    ASSERT_EQ(reader.ReadReference(uri, text), 0);
    // Fatal on failure, because the next line cuts off a fixed number of characters.
    ASSERT_TRUE(text.starts_with(kDeclarationLine)) << text;
    const std::string element = text.substr(std::string(kDeclarationLine).size());
    // Each declaration in scope once, sorted, before the attributes.
    if (std::string(uri) == "#QP1") {
      EXPECT_TRUE(element.starts_with(kQualifyingStart)) << element;
    } else {
      EXPECT_TRUE(element.starts_with("<xades:SignedProperties xmlns:a=\"urn:a\" xmlns:ds=\"" +
                                      std::string(kDsig) + "\" xmlns:xades=\"" + kXades +
                                      "\" Id=\"SP1\">"))
          << element;
    }
    // Canonical text must not change when it is canonicalised again. The element can be parsed
    // alone here because it carries the declarations in scope.
    EXPECT_EQ(XmllintC14n(element), element);
  }
}

TEST(KZ4XAdESSignatureReaderReadReference, EnvelopedIsTheDocumentWithoutTheSignature) {
  KZ4XMLSignature reader(kReadDocument.c_str(), 0);
  std::string text;
  ASSERT_EQ(reader.ReadReference("", text), 0);
  ASSERT_TRUE(text.starts_with(kDeclarationLine)) << text;
  const std::string rest = text.substr(std::string(kDeclarationLine).size());
  // The expected text is built without the signature from the start, so nothing of it may remain
  // between the data element and the end of the root.
  EXPECT_EQ(rest, XmllintC14n("<root xmlns:a=\"urn:a\" Id=\"R\">" + kDocumentPart + "</root>"));
  // The Signature element stays out of the reader's document.
  text = kUnset;
  // Reading the empty URI works once per reader: the first call took the signature out, and the
  // second finds it gone and gives -21.
  EXPECT_EQ(reader.ReadReference("", text), -21);
  EXPECT_EQ(text, kUnset);
  // Ids inside the detached signature can still be read after that.
  EXPECT_EQ(reader.ReadReference("#O1", text), 0);
  EXPECT_EQ(text, "<p>hi</p><q a=\"1\"></q>");
}

// Here the Signature is itself the root element, so taking it out would leave no document.
TEST(KZ4XAdESSignatureReaderReadReference, BareSignatureEnvelopesNothing) {
  const std::string bare = DsigSignature("ds:", "A");
  KZ4XMLSignature reader(bare.c_str(), 0);
  ASSERT_EQ(reader.signatureKind, 1);
  std::string text = kUnset;
  // Unlike the other failures tested here, which leave the text as it was, this one empties it.
  EXPECT_EQ(reader.ReadReference("", text), -12);
  EXPECT_EQ(text, "");
  // The signature stays in its document.
  EXPECT_EQ(reader.GetDocument()->getDocumentElement(), reader.GetSignatureNode());
}

}  // namespace
