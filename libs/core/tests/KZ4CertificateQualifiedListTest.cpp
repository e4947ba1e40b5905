// KZ4Certificate::JudgeQualified with a trusted list: the certificate's own QC statements, the
// qualifiers and additional information of its issuer's service, the service's status at the
// time judged and the list's next update decide; the list is read by namespace, its URIs as
// written. IsValid's "valid and qualified" code gives the same answer.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "FileTime.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "QcStatementsDer.h"
#include "TestCertificates.h"
#include "ScopedTestTrust.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "TrustedListFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4::core::QualifiedReason;
using kz4test::Bytes;
using kz4test::Description;

// The list mode given to JudgeQualified, isQualified and IsValid alike, so that the three answers
// about one certificate rest on the same list.
constexpr int kNationalList = 1;
constexpr int kIssuerOnlyNoCrl = 0x11;
// The default start of a status, far before each time judged here. Two statuses left at this
// default share one start, which the tie rows of the table rely on.
constexpr char kLongAgo[] = "2016-07-01T00:00:00Z";
// A namespace name, compared as a whole, so its closing "#" belongs to it. The two constants below
// are prefixes instead: a name is appended directly, so they must keep their closing slash.
constexpr char kEcc[] = "http://uri.etsi.org/TrstSvc/SvcInfoExt/eSigDir-1999-93-EC-TrustedList/#";
constexpr char kInfo[] = "http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/";
constexpr char kStatus[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/";

// Formats in UTC, as the closing Z states: 0 gives 1970-01-01T00:00:00Z, 20 characters plus the
// terminator, within the 32 of the buffer.
std::string Iso(std::time_t at) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  return text;
}

// Element names of the list under a prefix ("tsl:", "t:" or "" for the default namespace).
struct Names {
  // Holds the colon too, so "tsl:" yields <tsl:Name> and "" yields <Name> without a special case.
  std::string p;
  std::string Open(const std::string& name) const { return "<" + p + name + ">"; }
  std::string Close(const std::string& name) const { return "</" + p + name + ">"; }
  // Content goes in unescaped. That lets calls nest, but plain text passed here must already be
  // valid XML.
  std::string Element(const std::string& name, const std::string& content) const {
    return Open(name) + content + Close(name);
  }
};

// One status: type, status URI and start as written, and the extensions' inner XML.
struct Status {
  // The defaults describe a qualified CA service granted since kLongAgo, so {} in the table means
  // "nothing unusual". Brace initialisers with values depend on the field order: status, start,
  // extensions, type.
  std::string status = tslfix::kGranted;
  std::string since = kLongAgo;
  std::string extensions;
  std::string type = tslfix::kQualifiedCaType;
};

// Serves the current status and each history entry, so both carry the same fields. Without
// extensions the element is left out altogether, not written empty.
std::string StatusXml(const Names& n, const Status& s) {
  std::string text = n.Element("ServiceTypeIdentifier", s.type) +
                     n.Element("ServiceStatus", s.status) +
                     n.Element("StatusStartingTime", s.since);
  if (!s.extensions.empty()) {
    text += n.Element("ServiceInformationExtensions", s.extensions);
  }
  return text;
}

// A qualification element: qualifier names (after the SvcInfoExt prefix) and criteria XML.
std::string Qualification(const std::vector<std::string>& qualifiers, const std::string& criteria,
                          const char* assert = "atLeastOne") {
  // The ecc prefix is declared on the element itself, so the fragment does not depend on the
  // prefix or the declarations of the list around it.
  std::string text = "<ecc:Qualifications xmlns:ecc=\"" + std::string(kEcc) +
                     "\"><ecc:QualificationElement><ecc:Qualifiers>";
  for (const std::string& q : qualifiers) {
    text += "<ecc:Qualifier uri=\"" + std::string(kInfo) + q + "\"/>";
  }
  return text + "</ecc:Qualifiers><ecc:CriteriaList assert=\"" + assert + "\">" + criteria +
         "</ecc:CriteriaList></ecc:QualificationElement></ecc:Qualifications>";
}

