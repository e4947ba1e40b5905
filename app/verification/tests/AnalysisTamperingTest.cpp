// Hand-edited copies of signatures made at test time by the engine: no copy may come back valid,
// and while a check says valid no reader may show a value that the checked signature does not
// cover. Also the readers of names and OCSP answers on broken DER.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "DialogServices.h"
#include "FrameFolders.h"
#include "ScriptedDialogServices.h"
#include "ServedFile.h"
#include "SignedFixtures.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Edit = std::function<std::string(const std::string&)>;

// Text edits; a missing anchor fails the test that relies on it.
std::string ReplacedFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // EXPECT lets the function go on, so a missing anchor gives the text back unchanged; CheckEdits
  // stops at such a row because nothing was edited.
  EXPECT_NE(at, std::string::npos) << "no " << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << "no " << from;
  // The search goes on behind the inserted text. Starting again at `at` would never end if `to`
  // contained `from`.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}
std::string InsertedBefore(const std::string& text, const std::string& anchor,
                           const std::string& inserted) {
  // Only the first place where the anchor stands is used, so the insertion precedes every other
  // element of that name in document order.
  return ReplacedFirst(text, anchor, inserted + anchor);
}
std::string InsertedAfter(const std::string& text, const std::string& anchor,
                          const std::string& inserted) {
  return ReplacedFirst(text, anchor, anchor + inserted);
}
// From the first `open` to the end of the first `close` after it.
std::string Slice(const std::string& text, const std::string& open, const std::string& close) {
  // Both markers belong to the result, so a slice can be inserted elsewhere as a complete element.
  // `open` may be just the start of a tag, which lets elements with attributes match.
  const size_t from = text.find(open);
  const size_t to = from == std::string::npos ? from : text.find(close, from);
  EXPECT_NE(to, std::string::npos) << "no " << open << " ... " << close;
  return to == std::string::npos ? std::string() : text.substr(from, to + close.size() - from);
}
// The text between the end of the first tag starting with `open` and the following `close`.
std::string ContentOf(const std::string& text, const std::string& open, const std::string& close) {
  const size_t from = text.find(open);
  // The end of the opening tag is searched separately because `open` leaves off the attributes.
  // For a SigningTime element with an Id, the text starts after the bracket that follows the Id,
  // and start + 1 skips that bracket.
  const size_t start = from == std::string::npos ? from : text.find('>', from);
  const size_t to = start == std::string::npos ? start : text.find(close, start);
  EXPECT_NE(to, std::string::npos) << "no " << open << " ... " << close;
  return to == std::string::npos ? std::string() : text.substr(start + 1, to - start - 1);
}
std::string WithContent(const std::string& text, const std::string& open, const std::string& close,
                        const std::string& content) {
  // The closing tag is part of the searched text, so that an earlier run of the same characters in
  // another element is not replaced instead.
  return ReplacedFirst(text, ContentOf(text, open, close) + close, content + close);
}
std::string WithoutDeclaration(const std::string& text) {
  // An XML declaration may stand only at the very start of a document. It has to go before the
  // text is wrapped in another element or gets a DOCTYPE in front; the 2 skips the end of the
  // declaration.
  return text.starts_with("<?xml") ? text.substr(text.find("?>") + 2) : text;
}

// Both values differ from those of the signatures made here, whose time is that of the test run
// and whose commitment is ProofOfOrigin. A reader that picks up the inserted element therefore
// shows a difference.
constexpr char kOtherTime[] = "2001-01-01T00:00:00Z";
constexpr char kReceipt[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfReceipt";

std::string Commitment(const std::string& identifier) {
  // The xades prefix is not declared here, so the text can only go where the surrounding document
  // has already bound it.
  return "<xades:CommitmentTypeIndication><xades:CommitmentTypeId><xades:Identifier>" + identifier +
         "</xades:Identifier></xades:CommitmentTypeId><xades:AllSignedDataObjects>"
         "</xades:AllSignedDataObjects></xades:CommitmentTypeIndication>";
}

// What the verification page shows of signature 0.
struct Reading {
  // Both results start at -1 because 0 means success; a reading that was never filled in cannot
  // pass for a valid one.
  int loaded = -1;
  int verified = -1;
  std::u16string signTime;
  int commitment = 0;
  std::u16string commitmentId;
  Bytes certificate;
  Bytes signerCertificate;
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
};

// The readers agree with the genuine document's.
void ExpectSameReadings(const Reading& read, const Reading& genuine) {
  // The load and check results are left out, since the callers judge them on their own. Wide texts
  // are narrowed first so that a failure prints them readably.
  EXPECT_EQ(NarrowFromWide(read.signTime), NarrowFromWide(genuine.signTime));
  EXPECT_EQ(read.commitment, genuine.commitment);
  EXPECT_EQ(NarrowFromWide(read.commitmentId), NarrowFromWide(genuine.commitmentId));
  EXPECT_EQ(read.certificate, genuine.certificate);
  EXPECT_EQ(read.signerCertificate, genuine.signerCertificate);
  EXPECT_EQ(read.paths, genuine.paths);
  EXPECT_EQ(read.names, genuine.names);
}

class AnalysisTamperingTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    // A skip in the base SetUp only returns from that function. Without this test the rest of the
    // set-up would run on a fixture that was not prepared.
    if (IsSkipped()) {
      return;
    }
    // The signatures lie one level below the test's own directory, which leaves room for files
    // outside the signature's folder that are still removed from the way of other tests.
    m_folder = m_dir.path() / "podpisy";
    fs::create_directories(m_folder);
  }
  fs::path Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is handed back. An existing file is replaced, which the tests use to change content
    // between two checks.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  Bytes Pki(const std::string& file) { return signtest::ReadBytes(m_pki / file); }

  // The document saved in the folder and read as the verification page reads it.
  Reading Read(const std::string& document) {
    const fs::path signature = Write(m_folder / "podpis.xades", document);
    AnalizeSign analysis;
    // The path is set before loading and before ReadSignedFile, so that a reference such as
    // umowa.txt can be looked up beside the signature file.
    analysis.m_strSignaturePath = WideFromNarrow(signature.string());
    Reading reading;
    reading.loaded = analysis.SetSign(1, WideFromNarrow(document));
    // Its result is not kept: references that do not resolve are expected in several tests and
    // show up as empty paths and in the check that follows. The order is resolve, check, then ask
    // the readers.
    analysis.ReadSignedFile();
    reading.verified = analysis.VerifySignature(0);
    reading.signTime = analysis.GetSignTime();
    reading.commitment = analysis.GetCommitmentType(reading.commitmentId);
    analysis.GetCertificate(u"", reading.certificate, 0);
    reading.signerCertificate = analysis.ReadCertificate();
    analysis.GetSignedFiles(reading.paths, reading.names);
    return reading;
  }

  frametest::FrameFolders m_folders;
  fs::path m_folder;
};

