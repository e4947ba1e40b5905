// One shown line per signed reference: a setter that names a document the control already signs
// under another reference replaces it where the engine replaces it (the XAdES engine, the very
// same name) and is refused where the engine would keep both, so the question never shows a
// document the signature does not hold, and xmlsec1 finds each reference's document beside the
// signature. A refused call's reason is what GetErrorDescription answers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "SignedDocumentChecks.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kXades[] = "KZ4ActiveX.KZ4XADES";
constexpr char kXmlDsig[] = "KZ4ActiveX.KZ4XMLDSIG";

// The page's folder of the fixture's origin, made.
fs::path PageFolder(const fs::path& filesRoot) {
  const fs::path folder = filesRoot / "http___127.0.0.1_8000";
  fs::create_directories(folder);
  return folder;
}

// How many Reference elements the document holds.
std::ptrdiff_t References(const std::string& document) {
  const std::regex reference(R"re(<(?:\w+:)?Reference[\s>])re");
  return std::distance(std::sregex_iterator(document.begin(), document.end(), reference),
                       std::sregex_iterator());
}

// A control's calls whose last one names a document again, and what comes of it.
struct ReferenceCase {
  std::string how;
  const char* control;
  std::vector<PageCall> calls;
  std::string refusal;                     // the last call's refusal text; empty when it ran
  std::string shown;                       // the digest text the user must be shown
  std::string beside;                      // the bytes xmlsec1 must find as same.xml to verify
  std::vector<std::string> signedParts;    // what the signed document must hold
  std::vector<std::string> unsignedParts;  // what it must not hold
};

// What a page's second reference comes to when a first one names a document already.
enum class Second { kSameDocument, kOwnDocument, kRefused };

struct SpellingRow {
  std::string first;
  std::string again;
  Second outcome;
  std::string reason = {};  // kRefused: the host's reason
};

class ShownReferences : public WebHostPagePolicy {
 protected:
  // Each case on a control of its own: the last call runs or is refused with its reason (which
  // GetErrorDescription then answers), the signing shows and signs what the case says, and the
  // signature holds one reference of the page's documents, which xmlsec1 verifies with the
  // document found beside it (in a folder of its own under `checked`).
  void ExpectReferenceCases(const std::vector<ReferenceCase>& cases, const std::string& checked) {
    AllowEach(cases.size());
    const auto host = StartHost();
    for (const ReferenceCase& c : cases) {
      SCOPED_TRACE(c.how);
      const qint64 handle = SigningControl(*host, c.control, kOrigin);
      const std::vector<PageCall> before(c.calls.begin(), c.calls.end() - 1);
      ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, kOrigin, before));
      const PageCall& last = c.calls.back();
      const QJsonObject reply = CallMember(*host, handle, last.member, last.args);
      EXPECT_EQ(reply["result"].toInt(), last.result) << Refusal(reply);
      EXPECT_EQ(Refusal(reply), c.refusal);
      if (!c.refusal.empty()) {
        EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
        EXPECT_EQ(
            CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
            c.refusal);
      }
      const bool xmlDsig = std::string(c.control) == kXmlDsig;
      ExpectSignedAsShown(*host, handle, kOrigin, xmlDsig ? 1 : 0, c.shown, c.signedParts,
                          c.unsignedParts);

