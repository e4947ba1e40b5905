// A same-document reference names one element or none: an Id that two elements carry (as Id, as
// xml:id or as an ID a DTD declares) is refused as ambiguous, also where xml-security-c marks an
// Object's Id as an ID again while loading the signature, whether the reference is "#o" or
// "#xpointer(id('o'))" or such a pointer with more after the ID's quote. One element that carries the value as both xml:id and Id is one element.
// Each row stands beside xmlsec1's verdict.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "RunProcess.h"
#include "SignatureCheckers.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Replaced;
using kz4test::Verdict;

constexpr char kObject[] = "<Object Id=\"o\"><p>100 PLN</p></Object>";
constexpr char kDocument[] = "<doc xmlns:p=\"urn:p\"><p:item>value</p:item></doc>";

// xmlsec1's verdict, the Object's Id (and nothing else) declared to it as an ID.
bool XmlsecAccepts(const fs::path& pki, const std::string& text) {
  kz4test::TempDir dir;
  return kz4test::XmlsecVerify(dir.WriteFile("signed.xml", text), pki, KZ4XMLDSIG_KEYINFO_X509)
      .empty();
}

Verdict Verified(const std::string& text) {
  KZ4XMLDSig verifier;
  return kz4test::VerifyText(verifier, text);
}

void ExpectAmbiguous(const Verdict& verdict, const std::string& uri) {
  EXPECT_FALSE(verdict.valid);
  EXPECT_FALSE(verdict.ran);
  EXPECT_EQ(verdict.code, KZ4ER_DSIG_SIGNATURE_NOT_FOUND)
      << std::hex << verdict.code << " " << verdict.description;
  EXPECT_NE(verdict.description.find("Reference URI=\"" + uri + "\" is ambiguous: 2 elements"),
            std::string::npos)
      << verdict.description;
}

TEST(XMLDSigAmbiguousId, AnObjectIdAnotherElementCarriesIsRefused) {
  KZ4_REQUIRE_PKI(pki);
  // xml-security-c takes the ID up to the quote that closes it and passes over what follows.
  for (const std::string uri : {"#o", "#xpointer(id('o'))", "#xpointer(id('o') )",
                                "#xpointer(id('o'))[1]", "#xpointer(id('o'))/"}) {
    SCOPED_TRACE(uri);
    kz4test::XmlsecTemplate parts;
    parts.enveloped = false;
    parts.references = {uri};
    parts.document = kDocument;
    parts.objects = kObject;
    const std::string genuine = kz4test::XmlsecSigned(pki, "signer", parts);
    ASSERT_FALSE(genuine.empty());
    EXPECT_TRUE(XmlsecAccepts(pki, genuine));
    const Verdict verdict = Verified(genuine);
    EXPECT_TRUE(verdict.ran && verdict.valid) << std::hex << verdict.code << verdict.description;
    EXPECT_EQ(verdict.code, KZ4ER_OK);

    const std::string forged = "<p>900 PLN</p>";
    const struct {
      const char* name;
      std::string text;
      bool xmlsecValid;
    } rows[] = {
        // xmlsec1 knows xml:id and a DTD's IDs as IDs: it digests the other element and fails.
        {"another element carries it as xml:id",
         Replaced(genuine, "<p:item>", "<p:item xml:id=\"o\">" + forged), false},
        {"another element carries it as an ID the DTD declares",
         Replaced(Replaced(genuine, "<p:item>", "<p:item ref=\"o\">" + forged), "<doc ",
                  "<!DOCTYPE doc [<!ATTLIST p:item ref ID #IMPLIED>]><doc "),
         false},
        // Told of the Object's Id only, xmlsec1 takes the Object; here every Id counts.
        {"another element carries it as Id",
         Replaced(genuine, "<p:item>", "<p:item Id=\"o\">" + forged), true},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(XmlsecAccepts(pki, row.text), row.xmlsecValid);
      ExpectAmbiguous(Verified(row.text), uri);
    }
  }
}

// An element that carries its value as both xml:id and Id is named by it alone: the reference
// verifies, as in xmlsec1; a second element with the value still makes it ambiguous.
TEST(XMLDSigAmbiguousId, OneElementWithTheValueAsXmlIdAndIdIsOneElement) {
  KZ4_REQUIRE_PKI(pki);
  // Outside urn:p, so that xmlsec1 knows only the xml:id as an ID.
  const std::string item = "<q:item Id=\"x\" xml:id=\"x\">value</q:item>";
  kz4test::XmlsecTemplate parts;
  parts.enveloped = false;
  parts.references = {"#x"};
  parts.document = "<doc xmlns:q=\"urn:q\">" + item + "</doc>";
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", parts);
  ASSERT_FALSE(genuine.empty());
  EXPECT_TRUE(XmlsecAccepts(pki, genuine));
  const Verdict verdict = Verified(genuine);
  EXPECT_TRUE(verdict.ran && verdict.valid) << std::hex << verdict.code << verdict.description;
  EXPECT_EQ(verdict.code, KZ4ER_OK);
  ExpectAmbiguous(Verified(Replaced(genuine, item, item + "<q:item Id=\"x\">forged</q:item>")),
                  "#x");
}

}  // namespace