struct EditRow {
  const char* name;
  Edit edit;
  bool mustFail;  // the edit changes signed content; otherwise the readers must stay genuine
};

// A row passes in one of two ways: the check refuses the edited document, or it accepts it and
// every reader still gives the genuine values. For rows with mustFail only the refusal counts.
// `read` is passed in because Read belongs to the fixture.
void CheckEdits(const std::string& genuine, const Reading& expected,
                const std::vector<EditRow>& rows,
                const std::function<Reading(const std::string&)>& read) {
  for (const EditRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string edited = row.edit(genuine);
    // An edit that changed nothing would pass as genuine and prove nothing. The assertion leaves
    // the function, so the rows after it do not run either.
    ASSERT_NE(edited, genuine);
    const Reading reading = read(edited);
    if (row.mustFail) {
      EXPECT_NE(reading.verified, 0);
    }
    // Rows without mustFail may be refused too; the only failure is a valid result next to a value
    // that differs from the genuine one.
    if (reading.verified == 0) {
      ExpectSameReadings(reading, expected);
    }
  }
}

TEST_F(AnalysisTamperingTest, EditsOfAnEpesSignature) {
  const fs::path contract = Write(m_folder / "umowa.txt", "Umowa nr 7");
  const std::string genuine = EngineSigned({{"umowa.txt", contract}}, 4, 1);
  const Reading expected = Read(genuine);
  // The genuine document must be valid and its readers filled, otherwise the comparisons below
  // would only set empty values against empty values.
  ASSERT_EQ(expected.verified, 0);
  ASSERT_FALSE(expected.signTime.empty());
  ASSERT_EQ(expected.commitment, 1);
  ASSERT_EQ(expected.certificate, Pki("signer.der"));

  const std::string root = EncodeBase64(Pki("root.der"));
  // It lies outside the signature's folder and holds exactly the signed amount, which the external
  // entity row relies on.
  const std::string outside = Write(m_dir.path() / "kwota.txt", "12.50").string();
  // A copy of the qualifying properties with another time and commitment, its Ids as given.
  const auto forgedProperties = [](const std::string& document, const std::string& idSuffix) {
    std::string copy =
        Slice(document, "<xades:QualifyingProperties", "</xades:QualifyingProperties>");
    // Both values are changed together, so that a reader of either one gives the copy away.
    copy = WithContent(copy, "<xades:SigningTime", "</xades:SigningTime>", kOtherTime);
    copy = ReplacedFirst(copy, "#ProofOfOrigin", "#ProofOfReceipt");
    // An empty suffix keeps the Ids and so makes duplicates; "9" turns -Id-1 into -Id-9. The
    // quotation mark in the search text ends the number, so that an Id such as -Id-10 stays as it
    // is.
    return idSuffix.empty() ? copy : ReplacedAll(copy, "-Id-1\"", "-Id-" + idSuffix + "\"");
  };
  // The wrapping object has an Id of its own, so only the content decides whether an Id occurs
  // twice in the document.
  const auto inObject = [](const std::string& content) {
    return "<ds:Object Id=\"ZOLM-Object-Id-9\">" + content + "</ds:Object>";
  };
  // The last member of each row follows from where the edit lands: true where signed content, the
  // signature value, the key or the signature at index 0 changes, false where the addition stands
  // outside what the signature covers or leaves its canonical form alone.
  const std::vector<EditRow> rows = {
      {"signing time changed",
       [](const std::string& d) {
         return WithContent(d, "<xades:SigningTime", "</xades:SigningTime>", kOtherTime);
       },
       true},
      {"unsigned signing time before the signed properties",
       [](const std::string& d) {
         // The new element stands in front of the signed properties, so a reader that takes the
         // first SigningTime in the document would show 2001 although the signature still holds.
         return InsertedBefore(
             d, "<xades:SignedProperties",
             std::string("<xades:SigningTime>") + kOtherTime + "</xades:SigningTime>");
       },
       false},
      {"signing time among unsigned properties",
       [](const std::string& d) {
         // The same value behind the signed properties, where a reader that takes the last
         // SigningTime would find it.
         return InsertedBefore(d, "</xades:QualifyingProperties>",
                               std::string("<xades:UnsignedProperties><xades:"
                                           "UnsignedSignatureProperties><xades:SigningTime>") +
                                   kOtherTime +
                                   "</xades:SigningTime></xades:UnsignedSignatureProperties>"
                                   "</xades:UnsignedProperties>");
       },
       false},
      {"second signed properties with another Id in an earlier object",
       [&](const std::string& d) {
         // The forged properties come first in document order but carry Id 9, while the signed
         // reference still names the Id ending in 1. Searching by element name finds the forged
         // ones, searching by Id the genuine ones.
         return InsertedBefore(d, "<ds:Object Id=\"ZOLM-Object-Id-1\"",
                               inObject(forgedProperties(d, "9")));
       },
       false},
      {"second signed properties with the same Id in an earlier object",
       [&](const std::string& d) {
         // Now both copies answer to the Id that the signature refers to. The check may settle on
         // either, but if it says valid, the readers must have used the same genuine element.
         return InsertedBefore(d, "<ds:Object Id=\"ZOLM-Object-Id-1\"",
                               inObject(forgedProperties(d, "")));
       },
       false},
      {"second signed properties with the same Id in a later object",
       [&](const std::string& d) {
         // The order is turned round, which catches a lookup where the last element with a
         // repeated Id wins.
         return InsertedBefore(d, "</ds:Signature>", inObject(forgedProperties(d, "")));
       },
       false},
      {"second signed properties with the same Id inside the same qualifying properties",
       [&](const std::string& d) {
         // Only the inner SignedProperties element is taken from the copy, so the two stand as
         // siblings under one parent and cannot be told apart by their surroundings.
         return InsertedBefore(d, "<xades:SignedProperties",
                               Slice(forgedProperties(d, ""), "<xades:SignedProperties",
                                     "</xades:SignedProperties>"));
       },
       false},
      {"commitment added before the signed one",
       [](const std::string& d) {
         // The anchor lies within the signed properties, so the addition changes their digest and
         // must be refused, unlike the same element among the unsigned properties in the next row.
         return InsertedBefore(d, "<xades:CommitmentTypeIndication>", Commitment(kReceipt));
       },
       true},
      {"commitment among unsigned properties",
       [](const std::string& d) {
         return InsertedBefore(d, "</xades:QualifyingProperties>",
                               "<xades:UnsignedProperties><xades:UnsignedDataObjectProperties>" +
                                   Commitment(kReceipt) +
                                   "</xades:UnsignedDataObjectProperties>"
                                   "</xades:UnsignedProperties>");
       },
       false},
      {"signing certificate digest changed",
       [](const std::string& d) {
         const std::string cert = Slice(d, "<xades:CertDigest>", "</xades:CertDigest>");
         std::string changed = cert;
         // 16 is the length of the DigestValue opening tag, so the lowest bit of the first digest
         // character flips, for example B to C or A to @. That @ is no base64 character does not
         // matter, since the signed text changes either way.
         changed[changed.find("<ds:DigestValue>") + 16] ^= 1;
         return ReplacedFirst(d, cert, changed);
       },
       true},
      {"unsigned signing certificate of the root",
       [&](const std::string& d) {
         return InsertedBefore(
             d, "</xades:QualifyingProperties>",
             "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>"
             "<xades:SigningCertificate><xades:Cert><xades:CertDigest>"
             "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
             "<ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></xades:CertDigest>"
             "</xades:Cert></xades:SigningCertificate></xades:UnsignedSignatureProperties>"
             "</xades:UnsignedProperties>");
       },
       false},
      {"root certificate before the signer's in KeyInfo",
       [&](const std::string& d) {
         // KeyInfo then lists the root first. A reader that simply takes the first certificate
         // would name the root as the signer while the signature still checks against the signer's
         // key.
         return InsertedBefore(d, "<ds:X509Certificate>",
                               "<ds:X509Certificate>" + root + "</ds:X509Certificate>");
       },
       false},
      {"second KeyInfo with the root before the genuine one",
       [&](const std::string& d) {
         // The same question one level higher: the root stands alone in a KeyInfo of its own ahead
         // of the genuine one.
         return InsertedBefore(d, "<ds:KeyInfo",
                               "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>" + root +
                                   "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>");
       },
       false},
      {"KeyInfo certificate replaced by the root",
       [&](const std::string& d) {
         // The root's key did not make the signature, and with the signer's certificate gone from
         // this place the value cannot be checked against it.
         return WithContent(d, "<ds:X509Certificate", "</ds:X509Certificate>", root);
       },
       true},
      {"comment in the signed object",
       [](const std::string& d) { return InsertedAfter(d, "<Faktura>", "<!-- dopisek -->"); },
       false},
      {"blank in the signed object",
       [](const std::string& d) { return ReplacedFirst(d, "<Kwota>12.50", "<Kwota> 12.50"); },
       true},
      {"amount changed", [](const std::string& d) { return ReplacedFirst(d, "12.50", "12.60"); },
       true},
      {"XML-DSig prefix renamed",
       [](const std::string& d) {
         // The first pass renames elements such as ds:Object, the second the declaration, where
         // the prefix is followed by an equals sign and not a colon. The document stays
         // well-formed, but canonical XML keeps prefixes, so the digests no longer match.
         return ReplacedAll(ReplacedAll(d, "ds:", "dsx:"), "xmlns:ds=", "xmlns:dsx=");
       },
       true},
      {"XAdES prefix renamed",
       [](const std::string& d) {
         // Renamed in the same two passes. The signed properties are digested with their prefix,
         // so an equivalent document is still a different one for the signature.
         return ReplacedAll(ReplacedAll(d, "xades:", "xa:"), "xmlns:xades=", "xmlns:xa=");
       },
       true},
      {"default namespace on the signed object",
       [](const std::string& d) {
         // The element and its children move into another namespace without a visible change to
         // the amount; the canonical form carries the declaration and with it the digest changes.
         return ReplacedFirst(d, "<Faktura>", "<Faktura xmlns=\"urn:inny\">");
       },
       true},
      {"XAdES namespace of an older version",
       [](const std::string& d) {
         return ReplacedFirst(d, "http://uri.etsi.org/01903/v1.3.2#",
                              "http://uri.etsi.org/01903/v1.1.1#");
       },
       true},
      {"internal entity for another amount",
       [](const std::string& d) {
         // The declaration is dropped because the DOCTYPE now opens the text. Once the entity is
         // expanded the signed object reads 99.99 where 12.50 was signed.
         return "<!DOCTYPE ds:Signature [<!ENTITY kwota \"99.99\">]>" +
                ReplacedFirst(WithoutDeclaration(d), "12.50", "&kwota;");
       },
       true},
      {"external entity naming a file outside the folder with the signed amount",
       [&](const std::string& d) {
         // The file holds 12.50, so a parser that loaded the entity would rebuild the signed
         // content and the check would answer valid. The refusal therefore shows that the file did
         // not reach the digest.
         return "<!DOCTYPE ds:Signature [<!ENTITY kwota SYSTEM \"file://" + outside + "\">]>" +
                ReplacedFirst(WithoutDeclaration(d), "12.50", "&kwota;");
       },
       true},
      {"huge signature value",
       [](const std::string& d) {
         // 2 << 20 is 2097152 characters, each of them valid base64, so it is the length and not
         // the alphabet that the check has to cope with.
         return WithContent(d, "<ds:SignatureValue", "</ds:SignatureValue>",
                            std::string(2 << 20, 'A'));
       },
       true},
      {"signature value not base64",
       [](const std::string& d) {
         return WithContent(d, "<ds:SignatureValue", "</ds:SignatureValue>", "!!@@##$$%%^^&&**");
       },
       true},
      {"certificate not base64",
       [](const std::string& d) {
         return WithContent(d, "<ds:X509Certificate", "</ds:X509Certificate>", "%%%%@@@@");
       },
       true},
      {"certificate cut in half",
       [](const std::string& d) {
         // The characters that remain are still base64, but the certificate they decode to ends in
         // the middle of its DER structure.
         const std::string text = ContentOf(d, "<ds:X509Certificate", "</ds:X509Certificate>");
         return WithContent(d, "<ds:X509Certificate", "</ds:X509Certificate>",
                            text.substr(0, text.size() / 2));
       },
       true},
      {"forged copy of the signature before the genuine one",
       [](const std::string& d) {
         // Both signatures need one root element around them. The forged one comes first and so
         // takes index 0, which Read checks, hence the refusal is required.
         const std::string body = WithoutDeclaration(d);
         return "<Koperta>" +
                WithContent(body, "<xades:SigningTime", "</xades:SigningTime>", kOtherTime) + body +
                "</Koperta>";
       },
       true},
      {"forged copy of the signature after the genuine one",
       [](const std::string& d) {
         // Here the genuine signature keeps index 0 and may be valid, although a second one with
         // the same Ids follows; its time must not show up in the readers.
         const std::string body = WithoutDeclaration(d);
         return "<Koperta>" + body +
                WithContent(body, "<xades:SigningTime", "</xades:SigningTime>", kOtherTime) +
                "</Koperta>";
       },
       false},
  };
  CheckEdits(genuine, expected, rows, [&](const std::string& d) { return Read(d); });
}