      // One reference of the page's documents beside the one to the signed properties (XAdES) or
      // the enveloping document (XML-DSig), whose document xmlsec1 finds beside the signature.
      ExpectReferencesVerifiedBeside(
          *host, handle, m_dir.path() / checked / std::to_string(&c - cases.data()), 2, c.beside);
    }
  }

  // Each row on both controls, each in a control of its own: the second reference is refused as
  // naming the first one's document, refused with the row's reason, or kept as a document of its
  // own. The signing then holds both references, or only the first, whose document xmlsec1 finds
  // beside the signature.
  void ExpectSecondReferences(const std::vector<SpellingRow>& rows) {
    const std::string first = "<aneks nr=\"1\">pierwszy</aneks>";
    const std::string second = "<aneks nr=\"2\">drugi</aneks>";
    AllowEach(2 * rows.size());
    const auto host = StartHost();
    for (const SpellingRow& row : rows) {
      for (const char* control : {kXades, kXmlDsig}) {
        SCOPED_TRACE(std::string(control) + ": \"" + row.first + "\", then \"" + row.again + "\"");
        const bool xmlDsig = std::string(control) == kXmlDsig;
        const qint64 handle = SigningControl(*host, control, kOrigin);
        std::vector<PageCall> calls;
        if (xmlDsig) {
          calls.push_back({"SetSignatureFile", {1, QString::fromStdString(kDocument)}});
        }
        calls.push_back({"SetXMLToSign",
                         {1, QString::fromStdString(row.first), QString::fromStdString(first)}});
        MakeCalls(*host, handle, kOrigin, calls);
        const QJsonObject reply =
            CallMember(*host, handle, "SetXMLToSignU",
                       {1, QString::fromStdString(row.again), QString::fromStdString(second)});
        std::string refusal = row.reason;
        if (row.outcome == Second::kSameDocument) {
          refusal = "the reference \"" + row.again + "\" names the document of the reference \"" +
                    row.first + "\" given before" +
                    (xmlDsig ? ", which this control would sign twice with the first document's "
                               "digest: start a "
                               "new list with SetXMLToSign"
                             : ": give the document under that same name to replace it");
        }
        EXPECT_EQ(reply["result"].toInt(), refusal.empty() ? 0 : 1) << Refusal(reply);
        EXPECT_EQ(Refusal(reply), refusal);
        if (CallMember(*host, handle, "Sign", {xmlDsig ? 1 : 0})["result"].toInt() != 0) {
          ADD_FAILURE()
              << "not signed: "
              << CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString();
          continue;
        }
        const std::string signedText =
            CallMember(*host, handle, "GetSigned")["value"].toString().toStdString();
        EXPECT_EQ(References(signedText), refusal.empty() ? 3 : 2) << signedText;
        if (!refusal.empty()) {
          const fs::path checked = m_dir.path() / "spellings" / std::to_string(m_checked++);
          fs::create_directories(checked);
          // xmlsec1 finds the first reference's document by the name its escapes decode to.
          std::ofstream(checked / "first.xml", std::ios::binary) << first;
          std::ofstream(checked / "signed.xml", std::ios::binary) << signedText;
          const QByteArray decoded =
              QByteArray::fromPercentEncoding(QByteArray::fromStdString(row.first));
          const kz4test::ProcessResult xmlsec =
              XmlsecVerify(m_pki, checked / "signed.xml", SignatureId(signedText),
                           {{decoded.toStdString(), checked / "first.xml"}});
          EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
        }
      }
    }
  }

  int m_checked = 0;

  // The control's signature holds `references` references, and xmlsec1 verifies it with `beside`
  // as the document "same.xml" next to it (in a folder of its own under `folder`).
  void ExpectReferencesVerifiedBeside(HostClient& host, qint64 handle, const fs::path& folder,
                                      std::ptrdiff_t references, const std::string& beside) {
    const std::string signedText =
        CallMember(host, handle, "GetSigned")["value"].toString().toStdString();
    EXPECT_EQ(References(signedText), references) << signedText;
    fs::create_directories(folder);
    std::ofstream(folder / "same.xml", std::ios::binary) << beside;
    std::ofstream(folder / "signed.xml", std::ios::binary) << signedText;
    const kz4test::ProcessResult xmlsec = XmlsecVerify(
        m_pki, folder / "signed.xml", SignatureId(signedText), {{"same.xml", folder / "same.xml"}});
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
  }
};

