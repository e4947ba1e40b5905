// The countersigned-document object on its own: the SignedProperties text it gives out, checked
// against the digest its reference carries (by openssl) and against the text xmlsec1 digests for
// that reference; and its two signing members, each countersignature it makes verified here and by
// xmlsec1, each failure with its code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/CountersignFixture.h"
#include "countersignatures/KZ4XMLCounterSign.h"

namespace {

using countersign::Between;
using countersign::Countersigning;
using countersign::ErrorText;
using countersign::ReplaceFirst;
using countersign::Signed;

// The script's exit code for "xadesjs is not installed". XadesjsSignature turns it into an empty
// text, so the row is left out; any other non-zero code fails the test.
constexpr int kXadesjsMissing = 77;

// Matches by local name under any prefix, because the rows use ds, dsig and no prefix at all. The
// colon in the suffix keeps longer names out: "xa:SignedProperties" and "SignedProperties" both
// match "SignedProperties", "xa:OtherSignedProperties" does not. The namespace itself is not
// compared.
bool NamedAs(const std::string& qualifiedName, const std::string& localName) {
  return qualifiedName == localName || qualifiedName.ends_with(":" + localName);
}

// Whether the SignedProperties with the Id stand in the document, and the DigestValue and
// DigestMethod of the reference to them.
struct PropertiesReference {
  // Set by the element alone; the two strings below come from the Reference alone. So a missing
  // element and a missing reference can be told apart by the caller.
  bool found = false;
  std::string digestValue;
  std::string digestMethod;
};

// One walk over the elements collects both halves, so it does not matter whether the Reference or
// the SignedProperties comes first. If several elements match, the last one in document order
// wins.
PropertiesReference FindProperties(const std::string& document, const std::string& id) {
  const signtest::ParsedDocument parsed(document);
  EXPECT_EQ(parsed.Errors(), 0u);
  PropertiesReference found;
  // The wildcard returns the elements of the whole document in document order, countersignatures
  // included; the Id alone decides which signature's properties are meant.
  xercesc::DOMNodeList* all = parsed.Document()->getElementsByTagName(signtest::XmlPtr(u"*"));
  for (XMLSize_t i = 0; i < all->getLength(); ++i) {
    const auto* element = static_cast<const xercesc::DOMElement*>(all->item(i));
    const std::string name = signtest::FromXml(element->getNodeName());
    // The Id is compared as plain attribute text, so no schema or DTD has to declare it as an ID.
    if (NamedAs(name, "SignedProperties") && signtest::Attr(element, "Id") == id) {
      found.found = true;
    }
    // A same-document reference is "#" followed by the Id: for the Id "p1" only the URI "#p1"
    // counts.
    if (NamedAs(name, "Reference") && signtest::Attr(element, "URI") == "#" + id) {
      for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
           child = child->getNextSibling()) {
        // Blanks and line breaks between the children are text nodes; the cast to DOMElement below
        // holds only for element nodes.
        if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
          continue;
        }
        const auto* part = static_cast<const xercesc::DOMElement*>(child);
        const std::string partName = signtest::FromXml(part->getNodeName());
        if (NamedAs(partName, "DigestValue")) {
          // Kept as written, line breaks included; the caller strips them with WithoutBlanks
          // before comparing.
          found.digestValue = signtest::Text(part);
        } else if (NamedAs(partName, "DigestMethod")) {
          found.digestMethod = signtest::Attr(part, "Algorithm");
        }
      }
    }
  }
  return found;
}

// The base64 digest of the text by openssl, with the digest the DigestMethod names.
std::string OpensslDigest(const std::string& text, const std::string& digestMethod) {
  const std::string name = digestMethod.ends_with("#sha1")     ? "-sha1"
                           : digestMethod.ends_with("#sha256") ? "-sha256"
                           : digestMethod.ends_with("#sha512") ? "-sha512"
                                                               : "";
  // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns void.
  EXPECT_FALSE(name.empty()) << digestMethod;
  // The raw digest bytes, not the hexadecimal text openssl prints by default: DigestValue is the
  // base64 of the bytes.
  const std::string digest = signtest::RunOk({"openssl", "dgst", name, "-binary"}, text);
  std::string base64 = signtest::RunOk({"openssl", "base64", "-A"}, digest);
  while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) {
    base64.pop_back();
  }
  return base64;
}