// Files referenced under names that lead out of the signature's folder, each signed genuinely
// over the file it reaches: none resolves, and the check does not read them on its own either.
TEST_F(AnalysisTamperingTest, ReferencesLeadingOutOfTheFolderAreNeitherResolvedNorRead) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string loopback = "http://127.0.0.1:" + std::to_string(ports.http);
  // The file, the served copy and the signed digest all have the same bytes. Any way of reaching
  // them would make the check answer 0, so a -1 means that they were not used.
  const fs::path outside = Write(m_dir.path() / "poza.txt", "poza folderem");
  // What a check that fetched the web address would find there: the signed bytes.
  const kz4test::ServedFile served("tamper-reference.txt", "poza folderem");
  // sub has to exist for a path that steps through it, and the link leads from inside the folder
  // back to the parent directory, where poza.txt lies.
  fs::create_directories(m_folder / "sub");
  fs::create_symlink(m_dir.path(), m_folder / "wyjscie");
  // Each reference would reach the same bytes if it were followed. The first one goes from podpisy
  // into sub, back to podpisy and on to its parent, where poza.txt stands; the others hide the
  // same step behind escapes, an address form or the link.
  const struct {
    const char* name;
    std::string reference;
  } rows[] = {
      {"step out through a sub-folder", "sub/../../poza.txt"},
      {"dot then step out", "./../poza.txt"},
      {"escaped steps", "sub/%2e%2e/%2E%2E/poza.txt"},
      {"escaped slash", "..%2Fpoza.txt"},
      {"escaped leading slash", "%2F" + outside.string().substr(1)},
      {"absolute name", outside.string()},
      {"file address", "file://" + outside.string()},
      {"file address in capitals", "FILE://" + outside.string()},
      {"web address of the loopback server", loopback + served.path()},
      {"linked folder out", "wyjscie/poza.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The reference is signed as written, over the bytes of the outside file. The signature itself
    // is therefore genuine, and only the lookup of the name decides the outcome.
    const std::string document = EngineSigned({{row.reference, outside}});
    const Reading reading = Read(document);
    EXPECT_EQ(reading.loaded, 0);
    ASSERT_EQ(reading.names.size(), 1u);
    // An unresolved reference is still listed under its own name, with an empty path, so that the
    // user can be asked for it.
    EXPECT_EQ(NarrowFromWide(reading.names[0]), row.reference);
    EXPECT_EQ(reading.paths, std::vector<std::u16string>{u""});
    EXPECT_EQ(reading.verified, -1);
  }
  // Asked after all rows, so it covers the loading, the lookup and the check of every document
  // above.
  EXPECT_FALSE(kz4test::HttpServerLogMentions(served.path()));

  // The user locates the file the address names: then it is checked, and nothing else is read.
  const std::string reference = "file://" + outside.string();
  const std::string document = EngineSigned({{reference, outside}});
  AnalizeSign analysis;
  analysis.m_strSignaturePath = WideFromNarrow(Write(m_folder / "podpis.xades", document).string());
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  ASSERT_EQ(analysis.ReadSignedFile(), 0);
  // ReadSignedFile succeeded although the reference stayed open; it is the check that reports it,
  // and the error text names the reference.
  EXPECT_EQ(analysis.VerifySignature(0), -1);
  ErrorDescription error;
  EXPECT_EQ(analysis.GetErrorDesc(error), 0x20000002u);
  EXPECT_NE(NarrowFromWide(error.libraryText).find(reference), std::string::npos);
  // The located file has another name and also lies outside the folder: the user's choice is not
  // bound by the rules for names found in the document.
  const fs::path located = Write(m_dir.path() / "wskazany.txt", "poza folderem");
  // The reference is given exactly as the document writes it, since that text ties the file to its
  // place in the signature.
  analysis.SetSignedFile(WideFromNarrow(located.string()), WideFromNarrow(reference));
  EXPECT_EQ(analysis.VerifySignature(0), 0);
  // The same object checks again and notices the new content, so an earlier valid result is not
  // reused for a file that has changed since.
  Write(located, "zmieniony");
  EXPECT_EQ(analysis.VerifySignature(0), -1);
}