TEST_F(ShownReferences, EachShownDocumentIsSignedUnderOneReference) {
  const std::string first = "<aneks nr=\"1\">pierwszy</aneks>";
  const std::string second = "<aneks nr=\"2\">drugi</aneks>";
  const QString firstText = QString::fromStdString(first);
  const QString secondText = QString::fromStdString(second);
  const QString secondBase64 = QString::fromLatin1(QByteArray::fromStdString(second).toBase64());
  const QString envelope = QString::fromStdString(kDocument);
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "same.xml") << first;
  const QString fileAddress = QString::fromStdString("file://" + (folder / "same.xml").string());
  const std::string envelopeLine = "SetSignatureFile: " + Sha256Hex(kDocument) + " | ";
  const std::string xadesClash =
      "names the document of the reference \"same.xml\" given before: give the document "
      "under that same name to replace it";
  const std::string xmlDsigClash =
      "names the document of the reference \"same.xml\" given before, which this control "
      "would sign twice with the first document's digest: start a new list with "
      "SetXMLToSign";

  const ReferenceCase cases[] = {
      // The XAdES engine replaces the reference of the very same name, whichever setter gives it.
      {"XAdES: SetXMLToSign, then SetXMLToSignU of the same name",
       kXades,
       {{"SetXMLToSign", {1, "same.xml", firstText}},
        {"SetXMLToSignU", {1, "same.xml", secondText}}},
       "",
       Sha256Hex(second),
       second,
       {Sha1Base64(second)},
       {Sha1Base64(first)}},
      {"XAdES: SetXMLToSignU, then SetXMLToSign of the same name",
       kXades,
       {{"SetXMLToSignU", {1, "same.xml", firstText}},
        {"SetXMLToSign", {1, "same.xml", secondText}}},
       "",
       Sha256Hex(second),
       second,
       {Sha1Base64(second)},
       {Sha1Base64(first)}},
      // Another spelling of that URI it would keep beside the first: refused.
      {"XAdES: SetXMLToSign, then \"./same.xml\"",
       kXades,
       {{"SetXMLToSign", {1, "same.xml", firstText}},
        {"SetXMLToSign", {1, "./same.xml", secondText}, 1}},
       "the reference \"./same.xml\" " + xadesClash,
       Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {Sha1Base64(second), "URI=\"./same.xml\""}},
      {"XAdES: SetXMLToSignU, then \"sub/../same.xml\"",
       kXades,
       {{"SetXMLToSignU", {1, "same.xml", firstText}},
        {"SetXMLToSignU", {1, "sub/../same.xml", secondText}, 1}},
       "the reference \"sub/../same.xml\" " + xadesClash,
       Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {Sha1Base64(second)}},
      {"XAdES: SetXMLToSign, then SetFileToSign \"same%2Exml\"",
       kXades,
       {{"SetXMLToSign", {1, "same.xml", firstText}},
        {"SetFileToSign", {4, "same%2Exml", secondBase64}, 1}},
       "the reference \"same%2Exml\" " + xadesClash,
       Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {Sha1Base64(second)}},
      {"XAdES: the file's address in the page's folder, then its name",
       kXades,
       {{"SetXMLToSign", {0, "same.xml", fileAddress}},
        {"SetXMLToSignU", {1, fileAddress, secondText}, 1}},
       "the reference \"" + fileAddress.toStdString() + "\" " + xadesClash,
       Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {Sha1Base64(second)}},
      // The XML-DSig library's narrow setter starts a new list: the second document alone.
      {"XML-DSig: SetXMLToSign twice",
       kXmlDsig,
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSign", {1, "same.xml", firstText}},
        {"SetXMLToSign", {1, "same.xml", secondText}}},
       "",
       envelopeLine + "SetXMLToSign: " + Sha256Hex(second),
       second,
       {Sha1Base64(second)},
       {Sha1Base64(first)}},
      // Its UTF-16 setter keeps every reference and would digest the first document for both.
      {"XML-DSig: SetXMLToSign, then SetXMLToSignU of the same URI",
       kXmlDsig,
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSign", {1, "same.xml", firstText}},
        {"SetXMLToSignU", {1, "same.xml", secondText}, 1}},
       "the reference \"same.xml\" " + xmlDsigClash,
       envelopeLine + "SetXMLToSign: " + Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {}},
      {"XML-DSig: SetXMLToSignU twice",
       kXmlDsig,
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSignU", {1, "same.xml", firstText}},
        {"SetXMLToSignU", {1, "same.xml", secondText}, 1}},
       "the reference \"same.xml\" " + xmlDsigClash,
       envelopeLine + "SetXMLToSignU: " + Sha256Hex(Utf16Units(first)),
       Utf16Units(first),
       {},
       {}},
      {"XML-DSig: SetXMLToSignU, then \"./same.xml\"",
       kXmlDsig,
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSignU", {1, "same.xml", firstText}},
        {"SetXMLToSignU", {1, "./same.xml", secondText}, 1}},
       "the reference \"./same.xml\" " + xmlDsigClash,
       envelopeLine + "SetXMLToSignU: " + Sha256Hex(Utf16Units(first)),
       Utf16Units(first),
       {},
       {"URI=\"./same.xml\""}},
      {"XML-DSig: the file's address in the page's folder, then its name",
       kXmlDsig,
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSign", {0, fileAddress, ""}},
        {"SetXMLToSignU", {1, "same.xml", secondText}, 1}},
       "the reference \"same.xml\" names the document of the reference \"" +
           fileAddress.toStdString() +
           "\" given before, which this control would sign twice with the first document's digest: "
           "start a new "
           "list with SetXMLToSign",
       envelopeLine + fileAddress.toStdString() + ": " + Sha256Hex(first),
       first,
       {Sha1Base64(first)},
       {}},
  };
  ExpectReferenceCases(std::vector<ReferenceCase>(std::begin(cases), std::end(cases)), "checked");
}

