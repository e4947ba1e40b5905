// What the worker writes for each outcome code: policy lines and flags, form names, schema lines,
// commitment names and time-stamp verdicts, in the program's Polish texts and, where the words
// come from another language's table, in English.
#include <gtest/gtest.h>

#include <algorithm>

#include "AnalizeSign.h"
#include "CurrentScreenTexts.h"
#include "RevocationFindings.h"
#include "TextConversions.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

class VerifyFindingsTest : public ::testing::Test {
 protected:
  void SetUp() override { verifytest::LoadPolishTexts(); }
  void TearDown() override {
    g_nLanguage = 0;
    SelectLanguage();
  }
};

constexpr char16_t kImplied[] = u"Zweryfikowany prawidłowo podpis typu XAdES-EPES domyślny (implied)";
constexpr char16_t kExplicit[] =
    u"Zweryfikowany prawidłowo podpis typu XAdES-EPES wskazany (not implied)";

TEST_F(VerifyFindingsTest, PolicyCodes) {
  const std::u16string valid = u"Wartość podpisu jest poprawna";
  ASSERT_EQ(VerifyText(31), valid);
  const struct {
    int code;
    std::vector<std::u16string> lines;
    uint32_t flags;
  } rows[] = {
      {-1, {valid}, 0},  // no policy outcome: as no policy
      {0, {valid}, 0},
      {1, {valid, kImplied}, 0x1000},
      {2, {valid, kExplicit}, 0x2000},
      {3,
       {u"W podpisie typu XAdES-EPES wskazany (not implied) brak stałej tekstowej elementu "
        u"SigPolicyHash"},
       0x4000 | 0x4},
      {4,
       {u"W podpisie typu XAdES-EPES wskazany (not implied) niepoprawna wertość tekstowa elementu "
        u"SigPolicyHash(1)"},
       0x8000 | 0x4},
      {5, {u"W podpisie typu XAdES-EPES wskazany (not implied) błąd odczytu URL elementu SPURI"},
       0x10000 | 0x4},
      {6,
       {u"W podpisie typu XAdES-EPES wskazany (not implied) niepoprawna wertość tekstowa elementu "
        u"SigPolicyHash(2)"},
       0x20000 | 0x4},
      // The policy document no longer digests to the signed value: not valid, and why, naming
      // where it was read.
      {7,
       {u"W podpisie typu XAdES-EPES wskazany (not implied) dokument polityki podpisu odczytany spod adresu "
        u"https://example.test/polityka.pdf (SPURI) nie odpowiada już wartości SigPolicyHash podpisu: polityka "
        u"zmieniła się od złożenia podpisu"},
       0x40000 | 0x4},
      {8, {}, 0x4},  // above 7: not valid, no line
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const EpesFindings findings = EpesOutcome(row.code, u"https://example.test/polityka.pdf");
    EXPECT_EQ(findings.lines, row.lines);
    EXPECT_EQ(findings.flags, row.flags);
  }
}