// Referenced files swapped, or one replaced by a link to a copy outside the folder.
TEST_F(AnalysisTamperingTest, ReferencedFilesSwappedOrLinkedOut) {
  const fs::path first = Write(m_folder / "a.txt", "pierwszy");
  const fs::path second = Write(m_folder / "b.txt", "drugi");
  const std::string document = EngineSigned({{"a.txt", first}, {"b.txt", second}});
  // Shows that both files resolve and match before anything is moved, so the refusals below come
  // from the changes alone.
  ASSERT_EQ(Read(document).verified, 0);

  // After the swap each file still matches a digest in the document, but that of the other
  // reference. The check has to compare file by file and not against the set of digests.
  Write(first, "drugi");
  Write(second, "pierwszy");
  EXPECT_EQ(Read(document).verified, -1);

  Write(second, "drugi");
  const fs::path copy = Write(m_dir.path() / "kopia.txt", "pierwszy");
  // a.txt held the swapped text until here. It becomes a link to a copy with the signed bytes, so
  // the content would match and only the link's target outside the folder speaks against it.
  fs::remove(first);
  fs::create_symlink(copy, first);
  const Reading linked = Read(document);
  ASSERT_EQ(linked.paths.size(), 2u);
  EXPECT_EQ(linked.paths[0], u"");
  EXPECT_EQ(linked.verified, -1);
}