// Every other name of the file a reference already names is refused on both controls, as the
// other spellings are: an empty query or fragment, "/" and "." written as escapes before a ".."
// segment, the file's address with an escaped '.', another hard link to it; the question shows
// and the signature holds the first document alone, which xmlsec1 finds beside it.
TEST_F(ShownReferences, EveryNameOfOneFileIsOneReference) {
  const std::string first = "<aneks nr=\"1\">pierwszy</aneks>";
  const std::string second = "<aneks nr=\"2\">drugi</aneks>";
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "same.xml") << first;
  fs::create_hard_link(folder / "same.xml", folder / "linked.xml");
  fs::create_directories(folder / "sub");
  const std::string fileAddress = "file://" + folder.string() + "/same%2Exml";
  const std::string envelopeLine = "SetSignatureFile: " + Sha256Hex(kDocument) + " | ";
  const std::vector<std::string> names = {
      "same.xml?",      "same.xml#", "same.xml?#", "sub%2F..%2Fsame.xml", "sub%2f%2E%2E%2fsame.xml",
      "%2E%2Fsame.xml", fileAddress, "linked.xml"};
  std::vector<ReferenceCase> cases;
  for (const std::string& name : names) {
    const QString again = QString::fromStdString(name);
    cases.push_back({"XAdES: \"same.xml\", then \"" + name + "\"",
                     kXades,
                     {{"SetXMLToSign", {1, "same.xml", QString::fromStdString(first)}},
                      {"SetXMLToSignU", {1, again, QString::fromStdString(second)}, 1}},
                     "the reference \"" + name +
                         "\" names the document of the reference \"same.xml\" given "
                         "before: give the document under that same name to replace it",
                     Sha256Hex(first),
                     first,
                     {Sha1Base64(first)},
                     {Sha1Base64(second)}});
    cases.push_back({"XML-DSig: \"same.xml\", then \"" + name + "\"",
                     kXmlDsig,
                     {{"SetSignatureFile", {1, QString::fromStdString(kDocument)}},
                      {"SetXMLToSign", {1, "same.xml", QString::fromStdString(first)}},
                      {"SetXMLToSignU", {1, again, QString::fromStdString(second)}, 1}},
                     "the reference \"" + name +
                         "\" names the document of the reference \"same.xml\" given "
                         "before, which this control would sign twice with the first document's "
                         "digest: start a new "
                         "list with SetXMLToSign",
                     envelopeLine + "SetXMLToSign: " + Sha256Hex(first),
                     first,
                     {Sha1Base64(first)},
                     {}});
  }
  ExpectReferenceCases(cases, "names");

  // A copy of the file (the same bytes, another file), a file not made yet, and a query that is
  // not empty name documents of their own: each is kept beside the first.
  fs::copy_file(folder / "same.xml", folder / "copy.xml");
  AllowEach(2);
  const auto host = StartHost();
  for (const char* control : {kXades, kXmlDsig}) {
    SCOPED_TRACE(control);
    const qint64 handle = SigningControl(*host, control, kOrigin);
    const bool xmlDsig = std::string(control) == kXmlDsig;
    std::vector<PageCall> calls;
    if (xmlDsig) {
      calls.push_back({"SetSignatureFile", {1, QString::fromStdString(kDocument)}});
    }
    calls.push_back({"SetXMLToSign", {1, "same.xml", QString::fromStdString(first)}});
    for (const char* other : {"copy.xml", "later.xml", "same.xml?v=2", "sub/same.xml"}) {
      calls.push_back({"SetXMLToSignU", {1, other, QString::fromStdString(second)}});
    }
    ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, kOrigin, calls));
    ASSERT_EQ(CallMember(*host, handle, "Sign", {xmlDsig ? 1 : 0})["result"].toInt(), 0);
    EXPECT_EQ(References(CallMember(*host, handle, "GetSigned")["value"].toString().toStdString()),
              6);
  }
}

