// Time stamps of XAdES-T signatures stamped by the loopback authority, and a tree of
// countersignatures made by the engine.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CertificateStatus.h"
#include "ChainTestSupport.h"
#include "FrameFolders.h"
#include "ScopedEnv.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "TimeStampReading.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Two-digit and four-digit years both come out with the full year. A fraction of a second is
// dropped here, and missing seconds digits are shown as they are: "12110510203Z" ends in
// "10:20:3". Text that does not begin with digits, or no text, gives an empty string.
TEST(TimeStampReadingTest, DisplayForms) {
  const struct {
    const char* time;
    const char* display;
  } rows[] = {
      {"121105102030Z", "2012-11-05 10:20:30"},
      {"1211051020Z", "2012-11-05 10:20"},
      {"12110510203Z", "2012-11-05 10:20:3"},
      {"20121105102030Z", "2012-11-05 10:20:30"},
      {"20121105102030.125Z", "2012-11-05 10:20:30"},
      {"121105102030.5Z", "2012-11-05 10:20:30"},
      {"X21105102030Z", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    EXPECT_EQ(TimeStampDisplayText(row.time), row.display);
  }
}

// The process's zone is New York's for as long as it lives; the zone before it afterwards.
class NewYorkClock {
 public:
  // m_zone is initialised before this body runs, so TZ already names New York when tzset reads it.
  NewYorkClock() { ::tzset(); }
  ~NewYorkClock() {
    // The variable has to be put back before tzset. Left to the member's own destructor, that
    // would happen after this body, and the C library would go on using New York's rules.
    m_zone.reset();
    ::tzset();
  }
  // The zone belongs to the whole process, so a single object sets it and puts it back.
  NewYorkClock(const NewYorkClock&) = delete;
  NewYorkClock& operator=(const NewYorkClock&) = delete;

 private:
  // An optional, so that the destructor can end the setting before its own tzset call; in_place
  // builds the ScopedEnv inside it without a copy or move.
  std::optional<kz4test::ScopedEnv> m_zone{std::in_place, "TZ", std::string("America/New_York")};
};

// A signing time with its zone is shown on the computer's clock (here New York's) with its offset,
// its fraction of a second as one: "." and its digits, trailing zeros left out; any other text as
// before (letters blanked).
TEST(TimeStampReadingTest, SigningTimeDisplayForms) {
  // Lives until the test ends, because the expected texts hold only in this zone. For example
  // 10:20:30-05:30 is 15:50:30 UTC, which New York's winter offset of five hours turns into
  // 10:50:30.
  const NewYorkClock clock;
  const struct {
    const char* written;
    const char* display;
    const char* why;
  } rows[] = {
      {"2012-11-05T10:20:30Z", "2012-11-05 05:20:30 UTC-05:00", "UTC, shown in winter's zone"},
      {"2026-07-15T10:20:30Z", "2026-07-15 06:20:30 UTC-04:00", "UTC, shown in summer's zone"},
      {"2026-01-15T02:20:30Z", "2026-01-14 21:20:30 UTC-05:00", "the day before on the clock"},
      {"2026-01-15T10:20:30.824Z", "2026-01-15 05:20:30.824 UTC-05:00", "milliseconds, as xadesjs writes them"},
      {"2026-01-15T10:20:30.824000Z", "2026-01-15 05:20:30.824 UTC-05:00", "microseconds with trailing zeros"},
      {"2026-01-15T10:20:30.8241234Z", "2026-01-15 05:20:30.8241234 UTC-05:00", "seven digits kept"},
      {"2026-01-15T10:20:30.000Z", "2026-01-15 05:20:30 UTC-05:00", "zeros alone: no fraction"},
      {"2026-01-15T10:20:30.250+01:00", "2026-01-15 04:20:30.25 UTC-05:00", "a zone east of UTC after the fraction"},
      {"2026-01-15T10:20:30-05:30", "2026-01-15 10:50:30 UTC-05:00", "a zone west of UTC"},
      {"2026-01-15T10:20:30", "2026-01-15 10:20:30", "no zone: as written, no moment to move"},
      {"2026-01-15T10:20:30.Z", "2026-01-15 10:20:30  ", "a dot without digits: as written, blanked"},
      {"2026-13-15T10:20:30Z", "2026-13-15 10:20:30 ", "no month 13: as written"},
      {"2026.01.15", "2026 01 15", "dots of a date are no fraction"},
      {"", "", "nothing written"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(SigningTimeDisplayText(row.written), row.display);
  }
}

// The rows of 1024 and 1025 bytes fix the size of the first buffer: 1024 bytes must fit in one
// call, and one byte more must cause exactly one further call. An answer of zero, a negative
// answer, or a second answer that differs from the first gives an empty result.
TEST(TimeStampReadingTest, BufferGrowsOnceWhenTheCertificateIsLarger) {
  const struct {
    const char* name;
    int32_t length;         // what the source holds
    int32_t secondAnswer;   // what the source answers on a second call; 0: its length
    int calls;
    bool read;
  } rows[] = {
      {"1024 bytes: one call", 1024, 0, 1, true},
      {"1025 bytes: two calls", 1025, 0, 2, true},
      {"one byte", 1, 0, 1, true},
      {"nothing", 0, 0, 1, false},
      {"failure", -1, 0, 1, false},
      {"second answer differs", 2000, 1999, 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A negative length stands for failure and must not reach the cast, which would turn it into a
    // huge size.
    Bytes source(static_cast<size_t>(row.length > 0 ? row.length : 0));
    for (size_t i = 0; i < source.size(); ++i) {
      // Neighbouring bytes differ, so a result left at zeros or shifted by one byte does not
      // compare equal to the source.
      source[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    int calls = 0;
    // Plays the source: it gets the buffer, its size and whether this is the first call, and
    // answers with a length.
    const Bytes read = ReadIntoGrowingBuffer([&](unsigned char* buffer, int32_t size, bool first) {
      ++calls;
      EXPECT_EQ(first, calls == 1);
      // A buffer that is too small is left untouched and only the length is told, so the reader
      // has to call again with more room.
      if (row.length > 0 && size >= row.length) {
        std::copy(source.begin(), source.end(), buffer);
      }
      // The other answer is given from the second call on: 2000 first, then 1999, which the reader
      // must reject although the bytes were copied.
      return calls > 1 && row.secondAnswer != 0 ? row.secondAnswer : row.length;
    });
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(read, row.read ? source : Bytes());
  }
}

std::optional<int> TsaPort() { return verifytest::ServerPort("tsa"); }

// The tag is part of the stamping address and of the address the answer is fetched from later, so
// a random one keeps the answers of different runs apart.
std::string RandomTag() { return verifytest::RandomTag("analysis"); }

class StampsTest : public verifytest::SignedFixtures {
 protected:
  // The time the authority's answer under the tag carries, as openssl prints it, in the form
  // "YYYY-MM-DD hh:mm:ss".
  std::string GenTimeOfAnswer(int port, const std::string& tag) {
    // The stamp must have been made under this tag before, since this asks for the answer already
    // given. Without its fail option curl also exits with 0 on an HTTP error, which then shows up
    // below as output without the label.
    const kz4test::ProcessResult fetched = kz4test::RunProcess(
        {"curl", "-s", "-o", (m_dir.path() / "reply.tsr").string(),
         "http://127.0.0.1:" + std::to_string(port) + "/tsa-reply/" + tag});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    const kz4test::ProcessResult printed = kz4test::RunProcess(
        {"openssl", "ts", "-reply", "-in", (m_dir.path() / "reply.tsr").string(), "-text"});
    // The label is 12 characters long, hence the 12 in the cut below.
    const size_t at = printed.out.find("Time stamp: ");
    EXPECT_NE(at, std::string::npos) << printed.out << printed.err;
    // EXPECT_NE records the failure but does not stop, so the return keeps npos out of the
    // arithmetic that follows.
    if (at == std::string::npos) {
      return {};
    }
    // "Dec 13 18:55:00.123 2026 GMT" or without fractions.
    std::string line = printed.out.substr(at + 12, printed.out.find('\n', at) - at - 12);
    std::tm parts{};
    // The year stands after an optional fraction, which strptime has no field for, so parsing
    // stops behind the seconds: rest is ".123 2026 GMT" or " 2026 GMT".
    const char* rest = strptime(line.c_str(), "%b %d %H:%M:%S", &parts);
    EXPECT_NE(rest, nullptr) << line;
    if (rest == nullptr) {
      return {};
    }
    while (*rest != '\0' && *rest != ' ') {
      ++rest;  // fractions of a second
    }
    // atoi skips the space and stops at " GMT"; tm_year counts from 1900, so 2026 is stored as
    // 126.
    parts.tm_year = std::atoi(rest) - 1900;
    char text[32];
    // strftime only prints the fields and moves no zone, so the text stays in GMT.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
  }

  frametest::FrameFolders m_folders;
};

TEST_F(StampsTest, TimeStampOfAnXadesT) {
  const std::optional<int> port = TsaPort();
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  const std::string tag = RandomTag();
  const std::string document = Stamped(EngineSigned({}), *port, tag);
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  EXPECT_EQ(analysis.GetXadesType(), 4);
  // The signature time stamps are the negative numbers.
  EXPECT_EQ(analysis.VerifyXadesT(-1), 0);
  EXPECT_EQ(analysis.ReadXadesTCertificate(-1), signtest::ReadBytes(m_pki / "tsa.der"));
  // The expected time comes from the authority's own answer as openssl reads it, so the engine's
  // reading of the token is not compared with itself.
  EXPECT_EQ(NarrowFromWide(analysis.GetXadesTTimeStamp(-1)), GenTimeOfAnswer(*port, tag));
  // No stamp of that number: nothing.
  EXPECT_TRUE(analysis.ReadXadesTCertificate(5).empty());

  // The counterpart without a stamp: the same number that found one above must now give empty
  // results.
  AnalizeSign bes;
  ASSERT_EQ(bes.SetSign(1, WideFromNarrow(EngineSigned({}))), 0);
  EXPECT_TRUE(bes.ReadXadesTCertificate(-1).empty());
  EXPECT_TRUE(bes.GetXadesTTimeStamp(-1).empty());
}

// Today as "yyyy-mm-dd" (UTC).
std::u16string TodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // UTC fields, so the date does not depend on the process's zone.
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return WideFromNarrow(text);
}

// Several engine codes share the answer -1, among them 0, which is not a success here; success is
// 0x20000000.
TEST(CertificateStatusTest, EngineCodes) {
  const struct {
    uint32_t code;
    int answer;
  } rows[] = {
      {0x20000000, 0},  {0xA0000010, 1},  {0xA000000F, -2}, {0xA000000E, -3},
      {0xA0000002, -1}, {0xA0000007, -1}, {0xA0000011, -1}, {0, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(CertificateStatusAnswer(row.code), row.answer);
  }
}

// The authority's certificate judged against the test PKI in stores of the test's own: the
// issuer and its CRL must be there, nothing is fetched.
TEST_F(StampsTest, AuthorityCertificateStatus) {
  const std::optional<int> port = TsaPort();
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  // Stamped once for all the cases; they differ in the stores, the date and the stamp number, not
  // in the document.
  const std::string document = Stamped(EngineSigned({}), *port, RandomTag());
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);

  const fs::path root = m_pki / "root.der";
  const fs::path intermediate = m_pki / "intermediate.der";
  const fs::path rootCrl = m_pki / "crl-root.crl.der";
  const fs::path intermediateCrl = m_pki / "crl-intermediate.crl.der";
  const struct {
    const char* name;
    std::vector<fs::path> authorities;  // for "CA"
    std::vector<fs::path> crls;
    std::u16string date;
    int stamp;  // negative: the signature time stamps
    int answer;
    uint32_t code;  // what GetErrorDesc tells afterwards (0: success)
  } cases[] = {
      {"issuer and CRLs in the stores", {intermediate}, {rootCrl, intermediateCrl}, u"", -1, 0, 0},
      {"a date within the validity", {intermediate}, {rootCrl, intermediateCrl},
       TodayText(), -1, 0, 0},
      {"no CRL of the issuer", {intermediate}, {rootCrl}, u"", -1, -2, 0xA000000F},
      // The token carries its issuing CA: it links the path, the ROOT store anchors it.
      {"issuer carried only by the token", {}, {rootCrl, intermediateCrl}, u"", -1, 0, 0},
      {"no stamp of that number", {intermediate}, {rootCrl, intermediateCrl}, u"", 5, -1,
       0xA0000007},
      {"a date the engine refuses", {intermediate}, {rootCrl, intermediateCrl}, u"2026-13-01", -1,
       -1, 0xA0000002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no certificate or CRL is left over from the case before. The
    // root is there in all of them.
    const kz4test::ChainStores stores;
    stores.AddCertificate("ROOT", root);
    for (const fs::path& der : c.authorities) {
      stores.AddCertificate("CA", der);
    }
    for (const fs::path& der : c.crls) {
      stores.AddCrl(der);
    }
    EXPECT_EQ(analysis.VerifyXadesTCertificate(c.date, c.stamp), c.answer);
    // Read straight after the check it belongs to. The same analysis object serves all cases, so a
    // success must also replace the code of an earlier failure, as in the case that follows the
    // missing CRL.
    ErrorDescription error;
    EXPECT_EQ(analysis.GetErrorDesc(error), c.code) << NarrowFromWide(error.libraryText);
  }
}

class CountersignaturesTest : public verifytest::SignedFixtures {
 protected:
  // With an empty id the signature numbered n is countersigned; otherwise the countersignature
  // with that id is.
  std::string Countersign(const std::string& document, const std::string& id, int n) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_EQ(x.SignCountersigned(id.c_str(), n, m_thumbprint.c_str(), 0), 0)
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }
  frametest::FrameFolders m_folders;
};

// Signature 0 with two countersignatures, the first of them countersigned again.
TEST_F(CountersignaturesTest, TreeFormsAndChecks) {
  // Both calls name signature 0, so the two countersignatures are siblings and not a chain.
  std::string document = Countersign(Countersign(EngineSigned({}), "", 0), "", 0);
  // This first reading serves to learn the ids, which are needed to address a countersignature in
  // the next step.
  AnalizeSign first;
  ASSERT_EQ(first.SetSign(1, WideFromNarrow(document)), 0);
  ASSERT_EQ(first.GetCountersignedChildren(u"", 0), 2);
  const std::u16string one = first.GetCountersignedIdChild(0, 0, u"");
  const std::u16string two = first.GetCountersignedIdChild(0, 1, u"");
  // Must stop the test: an empty id would make the next countersignature go to signature 0 instead
  // of to its first child.
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_NE(one, two);
  document = Countersign(document, NarrowFromWide(one), 0);

  // A new object, because the first one was given the document before the third countersignature.
  AnalizeSign analysis;
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  // Countersignatures are not counted as signatures: the document now holds one signature and
  // three countersignatures.
  EXPECT_EQ(analysis.GetNumberOfSign(), 1);
  EXPECT_EQ(analysis.GetCountersignedChildren(u"", 0), 2);
  // The engine's order stays: the first countersignature keeps its place.
  EXPECT_EQ(analysis.GetCountersignedIdChild(0, 0, u""), one);
  EXPECT_EQ(analysis.GetCountersignedIdChild(0, 1, u""), two);
  EXPECT_TRUE(analysis.GetCountersignedIdChild(0, 2, u"").empty());
  EXPECT_EQ(analysis.GetCountersignedChildren(one, 0), 1);
  EXPECT_EQ(analysis.GetCountersignedChildren(two, 0), 0);
  // An unknown id gives a negative number, which keeps it apart from the 0 of a countersignature
  // without children.
  EXPECT_LT(analysis.GetCountersignedChildren(u"no-such-id", 0), 0);
  const std::u16string grandchild = analysis.GetCountersignedIdChild(0, 0, one);
  // An empty id in the next call would ask about signature 0, which has two children.
  ASSERT_FALSE(grandchild.empty());
  EXPECT_EQ(analysis.GetCountersignedChildren(grandchild, 0), 0);

  const Bytes signer = signtest::ReadBytes(m_pki / "signer.der");
  for (const std::u16string& id : {one, two, grandchild}) {
    SCOPED_TRACE(NarrowFromWide(id));
    EXPECT_EQ(analysis.GetCountersignedXadesType(id, 0), 3);
    // The expected answer is 1 here, while VerifySignature below answers 0 for a good signature.
    EXPECT_EQ(analysis.VerifyCountersigned(id), 1);
    Bytes der;
    EXPECT_EQ(analysis.GetCertificate(id, der, 0), 0);
    EXPECT_EQ(der, signer);
    std::u16string text;
    EXPECT_EQ(analysis.GetCountersignedFile(id, 0, text), 0);
    EXPECT_NE(text.find(u"Id=\"" + id + u"\""), std::u16string::npos);
  }
  EXPECT_EQ(analysis.GetCountersignedXadesType(u"no-such-id", 0), -1);
  // Filled beforehand, so that the emptiness checked below shows that the failing call cleared it.
  std::u16string text = u"x";
  EXPECT_EQ(analysis.GetCountersignedFile(u"no-such-id", 0, text), -1);
  EXPECT_TRUE(text.empty());
  Bytes der;
  EXPECT_EQ(analysis.GetCertificate(u"no-such-id", der, 0), -1);
  // The signature itself must still verify after three countersignatures were added to its
  // document.
  EXPECT_EQ(analysis.VerifySignature(0), 0);
}

}  // namespace