TEST_F(VerifyFindingsTest, FormNames) {
  const struct {
    int form;
    std::u16string name;
  } rows[] = {
      {2, u"XML-DSig"},           {3, u"XAdES-BES"},     {4, u"XAdES-T"},
      {0x13, u"XAdES-BES + X-L"}, {0x14, u"XAdES-X-L"},  {0x103, u"XAdES-BES + A"},
      {0x104, u"XAdES-T + A"},    {0x113, u"XAdES-BES + X-L + A"}, {0x114, u"XAdES-A"},
      {5, u""},                   {0x12, u""},           {1, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(SignatureFormText(row.form), row.name);
  }
}

TEST_F(VerifyFindingsTest, SchemaLinesAndFlag) {
  const struct {
    int parse;
    int text;
    uint32_t flags;
  } rows[] = {{0, 29, 0}, {1, 39, 0x2}, {17, 39, 0x2}, {-1, 40, 0x2}, {-2, 41, 0x2}, {-3, 41, 0x2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.parse);
    uint32_t flags = 0;
    EXPECT_EQ(SchemaLine(row.parse, flags), VerifyText(row.text));
    EXPECT_FALSE(VerifyText(row.text).empty());
    EXPECT_EQ(flags, row.flags);
  }
}

// The commitment names are the signing pages' own (the advanced page's entries 27 to 32), in
// every language: what a signer chose reads the same in the verification.
TEST_F(VerifyFindingsTest, CommitmentNamesAreTheSigningPagesNames) {
  const std::u16string names[] = {u"Dowód pochodzenia", u"Dowód otrzymania",    u"Dowód doręczenia",
                                  u"Dowód nadania",     u"Dowód zatwierdzenia", u"Dowód utworzenia"};
  for (const int language : {0, 1, 2, 7}) {
    g_nLanguage = language;
    SelectLanguage();
    for (int code = 1; code <= 6; ++code) {
      SCOPED_TRACE(testing::Message() << "language " << language << ", code " << code);
      EXPECT_EQ(CommitmentText(code), g_pScreenTexts[ScreenTextKind::PropertyAdvSign][26 + code].text);
      EXPECT_FALSE(CommitmentText(code).empty());
      if (language == 0) {
        EXPECT_EQ(CommitmentText(code), names[code - 1]);
      }
    }
    for (const int code : {0, -1, 7}) {
      SCOPED_TRACE(code);
      EXPECT_TRUE(CommitmentText(code).empty());
    }
  }
}

// In another language the policy lines are that language's, the check's number kept.
TEST_F(VerifyFindingsTest, PolicyLinesInEnglish) {
  g_nLanguage = 2;
  SelectLanguage();
  const std::u16string wrongHash =
      u"In the XAdES-EPES signature with an indicated policy the text value of the SigPolicyHash element is wrong";
  EXPECT_EQ(EpesOutcome(1).lines.back(), u"XAdES-EPES signature with an implied policy verified successfully");
  EXPECT_EQ(EpesOutcome(4).lines, std::vector<std::u16string>{wrongHash + u"(1)"});
  EXPECT_EQ(EpesOutcome(6).lines, std::vector<std::u16string>{wrongHash + u"(2)"});
  EXPECT_EQ(EpesOutcome(7, u"http://127.0.0.1:8080/polityka.txt").lines,
            std::vector<std::u16string>{u"In the XAdES-EPES signature with an indicated policy the policy document read "
                                        u"from http://127.0.0.1:8080/polityka.txt (the SPURI address) no longer matches "
                                        u"the signature's SigPolicyHash value: the policy has changed since the signature "
                                        u"was made"});
  EXPECT_EQ(EpesSentence(0x2000), u"XAdES-EPES signature with an indicated policy verified successfully");
}

TEST_F(VerifyFindingsTest, TimeStampVerdicts) {
  const std::u16string valid = u"<font size=\"2\">Znacznik czasu prawidłowy</font>";
  const std::u16string invalid =
      u"<font color='#FF0000' size=\"2\">Znacznik czasu nieprawidłowy</font>";
  const struct {
    int check;
    std::u16string verdict;
    std::u16string note;
    bool signatureInvalid;  // the stamp marks the signature not valid (0x4)
  } rows[] = {
      {0, valid, u"", false},   {1, valid, u"", false},   {-1, invalid, u"", true},
      {-2, invalid, u"", true}, {-3, invalid, u"", true}, {-4, invalid, u"", true},
      {-5, valid,
       u"<font color='#FF0000' size=\"2\">Znacznik czasu nie dotyczy wartości podpisu</font>",
       true},
      {-6, valid, u"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.check);
    EXPECT_EQ(StampVerdict(row.check), row.verdict);
    EXPECT_EQ(StampNote(row.check), row.note);
    EXPECT_EQ(StampMakesSignatureInvalid(row.check), row.signatureInvalid);
  }
}

}  // namespace

namespace {

size_t Placeholders(const std::u16string& text) {
  size_t count = 0;
  for (size_t at = text.find(u"%s"); at != std::u16string::npos; at = text.find(u"%s", at + 2)) {
    ++count;
  }
  return count;
}

}  // namespace

// The words on revocation data stand in every language, each line with its own number of
// values, and the settling-time line before them keeps its two.
TEST_F(VerifyFindingsTest, RevocationDataLinesInEveryLanguage) {
  const struct {
    RevocationDataLine line;
    size_t values;
  } lines[] = {
      {RevocationDataLine::kRevokedByCarriedAnswer, 2},
      {RevocationDataLine::kEndedCrl, 3},
      {RevocationDataLine::kResponderUnknown, 1},
      {RevocationDataLine::kResponderSilent, 1},
      {RevocationDataLine::kReportHeading, 0},
      {RevocationDataLine::kCarriedCrl, 3},
      {RevocationDataLine::kCarriedOcsp, 1},
      {RevocationDataLine::kFetchedOcsp, 2},
      {RevocationDataLine::kStoreCrl, 1},
      {RevocationDataLine::kRevokedByFetchedAnswer, 3},
      {RevocationDataLine::kRevokedByCarriedAnswerIssued, 3},
      {RevocationDataLine::kCarriedAnswerUnknown, 0},
      {RevocationDataLine::kCarriedAnswerNotAllowed, 0},
      {RevocationDataLine::kBeforeTimeStamp, 3},
      {RevocationDataLine::kLocalZone, 1},
      {RevocationDataLine::kNoIssuerCrl, 0},
  };
  for (int language = 0; language < 8; ++language) {
    SCOPED_TRACE(language);
    g_nLanguage = language;
    SelectLanguage();
    EXPECT_EQ(Placeholders(SettlingTimeText(u"%s", u"%s")), 2u);
    EXPECT_EQ(SettlingTimeText(u"A", u"B").find(u"\r"), std::u16string::npos);
    std::vector<std::u16string> seen;
    for (const auto& l : lines) {
      const std::u16string text = RevocationDataText(l.line);
      EXPECT_FALSE(text.empty()) << static_cast<int>(l.line);
      EXPECT_EQ(Placeholders(text), l.values) << static_cast<int>(l.line);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << static_cast<int>(l.line);
      seen.push_back(text);
    }
  }
}

// A status left open for want of revocation data says what the responder asked answered: that it
// does not know the certificate, or that it did not answer; then that no CRL could be had (a
// document without validation data has no list of its own that ended).
TEST_F(VerifyFindingsTest, OpenStatusSaysWhatTheResponderAnswered) {
  const AnalizeSign noDocument;
  const std::u16string responder = u"http://127.0.0.1:8080/ocsp";
  const std::u16string noList = VerifyText(verifytext::kNoRevocationList);
  const struct {
    int ocspAnswer;
    std::u16string address;
    std::u16string text;
  } cases[] = {
      {2, responder,
       FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder}) + u"; " +
           noList},
      {-8, responder,
       FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder}) + u"; " +
           noList},
      {-8, u"", noList},  // no responder was asked
      {-7, u"", noList},
      {-1, u"", noList},  // the settings' OCSP check off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ocspAnswer);
    EXPECT_EQ(OpenRevocationText(noDocument, c.ocspAnswer, c.address, u""), c.text);
  }
  EXPECT_NE(RevocationDataText(RevocationDataLine::kResponderUnknown),
            RevocationDataText(RevocationDataLine::kResponderSilent));
}