// Every spelling of one file that a reader finds the file by is one reference on both controls:
// escapes of unreserved characters in either case, "." and ".." segments (also escaped, also
// parted by an escaped '/'), doubled slashes, empty queries and fragments, its file addresses in
// any case of the scheme and with four slashes, another hard or symbolic link; a file address
// with a host or fewer slashes is refused with its own reason; another file, a name in another
// case, parameters, a query, a double escape, an overlong escape, a trailing '/' (under which a
// reader finds no file) and a network-path reference name documents of their own.
TEST_F(ShownReferences, EverySpellingOfOneFileIsOneReference) {
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "same.xml") << "<aneks nr=\"1\">pierwszy</aneks>";
  fs::create_hard_link(folder / "same.xml", folder / "linked.xml");
  fs::create_symlink("same.xml", folder / "alias.xml");
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "same.xml") << "<aneks nr=\"3\">w podfolderze</aneks>";
  std::ofstream(folder / "my file.xml") << "<spacja/>";
  const std::string file = "file://" + folder.string();
  const std::string outside = "file address outside the page's folder";
  const std::vector<SpellingRow> rows = {
      {"same.xml", "%73ame.xml", Second::kSameDocument},
      {"same.xml", "same%2exml", Second::kSameDocument},
      {"same.xml", "same.%78ml", Second::kSameDocument},
      {"same.xml", ".//same.xml", Second::kSameDocument},
      {"same.xml", "././same.xml", Second::kSameDocument},
      {"same.xml", "nosub/../same.xml", Second::kSameDocument},
      {"same.xml", "sub/./../same.xml", Second::kSameDocument},
      {"same.xml", "sub/%2e%2e/same.xml", Second::kSameDocument},
      {"same.xml", "sub/%2E%2E/same.xml", Second::kSameDocument},
      {"same.xml", "sub%2F%2E%2E%2Fsame.xml", Second::kSameDocument},
      {"same.xml", "%2e/same.xml", Second::kSameDocument},
      {"same.xml", "same.xml?#", Second::kSameDocument},
      {"same.xml", "alias.xml", Second::kSameDocument},
      {"alias.xml", "linked.xml", Second::kSameDocument},
      {"same.xml", file + "/same.xml", Second::kSameDocument},
      {"same.xml", "FILE://" + folder.string() + "/same.xml", Second::kSameDocument},
      {"same.xml", "file://" + file.substr(7) + "/./same.xml", Second::kSameDocument},
      {"same.xml", file + "/sub/../same.xml", Second::kSameDocument},
      {"same.xml", file + "//same.xml", Second::kSameDocument},
      {"same.xml", "file:///" + folder.string() + "/same.xml", Second::kSameDocument},
      {"same.xml", file + "/same%2Exml#", Second::kSameDocument},
      {file + "/same.xml", "same.xml?", Second::kSameDocument},
      {"same.xml", "file:" + folder.string() + "/same.xml", Second::kRefused, outside},
      {"same.xml", "file://localhost" + folder.string() + "/same.xml", Second::kRefused, outside},
      {"same.xml", "Same.xml", Second::kOwnDocument},
      {"same.xml", "SAME.XML", Second::kOwnDocument},
      {"same.xml", "%53ame.xml", Second::kOwnDocument},
      {"same.xml", "sub/same.xml", Second::kOwnDocument},
      {"same.xml", "same.xml;", Second::kOwnDocument},
      {"same.xml", "same.xml;v=1", Second::kOwnDocument},
      {"same.xml", "same.xml?v=2", Second::kOwnDocument},
      {"same.xml", "same.xml#x", Second::kOwnDocument},
      {"same.xml", "same%252Exml", Second::kOwnDocument},
      {"same.xml", "same%C0%AExml", Second::kOwnDocument},
      {"same.xml", "sub%C0%AF..%C0%AFsame.xml", Second::kOwnDocument},
      {"same.xml", "//same.xml", Second::kOwnDocument},
      {"same.xml", "same.xml/", Second::kOwnDocument},
      {"my%20file.xml", "./my%20file.xml", Second::kSameDocument},
  };
  ExpectSecondReferences(rows);
}