// DOCTYPE declarations naming loopback addresses: loading, checking and the schema check fetch
// none of them.
TEST_F(AnalysisTamperingTest, DoctypeNamesNothingThatIsFetched) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string loopback = "http://127.0.0.1:" + std::to_string(ports.http);
  // Parse gets its schema files from the program folder of the test, so that it has local copies
  // to work with while the server's log is watched.
  const fs::path schemas = m_folders.program() / "korvandelData";
  fs::create_directories(schemas);
  for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
    fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / schema, schemas / schema);
  }
  // Declared before the guard that installs it, so that it is destroyed after it. No answers are
  // scripted, because the test expects that nothing is asked.
  ScriptedDialogServices dialogs;
  ScopedDialogServices installed{dialogs};
  // Both served files would supply the signed amount 12.50. A fetch would thus not only show in
  // the log but also complete the signed content.
  const kz4test::ServedFile amount("tamper-amount.txt", "12.50");
  const kz4test::ServedFile dtd("tamper-dtd.dtd", "<!ENTITY kwota \"12.50\">");
  const std::string body = WithoutDeclaration(EngineSigned({}, 4, 1));
  const std::string withEntity = ReplacedFirst(body, "12.50", "&kwota;");
  // Three ways to define kwota from the server: directly as an external entity, through an
  // external DTD, and through a parameter entity that pulls in the same DTD inside the internal
  // subset.
  const struct {
    const char* name;
    std::string document;
  } rows[] = {
      {"external entity", "<!DOCTYPE ds:Signature [<!ENTITY kwota SYSTEM \"" + loopback +
                              amount.path() + "\">]>" + withEntity},
      {"external DTD",
       "<!DOCTYPE ds:Signature SYSTEM \"" + loopback + dtd.path() + "\">" + withEntity},
      {"parameter entity", "<!DOCTYPE ds:Signature [<!ENTITY % zew SYSTEM \"" + loopback +
                               dtd.path() + "\"> %zew;]>" + withEntity},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading reading = Read(row.document);
    EXPECT_NE(reading.verified, 0);
    // A fresh object takes the steps that Read leaves out. Their results do not matter here; what
    // counts is the log and the dialog count after the loop.
    AnalizeSign analysis;
    analysis.SetSign(1, WideFromNarrow(row.document));
    analysis.GetXadesType();
    analysis.Parse();
  }
  EXPECT_EQ(dialogs.AskedCount(), 0u);
  EXPECT_FALSE(kz4test::HttpServerLogMentions(amount.path()));
  EXPECT_FALSE(kz4test::HttpServerLogMentions(dtd.path()));
}

