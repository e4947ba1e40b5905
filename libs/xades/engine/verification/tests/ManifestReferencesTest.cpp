// A signature whose SignedInfo signs a ds:Manifest: the Manifest is digested as an element, and
// each of its References is checked over what it names, a failing one with a code of its own. The
// reference readers hand out only what a checked reference covers. The signatures are made by
// xmlsec1, which also fills in the Manifest's digests; the digest of the record is computed again
// by lxml's Canonical XML. xmlsec1 checks the Manifest's References when it verifies and prints
// how many hold ("Manifests References (ok/all)"), but leaves its verdict (its exit code) to the
// SignedInfo References alone: its verdict is compared with the signature's own checks and its
// count with the Manifest's.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::EngineVerdict;
using checkfix::Reference;
using checkfix::Replace;
using checkfix::SignatureTemplate;
using checkfix::Transform;
using checkfix::VerifyWithEngine;

constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kManifestType[] = "http://www.w3.org/2000/09/xmldsig#Manifest";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr char kNotCovered[] = "Object not covered by any reference of the signature(2)";
constexpr char kEntryDiffers[] =
    "Object changed after signing: its ds:Manifest reference digest differs(2)";
constexpr char kReferenceDiffers[] =
    "Object changed after signing: its reference digest differs(2)";
constexpr char kValueWrong[] =
    "Object not confirmed: the signature value over its reference does not verify(2)";
const std::vector<std::string> kIdElements = {"Manifest", "Object", "SignatureValue"};

// An enveloping signature whose only SignedInfo Reference is to the Manifest M1, which names the
// record Object rec1 and an outside file; the Object "free" and the SignatureValue carry Ids that
// no Reference names.
std::string ManifestTemplate(const std::string& outsideUri) {
  return SignatureTemplate(
      Reference("#M1", {}, kManifestType),
      "<ds:Object><ds:Manifest Id=\"M1\">" + Reference("#rec1", {}) + Reference(outsideUri, {}) +
          "</ds:Manifest></ds:Object><ds:Object Id=\"rec1\"><record>jeden</record></ds:Object>"
          "<ds:Object Id=\"free\"><note>unsigned</note></ds:Object>",
      "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
      "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
      " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"", " Id=\"SV1\"");
}

// The DigestValue that follows the Reference whose URI attribute is uri.
std::string DigestValueOf(const std::string& text, const std::string& uri) {
  const size_t reference = text.find("URI=\"" + uri + "\"");
  EXPECT_NE(reference, std::string::npos) << uri;
  const size_t open = text.find("<ds:DigestValue>", reference);
  const size_t close = text.find("</ds:DigestValue>", open);
  if (reference == std::string::npos || open == std::string::npos || close == std::string::npos) {
    return {};
  }
  const size_t start = open + std::string("<ds:DigestValue>").size();
  return text.substr(start, close - start);
}