// An escape of any character names the file it decodes to, as a reader decodes it: a name
// escaped in UTF-8 (in either case) or an escaped ';' is the file's own name again.
TEST_F(ShownReferences, EscapesOfAnyCharacterNameTheFileTheyDecodeTo) {
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.xml") << "<nfc/>";
  std::ofstream(folder / "a;b.xml") << "<srednik/>";
  ExpectSecondReferences({
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.xml", "za%C5%BC%C3%B3%C5%82%C4%87.xml",
       Second::kSameDocument},
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.xml", "za%c5%bc%c3%b3%c5%82%c4%87.xml",
       Second::kSameDocument},
      {"a;b.xml", "a%3Bb.xml", Second::kSameDocument},
  });
}

// A reader removes ".." segments from the URI before any link is followed: "away/../same.xml",
// "away" a link to a folder elsewhere, names the page's "same.xml" again.
TEST_F(ShownReferences, DotSegmentsGoBeforeLinksAreFollowed) {
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "same.xml") << "<aneks nr=\"1\">pierwszy</aneks>";
  fs::create_directories(m_dir.path() / "elsewhere" / "inner");
  std::ofstream(m_dir.path() / "elsewhere" / "same.xml") << "<aneks nr=\"4\">gdzie indziej</aneks>";
  fs::create_directory_symlink(m_dir.path() / "elsewhere" / "inner", folder / "away");
  ExpectSecondReferences({{"same.xml", "away/../same.xml", Second::kSameDocument}});
}