// The opening tag is written by hand because Names::Open takes no attributes. The prefix in n must
// be the one the list is built with, or it would be undeclared there.
std::string Extension(const Names& n, const std::string& content) {
  return "<" + n.p + "Extension Critical=\"true\">" + content + n.Close("Extension");
}

// Met by the certificates from the fixture's Leaf method, which asks for the nonRepudiation key
// usage in each of them.
constexpr char kNonRepudiation[] =
    "<ecc:KeyUsage><ecc:KeyUsageBit name=\"nonRepudiation\">true</ecc:KeyUsageBit></ecc:KeyUsage>";
// A criterion meant to miss: the fixture's Leaf method requests no certificate policy, so a
// qualifier bound to this one must have no effect.
constexpr char kOtherPolicy[] =
    "<ecc:PolicySet><ecc:PolicyIdentifier><xades:Identifier "
    "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">1.2.3.4.5</xades:Identifier>"
    "</ecc:PolicyIdentifier></ecc:PolicySet>";
// A criterion that can be neither confirmed nor ruled out. The table expects doubt to count
// against the certificate: NotQualified under it still disqualifies, while QCStatement under it
// does not help.
constexpr char kUnjudged[] =
    "<ecc:otherCriteriaList><x:CertSubjectDNAttribute xmlns:x=\"urn:example\"/>"
    "</ecc:otherCriteriaList>";

// The use is the last part of the URI, such as ForeSignatures or ForeSeals. The xml:lang attribute
// needs no declaration, since the xml prefix is built into XML.
std::string AdditionalInformation(const Names& n, const std::string& use) {
  return n.Element("AdditionalServiceInformation",
                   "<" + n.p + "URI xml:lang=\"en\">" + kInfo + use + n.Close("URI"));
}

// The whole list: next update (empty: a closed list), one service of the CA with its statuses.
std::string ListXml(const Names& n, const std::string& nextUpdate, const std::string& ca,
                    const std::vector<Status>& statuses, const std::string& subjectName = "",
                    const std::string& pointers = "") {
  const std::string ns = "\"http://uri.etsi.org/02231/v2#\"";
  // Drops the colon from the prefix: "tsl:" becomes xmlns:tsl=..., while an empty prefix declares
  // the default namespace with xmlns=...
  const std::string declaration = n.p.empty() ? "xmlns=" + ns
                                              : "xmlns:" + n.p.substr(0, n.p.size() - 1) + "=" + ns;
  std::string history;
  // Starts at 1 because entry 0 is the current status, written into ServiceInformation below. The
  // vector must therefore hold at least one status, as front() on an empty one is undefined.
  for (size_t i = 1; i < statuses.size(); ++i) {
    history += n.Element("ServiceHistoryInstance", StatusXml(n, statuses[i]));
  }
  // When a subject name is given, its DigitalId comes before the one with the certificate. The
  // check that looks for certificates after an element holding the issuer name depends on that
  // order.
  const std::string service = n.Element(
      "TSPService",
      n.Element("ServiceInformation",
                StatusXml(n, statuses.front()) +
                    n.Element("ServiceDigitalIdentity",
                              (subjectName.empty()
                                   ? ""
                                   : n.Element("DigitalId", n.Element("X509SubjectName", subjectName))) +
                                  n.Element("DigitalId", n.Element("X509Certificate", ca)))) +
          (history.empty() ? "" : n.Element("ServiceHistory", history)));
  // A closed list still has the NextUpdate element, only with no dateTime inside; it is not the
  // same as leaving the element out.
  const std::string next = n.Element(
      "NextUpdate", nextUpdate.empty() ? "" : n.Element("dateTime", nextUpdate));
  // The signature template goes in as the last child of the root, and the root declares the ds
  // prefix. The text is not signed yet: callers pass it through ListSigner::Sign.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + n.p + "TrustServiceStatusList " +
         declaration + " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n" +
         n.Element("SchemeInformation", n.Element("TSLVersionIdentifier", "5") + next + pointers) + "\n" +
         n.Element("TrustServiceProviderList",
                   n.Element("TrustServiceProvider", n.Element("TSPServices", service))) +
         "\n" + tslfix::kSignatureTemplate + n.Close("TrustServiceStatusList") + "\n";
}