// The base64 SHA-256 of the inclusive Canonical XML of the element with that Id, by lxml.
std::string LxmlDigestOfId(const kz4test::TempDir& dir, const std::string& text,
                           const std::string& id) {
  const std::filesystem::path file = dir.WriteFile("lxml.xml", text);
  const std::string script =
      "import sys, hashlib, base64\n"
      "from lxml import etree\n"
      "tree = etree.parse(sys.argv[1])\n"
      "node = tree.xpath('//*[@Id=$id]', id=sys.argv[2])[0]\n"
      "data = etree.tostring(node, method='c14n', exclusive=False, with_comments=False)\n"
      "sys.stdout.write(base64.b64encode(hashlib.sha256(data).digest()).decode())\n";
  const kz4test::ProcessResult run =
      kz4test::RunProcess({"/usr/bin/python3", "-c", script, file.string(), id});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// What xmlsec1 says of a text: its verdict and its count of Manifest References that hold.
struct XmlsecVerdict {
  bool valid = false;
  std::string manifestCount;  // "ok/all"
};

XmlsecVerdict JudgeWithXmlsec(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                              const std::string& text) {
  const kz4test::ProcessResult run =
      checkfix::VerifyWithXmlsec(pki, dir.WriteFile("judged.xml", text), kIdElements);
  return {run.exitCode == 0, checkfix::XmlsecManifestCount(run)};
}

// A genuine manifest signature with its outside file, made by xmlsec1 in a folder of its own.
struct ManifestSignature {
  kz4test::TempDir dir;
  std::filesystem::path outside;
  std::string outsideUri;
  std::string text;
};

void MakeManifestSignature(const std::filesystem::path& pki, ManifestSignature& made) {
  made.outside = made.dir.WriteFile("outside.txt", "outside bytes\n");
  made.outsideUri = "file://" + made.outside.string();
  made.text = checkfix::SignWithXmlsec(pki, made.dir, "manifest", ManifestTemplate(made.outsideUri),
                                       kIdElements);
}

// The engine's verdict on a text, with the outside file registered under its URI when bytes are
// given.
EngineVerdict VerifyRegistered(const std::string& text, const std::string& registeredUri,
                               const std::string* registeredBytes) {
  return VerifyWithEngine(text, [&](KZ4XAdES& engine) {
    if (registeredBytes != nullptr) {
      EXPECT_TRUE(engine.SetFileContent(
          1, registeredUri.c_str(), reinterpret_cast<const unsigned char*>(registeredBytes->data()),
          static_cast<uint32_t>(registeredBytes->size())));
    }
  });
}

std::string DiffersText(const std::string& uri) {
  return uri +
         " - ds:Manifest: wartość skrótu jest niepoprawna (manifest reference digest "
         "differs) (23)";
}

std::string UncheckedText(const std::string& uri) {
  return uri +
         " - ds:Manifest: błąd odczytu dokumentu (manifest reference cannot be read or "
         "checked) (24)";
}

std::string ChangedRecord(const std::string& text) {
  return Replace(text, "<record>jeden</record>", "<record>dwa</record>");
}

// The record changed and the Manifest's digest of it made to match: the Manifest changed.
std::string ChangedRecordAndManifest(const std::string& text) {
  const std::string changed = ChangedRecord(text);
  return Replace(changed, DigestValueOf(text, "#rec1"),
                 LxmlDigestOfId(kz4test::TempDir(), changed, "rec1"));
}

// The record changed and both digests over it made to match, the Manifest's and SignedInfo's:
// only the signature value is left to tell.
std::string ChangedRecordManifestAndSignedInfo(const std::string& text) {
  const std::string changed = ChangedRecordAndManifest(text);
  return Replace(changed, DigestValueOf(text, "#M1"),
                 LxmlDigestOfId(kz4test::TempDir(), changed, "M1"));
}

TEST(ManifestReferences, GenuineManifestDigestsAgreeWithLxml) {
  KZ4_REQUIRE_PKI(pki);
  ManifestSignature made;
  MakeManifestSignature(pki, made);
  ASSERT_FALSE(made.text.empty());
  EXPECT_EQ(DigestValueOf(made.text, "#rec1"), LxmlDigestOfId(made.dir, made.text, "rec1"));
  EXPECT_EQ(DigestValueOf(made.text, made.outsideUri),
            checkfix::Base64Digest("-sha256", "outside bytes\n"));
  EXPECT_EQ(DigestValueOf(made.text, "#M1"), LxmlDigestOfId(made.dir, made.text, "M1"));
}

enum class Outside { kOnDisk, kRegisteredSame, kRegisteredChanged, kChangedOnDisk, kMissing };

struct VerifyCase {
  const char* name;
  std::function<std::string(const std::string&)> edit;
  Outside outside;
  bool valid;
  uint32_t code;
  std::function<std::string(const ManifestSignature&)> text;  // the error description
  // xmlsec1 refuses a signature whose Manifest names what cannot be read (its processing stops),
  // and counts nothing then. A registered file is what xmlsec1 reads at the address meanwhile.
  bool xmlsecValid;
  const char* xmlsecManifestCount;  // null: not counted
};

TEST(ManifestReferences, EveryManifestEntryIsCheckedAndAFailingOneHasItsOwnCode) {
  KZ4_REQUIRE_PKI(pki);
  const auto same = [](const std::string& t) { return t; };
  const auto none = [](const ManifestSignature&) { return std::string(); };
  const std::vector<VerifyCase> cases = {
      {"genuine, the outside file read from its address", same, Outside::kOnDisk, true, KZ4ER_OK,
       none, true, "2/2"},
      {"genuine, the outside file registered", same, Outside::kRegisteredSame, true, KZ4ER_OK, none,
       true, "2/2"},
      {"the record a Manifest Reference names changed", ChangedRecord, Outside::kOnDisk, false,
       KZ4ER_XADES_MANIFEST_REFERENCE,
       [](const ManifestSignature&) { return DiffersText("#rec1"); }, true, "1/2"},
      {"the record taken out of the document",
       [](const std::string& t) {
         return checkfix::Remove(t, "<ds:Object Id=\"rec1\">", "</ds:Object>");
       },
       Outside::kOnDisk, false, KZ4ER_XADES_MANIFEST_REFERENCE,
       [](const ManifestSignature&) { return UncheckedText("#rec1"); }, false, nullptr},
      {"the outside file registered with other bytes", same, Outside::kRegisteredChanged, false,
       KZ4ER_XADES_MANIFEST_REFERENCE,
       [](const ManifestSignature& m) { return DiffersText(m.outsideUri); }, true, "1/2"},
      // Read from its address, a file that differs is not told from one that cannot be read.
      {"the outside file changed at its address", same, Outside::kChangedOnDisk, false,
       KZ4ER_XADES_MANIFEST_REFERENCE,
       [](const ManifestSignature& m) { return UncheckedText(m.outsideUri); }, true, "1/2"},
      {"the outside file gone", same, Outside::kMissing, false, KZ4ER_XADES_MANIFEST_REFERENCE,
       [](const ManifestSignature& m) { return UncheckedText(m.outsideUri); }, false, nullptr},
      // The Manifest is signed as an element: a changed entry is a broken signature.
      {"the record changed and the Manifest's digest of it too", ChangedRecordAndManifest,
       Outside::kOnDisk, false, KZ4ER_XADES_DIGEST_DIFFERS,
       [](const ManifestSignature&) {
         return std::string("#M1 - wartość skrótu SHA-256 jest niepoprawna (4)");
       },
       false, nullptr},
      // A broken signature is reported as broken, whatever its Manifest says.
      {"the record changed and the signature value too",
       [](const std::string& t) {
         return checkfix::ChangeElementText(ChangedRecord(t), "ds:SignatureValue");
       },
       Outside::kOnDisk, false, KZ4ER_XADES_BAD_SIGNATURE_VALUE,
       [](const ManifestSignature&) { return std::string("Podpis jest niepoprawny (3)"); }, false,
       nullptr},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestSignature made;
    MakeManifestSignature(pki, made);
    ASSERT_FALSE(made.text.empty());
    const std::string text = c.edit(made.text);
    std::string registered = "outside bytes\n";
    if (c.outside == Outside::kRegisteredChanged) {
      registered = "other bytes\n";
    } else if (c.outside == Outside::kChangedOnDisk) {
      made.dir.WriteFile("outside.txt", "changed bytes\n");
    } else if (c.outside == Outside::kMissing) {
      std::filesystem::remove(made.outside);
    }
    const bool registers =
        c.outside == Outside::kRegisteredSame || c.outside == Outside::kRegisteredChanged;

    // xmlsec1 reads files at their address only: it is given the registered bytes there, and the
    // engine finds the genuine bytes there again, so that only the registered ones can decide.
    if (registers) {
      made.dir.WriteFile("outside.txt", registered);
    }
    const XmlsecVerdict xmlsec = JudgeWithXmlsec(pki, made.dir, text);
    if (registers) {
      made.dir.WriteFile("outside.txt", "outside bytes\n");
    }
    EXPECT_EQ(xmlsec.valid, c.xmlsecValid) << "xmlsec1 differs on the signature's own checks";
    if (c.xmlsecManifestCount != nullptr) {
      EXPECT_EQ(xmlsec.manifestCount, c.xmlsecManifestCount);
    }
    const EngineVerdict verdict =
        VerifyRegistered(text, made.outsideUri, registers ? &registered : nullptr);
    EXPECT_EQ(verdict.valid, c.valid) << verdict.text;
    EXPECT_EQ(verdict.code, c.code) << verdict.text;
    EXPECT_EQ(verdict.text, c.text(made));
  }
}

// What ReadReference hands out of a text: the content, or "" with the error record.
struct ReadCase {
  const char* name;
  std::function<std::string(const std::string&)> edit;
  const char* uri;
  const char* content;  // null: the element, checked against the digest of its reference
  uint32_t code;        // when refused
  const char* text;
};

TEST(ManifestReferences, ReadReferenceHandsOutOnlyCheckedContent) {
  KZ4_REQUIRE_PKI(pki);
  ManifestSignature made;
  MakeManifestSignature(pki, made);
  ASSERT_FALSE(made.text.empty());
  const auto same = [](const std::string& t) { return t; };
  const std::vector<ReadCase> cases = {
      {"a record a holding Manifest Reference names", same, "#rec1", "<record>jeden</record>", 0,
       nullptr},
      {"the Manifest, which SignedInfo names", same, "#M1", nullptr, 0, nullptr},
      {"the SignatureValue", same, "#SV1", "", KZ4ER_XADES_INCORRECT, kNotCovered},
      {"an Object no Reference names", same, "#free", "", KZ4ER_XADES_INCORRECT, kNotCovered},
      {"a record changed after signing", ChangedRecord, "#rec1", "", KZ4ER_XADES_INCORRECT,
       kEntryDiffers},
      // The Manifest's own reference fails: none of its entries is checked.
      {"a record of a changed Manifest", ChangedRecordAndManifest, "#rec1", "",
       KZ4ER_XADES_INCORRECT, kNotCovered},
      {"a changed Manifest", ChangedRecordAndManifest, "#M1", "", KZ4ER_XADES_DIGEST_DIFFERS,
       kReferenceDiffers},
      // Every digest made to match: the signature value does not verify.
      {"a record changed, every digest over it recomputed", ChangedRecordManifestAndSignedInfo,
       "#rec1", "", KZ4ER_XADES_BAD_SIGNATURE_VALUE, kValueWrong},
      {"a changed Manifest, every digest over it recomputed", ChangedRecordManifestAndSignedInfo,
       "#M1", "", KZ4ER_XADES_BAD_SIGNATURE_VALUE, kValueWrong},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.edit(made.text);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
    const std::string content = x.ReadReference(0, c.uri);
    if (c.content == nullptr) {
      // What is handed out is what the reference digests, after the declaration line.
      ASSERT_TRUE(content.starts_with(kDeclarationLine)) << content;
      EXPECT_EQ(
          checkfix::Base64Digest("-sha256", content.substr(std::string(kDeclarationLine).size())),
          DigestValueOf(text, c.uri));
      continue;
    }
    EXPECT_EQ(content, c.content);
    if (*c.content != '\0') {
      continue;
    }
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(engtest::ErrorText(x), c.text);
    // The UTF-16 and base64 readers refuse alike, and so does each after a verification.
    EXPECT_EQ(std::u16string(x.ReadWReference(0, c.uri)), u"");
    EXPECT_EQ(std::u16string(x.ReadReferenceBase64(0, c.uri)), u"");
    EXPECT_EQ(engtest::ErrorText(x), c.text);
    x.VerifySignature(0, nullptr);
    EXPECT_STREQ(x.ReadReference(0, c.uri), "");
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(engtest::ErrorText(x), c.text);
  }
}

// A Manifest that names another Manifest, which names the record: the entries of both are
// checked, and the record counts only while the chain down to it holds.
TEST(ManifestReferences, ManifestNamingAManifestIsCheckedThroughout) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // xmlsec1 fills the Manifests in document order: the inner one first.
  const std::string signatureTemplate = SignatureTemplate(
      Reference("#M1", {}, kManifestType),
      "<ds:Object><ds:Manifest Id=\"M2\">" + Reference("#rec1", {}) +
          "</ds:Manifest></ds:Object><ds:Object><ds:Manifest Id=\"M1\">" +
          Reference("#M2", {}, kManifestType) +
          "</ds:Manifest></ds:Object><ds:Object Id=\"rec1\"><record>jeden</record></ds:Object>");
  const std::string genuine =
      checkfix::SignWithXmlsec(pki, dir, "nested", signatureTemplate, kIdElements);
  ASSERT_FALSE(genuine.empty());
  const std::string changed = ChangedRecord(genuine);
  EXPECT_EQ(JudgeWithXmlsec(pki, dir, genuine).manifestCount, "2/2");
  EXPECT_EQ(JudgeWithXmlsec(pki, dir, changed).manifestCount, "1/2");

  const EngineVerdict valid = VerifyWithEngine(genuine);
  EXPECT_TRUE(valid.valid) << valid.text;
  const EngineVerdict refused = VerifyWithEngine(changed);
  EXPECT_FALSE(refused.valid);
  EXPECT_EQ(refused.code, KZ4ER_XADES_MANIFEST_REFERENCE);
  EXPECT_EQ(refused.text, DiffersText("#rec1"));

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, genuine.c_str()));
  EXPECT_STREQ(x.ReadReference(0, "#rec1"), "<record>jeden</record>") << engtest::ErrorText(x);
  ASSERT_TRUE(x.SetSignatureFile(1, changed.c_str()));
  EXPECT_STREQ(x.ReadReference(0, "#rec1"), "");
  EXPECT_EQ(engtest::ErrorText(x), kEntryDiffers);
}