// A reference holding a blank or a '\\' (no URI holds either) names the file a reader finds with
// the blank as written and the '\\' read as '/': one that names the file of an earlier
// reference so is refused as its second reference.
TEST_F(ShownReferences, AReferenceWithABlankOrBackslashIsOneKey) {
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "same.xml") << "<aneks nr=\"1\">pierwszy</aneks>";
  std::ofstream(folder / "my file.xml") << "<spacja/>";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "my\tfile.xml") << "<tabulator/>";
  std::ofstream(folder / "my%20file.xml") << "<procent/>";
  std::ofstream(folder / "a\\b.xml") << "<ukosnik/>";
  std::ofstream(folder / "sub" / "same.xml") << "<aneks nr=\"3\">w podfolderze</aneks>";
  ExpectSecondReferences({
      {"my%20file.xml", "my file.xml", Second::kSameDocument},
      {"same.xml", "sub\\..\\same.xml", Second::kSameDocument},
      {"same.xml", ".\\same.xml", Second::kSameDocument},
      {"my file.xml", "my%20file.xml", Second::kSameDocument},
      {"my file.xml", "./my file.xml", Second::kSameDocument},
      {"my file.xml", "sub\\..\\my file.xml", Second::kSameDocument},
      {"my file.xml", "my%20file%2Exml", Second::kSameDocument},
      {"my\tfile.xml", "my%09file.xml", Second::kSameDocument},
      {"same.xml", "sub\\..%2Fsame.xml", Second::kSameDocument},
      {"same.xml", "sub\\%2E%2E\\same.xml", Second::kSameDocument},
      {"same.xml", "sub\\\\..\\\\same.xml", Second::kSameDocument},
      {"my file.xml", "my%2520file.xml", Second::kOwnDocument},
      {"my file.xml", "my\tfile.xml", Second::kOwnDocument},
      {"my file.xml", "my  file.xml", Second::kOwnDocument},
      {"my file.xml", "my file.xml ", Second::kOwnDocument},
      {"same.xml", "sub\\same.xml", Second::kOwnDocument},
      {"same.xml", "sub%5C..%5Csame.xml", Second::kOwnDocument},
      {"a%5Cb.xml", "a\\b.xml", Second::kOwnDocument},
      {"same.xml", "\\same.xml", Second::kOwnDocument},
      {"same.xml", "/same.xml", Second::kOwnDocument},
  });
}

// A name in decomposed form is a file of its own beside the composed one (the file system keeps
// both): it is kept as a second reference, and both controls sign it.
TEST_F(ShownReferences, AReferenceInDecomposedFormSigns) {
  const fs::path folder = PageFolder(FilesRoot());
  std::ofstream(folder / "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.xml") << "<nfc/>";
  std::ofstream(folder /
                "zaz\xCC\x87o\xCC\x81l\xCC\x81"
                "c\xCC\x81.xml")
      << "<nfd/>";
  ExpectSecondReferences({{"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.xml",
                           "zaz\xCC\x87o\xCC\x81l\xCC\x81"
                           "c\xCC\x81.xml",
                           Second::kOwnDocument}});
}