class StampTamperingTest : public AnalysisTamperingTest {
 protected:
  void SetUp() override {
    // The base set-up may already have skipped the test, for which the port lookup must not run
    // on.
    AnalysisTamperingTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    const std::optional<int> port = verifytest::ServerPort("tsa");
    if (!port) {
      GTEST_SKIP() << "loopback time-stamp authority not running";
    }
    m_port = *port;
  }
  std::string StampedBes() {
    return Stamped(EngineSigned({}), m_port, verifytest::RandomTag("tamper"));
  }
  // The loopback responder's answer about the test PKI's signer; empty when it is not running.
  Bytes SignerOcspAnswer() {
    // The helper returns bytes, and GTEST_SKIP can only leave a function that returns nothing. It
    // therefore answers with an empty vector, and each test that needs the responder skips itself.
    const std::optional<int> port = verifytest::ServerPort("ocsp");
    if (!port) {
      return {};
    }
    const Bytes signer = Pki("signer.der");
    const Bytes issuer = Pki("intermediate.der");
    Bytes answer(64 * 1024);
    // Starts at a failing value, so that a call that never sets it does not pass the check for 0
    // below.
    int32_t status = -1;
    KZ4XAdES engine;
    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/ocsp/keep/" +
                            verifytest::RandomTag("tamper");
    const int32_t length =
        engine.GetOcsp(url.c_str(), signer.data(), static_cast<uint32_t>(signer.size()),
                       issuer.data(), static_cast<uint32_t>(issuer.size()), answer.data(),
                       static_cast<uint32_t>(answer.size()), status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(length, 0);
    // The checks above do not stop the function. A negative length would turn into a huge size
    // when converted, so it is raised to 0 and the answer becomes empty.
    answer.resize(static_cast<size_t>(std::max(length, 0)));
    return answer;
  }
  int m_port = 0;
};

// A token moved from another signature, a token changed, and a foreign stamp put first.
TEST_F(StampTamperingTest, TimeStampTokensFromElsewhereAreRefused) {
  const std::string genuine = StampedBes();
  // Another signature value (an RSA signature over the same signed text would be the same).
  const std::string other =
      Stamped(EngineSigned({}, 4, 1), m_port, verifytest::RandomTag("tamper"));
  ASSERT_NE(ContentOf(genuine, "<ds:SignatureValue", "</ds:SignatureValue>"),
            ContentOf(other, "<ds:SignatureValue", "</ds:SignatureValue>"));
  // The genuine stamp must pass first, otherwise the refusals in the loop would say nothing about
  // the edits.
  AnalizeSign check;
  ASSERT_EQ(check.SetSign(1, WideFromNarrow(genuine)), 0);
  ASSERT_EQ(check.VerifyXadesT(-1), 0);
  const std::string token =
      ContentOf(genuine, "<xades:EncapsulatedTimeStamp", "</xades:EncapsulatedTimeStamp>");
  const std::string foreign =
      ContentOf(other, "<xades:EncapsulatedTimeStamp", "</xades:EncapsulatedTimeStamp>");
  std::string changed = token;
  // Takes the middle character to A, or to B if it already was A. The token is thus certain to
  // differ and still consists of base64 characters, so it is the content that is refused and not
  // the encoding.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  // The borrowed stamp gets Ids ending in 8, so that it is judged as a second stamp and not as a
  // repeated Id.
  const std::string foreignStamp =
      ReplacedAll(Slice(other, "<xades:SignatureTimeStamp", "</xades:SignatureTimeStamp>"),
                  "-Id-1\"", "-Id-8\"");
  const struct {
    const char* name;
    std::string document;
  } rows[] = {
      {"token of another signature", ReplacedFirst(genuine, token, foreign)},
      {"token changed", ReplacedFirst(genuine, token, changed)},
      {"another signature's stamp put first",
       InsertedBefore(genuine, "<xades:SignatureTimeStamp", foreignStamp)},
      {"the signature value changed",
       [&] {
         std::string d = genuine;
         const size_t at = d.find("<ds:SignatureValue");
         // Adding 5 to the position of the bracket reaches the fifth character of the value. A
         // signature time-stamp covers the SignatureValue element, so the stamp no longer fits
         // although its token is untouched.
         const size_t value = d.find('>', at) + 5;
         d[value] = d[value] == 'A' ? 'B' : 'A';
         return d;
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AnalizeSign analysis;
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(row.document)), 0);
    // The row with the borrowed stamp still contains the genuine one behind it. One stamp that
    // fits is not enough; the whole check must refuse.
    EXPECT_NE(analysis.VerifyXadesT(-1), 0);
  }
}

class CountersignTamperingTest : public AnalysisTamperingTest {
 protected:
  std::string Countersign(const std::string& document) {
    // Works on an engine object of its own and gives back the complete document, the
    // countersignature inside it. The certificate is chosen by m_thumbprint, and the test later
    // expects signer.der for the countersignature.
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_EQ(x.SignCountersigned("", 0, m_thumbprint.c_str(), 0), 0) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }
};

// A countersignature whose signed time changed, forged copies beside it under its Id, and
// another element carrying its Id: whatever verifies is the genuine countersignature.
TEST_F(CountersignTamperingTest, CountersignaturesUnderForeignOrRepeatedIds) {
  const std::string genuine = Countersign(EngineSigned({}));
  AnalizeSign reference;
  ASSERT_EQ(reference.SetSign(1, WideFromNarrow(genuine)), 0);
  const std::u16string id = reference.GetCountersignedIdChild(0, 0, u"");
  ASSERT_FALSE(id.empty());
  // VerifyCountersigned answers 1 for a valid countersignature, while VerifySignature answers 0.
  // The comparisons below therefore use greater than zero for valid.
  ASSERT_EQ(reference.VerifyCountersigned(id), 1);
  std::u16string genuineText;
  ASSERT_EQ(reference.GetCountersignedFile(id, 0, genuineText), 0);
  const std::string narrowId = NarrowFromWide(id);

  const std::string counter =
      Slice(genuine, "<xades:CounterSignature>", "</xades:CounterSignature>");
  // The search starts at the countersignature, so it finds that one's own signing time and not the
  // one of the outer signature. If there were none, the first row would have nothing to change.
  const size_t secondTime =
      genuine.find("<xades:SigningTime", genuine.find("<xades:CounterSignature>"));
  ASSERT_NE(secondTime, std::string::npos);
  // Edited in the slice and not in the document, where the first SigningTime would be that of the
  // outer signature.
  const std::string forged =
      WithContent(counter, "<xades:SigningTime", "</xades:SigningTime>", kOtherTime);
  // Rows without mustFail leave the genuine countersignature in the document, so the check may
  // accept it; what is then shown must come from it and not from the copy or object with the same
  // Id. Rows that name no value for textKept get true.
  const struct {
    const char* name;
    std::string document;
    bool mustFail;
    bool textKept = true;  // the countersignature's own text is not edited
  } rows[] = {
      {"signed time of the countersignature changed", ReplacedFirst(genuine, counter, forged),
       true},
      {"forged copy before it", InsertedBefore(genuine, "<xades:CounterSignature>", forged), false},
      {"forged copy after it", InsertedAfter(genuine, counter, forged), false},
      {"an object with its Id before the signature's objects",
       InsertedBefore(genuine, "<ds:Object",
                      "<ds:Object Id=\"" + narrowId + "\"><Faktura/></ds:Object>"),
       false},
      {"the root's certificate before the countersigner's",
       ReplacedFirst(genuine, counter,
                     InsertedBefore(counter, "<ds:X509Certificate>",
                                    "<ds:X509Certificate>" + EncodeBase64(Pki("root.der")) +
                                        "</ds:X509Certificate>")),
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AnalizeSign analysis;
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(row.document)), 0);
    const int verified = analysis.VerifyCountersigned(id);
    // Zero and negative results both count as refused.
    if (row.mustFail) {
      EXPECT_LE(verified, 0);
    }
    if (verified > 0) {
      std::u16string text;
      EXPECT_EQ(analysis.GetCountersignedFile(id, 0, text), 0);
      if (row.textKept) {
        EXPECT_EQ(NarrowFromWide(text), NarrowFromWide(genuineText));
      }
      Bytes der;
      // The certificate is asked for by Id, the very value that the edits repeat, and must still
      // be the countersigner's and not the root's.
      EXPECT_EQ(analysis.GetCertificate(id, der, 0), 0);
      EXPECT_EQ(der, Pki("signer.der"));
    }
  }
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A copy of the certificate (its names kept) with a fresh key of its own, signed by that key.
Bytes ReKeyedCertificate(const Bytes& der, EVP_PKEY* key) {
  // d2i_X509 moves the pointer it is given past what it read, so it gets a variable of its own.
  const unsigned char* at = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &at, static_cast<long>(der.size())), X509_free);
  EXPECT_NE(certificate, nullptr);
  // The key is replaced before signing, so that the new signature covers it. X509_sign gives the
  // signature's length, or 0 on failure. Subject, issuer and serial number stay, which makes the
  // copy equal to the original for a search by name.
  if (!certificate || X509_set_pubkey(certificate.get(), key) != 1 ||
      X509_sign(certificate.get(), key, EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509(certificate.get(), &out);
  // With a null pointer i2d_X509 allocates the buffer itself, and it must be released with
  // OPENSSL_free once copied. A failed encoding has a negative length and gives an empty result,
  // which the callers assert against.
  Bytes bytes(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return bytes;
}

// The CRL (its issuer's name kept) signed again by another key.
Bytes ReSignedCrl(const Bytes& der, EVP_PKEY* key) {
  const unsigned char* at = der.data();
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
      d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())), X509_CRL_free);
  EXPECT_NE(crl, nullptr);
  // Only the signature changes; the issuer's name and the list of revoked certificates stay. The
  // CRL thus names the intermediate but does not verify with the intermediate's key.
  if (!crl || X509_CRL_sign(crl.get(), key, EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &out);
  Bytes bytes(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return bytes;
}

// Validation data added without any signature over it, listed first: certificates and a CRL
// under the names of the signer's issuers but made with a key of their own. The lists place the
// genuine ones at the signer's chain and the made-up ones among the others.
TEST_F(StampTamperingTest, MadeUpValidationDataIsNotPlacedInTheSignersChain) {
  const Key key(EVP_RSA_gen(2048), EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  const Bytes intermediate = Pki("intermediate.der");
  const Bytes root = Pki("root.der");
  const Bytes intermediateCrl = Pki("crl-intermediate.crl.der");
  const Bytes madeIntermediate = ReKeyedCertificate(intermediate, key.get());
  const Bytes madeRoot = ReKeyedCertificate(root, key.get());
  const Bytes madeCrl = ReSignedCrl(intermediateCrl, key.get());
  // The builders return an empty vector when a step fails, and an empty entry in the block would
  // make the counts below meaningless.
  ASSERT_FALSE(madeIntermediate.empty() || madeRoot.empty() || madeCrl.empty());

  std::string block = "<xades:CertificateValues>";
  // The made-up pair comes first, so a chain built by names alone, taking the first match, would
  // go through it and leave the genuine issuers out.
  for (const Bytes& der :
       {madeIntermediate, madeRoot, Pki("signer.der"), intermediate, root, Pki("tsa.der")}) {
    block += "<xades:EncapsulatedX509Certificate>" + EncodeBase64(der) +
             "</xades:EncapsulatedX509Certificate>";
  }
  block += "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues>";
  for (const Bytes& der : {madeCrl, intermediateCrl, Pki("crl-root.crl.der")}) {
    block += "<xades:EncapsulatedCRLValue>" + EncodeBase64(der) + "</xades:EncapsulatedCRLValue>";
  }
  block += "</xades:CRLValues></xades:RevocationValues>";
  AnalizeSign inserting;
  ASSERT_EQ(inserting.SetSign(1, WideFromNarrow(StampedBes())), 0);
  // The object that takes the block is used only to produce the document. The lists are read from
  // a second object that has loaded the result, so nothing left over from the insertion can
  // influence them.
  ASSERT_EQ(inserting.InsertDataInXadesXL(WideFromNarrow(block)), 0);
  const std::u16string document = inserting.GetSign();

  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, document), 0);
  ASSERT_EQ(analysis.GetCertificates(), 6);
  const auto kindOf = [&](const Bytes& der) {
    for (const ValidationDataItem& item : analysis.Certificates()) {
      if (item.der == der) {
        return item.kind;
      }
    }
    // Differs from the -1 of a certificate that is listed but belongs to no chain, so an entry
    // that is missing altogether is told apart.
    return -99;
  };
  EXPECT_EQ(kindOf(Pki("signer.der")), 0);
  EXPECT_EQ(kindOf(intermediate), 2);
  EXPECT_EQ(kindOf(root), 3);
  EXPECT_EQ(kindOf(Pki("tsa.der")), 1);
  EXPECT_EQ(kindOf(madeIntermediate), -1);
  EXPECT_EQ(kindOf(madeRoot), -1);

  // The genuine CRLs are listed at every certificate of the chains they cover (the root's at the
  // intermediate and the root); the made-up one covers none, and no made-up certificate has one.
  ASSERT_EQ(analysis.GetCRLs(), 5);
  // The five entries come from three CRLs: the intermediate's stands at two certificates, the
  // root's at two, and the made-up one is listed once. The kind here is not the one used for
  // certificates, where the authority has 1 and not 3.
  std::vector<int32_t> intermediateCrlAt;
  for (const ValidationDataItem& item : analysis.Crls()) {
    if (item.der == madeCrl) {
      EXPECT_LT(item.kind, 0);
    } else if (item.der == intermediateCrl) {
      intermediateCrlAt.push_back(item.kind);
    }
  }
  // At the signer (0) and the authority (3).
  EXPECT_EQ(intermediateCrlAt, (std::vector<int32_t>{0, 3}));
}