// A signature over its Manifest and a file of its own: with that file not found, a changed entry
// of the Manifest is still told, before the file; only with nothing else wrong is the file. xmlsec1
// agrees on what holds while the file is there.
TEST(ManifestReferences, AFileNotFoundHidesNoChangedManifestEntry) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::filesystem::path own = dir.WriteFile("own.txt", "own bytes\n");
  const std::string ownUri = "file://" + own.string();
  const std::filesystem::path outside = dir.WriteFile("outside.txt", "outside bytes\n");
  const std::string outsideUri = "file://" + outside.string();
  const std::string signatureTemplate = SignatureTemplate(
      Reference("#M1", {}, kManifestType) + Reference(ownUri, {}),
      "<ds:Object><ds:Manifest Id=\"M1\">" + Reference("#rec1", {}) + Reference(outsideUri, {}) +
          "</ds:Manifest></ds:Object><ds:Object Id=\"rec1\"><record>jeden</record></ds:Object>");
  const std::string genuine = checkfix::SignWithXmlsec(pki, dir, "own", signatureTemplate, kIdElements);
  ASSERT_FALSE(genuine.empty());
  EXPECT_EQ(JudgeWithXmlsec(pki, dir, genuine).manifestCount, "2/2");
  EXPECT_EQ(JudgeWithXmlsec(pki, dir, ChangedRecord(genuine)).manifestCount, "1/2");
  const std::string unread = ownUri + " błąd odczytu dokumentu (7)";
  const struct {
    const char* name;
    bool recordChanged;
    bool outsideMissing;
    uint32_t code;
    std::string text;
  } rows[] = {
      {"the file not found", false, false, KZ4ER_XADES_BAD_REFERENCE, unread},
      {"the file not found, the record changed", true, false, KZ4ER_XADES_MANIFEST_REFERENCE,
       DiffersText("#rec1")},
      {"the file and the Manifest's file not found", false, true, KZ4ER_XADES_BAD_REFERENCE, unread},
      {"both files not found, the record changed", true, true, KZ4ER_XADES_MANIFEST_REFERENCE,
       DiffersText("#rec1")},
  };
  std::filesystem::remove(own);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.outsideMissing) {
      std::filesystem::remove(outside);
    } else {
      dir.WriteFile("outside.txt", "outside bytes\n");
    }
    const EngineVerdict verdict = VerifyWithEngine(row.recordChanged ? ChangedRecord(genuine) : genuine);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, row.code) << verdict.text;
    EXPECT_EQ(verdict.text, row.text);
  }
}

// The document element named by its Id with the enveloped transform: the reader hands out what
// the reference digests, the element without the signature.
TEST(ManifestReferences, EnvelopingElementIsHandedOutWithoutTheSignature) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string signatureTemplate =
      "<doc Id=\"root\"><a>x</a>" +
      SignatureTemplate(Reference("#root", Transform(kEnveloped)), {},
                        "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                        "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                        " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"") +
      "<b>y</b></doc>";
  const std::string text =
      checkfix::SignWithXmlsec(pki, dir, "enveloped", signatureTemplate, {"doc"});
  ASSERT_FALSE(text.empty());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
  ASSERT_TRUE(x.VerifySignature(0, nullptr)) << engtest::ErrorText(x);
  const std::string content = x.ReadReference(0, "#root");
  ASSERT_TRUE(content.starts_with(kDeclarationLine)) << content;
  const std::string element = content.substr(std::string(kDeclarationLine).size());
  EXPECT_EQ(element, "<doc Id=\"root\"><a>x</a><b>y</b></doc>");
  EXPECT_EQ(checkfix::Base64Digest("-sha256", element), DigestValueOf(text, "#root"));
}

}  // namespace