// What the XML-DSig library never digests is never shown or signed: a document given without a
// reference (it keeps it as an object, which its signing would leave out, so it refuses to sign),
// and a reference whose URI is empty or a fragment ("#p1", "#xpointer(/)"), which it resolves
// inside the signature document instead of the document the page gave. Each shown document is
// the digest of one reference, and xmlsec1 finds the document of each reference beside the
// signature.
TEST_F(ShownReferences, EveryShownDocumentIsDigestedByOneReference) {
  const std::string object = "<zalacznik>nigdy nie podpisany</zalacznik>";
  const std::string given = "<aneks nr=\"2\">drugi</aneks>";
  const std::string envelopeText =
      "<zamowienie nr=\"12\"><pozycja Id=\"p1\">Papier</pozycja></zamowienie>";
  const QString objectText = QString::fromStdString(object);
  const QString givenText = QString::fromStdString(given);
  const QString envelope = QString::fromStdString(envelopeText);
  const std::string envelopeLine = "SetSignatureFile: " + Sha256Hex(envelopeText);
  const std::string fragment =
      "\" is empty or a fragment: this control would digest a part of the signature document for "
      "it, "
      "not the document given";

  struct Case {
    const char* how;
    std::vector<PageCall> calls;
    int signMode;
    std::string refusal;  // the last setter's refusal text; empty when it ran
    std::string shown;
    std::ptrdiff_t references;
    std::string beside;  // the bytes of same.xml, when a reference names it
    bool objectHeld = false;  // a document given without a reference: Sign is refused
  };
  const Case cases[] = {
      {"a document without a reference, then a reference",
       {{"SetXMLToSign", {1, "", objectText}}, {"SetXMLToSignU", {1, "same.xml", givenText}}},
       0,
       "",
       Sha256Hex(Utf16Units(given)),
       1,
       Utf16Units(given),
       true},
      {"a document without a reference, enveloped",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, QJsonValue(), objectText}}},
       1,
       "",
       Sha256Hex(envelopeText),
       1,
       "",
       true},
      {"SetXMLToSignU naming an element of the signature document",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSignU", {1, "#p1", givenText}, 1}},
       1,
       "the reference \"#p1" + fragment,
       Sha256Hex(envelopeText),
       1,
       ""},
      {"SetXMLToSign naming an element of the signature document",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "#p1", givenText}, 1}},
       1,
       "the reference \"#p1" + fragment,
       Sha256Hex(envelopeText),
       1,
       ""},
      {"SetXMLToSignU with an empty URI",
       {{"SetSignatureFile", {1, envelope}},
        {"SetXMLToSign", {1, "same.xml", givenText}},
        {"SetXMLToSignU", {1, "", objectText}, 1}},
       1,
       "the reference \"" + fragment,
       envelopeLine + " | SetXMLToSign: " + Sha256Hex(given),
       2,
       given},
      {"SetXMLToSign naming the whole signature document",
       {{"SetXMLToSign", {1, "#xpointer(/)", givenText}, 1},
        {"SetXMLToSign", {1, "same.xml", givenText}}},
       0,
       "",
       Sha256Hex(given),
       1,
       given},
  };
  AllowEach(std::size(cases));
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const qint64 handle = SigningControl(*host, kXmlDsig, kOrigin);
    ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, kOrigin, c.calls));
    if (!c.refusal.empty()) {
      EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
                c.refusal);
    }
    if (c.objectHeld) {
      // Refused by the library itself: no signed document is handed out.
      EXPECT_EQ(CallMember(*host, handle, "Sign", {c.signMode}, kOrigin)["result"].toInt(), 1);
      EXPECT_EQ(CallMember(*host, handle, "GetSigned")["result"].toInt(), 1);
      continue;
    }
    ExpectSignedAsShown(*host, handle, kOrigin, c.signMode, c.shown, {}, {"URI=\"#"});
    ExpectReferencesVerifiedBeside(*host, handle,
                                   m_dir.path() / "fragments" / std::to_string(&c - cases),
                                   c.references, c.beside);
  }
}

// The host's reason for a refusal is what GetErrorDescription answers, on either control, until
// the engine runs another call; the code stays the one GetErrorCode reads.
TEST_F(ShownReferences, ARefusedCallsReasonIsItsErrorDescription) {
  struct Case {
    const char* control;
    PageCall refused;
    std::string why;
  };
  const Case cases[] = {
      {kXades,
       {"SignXadesT", {0x10, QJsonValue(), "127.0.0.1:8000/tsr"}, 1},
       "a time-stamp server is named by an absolute http:// or https:// address with a host"},
      {kXades,
       {"SetXMLToVerify", {0, "file:///etc/passwd"}, 1},
       "file address outside the page's folder"},
      {kXmlDsig,
       {"SetXMLToVerify", {0, "file:///etc/passwd"}, 1},
       "file address outside the page's folder"},
      {kXmlDsig,
       {"SetCertificateSHA1", {"abc"}, 1},
       "a certificate thumbprint is 40 hexadecimal digits"},
  };
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.refused.member);
    const qint64 handle = SigningControl(*host, c.control, kOrigin);
    ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, kOrigin, {c.refused}));
    EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
    EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
              c.why);
    // Asked twice, the same; then a call the engine runs answers for itself.
    EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
              c.why);
    ASSERT_NO_FATAL_FAILURE(
        MakeCalls(*host, handle, kOrigin,
                  {{"SetCertificateSHA1", {QString::fromStdString(m_store->Sha1("signer.der"))}}}));
    EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
              "OK!");
  }
  EXPECT_EQ(Asked(), "");
}

}  // namespace