// Signers may break base64 over several lines, while openssl with -A writes one line. With the
// blanks gone, only the encoded characters are compared.
std::string WithoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
  return text;
}

// Adds to the common fixture the signatures that SignDocument does not make (own prefixes, no
// prefixes, no XAdES properties, made by xadesjs) and the look into xmlsec1's digest input.
class CountersignedDocument : public Countersigning {
 protected:
  // A signature made by the engine with the prefixes, options and form of SignEx.
  std::string SignWith(const char* ds, const char* xades, uint32_t options, uint32_t form) {
    KZ4XAdES x;
    // One hash for both references and signature, so each text made here carries SHA-256 digests
    // whatever its prefixes; the SHA-1 and SHA-512 rows come from SignDocument and Countersign.
    EXPECT_TRUE(
        x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256));
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<a>1</a>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    // The tests pass form 0 for a signature with XAdES properties and form 1 for a bare XML-DSig
    // one. Options are 1 where prefixes are given and 2 where both are empty.
    EXPECT_TRUE(x.SignEx(0, ds, xades, options, form, 2)) << ErrorText(x);
    return Signed(x);
  }

  // The Id of the first Signature element written with the start tag's beginning.
  static std::string SignatureIdAfter(const std::string& document, const std::string& tag) {
    // The inner cut keeps only the attributes of the start tag, so an Id of a later element cannot
    // be taken for this one. Callers end the tag with a blank: "<ds:Signature " does not match
    // "<ds:SignatureValue ".
    return Between(Between(document, tag, ">"), "Id=\"", "\"");
  }

  // A signature made by xadesjs; empty when xadesjs is not installed.
  std::string XadesjsSignature() {
    const auto output = m_dir.path() / "xadesjs-signed.xml";
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
         (m_pki / "signer.p8.der").string(), (m_pki / "signer.der").string(), output.string()});
    // A missing xadesjs is not a failure of the engine; the caller leaves out the row and reports
    // the skip once the others have run.
    if (made.exitCode == kXadesjsMissing) {
      return {};
    }
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return kz4test::ReadFileBytes(output);
  }

  // The text xmlsec1 digests for the reference to the element with the Id, verifying the
  // signature with that Id (libxml2's canonical form of the element within its document; the
  // xadesjs document signs an urn:a:Data element by Id).
  std::string XmlsecPreDigest(const std::string& document, const std::string& signatureId,
                              const std::string& elementId) {
    // Verifies a file on disk, so the text is first written to the fixture's directory; a second
    // call writes the same file name again.
    const auto file = m_dir.WriteFile("predigest.xml", document);
    // xmlsec1 resolves "#Id" references only for elements whose Id attribute it has been told
    // about, hence the extra --id-attr pairs. --store-references keeps the text fed to each digest
    // and --print-debug prints it.
    const kz4test::ProcessResult run = signtest::XmlsecVerify(
        m_pki, file, signatureId,
        {"--id-attr:Id", std::string(signtest::kDsigNs) + ":SignatureValue", "--id-attr:Id",
         "urn:a:Data", "--store-references", "--print-debug"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The debug output has a block for each reference, so the search starts at the one for this
    // element. The closing quote keeps an Id that merely begins the same from matching.
    const size_t reference = run.out.find("== URI: \"#" + elementId + "\"");
    EXPECT_NE(reference, std::string::npos) << run.out;
    // The end marker begins with a line break, so the break printed before the marker is not
    // counted as part of the text. That matters because the caller compares the result character
    // for character.
    return reference == std::string::npos ? std::string()
                                          : Between(run.out, "== PreDigest data - start buffer:\n",
                                                    "\n== PreDigest data - end buffer", reference);
  }
};

// One signature to ask about and what must come back. An empty propertiesId stands for both
// results being empty: the text and the Id given out.
struct TextRow {
  std::string name;
  std::string document;
  std::string id;            // of the Signature asked about
  std::string propertiesId;  // expected; empty: no text
};

TEST_F(CountersignedDocument, SignedPropertiesTextIsWhatTheReferenceDigests) {
  const std::string plain = SignDocument(KZ4XADES_HASH_SHA1);
  const std::string plainId = SignatureIdAfter(plain, "<ds:Signature ");
  const std::string plainProperties = SignatureIdAfter(plain, "<xades:SignedProperties ");
  // The prefixes belong to the canonical text and so to the digest: a text rebuilt with fixed ds
  // and xades prefixes would fail this row and the next.
  const std::string own = SignWith("dsig", "xa", 1, 0);
  const std::string unprefixed = SignWith("", "", 2, 0);
  const std::string xmlDsigOnly = SignWith("ds", "xades", 1, 1);
  std::string counterId;
  // Serves two rows: with two signatures in one document, asking by either Id must give that
  // signature's own properties.
  const std::string countersigned = Countersign(plain, plainId, KZ4XADES_HASH_SHA512, counterId);
  // Cut to the CounterSignature element first: the countersigned signature's SignedProperties
  // stands earlier in the document and would otherwise be found.
  const std::string counterProperties = SignatureIdAfter(
      Between(countersigned, "<xades:CounterSignature>", "</xades:CounterSignature>"),
      "<xades:SignedProperties ");
  // A copy of the signature's Object placed before it, its Ids changed: no reference covers its
  // SignedProperties, so they are not the signature's.
  const size_t objectStart = plain.rfind("<ds:Object", plain.find("<xades:QualifyingProperties"));
  const size_t objectEnd = plain.find("</ds:Object>", objectStart);
  ASSERT_NE(objectEnd, std::string::npos) << plain;
  // The length runs to the end of the closing tag: objectEnd points at its first character, so its
  // 12 characters are added.
  std::string decoyObject =
      plain.substr(objectStart, objectEnd + std::string("</ds:Object>").size() - objectStart);
  // Each Id in the copy gets a prefix: Id="abc" becomes Id="decoy-abc", the insertion going in
  // after the 4 characters of Id=". Unchanged Ids would occur twice in the document and leave it
  // open which element a reference means.
  for (size_t at = decoyObject.find("Id=\""); at != std::string::npos;
       at = decoyObject.find("Id=\"", at + 1)) {
    decoyObject.insert(at + 4, "decoy-");
  }
  // Makes the copy's content differ as well: 2024-01-02 would become 19992024-01-02. If the copy
  // were picked, its text could not match the digest in the reference.
  decoyObject = ReplaceFirst(decoyObject, "<xades:SigningTime>", "<xades:SigningTime>1999");
  std::string decoyed = plain;
  // Inserted where the genuine Object starts, so the copy comes first in document order. Code that
  // takes the first SignedProperties below the signature, without following the reference, fails
  // here.
  decoyed.insert(objectStart, decoyObject);
  const std::string withoutIssuerSerial = ReplaceFirst(
      plain,
      "<xades:IssuerSerial>" + Between(plain, "<xades:IssuerSerial>", "</xades:IssuerSerial>") +
          "</xades:IssuerSerial>",
      "");

  // Each Id is read from the start tag with the prefix that row was signed with. The last three
  // rows expect no text: an unknown Id, no properties, and properties lacking a part.
  std::vector<TextRow> rows = {
      {"ds and xades prefixes, SHA-1", plain, plainId, plainProperties},
      {"own prefixes, SHA-256", own, SignatureIdAfter(own, "<dsig:Signature "),
       SignatureIdAfter(own, "<xa:SignedProperties ")},
      {"no prefixes", unprefixed, SignatureIdAfter(unprefixed, "<Signature "),
       SignatureIdAfter(unprefixed, "<SignedProperties ")},
      {"a countersignature, SHA-512", countersigned, counterId, counterProperties},
      {"the countersigned signature", countersigned, plainId, plainProperties},
      {"an uncovered copy before the signature's own", decoyed, plainId, plainProperties},
      {"an Id no element carries", plain, "no-such-signature", ""},
      {"an XML-DSig signature without properties", xmlDsigOnly,
       SignatureIdAfter(xmlDsigOnly, "<ds:Signature "), ""},
      {"properties without IssuerSerial", withoutIssuerSerial, plainId, ""},
  };
  const std::string xadesjs = XadesjsSignature();
  if (!xadesjs.empty()) {
    rows.push_back({"made by xadesjs", xadesjs, SignatureIdAfter(xadesjs, "<ds:Signature "),
                    SignatureIdAfter(xadesjs, "<xades:SignedProperties ")});
  }

  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty Id means the start tag was not found in the document; the row would then ask about
    // nothing.
    ASSERT_FALSE(row.id.empty()) << row.document;
    KZ4XAdES context;  // keeps the XML library initialised
    KZ4XMLCounterSign document(row.document.c_str());
    // A value no row expects, so that the rows without text prove the member clears the Id and
    // does not just leave it alone.
    std::string propertiesId = "not set";
    const std::string text = document.GetSignedPropertiesText(row.id, propertiesId);
    EXPECT_EQ(propertiesId, row.propertiesId);
    if (row.propertiesId.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    const PropertiesReference reference = FindProperties(row.document, row.propertiesId);
    ASSERT_TRUE(reference.found) << row.document;
    ASSERT_FALSE(reference.digestValue.empty()) << row.document;
    // Ties the text to the document: one character more or less gives another digest than the one
    // the signer wrote.
    EXPECT_EQ(OpensslDigest(text, reference.digestMethod), WithoutBlanks(reference.digestValue));
    // The same requirement checked on the text itself, by an independent canonicalisation; on a
    // mismatch it shows where the texts part, which a digest cannot.
    EXPECT_EQ(text, XmlsecPreDigest(row.document, row.id, row.propertiesId));
  }
  // Stands after the loop, so the other rows have been checked by then; a failure among them still
  // counts as a failure and not as a skip.
  if (xadesjs.empty()) {
    GTEST_SKIP() << "xadesjs is not installed: the row of its signature was not run";
  }
}

// Which member is called and with what: SignWithThumbprint, Sign with the PFX bytes, or Sign with
// a null pointer and length 0.
enum class Signing { kThumbprint, kPfx, kNoPfxBytes };

struct SignRow {
  const char* name;
  Signing signing;
  std::string thumbprint;
  std::string password;  // PFX only
  std::string id;        // of the signature to countersign; "top" for the signature made
  // 0 stands for no commitment type, and the signature then has no CommitmentTypeIndication; the
  // other values used here write one.
  int32_t commitment;
  int32_t result;
};

TEST_F(CountersignedDocument, SignAndSignWithThumbprintMakeVerifiableCountersignatures) {
  const std::string password = signtest::PfxPassword(m_pki, "signer.pfx");
  const std::vector<unsigned char> pfx = signtest::ReadBytes(m_pki / "signer.pfx");
  ASSERT_FALSE(pfx.empty());
  // A genuine certificate, but not the signer's: neither the store nor the PFX offers a key for
  // it, which gives -1 by the store and -3 by the PFX.
  const std::string intermediate = signtest::Sha1Thumbprint(m_pki / "intermediate.der");
  // The Id of the signature is known only once the loop has made it, so the table holds this mark
  // and the loop swaps it for the real Id.
  const std::string top = "top";
  // Successful rows come first, then one row for each way to fail. Apart from the part meant to
  // fail, each failing row uses input that succeeds in a row above, so the code can be traced to
  // that part.
  const std::vector<SignRow> rows = {
      {"store certificate by thumbprint", Signing::kThumbprint, m_thumbprint, "", top, 0, 0},
      {"by thumbprint with a commitment type", Signing::kThumbprint, m_thumbprint, "", top, 1, 0},
      {"PFX", Signing::kPfx, "", password, top, 0, 0},
      {"PFX with the signer's thumbprint", Signing::kPfx, m_thumbprint, password, top, 6, 0},
      {"Sign without PFX bytes takes the store", Signing::kNoPfxBytes, m_thumbprint, "", top, 0, 0},
      {"thumbprint not in the store", Signing::kThumbprint, intermediate, "", top, 0, -1},
      {"Sign without PFX bytes, thumbprint not in the store", Signing::kNoPfxBytes, intermediate,
       "", top, 0, -1},
      {"PFX, wrong password", Signing::kPfx, "", password + "x", top, 0, -2},
      {"PFX, thumbprint of a certificate without key", Signing::kPfx, intermediate, password, top,
       0, -3},
      {"signature not found, by thumbprint", Signing::kThumbprint, m_thumbprint, "", "no-such-id",
       0, kCounterSignNoSignature},
      {"signature not found, PFX", Signing::kPfx, "", password, "no-such-id", 0,
       kCounterSignNoSignature},
  };
  for (const SignRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new signature for each row, so that no countersignature made by an earlier row is in the
    // document.
    const std::string signedText = SignDocument(KZ4XADES_HASH_SHA256);
    const std::string topId = SignatureIdAfter(signedText, "<ds:Signature ");
    ASSERT_FALSE(topId.empty()) << signedText;
    const std::string id = row.id == top ? topId : row.id;

    std::string made;
    std::string counterId;
    int32_t result = 0;
    {
      // Lives only within the block, like the document below: the verification that follows
      // depends on nothing but the text made.
      signtest::HashChoice hash(KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA256);
      KZ4XMLCounterSign document(signedText.c_str());
      switch (row.signing) {
        case Signing::kThumbprint:
          result = document.SignWithThumbprint(id, 0, row.thumbprint, row.commitment);
          break;
        case Signing::kPfx:
          result = document.Sign(id, 0, pfx.data(), pfx.size(), row.password, row.thumbprint,
                                 row.commitment);
          break;
        case Signing::kNoPfxBytes:
          result = document.Sign(id, 0, nullptr, 0, "", row.thumbprint, row.commitment);
          break;
      }
      // Read before the block ends and the document object goes; made and counterId are strings of
      // their own and outlive it.
      made = document.GetDocumentText();
      counterId = document.GetCountersignatureId();
    }
    EXPECT_EQ(result, row.result);
    // A refused signing must give out no Id, or a caller could look for a countersignature that
    // was not made.
    if (row.result != 0) {
      EXPECT_EQ(counterId, "");
      continue;
    }
    ASSERT_FALSE(counterId.empty());
    EXPECT_EQ(VerifyIn(made, counterId), kCounterValid);
    // Position 0 is the countersigned signature. Adding the countersignature must leave what it
    // signed untouched.
    EXPECT_TRUE(VerifySignatureIn(made, 0));
    const auto checked = Xmlsec(made, counterId);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // Compares two truth values, so it fails both when an asked-for commitment type is absent and
    // when one appears unasked with commitment 0.
    EXPECT_EQ(made.find("<xades:CommitmentTypeIndication>") != std::string::npos,
              row.commitment != 0);
  }
}

TEST_F(CountersignedDocument, SigningWithoutQualifyingPropertiesIsRefused) {
  const std::string xmlDsigOnly = SignWith("ds", "xades", 1, 1);
  const std::string id = SignatureIdAfter(xmlDsigOnly, "<ds:Signature ");
  ASSERT_FALSE(id.empty()) << xmlDsigOnly;
  KZ4XAdES context;
  KZ4XMLCounterSign document(xmlDsigOnly.c_str());
  // The thumbprint is the one that signs successfully in the test above, so only the missing
  // QualifyingProperties can be the cause of the refusal.
  EXPECT_EQ(document.SignWithThumbprint(id, 0, m_thumbprint, 0),
            kCounterSignNoQualifyingProperties);
  EXPECT_EQ(document.GetCountersignatureId(), "");
}

}  // namespace