// Every proper prefix and a set of damaged copies of real DER: the readers of names and OCSP
// answers neither crash nor read past the end, and a cut answer is never read.
TEST_F(StampTamperingTest, NameAndOcspReadersOnBrokenDer) {
  const Bytes signer = Pki("signer.der");
  const Bytes answer = SignerOcspAnswer();
  // An empty answer means no material to cut, so the name checks are skipped along with it.
  if (answer.empty()) {
    GTEST_SKIP() << "loopback OCSP responder not running";
  }
  std::vector<std::string> parts;
  std::string time;
  std::string requestId;
  // The whole answer must be readable first; otherwise the -1 for each prefix below would hold for
  // the wrong reason.
  ASSERT_EQ(AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, answer), 0);

  const unsigned char* at = signer.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &at, static_cast<long>(signer.size())), X509_free);
  ASSERT_NE(certificate, nullptr);
  unsigned char* nameBytes = nullptr;
  const int nameLength = i2d_X509_NAME(X509_get_subject_name(certificate.get()), &nameBytes);
  // Copied out before the buffer that OpenSSL allocated is released. The encoded subject is then
  // cut and damaged on its own, without the certificate around it.
  const Bytes name(nameBytes, nameBytes + nameLength);
  OPENSSL_free(nameBytes);
  ASSERT_FALSE(AnalizeSign::GetNameFromCert(name).empty());

  // Each prefix in a buffer of its own size, so that a read past the end shows in the sanitizer
  // build.
  for (size_t cut = 0; cut < answer.size(); ++cut) {
    const Bytes prefix(answer.begin(), answer.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, prefix), -1) << cut;
  }
  for (size_t cut = 0; cut < name.size(); ++cut) {
    // No result is expected, since the reader may still make something of a cut name; the call
    // just has to return.
    AnalizeSign::GetNameFromCert(Bytes(name.begin(), name.begin() + static_cast<ptrdiff_t>(cut)));
  }
  // Lengths and tags damaged: bytes replaced by values that make lengths long or indefinite;
  // in the answer its structure up to the first single response (the certificates follow).
  const size_t answerHead = std::min<size_t>(answer.size(), 600);
  // As a length byte, 0x80 starts the indefinite form and 0x84 announces four further length
  // bytes, so a reader that trusts it looks far beyond the buffer.
  for (const uint8_t value : {uint8_t{0x80}, uint8_t{0x84}, uint8_t{0xFF}}) {
    for (size_t i = 0; i < answerHead; ++i) {
      // Each round damages a fresh copy in one place, so errors do not add up and a failure points
      // to a single byte.
      Bytes damaged = answer;
      damaged[i] = value;
      // The result is not checked, because a changed byte may fall into a value and leave the
      // structure readable.
      AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, damaged);
    }
    for (size_t i = 0; i < name.size(); ++i) {
      Bytes damaged = name;
      damaged[i] = value;
      AnalizeSign::GetNameFromCert(damaged);
    }
  }
  // Broken XML forms of a name.
  for (const std::string& xml :
       {std::string(), std::string("<"), std::string("<SEQUENCE><SET>"),
        std::string("<!DOCTYPE a [<!ENTITY b SYSTEM \"file:///etc/passwd\">]><a>&b;</a>"),
        std::string(1 << 16, '<')}) {
    // The forms range from no text at all over an unclosed element and an entity that names a
    // local file to 65536 opening brackets in a row; each must come back without a crash.
    AnalizeSign::GetNameFromCert(xml);
  }
}