// The operator and the CA are created once for the suite and shared by its tests, while the
// environment settings are made anew for each test object.
class KZ4CertificateQualifiedListTest : public ::testing::Test {
 protected:
  // Runs before the first test object is constructed. That order is needed, because the
  // initialiser of m_signers dereferences s_operator.
  static void SetUpTestSuite() {
    s_operator = new tslfix::ListSigner("KZ4 Qualified Operator");
    s_ca = new kz4test::MiniCa("/C=PL/O=KZ4 QC/CN=KZ4 Qualified Service CA");
  }
  static void TearDownTestSuite() {
    delete s_operator;
    delete s_ca;
    s_operator = nullptr;
    s_ca = nullptr;
  }
  // Issues a certificate under the shared CA and returns its bytes. The name serves both as the
  // CA's label for it and as the common name, so callers pass a different one each time;
  // extensions may be empty.
  static Bytes Leaf(const std::string& name, const std::string& extensions) {
    return kz4test::ReadBytes(s_ca->Issue(
        name, "/C=PL/O=KZ4 QC/CN=" + name,
        "keyUsage = critical, digitalSignature, nonRepudiation\n" + extensions));
  }
  static std::string Ca() { return kz4test::Base64Of(kz4test::ReadBytes(s_ca->der())); }

  static tslfix::ListSigner* s_operator;
  static kz4test::MiniCa* s_ca;
  // Names the suite's operator as list signer, so that lists signed by s_operator are accepted.
  kz4test::ScopedEnv m_signers{"KZ4_TSL_SIGNER_CERTS", s_operator->cert().string()};
  // Both download locations point to port 1 of the local machine, where no list is served, so a
  // result has to come from the lists a test hands over through SetTsl.
  kz4test::ScopedEnv m_noLists{"KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml"};
  kz4test::ScopedEnv m_noNational{"KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:1/pl.xml"};
};

tslfix::ListSigner* KZ4CertificateQualifiedListTest::s_operator = nullptr;
kz4test::MiniCa* KZ4CertificateQualifiedListTest::s_ca = nullptr;

// The fixture has a static method of the same name. Inside the tests Leaf(...) calls that method,
// while Leaf::kESign still finds this enum, because a name before :: is looked up among types and
// namespaces only.
enum class Leaf { kESign, kPlain, kComplianceOnly, kESeal, kESignWithSscd };

std::string LeafLine(Leaf leaf) {
  using namespace qcder;
  // There is no default label, so a compiler can warn when a new enumerator is not handled; the
  // return after the switch covers values outside the enumerators.
  switch (leaf) {
    case Leaf::kESign:
      return ESignLine();
    case Leaf::kPlain:
      return "";
    case Leaf::kComplianceOnly:
      return Line({Statement(kCompliance)});
    case Leaf::kESeal:
      return Line({Statement(kCompliance), TypeStatement({kESeal})});
    case Leaf::kESignWithSscd:
      return Line({Statement(kCompliance), Statement(kSscd), TypeStatement({kESign})});
  }
  return "";
}

struct Row {
  const char* label;
  Leaf leaf;
  std::vector<Status> statuses;  // the current one, then the history
  bool qualified;
  // Checked for qualified rows as well, which must give kQualified.
  QualifiedReason reason;
  long nextUpdateDays = 30;     // the list's next update from now; 0: a closed list
  const char* prefix = "tsl:";  // "" for the default namespace
  // Any value but 0 limits the row to JudgeQualified, the call that takes a time.
  long judgedHoursAgo = 0;
};

