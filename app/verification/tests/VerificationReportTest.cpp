// The details report as text: whole reports of crafted findings compared with the pages they
// must give, the colours each outcome flag turns on, what is escaped and what is not.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ErrorDescription.h"
#include "MomentTexts.h"
#include "RevocationFindings.h"
#include "ScopedEnv.h"
#include "TextConversions.h"
#include "VerificationReport.h"
#include "VerifyFindings.h"
#include "VerifyResult.h"
#include "VerifyWorkerSupport.h"

namespace {

// Headings named by their entry, so a report shows which text stands where; the two validity
// texts are formats.
std::u16string EntryText(int entry) {
  if (entry == 22 || entry == 36) {
    return u"t" + WideFromNarrow(std::to_string(entry)) + u" %s / %s";
  }
  return u"t" + WideFromNarrow(std::to_string(entry));
}

// The process's zone is Tokyo's for as long as it lives; the zone before it afterwards.
class TokyoClock {
 public:
  TokyoClock() { ::tzset(); }
  ~TokyoClock() {
    m_zone.reset();
    ::tzset();
  }
  TokyoClock(const TokyoClock&) = delete;
  TokyoClock& operator=(const TokyoClock&) = delete;

 private:
  std::optional<kz4test::ScopedEnv> m_zone{std::in_place, "TZ", std::string("Asia/Tokyo")};
};

std::u16string Report(const VerifyResult& result) {
  return VerificationReport(EntryText).Build(result);
}

// One signature with its certificate's data, two referenced files (one resolved to a local
// path), a same-document reference, no commitment, no time stamp.
VerifyResult OneSignature() {
  VerifyResult r;
  r.schemaLine = u"Zgodny ze schematem";
  r.signatureForm = u"XAdES-BES";
  r.resultLines = {u"Podpis zweryfikowany prawidłowo"};
  r.referencedNames = {u"umowa%201.txt", u"za%C5%82%C4%85cznik.pdf"};
  r.localPaths = {u"/home/jan/umowa 1.txt", u""};
  r.internalReferences = {u"#Dokument%2D0"};
  r.signingTime = {u"2026-12-13 10:15:00"};
  r.certificateStatus = {u"Certyfikat ważny"};
  r.signerSubject = {u"CN=Jan Kowalski, O=Firma & Syn"};
  r.signerIssuer = {u"CN=Test CA"};
  r.signerValidTo = {u"2027-12-31 23:59:59"};
  r.signerValidFrom = {u"2025-01-01 00:00:00"};
  r.qualified = {u"Certyfikat niekwalifikowany"};
  return r;
}

// A valid, qualified time-stamp authority for one stamp of the result.
void AddValidAuthority(VerifyResult& r) {
  r.authorityStatus = {u"Certyfikat ważny"};
  r.authoritySubject = {u"CN=Test TSA"};
  r.authorityIssuer = {u"CN=Test CA"};
  r.authorityValidTo = {u"2028-01-01 00:00:00"};
  r.authorityValidFrom = {u"2025-06-01 00:00:00"};
  r.authorityQualified = {u"Certyfikat kwalifikowany"};
}

const std::u16string kTableStart = u"<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">";
const std::u16string kSectionsOneAndTwo =
    u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">1. t7</font></td></tr>"
    u"<tr><td>&nbsp;<font size=\"2\">Zgodny ze schematem</font></td></tr>"
    u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">2. t8</font></td></tr>"
    u"<tr><td>&nbsp;<font size=\"2\">XAdES-BES</font></td></tr>";
const std::u16string kSignatureSection =
    u"<tr><td><font size='2' style='text-decoration: underline' color='#0000FF'>3. t10</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2' color='#000080'>3.1 t12</font></td></tr>"
    u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Podpis zweryfikowany prawidłowo</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2' color='#000080'>3.2 t13</font><font size='2'>2026-12-13 10:15:00</font></td></tr>"
    u"<tr><td>&nbsp;<font size=\"2\"  color=\"#000080\">3.3 t14</font></td></tr>"
    u"<tr><td>&nbsp;&nbsp;<font size='2'>umowa 1.txt ( /home/jan/umowa 1.txt )</font></td></tr>"
    u"<tr><td>&nbsp;&nbsp;<font size='2'>załącznik.pdf</font></td></tr>"
    u"<tr><td>&nbsp;&nbsp;<font size='2'>t15\"#Dokument-0\"</font></td></tr>";
const std::u16string kCertificateSection =
    u"<tr><td><font size='2' style='text-decoration: underline' color='#0000FF'>4. t16</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2' color='#000080'>4.1 t17</font></td></tr>"
    u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Certyfikat ważny</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2'  color='#000080'>4.2 t18 CN=Jan Kowalski, O=Firma &amp; Syn</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2'  color='#000080'>4.3 t20 CN=Test CA</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2'  color='#000080'>4.4 t22 2027-12-31 23:59:59 / 2025-01-01 00:00:00</font></td></tr>"
    u"<tr><td>&nbsp;<font size='2'  color='#000080'>4.5 Certyfikat niekwalifikowany</font></td></tr>";

TEST(VerificationReport, OneSignatureGivesSectionsOneToFourOnly) {
  EXPECT_EQ(Report(OneSignature()),
            kTableStart + kSectionsOneAndTwo + kSignatureSection + kCertificateSection + u"</table>");
}

// A verified EPES signature: a commitment type, and a second result line (the policy line) that
// belongs to the one signature judged: it stays in that signature's result, with no section of a
// further signature and no certificate rows of a signer nobody read; the first certificate
// without a subject.
TEST(VerificationReport, SecondResultLineStaysInTheSignaturesResult) {
  VerifyResult r = OneSignature();
  r.commitmentType = u"Potwierdzenie nadania";
  r.resultLines.push_back(u"Zweryfikowany prawidłowo podpis typu XAdES-EPES domyślny (implied)");
  r.signerSubject = {u""};
  r.flagsCopy = 0x1000;
  std::u16string signature = kSignatureSection;
  const std::u16string firstLine =
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Podpis zweryfikowany prawidłowo</font></td></tr>";
  signature.insert(signature.find(firstLine) + firstLine.size(),
                   u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Zweryfikowany prawidłowo podpis typu XAdES-EPES domyślny (implied)</font></td></tr>");
  std::u16string certificate = kCertificateSection;
  const std::u16string subjectRow =
      u"<tr><td>&nbsp;<font size='2'  color='#000080'>4.2 t18 CN=Jan Kowalski, O=Firma &amp; Syn</font></td></tr>";
  certificate.replace(certificate.find(subjectRow), subjectRow.size(),
                      u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>4.2 t19</font></td></tr>");
  const std::u16string expected =
      kTableStart + kSectionsOneAndTwo +
      u"<tr><td>&nbsp;<font size='2' color='#000080'>2.1 t9</font></td></tr>"
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Potwierdzenie nadania</font></td></tr>" +
      signature + certificate + u"</table>";
  EXPECT_EQ(Report(r), expected);
}

// The sections a result's signatures get, and where its time stamps' numbering goes on: one pair
// per signer read, the result lines the signers leave over in the last one's result, never a
// section of a further signature without a signer; each row names the numbers of the signature
// headings, of the further-signature headings and of the first stamp's heading.
TEST(VerificationReport, OneSectionPairPerSignature) {
  const struct {
    const char* why;
    std::vector<std::u16string> resultLines;
    size_t signers;
    int furtherHeadings;  // "t11"
    const char* stampHeading;
  } rows[] = {
      {"revoked per a live answer: the revocation's line stays in the signature's result",
       {u"Podpis nieprawidłowy", u"Certyfikat unieważniony"}, 1, 0, ">5. t26<"},
      {"verdict, policy and revocation lines of one signer", {u"a", u"b", u"c"}, 1, 0, ">5. t26<"},
      {"two signers read, two lines", {u"a", u"b"}, 2, 1, ">7. t26<"},
      {"two signers read, one line: one section pair", {u"a"}, 2, 0, ">5. t26<"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    VerifyResult r = OneSignature();
    r.resultLines = row.resultLines;
    r.signerSubject.assign(row.signers, u"CN=Jan Kowalski");
    r.signingTime.assign(row.signers, u"2026-12-13 10:15:00");
    r.certificateStatus.assign(row.signers, u"Certyfikat ważny");
    r.signerIssuer.assign(row.signers, u"CN=Test CA");
    r.signerValidTo.assign(row.signers, u"2027-12-31 23:59:59");
    r.signerValidFrom.assign(row.signers, u"2025-01-01 00:00:00");
    r.qualified.assign(row.signers, u"Certyfikat niekwalifikowany");
    r.timeStampFlag = 1;
    r.stampTime = {u"2026-12-13 10:15:02"};
    AddValidAuthority(r);
    const std::u16string report = Report(r);
    for (const std::u16string& line : row.resultLines) {
      EXPECT_NE(report.find(u">" + line + u"<"), std::u16string::npos) << NarrowFromWide(line);
    }
    size_t further = 0;
    for (size_t at = report.find(u". t11<"); at != std::u16string::npos; at = report.find(u". t11<", at + 1)) {
      ++further;
    }
    EXPECT_EQ(further, static_cast<size_t>(row.furtherHeadings));
    // No certificate rows for a signer nobody read: the words for missing data never show.
    for (const char16_t* missing : {u" t19<", u" t21<", u" t23<", u" t24<"}) {
      EXPECT_EQ(report.find(missing), std::u16string::npos) << NarrowFromWide(missing);
    }
    EXPECT_NE(report.find(WideFromNarrow(row.stampHeading)), std::u16string::npos) << NarrowFromWide(report);
    EXPECT_EQ(report.find(u". t26<"), report.find(WideFromNarrow(row.stampHeading)) + 2);
  }
}

// A signature time stamp and an archive time stamp; the second authority could not be judged
// (0x100), so its status is red and its certificate rows give the words for missing data. A time
// list longer than the authority lists adds nothing; the note lines are not shown.
TEST(VerificationReport, TwoTimeStamps) {
  const TokyoClock clock;
  VerifyResult r = OneSignature();
  r.flagsCopy = 0x100;
  r.timeStampFlag = 1;
  r.stampTime = {u"2026-12-13 10:15:02", u"2026-12-13 10:16:40", u"2026-12-13 10:17:00"};
  r.authorityStatus = {u"Certyfikat ważny", u"Brak ważnej listy CRL"};
  r.authoritySubject = {u"CN=Test TSA", u""};
  r.authorityIssuer = {u"CN=Test CA", u""};
  r.authorityValidTo = {u"2028-01-01 00:00:00", u""};
  r.authorityValidFrom = {u"2025-06-01 00:00:00", u""};
  r.authorityQualified = {u"Certyfikat kwalifikowany", u""};
  r.stampVerdict = {u"<font size=\"2\">Znacznik ważny</font>",
                    u"<font color='#FF0000' size=\"2\">Znacznik nieważny</font>"};
  r.stampNote = {u"", u"<font color='#FF0000' size=\"2\">notatka</font>"};
  const std::u16string expected =
      kTableStart + kSectionsOneAndTwo + kSignatureSection + kCertificateSection +
      u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">5. t26</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\" color=\"#000080\">5.1 t28 </font><font size=\"2\">Znacznik ważny</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\" color=\"#000080\">5.2 t29 </font><font size=\"2\">2026-12-13 19:15:02 UTC+09:00</font></td></tr>"
      u"<tr><td><font size=\"2\" color=\"#0000FF\" style=\"text-decoration: underline\">6. t30</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2' color='#000080'>6.1 t31</font></td></tr>"
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\" color='#FF0000'>Certyfikat ważny</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#000080'>6.2 t32 CN=Test TSA</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#000080'>6.3 t34 CN=Test CA</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#000080'>6.4 t36 2028-01-01 00:00:00 / 2025-06-01 00:00:00</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#000080'>6.5 Certyfikat kwalifikowany</font></td></tr>"
      u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">7. t27</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\" color=\"#000080\">7.1 t28 </font><font color='#FF0000' size=\"2\">Znacznik nieważny</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\" color=\"#000080\">7.2 t29 </font><font size=\"2\">2026-12-13 19:16:40 UTC+09:00</font></td></tr>"
      u"<tr><td><font size=\"2\" color=\"#0000FF\" style=\"text-decoration: underline\">8. t30</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2' color='#000080'>8.1 t31</font></td></tr>"
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\" color='#FF0000'>Brak ważnej listy CRL</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>8.2 t33</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>8.3 t35</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>8.4 t37</font></td></tr>"
      u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>8.5 t38</font></td></tr>"
      u"</table>";
  EXPECT_EQ(Report(r), expected);
}

// Validation data added after the newest archive stamp: its note is the report's last row, red,
// under the time stamps; without a note no such row is written. An archive stamp in the later
// XAdES form, not judged, is told the same way, before it.
TEST(VerificationReport, NotesEndTheReport) {
  VerifyResult r = OneSignature();
  const std::u16string without = Report(r);
  ASSERT_TRUE(without.ends_with(u"</table>"));
  const std::u16string head = without.substr(0, without.size() - 8);
  const auto row = [](const std::u16string& escaped) {
    return u"<tr><td>&nbsp;<font color='#FF0000' size=\"2\">" + escaped + u"</font></td></tr>";
  };
  r.validationDataNote = u"Dane <dodane> po znaczniku";
  EXPECT_EQ(Report(r), head + row(u"Dane &lt;dodane&gt; po znaczniku") + u"</table>");
  r.laterFormStampNote = u"Znacznik <1.4.1> nieoceniony";
  EXPECT_EQ(Report(r), head + row(u"Znacznik &lt;1.4.1&gt; nieoceniony") +
                           row(u"Dane &lt;dodane&gt; po znaczniku") + u"</table>");
  r.validationDataNote.clear();
  EXPECT_EQ(Report(r), head + row(u"Znacznik &lt;1.4.1&gt; nieoceniony") + u"</table>");
}

// A signature without a signature time stamp (an archive time stamp only) heads its first time
// stamp with the archive stamp's heading; a missing authority list leaves the time stamps out.
TEST(VerificationReport, TimeStampHeadingsAndIncompleteLists) {
  VerifyResult r = OneSignature();
  r.timeStampFlag = 0;
  r.stampTime = {u"2026-12-13 10:16:40"};
  AddValidAuthority(r);
  r.stampVerdict = {u"<font size=\"2\">Znacznik ważny</font>"};
  const std::u16string archiveHeading =
      u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">5. t27</font></td></tr>";
  EXPECT_NE(Report(r).find(archiveHeading), std::u16string::npos);
  r.timeStampFlag = 1;
  EXPECT_NE(Report(r).find(u"color=\"#0000FF\">5. t26</font>"), std::u16string::npos);
  r.authorityQualified.clear();
  EXPECT_EQ(Report(r),
            kTableStart + kSectionsOneAndTwo + kSignatureSection + kCertificateSection + u"</table>");
}

// Which rows each outcome flag turns red: the schema line (0x2), the result lines (0x4), the
// signer's certificate status (0x8, 0x10), the authorities' status (0x80, 0x100) and no other.
TEST(VerificationReport, FlagsColourTheirRows) {
  const std::u16string schemaRed =
      u"<tr><td>&nbsp;<font color='#FF0000' size=\"2\">Zgodny ze schematem</font></td></tr>";
  const std::u16string resultRed =
      u"<tr><td>&nbsp;&nbsp;<font color='#FF0000' size=\"2\">Podpis zweryfikowany prawidłowo</font></td></tr>";
  const std::u16string certificateRed =
      u"<tr><td>&nbsp;&nbsp;<font color='#FF0000' size=\"2\">Certyfikat ważny</font></td></tr>";
  const std::u16string authorityRed =
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\" color='#FF0000'>Status TSA</font></td></tr>";
  const std::u16string authorityBlack =
      u"<tr><td>&nbsp;&nbsp;<font size=\"2\">Status TSA</font></td></tr>";
  struct Case {
    uint32_t flags;
    bool schema, result, certificate, authority;
  };
  const std::vector<Case> cases = {
      {0, false, false, false, false},        {0x1, false, false, false, false},
      {0x2, true, false, false, false},       {0x4, false, true, false, false},
      {0x8, false, false, true, false},       {0x10, false, false, true, false},
      {0x80, false, false, false, true},      {0x100, false, false, false, true},
      {0x1000, false, false, false, false},   {0x2000, false, false, false, false},
      {0x8004, false, true, false, false},    {0x116, true, true, true, true},
  };
  for (const Case& c : cases) {
    VerifyResult r = OneSignature();
    r.flagsCopy = c.flags;
    r.timeStampFlag = 1;
    r.stampTime = {u"2026-12-13 10:15:02"};
    r.authorityStatus = {u"Status TSA"};
    r.authoritySubject = r.authorityIssuer = r.authorityValidTo = r.authorityValidFrom =
        r.authorityQualified = r.stampVerdict = {u"x"};
    const std::u16string report = Report(r);
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(report.find(schemaRed) != std::u16string::npos, c.schema);
    EXPECT_EQ(report.find(resultRed) != std::u16string::npos, c.result);
    EXPECT_EQ(report.find(certificateRed) != std::u16string::npos, c.certificate);
    EXPECT_EQ(report.find(authorityRed) != std::u16string::npos, c.authority);
    EXPECT_EQ(report.find(authorityBlack) != std::u16string::npos, !c.authority);
    // Every row that opens is closed, whatever the colours.
    size_t opened = 0, closed = 0;
    for (size_t at = report.find(u"<tr>"); at != std::u16string::npos; at = report.find(u"<tr>", at + 1)) {
      ++opened;
    }
    for (size_t at = report.find(u"</tr>"); at != std::u16string::npos; at = report.find(u"</tr>", at + 1)) {
      ++closed;
    }
    EXPECT_EQ(opened, closed);
    EXPECT_EQ(opened, 29u);
  }
}

// Names, paths, references, times and library texts are shown as text, whatever markup they
// carry (a reference's escapes decoded first); the worker's verdict fragments stay HTML.
TEST(VerificationReport, DataIsEscapedVerdictsAreNot) {
  VerifyResult r;
  r.schemaLine = u"a<b";
  r.signatureForm = u"XAdES-T";
  r.commitmentType = u"\"c\"";
  r.resultLines = {u"<script>alert(1)</script>"};
  r.referencedNames = {u"%3Cimg%20src%3Dx%3E.txt"};
  r.localPaths = {u"/tmp/<p>&.txt"};
  r.internalReferences = {u"#%3Ci%3E"};
  r.signingTime = {u"<t>"};
  r.certificateStatus = {u"CRL <http://x>"};
  r.signerSubject = {u"CN=<b>Kowalski</b>"};
  r.signerIssuer = {u"O=A&B"};
  r.signerValidTo = {u"<to>"};
  r.signerValidFrom = {u"<from>"};
  r.qualified = {u"<q>"};
  r.timeStampFlag = 1;
  r.stampTime = {u"<time>"};
  r.authorityStatus = {u"<status>"};
  r.authoritySubject = {u"CN=<tsa>"};
  r.authorityIssuer = {u"CN=<ca>"};
  r.authorityValidTo = {u"<tsa-to>"};
  r.authorityValidFrom = {u"<tsa-from>"};
  r.authorityQualified = {u"<tsa-q>"};
  r.stampVerdict = {u"<font size=\"2\"><b>ok</b></font>"};
  const std::u16string report = Report(r);
  for (const std::u16string escaped :
       {u"a&lt;b", u"&quot;c&quot;", u"&lt;script&gt;alert(1)&lt;/script&gt;",
        u"&lt;img src=x&gt;.txt ( /tmp/&lt;p&gt;&amp;.txt )", u"t15\"#&lt;i&gt;\"", u"&lt;t&gt;",
        u"CRL &lt;http://x&gt;", u"t18 CN=&lt;b&gt;Kowalski&lt;/b&gt;", u"t20 O=A&amp;B",
        u"t22 &lt;to&gt; / &lt;from&gt;", u"4.5 &lt;q&gt;", u"&lt;time&gt;", u"&lt;status&gt;",
        u"t32 CN=&lt;tsa&gt;", u"t34 CN=&lt;ca&gt;", u"t36 &lt;tsa-to&gt; / &lt;tsa-from&gt;",
        u"6.5 &lt;tsa-q&gt;", u"t28 </font><font size=\"2\"><b>ok</b></font></td></tr>"}) {
    EXPECT_NE(report.find(escaped), std::u16string::npos) << NarrowFromWide(escaped);
  }
  for (const std::u16string raw : {u"<script>", u"<img", u"<p>", u"<b>Kowalski", u"<tsa>", u"<to>"}) {
    EXPECT_EQ(report.find(raw), std::u16string::npos) << NarrowFromWide(raw);
  }
}

// Texts the opener never filled (a result without lines) still give sections 1 and 2.
TEST(VerificationReport, EmptyFindingsGiveTheFirstTwoSections) {
  const std::u16string expected =
      kTableStart +
      u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">1. t7</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\"></font></td></tr>"
      u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">2. t8</font></td></tr>"
      u"<tr><td>&nbsp;<font size=\"2\"></font></td></tr>"
      u"</table>";
  EXPECT_EQ(Report(VerifyResult{}), expected);
}

}  // namespace

namespace {

// The rows the report writes for the values that judged a certificate (section.suffix heading).
std::u16string RevocationRows(const std::u16string& number,
                              const std::vector<std::u16string>& values) {
  std::u16string rows = u"<tr><td>&nbsp;<font size='2' color='#000080'>" + number + u" " +
                        RevocationDataText(RevocationDataLine::kReportHeading) +
                        u"</font></td></tr>";
  for (const std::u16string& value : values) {
    rows += u"<tr><td>&nbsp;&nbsp;<font size=\"2\">" + value + u"</font></td></tr>";
  }
  return rows;
}

}  // namespace

// The values that judged each certificate follow its rows, under a heading of their own, each
// named with its times (in the program's words); a certificate nothing judged has no such rows.
TEST(VerificationReport, RevocationDataFollowTheCertificateTheyJudged) {
  verifytest::LoadPolishTexts();
  constexpr std::time_t kProduced = 1797000000;
  constexpr std::time_t kIssued = 1796990000;
  constexpr std::time_t kUntil = 1797600000;
  VerifyResult r = OneSignature();
  r.timeStampFlag = 1;
  r.stampTime = {u"2026-12-13 10:15:02"};
  AddValidAuthority(r);
  r.stampVerdict = {u"<font size=\"2\">Znacznik ważny</font>"};
  const std::u16string without = Report(r);
  EXPECT_EQ(without.find(RevocationDataText(RevocationDataLine::kReportHeading)),
            std::u16string::npos);

  r.signerRevocationData = {{RevocationSource::Kind::CarriedOcsp, u"", kProduced, 0}};
  r.authorityRevocationData = {
      {{RevocationSource::Kind::CarriedCrl, u"Test <Root>", kIssued, kUntil},
       {RevocationSource::Kind::FetchedOcsp, u"http://127.0.0.1/ocsp?a&b", kProduced, 0},
       {RevocationSource::Kind::StoreCrl, u"Test CA", 0, 0}}};
  const std::u16string report = Report(r);
  const std::u16string signerRows = RevocationRows(
      u"4.6",
      {FormatTexts(RevocationDataText(RevocationDataLine::kCarriedOcsp), {MomentText(kProduced)})});
  const std::u16string authorityRows = RevocationRows(
      u"6.6", {FormatTexts(RevocationDataText(RevocationDataLine::kCarriedCrl),
                           {u"Test &lt;Root&gt;", MomentText(kIssued), MomentText(kUntil)}),
               FormatTexts(RevocationDataText(RevocationDataLine::kFetchedOcsp),
                           {u"http://127.0.0.1/ocsp?a&amp;b", MomentText(kProduced)}),
               FormatTexts(RevocationDataText(RevocationDataLine::kStoreCrl), {u"Test CA"})});
  // Each block right after its certificate's last row.
  const size_t signer = report.find(signerRows);
  ASSERT_NE(signer, std::u16string::npos);
  EXPECT_TRUE(
      report.substr(0, signer).ends_with(u"4.5 Certyfikat niekwalifikowany</font></td></tr>"));
  const size_t authority = report.find(authorityRows);
  ASSERT_NE(authority, std::u16string::npos);
  EXPECT_TRUE(
      report.substr(0, authority).ends_with(u"6.5 Certyfikat kwalifikowany</font></td></tr>"));
  // Nothing else changed.
  std::u16string rest = report;
  rest.erase(authority, authorityRows.size());
  rest.erase(signer, signerRows.size());
  EXPECT_EQ(rest, without);
}

// A revocation that came only after the time judged is told inside the section of the certificate
// it concerns (after its revocation data), not among the notes at the report's end, where it read
// as if the last time-stamp authority were revoked.
TEST(VerificationReport, LaterRevocationLinesStayInTheirCertificatesSection) {
  VerifyResult r = OneSignature();
  r.timeStampFlag = 1;
  r.stampTime = {u"2026-12-13 10:15:02"};
  AddValidAuthority(r);
  r.stampVerdict = {u"<font size=\"2\">Znacznik ważny</font>"};
  r.validationDataNote = u"Dane dodane po znaczniku";
  const auto row = [](const std::u16string& escaped) {
    return u"<tr><td>&nbsp;<font color='#FF0000' size=\"2\">" + escaped + u"</font></td></tr>";
  };
  struct Case {
    const char* name;
    std::vector<int> owners;
  };
  for (const Case& c : {Case{"the signer's", {VerifyResult::kSignerNote}},
                        Case{"the authority's", {0}},
                        Case{"both", {VerifyResult::kSignerNote, 0}}}) {
    SCOPED_TRACE(c.name);
    VerifyResult judged = r;
    for (const int owner : c.owners) {
      judged.laterRevocationNotes.push_back(owner == VerifyResult::kSignerNote ? u"signer <later>"
                                                                                : u"authority <later>");
      judged.laterRevocationOwners.push_back(owner);
    }
    const std::u16string report = Report(judged);
    const size_t stampHeading = report.find(u"5. t26");
    const size_t authorityQualified = report.find(u"6.5 Certyfikat kwalifikowany</font></td></tr>");
    const size_t lastNote = report.find(row(u"Dane dodane po znaczniku"));
    ASSERT_NE(stampHeading, std::u16string::npos);
    ASSERT_NE(authorityQualified, std::u16string::npos);
    ASSERT_NE(lastNote, std::u16string::npos);
    const size_t signer = report.find(row(u"signer &lt;later&gt;"));
    const size_t authority = report.find(row(u"authority &lt;later&gt;"));
    EXPECT_EQ(signer != std::u16string::npos, c.owners.front() == VerifyResult::kSignerNote);
    EXPECT_EQ(authority != std::u16string::npos, c.owners.back() == 0);
    if (signer != std::u16string::npos) {
      EXPECT_TRUE(report.substr(0, signer).ends_with(u"4.5 Certyfikat niekwalifikowany</font></td></tr>"));
      EXPECT_LT(signer, stampHeading);
    }
    if (authority != std::u16string::npos) {
      EXPECT_GT(authority, authorityQualified);
      EXPECT_LT(authority, lastNote);
    }
    // The summary still lists every note, the revocations first.
    EXPECT_EQ(judged.Notes().size(), c.owners.size() + 1);
    EXPECT_EQ(judged.Notes().back(), u"Dane dodane po znaczniku");
  }
}

// A countersignature's report names the signature it countersigns under its own heading, before
// its result; a signature's report names none.
TEST(VerificationReport, CountersignatureNamesTheSignatureItCountersigns) {
  verifytest::LoadPolishTexts();
  VerifyResult r = OneSignature();
  r.signatureId = u"Kontrasygnata-1";
  r.countersigned = CountersignedName(u"Jan <Kowalski>", u"Podpis-1");
  const std::u16string report = Report(r);
  const std::u16string named = u"<tr><td>&nbsp;<font size=\"2\">" + HtmlEscaped(CountersignedHeading()) +
                               u" Jan &lt;Kowalski&gt; \u2013 Podpis-1</font></td></tr>";
  const size_t heading = report.find(u"3. t10 Kontrasygnata-1</font></td></tr>");
  ASSERT_NE(heading, std::u16string::npos) << NarrowFromWide(report);
  EXPECT_EQ(report.find(named), report.find(u"</tr>", heading) + 5) << NarrowFromWide(report);
  EXPECT_FALSE(CountersignedHeading().empty());
  EXPECT_EQ(Report(OneSignature()).find(HtmlEscaped(CountersignedHeading())), std::u16string::npos);
}