// The answer signed again by a key of its own, under a certificate made up in its issuer's name.
Bytes ReSignedOcspAnswer(const Bytes& der, const Bytes& responderDer, EVP_PKEY* key) {
  const unsigned char* at = der.data();
  std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(
      d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(der.size())), OCSP_RESPONSE_free);
  // The get1 function hands out a reference of its own, which has to be released apart from the
  // response.
  std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(
      response ? OCSP_response_get1_basic(response.get()) : nullptr, OCSP_BASICRESP_free);
  at = responderDer.data();
  std::unique_ptr<X509, decltype(&X509_free)> responder(
      d2i_X509(nullptr, &at, static_cast<long>(responderDer.size())), X509_free);
  EXPECT_TRUE(basic && responder);
  // OCSP_basic_sign refuses a key that does not belong to the certificate, so the responder must
  // have been made with ReKeyedCertificate and the same key. The statement about the signer inside
  // stays as it was, and without flags the certificate is embedded in the answer.
  if (!basic || !responder ||
      OCSP_basic_sign(basic.get(), responder.get(), key, EVP_sha256(), nullptr, 0) != 1) {
    return {};
  }
  // The newly signed basic part goes into a fresh response with the status successful, so that
  // outwardly it looks like the genuine answer.
  std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> made(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()), OCSP_RESPONSE_free);
  unsigned char* out = nullptr;
  // When the response could not be built, the length is 0 and out stays null, which gives an empty
  // result.
  const int length = made ? i2d_OCSP_RESPONSE(made.get(), &out) : 0;
  Bytes bytes(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return bytes;
}

// An OCSP answer about the signer signed again by a made-up responder, listed before the
// genuine answer: the genuine one stands at the signer, the made-up one among the others.
TEST_F(StampTamperingTest, MadeUpOcspAnswerIsNotPlacedAtTheSigner) {
  const Bytes signer = Pki("signer.der");
  const Bytes intermediate = Pki("intermediate.der");
  const Bytes answer = SignerOcspAnswer();
  if (answer.empty()) {
    GTEST_SKIP() << "loopback OCSP responder not running";
  }
  const Key key(EVP_RSA_gen(2048), EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  // A responder in the intermediate's name, and one issued under it by a made-up intermediate.
  const Bytes madeUp =
      ReSignedOcspAnswer(answer, ReKeyedCertificate(intermediate, key.get()), key.get());
  // Also catches a failed ReKeyedCertificate, whose empty result cannot be parsed as a responder.
  ASSERT_FALSE(madeUp.empty());

  std::string block = "<xades:CertificateValues>";
  // Only genuine certificates go into the list. That of the made-up responder travels solely
  // inside its answer, under the same name as the intermediate.
  for (const Bytes& der : {signer, intermediate, Pki("root.der")}) {
    block += "<xades:EncapsulatedX509Certificate>" + EncodeBase64(der) +
             "</xades:EncapsulatedX509Certificate>";
  }
  block += "</xades:CertificateValues><xades:RevocationValues><xades:OCSPValues>";
  // With the made-up answer first, taking the first one that speaks about the signer would pick
  // the wrong one.
  for (const Bytes& der : {madeUp, answer}) {
    block += "<xades:EncapsulatedOCSPValue>" + EncodeBase64(der) + "</xades:EncapsulatedOCSPValue>";
  }
  block += "</xades:OCSPValues></xades:RevocationValues>";
  AnalizeSign inserting;
  ASSERT_EQ(inserting.SetSign(1, WideFromNarrow(StampedBes())), 0);
  ASSERT_EQ(inserting.InsertDataInXadesXL(WideFromNarrow(block)), 0);
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, inserting.GetSign()), 0);
  ASSERT_EQ(analysis.GetCertificates(), 3);
  // Two entries for two answers, so neither is listed a second time at another certificate.
  ASSERT_EQ(analysis.GetOCSPs(), 2);
  for (const ValidationDataItem& item : analysis.Ocsps()) {
    if (item.der == madeUp) {
      EXPECT_LT(item.kind, 0);
    } else {
      // Whatever is not the made-up answer must be the genuine one byte for byte, and it stands at
      // the signer, kind 0.
      EXPECT_EQ(item.der, answer);
      EXPECT_EQ(item.kind, 0);
    }
  }
}

}  // namespace