TEST_F(KZ4CertificateQualifiedListTest, TheCertificateAndTheServiceDecide) {
  // The helpers below write extensions with this prefix, so a row with extensions must keep the
  // default "tsl:". The rows with another prefix use plain statuses.
  const Names t{"tsl:"};
  // Read once, so that status starts, next updates and judged times are all offsets from one
  // instant.
  const std::time_t now = std::time(nullptr);
  const std::string hourAgo = Iso(now - 3600);
  const auto withExtensions = [](std::string extensions) {
    Status s;
    s.extensions = std::move(extensions);
    return s;
  };
  const auto qualifiers = [&](const std::vector<std::string>& q, const std::string& criteria) {
    return withExtensions(Extension(t, Qualification(q, criteria)));
  };
  const auto statusOf = [](const std::string& status, const std::string& since = kLongAgo) {
    Status s;
    s.status = status;
    s.since = since;
    return s;
  };
  // For the withdrawn rows the status in force at the judged time counts: withdrawn from now minus
  // 3600 s applies now, but at now minus 7200 s the granted entry from the history does. When
  // granted and withdrawn share one start, the service counts as not granted in either order.
  const Row rows[] = {
      {"QcCompliance and QcType esign under a granted CA/QC service", Leaf::kESign, {{}}, true,
       QualifiedReason::kQualified},
      {"no QC statements under a granted CA/QC service", Leaf::kPlain, {{}}, false,
       QualifiedReason::kNoQcCompliance},
      {"QcCompliance without QcType", Leaf::kComplianceOnly, {{}}, true, QualifiedReason::kQualified},
      {"QcType eseal: a seal, not a signature", Leaf::kESeal, {{}}, false,
       QualifiedReason::kNotForSignatures},
      {"QcSSCD beside esign", Leaf::kESignWithSscd, {qualifiers({"QCWithSSCD"}, kNonRepudiation)},
       true, QualifiedReason::kQualified},
      {"qualifier NotQualified applies", Leaf::kESign, {qualifiers({"NotQualified"}, kNonRepudiation)},
       false, QualifiedReason::kListSaysNotQualified},
      {"qualifier NotQualified for another policy", Leaf::kESign,
       {qualifiers({"NotQualified"}, kOtherPolicy)}, true, QualifiedReason::kQualified},
      {"qualifier NotQualified whose criteria are not judged", Leaf::kESign,
       {qualifiers({"NotQualified"}, kUnjudged)}, false, QualifiedReason::kListSaysNotQualified},
      {"qualifier QCForESeal applies", Leaf::kESign, {qualifiers({"QCForESeal"}, kNonRepudiation)},
       false, QualifiedReason::kNotForSignatures},
      {"qualifiers QCStatement and QCForESig make a plain certificate qualified", Leaf::kPlain,
       {qualifiers({"QCStatement", "QCForESig"}, kNonRepudiation)}, true,
       QualifiedReason::kQualified},
      {"qualifier QCStatement for another policy", Leaf::kPlain,
       {qualifiers({"QCStatement"}, kOtherPolicy)}, false, QualifiedReason::kNoQcCompliance},
      {"qualifier QCStatement whose criteria are not judged", Leaf::kPlain,
       {qualifiers({"QCStatement"}, kUnjudged)}, false, QualifiedReason::kNoQcCompliance},
      {"service for seals only", Leaf::kESign,
       {withExtensions(Extension(t, AdditionalInformation(t, "ForeSeals")))}, false,
       QualifiedReason::kNotForSignatures},
      {"service for signatures", Leaf::kESign,
       {withExtensions(Extension(t, AdditionalInformation(t, "ForeSignatures")))}, true,
       QualifiedReason::kQualified},
      {"list past its next update", Leaf::kESign, {{}}, false, QualifiedReason::kListPastNextUpdate,
       -1},
      {"closed list without a next update", Leaf::kESign, {{}}, false,
       QualifiedReason::kListPastNextUpdate, 0},
      {"CA/PKC service", Leaf::kESign, {Status{tslfix::kGranted, kLongAgo, "", tslfix::kCaType}},
       false, QualifiedReason::kNoQualifiedIssuer},
      {"status undersupervision of a list before 2016", Leaf::kESign,
       {statusOf(std::string(kStatus) + "undersupervision")}, false,
       QualifiedReason::kServiceNotGranted},
      {"status accredited of a list before 2016", Leaf::kESign,
       {statusOf(std::string(kStatus) + "accredited")}, false, QualifiedReason::kServiceNotGranted},
      {"status supervisionincessation of a list before 2016", Leaf::kESign,
       {statusOf(std::string(kStatus) + "supervisionincessation")}, false,
       QualifiedReason::kServiceNotGranted},
      {"granted with blanks around it", Leaf::kESign, {statusOf(std::string(" ") + tslfix::kGranted + " ")},
       false, QualifiedReason::kServiceNotGranted},
      {"granted with line breaks around it", Leaf::kESign,
       {statusOf(std::string("\n") + tslfix::kGranted + "\n")}, false,
       QualifiedReason::kServiceNotGranted},
      {"list in the default namespace", Leaf::kESign, {{}}, true, QualifiedReason::kQualified, 30, ""},
      {"list under another prefix", Leaf::kESign, {{}}, true, QualifiedReason::kQualified, 30, "t:"},
      {"withdrawn an hour ago, judged now", Leaf::kESign,
       {statusOf(tslfix::kWithdrawn, hourAgo), {}}, false, QualifiedReason::kServiceNotGranted},
      {"withdrawn an hour ago, judged two hours ago", Leaf::kESign,
       {statusOf(tslfix::kWithdrawn, hourAgo), {}}, true, QualifiedReason::kQualified, 30, "tsl:", 2},
      {"granted and withdrawn with one start, current granted", Leaf::kESign,
       {{}, statusOf(tslfix::kWithdrawn)}, false, QualifiedReason::kServiceNotGranted},
      {"withdrawn and granted with one start, current withdrawn", Leaf::kESign,
       {statusOf(tslfix::kWithdrawn), {}}, false, QualifiedReason::kServiceNotGranted},
      {"two granted statuses with one start", Leaf::kESign, {{}, {}}, true,
       QualifiedReason::kQualified},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The row's index, taken from the pointer difference, gives each certificate its own name:
    // "Leaf 0", "Leaf 1" and so on.
    const Bytes leaf = Leaf(std::string("Leaf ") + std::to_string(&row - rows), LeafLine(row.leaf));
    ASSERT_FALSE(leaf.empty());
    // 0 becomes the empty text that ListXml turns into a closed list; -1 gives a moment 86400
    // seconds ago, so that list has already expired.
    const std::string next = row.nextUpdateDays == 0 ? "" : Iso(now + row.nextUpdateDays * 86400);
    const std::string list = s_operator->Sign(ListXml(Names{row.prefix}, next, Ca(), row.statuses));
    KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
    // The first argument is the list of lists, left empty here; the second is the national list
    // that kNationalList selects.
    cert.SetTsl("", list.c_str());
    const std::time_t at = now - row.judgedHoursAgo * 3600;
    const kz4::core::QualifiedVerdict verdict = cert.JudgeQualified(kNationalList, at);
    EXPECT_EQ(verdict.qualified, row.qualified) << verdict.why;
    EXPECT_EQ(verdict.reason, row.reason) << verdict.why;
    if (row.judgedHoursAgo != 0) {
      continue;  // the leaf was issued just now: only the qualified judgement looks back
    }
    // The validity code and the qualified test of the mode give the one answer.
    EXPECT_EQ(cert.isQualified(kNationalList), row.qualified);
    // Of the refusals in the table, only a service that is not granted makes IsValid fail. The
    // others leave the certificate valid but not qualified: the CA/PKC row expects true from
    // IsValid and KZ4ER_OK, not KZ4ER_CERTIFICATE_QUALIFIED.
    const bool listed = row.reason != QualifiedReason::kServiceNotGranted;
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, kIssuerOnlyNoCrl, nullptr, kNationalList), listed)
        << Description(cert);
    if (listed) {
      // Read directly after IsValid, so that it is the code of that call and not of the judgements
      // before it.
      EXPECT_EQ(cert.GetLastError(), row.qualified ? KZ4ER_CERTIFICATE_QUALIFIED : KZ4ER_OK);
    }
  }
}

// The public check (certificates after an element holding the issuer name) and the country search
// of the list of lists read a list by namespace, whatever its prefix: "tsl:", another one, or none.
TEST_F(KZ4CertificateQualifiedListTest, EveryCheckReadsTheListByNamespace) {
  KZ4_REQUIRE_HTTP(ports);
  KZ4_REQUIRE_PKI(pki);
  const kz4test::ScopedTestTrust trust(pki);
  // The country is not the first part of this issuer's name, so the country search can work.
  const kz4test::MiniCa ca("/O=KZ4 NS/C=PL/CN=KZ4 Namespace CA");
  const fs::path leafFile = ca.Issue("leaf", "/O=KZ4 NS/C=PL/CN=Ewa Lis", qcder::ESignLine());
  const Bytes leaf = kz4test::ReadBytes(leafFile);
  const std::string caText = kz4test::Base64Of(kz4test::ReadBytes(ca.der()));
  // Taken from the issued certificate itself, so the X509SubjectName in the list carries the
  // issuer as the certificate states it.
  const std::string caName = tslfix::IssuerNameByOpenSsl(leafFile);
  const std::string next = Iso(std::time(nullptr) + 30 * 86400);
  const std::string base = "https://127.0.0.1:" + std::to_string(ports.https);
  for (const char* prefix : {"tsl:", "t:", ""}) {
    SCOPED_TRACE(std::string("prefix \"") + prefix + "\"");
    const Names n{prefix};
    const std::string country = s_operator->Sign(ListXml(n, next, caText, {{}}, caName));
    KZ4Certificate held;
    held.SetTsl("", country.c_str());
    // Mode 0 looks in the list held as the second argument of SetTsl; 0 as the result means the
    // issuer was found.
    EXPECT_EQ(held.CheckTsl(kz4test::Base64Of(leaf).c_str(), 0), 0) << Description(held);
    // A first call without a buffer asks for the length; one more byte leaves room for the
    // terminator.
    std::string found(static_cast<size_t>(held.GetTslIssuerCert(nullptr, 0)) + 1, '\0');
    held.GetTslIssuerCert(reinterpret_cast<unsigned char*>(found.data()), static_cast<int>(found.size()));
    // The listed text as the list holds it: XML reads its line ends as LF.
    std::string asListed = caText;
    std::erase(asListed, '\r');
    // Going through c_str() ends the text at the first NUL, so the spare byte of the buffer does
    // not spoil the comparison.
    EXPECT_EQ(found.c_str(), asListed);

    // Must live until CheckTsl below has fetched the list, so it stays in scope for the whole
    // round of the loop.
    const kz4test::ServedFile served("pl-ns.xml", country);
    // The pointer is named PL, the country in the issuer's name, and leads to the country list
    // served over https from this machine.
    const std::string pointers = n.Element(
        "PointersToOtherTSL",
        n.Element("OtherTSLPointer", "<" + n.p + "Name xml:lang=\"PL\">PL" + n.Close("Name") +
                                         n.Element("TSLLocation", base + served.path())));
    // Its own service has an empty certificate and no subject name, so the issuer cannot be found
    // here; a match has to come through the pointer. One default status is still passed because
    // ListXml needs it.
    const std::string listOfLists = s_operator->Sign(ListXml(n, next, "", {{}}, "", pointers));
    KZ4Certificate throughLists;
    throughLists.SetTsl(listOfLists.c_str(), "");
    // Mode 2 starts from the list of lists. The national list was set empty, so success shows that
    // the pointer was read under this prefix and followed.
    EXPECT_EQ(throughLists.CheckTsl(kz4test::Base64Of(leaf).c_str(), 2), 0) << Description(throughLists);
  }
}

}  // namespace
