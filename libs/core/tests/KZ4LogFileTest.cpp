/*
 * Writes through KZ4LogFile into a temporary folder and compares the resulting bytes. A log is on
 * while it has an open file; Log then adds an entry stamped with the local time, and the dump
 * methods write certificates, CRLs and stores as framed blocks without a stamp. Line feeds come
 * out as CR LF, so the expected texts are spelled that way.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "Base64.h"
#include "CertContext.h"
#include "CertStore.h"
#include "CrlContext.h"
#include "KZ4LogFile.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4test::ReadFileBytes;
using kz4test::TempDir;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The base64 text as the log writes it: its CR LF line breaks pass through the CR LF translation
// of every line feed, as on a text-mode stream.
std::string LoggedBase64(const std::vector<uint8_t>& der) {
  std::string text;
  for (const char c : kz4::base64::Encode(der)) {
    // Encode already breaks its lines with CR LF, so each break ends up as CR CR LF in the
    // expected text.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

TEST(KZ4LogFileTest, LineHasLocalTimeMillisecondsTabAndCrLf) {
  TempDir dir;
  const std::string path = (dir.path() / "lib.log").string();
  const std::time_t before = std::time(nullptr);
  {
    KZ4LogFile log(path.c_str());
    ASSERT_TRUE(log.IsOn());
    log.Log("step %d of %s", 7, "signing");
    log.Log("two\nlines");
  }
  const std::time_t after = std::time(nullptr);
  const std::string content = ReadFileBytes(path);
  // The pattern has to match the whole file, so two calls give exactly two stamps: the line feed
  // inside the second message does not start a new one. Only the first entry has groups, and its
  // milliseconds are checked for their form alone.
  const std::regex line(
      R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}):(\d{3}) \tstep 7 of signing\r\n)"
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3} \ttwo\r\nlines\r\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(content, m, line)) << content;

  std::tm logged{};
  logged.tm_year = std::stoi(m[1]) - 1900;
  logged.tm_mon = std::stoi(m[2]) - 1;
  logged.tm_mday = std::stoi(m[3]);
  logged.tm_hour = std::stoi(m[4]);
  logged.tm_min = std::stoi(m[5]);
  logged.tm_sec = std::stoi(m[6]);
  // Lets mktime work out daylight saving itself. The 0 left by the braces would mean standard time
  // and could put a summer stamp an hour off.
  logged.tm_isdst = -1;
  const std::time_t loggedTime = std::mktime(&logged);  // read back as local time
  // A second of slack on either side keeps the check from failing at the edge of a second.
  EXPECT_GE(loggedTime, before - 1);
  EXPECT_LE(loggedTime, after + 1);
}

TEST(KZ4LogFileTest, NamingAFileTruncatesAndAnEmptyNameTurnsTheLogOff) {
  TempDir dir;
  const auto first = dir.WriteFile("first.log", "old content that must go");
  KZ4LogFile log;
  EXPECT_FALSE(log.IsOn());
  log.Log("nothing is written while the log is off");

  log.SetLogFileName(first.c_str());
  ASSERT_TRUE(log.IsOn());
  log.Log("kept");
  const std::string written = ReadFileBytes(first);  // flushed at once, before any close
  EXPECT_NE(written.find("\tkept\r\n"), std::string::npos);
  EXPECT_EQ(written.find("old content"), std::string::npos);

  log.SetLogFileName("");
  EXPECT_FALSE(log.IsOn());
  log.Log("after close");
  // Equal content shows that turning the log off neither changed the file nor let the later call
  // reach it.
  EXPECT_EQ(ReadFileBytes(first), written);

  // A file that cannot be opened leaves the log off, and Log can still be called.
  log.SetLogFileName((dir.path() / "missing-folder" / "x.log").c_str());
  EXPECT_FALSE(log.IsOn());
  log.Log("no file");
}

TEST(KZ4LogFileTest, CopiesWriteToTheSameFileAndCloseOnlyTheirOwnStream) {
  TempDir dir;
  const std::string path = (dir.path() / "shared.log").string();
  KZ4LogFile original(path.c_str());
  original.Log("one");
  {
    // Copying must not truncate the file as naming it does, or "one" would be lost. Both copies
    // end with this block, and "four" shows that the original's stream outlives them.
    KZ4LogFile copy(original);
    copy.Log("two");
    KZ4LogFile assigned;
    assigned = copy;
    assigned.Log("three");
  }
  original.Log("four");
  const std::string content = ReadFileBytes(path);
  const size_t one = content.find("\tone\r\n"), two = content.find("\ttwo\r\n"),
               three = content.find("\tthree\r\n"), four = content.find("\tfour\r\n");
  // Checking only the last entry is enough: npos is the largest size_t, so an earlier entry that
  // is missing fails its comparison with the one after it.
  ASSERT_NE(four, std::string::npos) << content;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_LT(three, four);
}

TEST(KZ4LogFileTest, DumpsWithoutObjectsWriteOnlyTheirFrame) {
  TempDir dir;
  const std::string path = (dir.path() / "dump.log").string();
  {
    KZ4LogFile log(path.c_str());
    // The casts choose the overload, since a bare nullptr would fit both pointer types.
    log.DumpCryptoObject(static_cast<const kz4::certstore::CertContext*>(nullptr));
    log.DumpCryptoObject(static_cast<const kz4::certstore::CrlContext*>(nullptr));
    log.DumpStore(nullptr, "CA");
  }
  EXPECT_EQ(ReadFileBytes(path),
            "Begining base64 certificate dump\r\n------------------------\r\n"
            "Begining base64 crl dump\r\n------------------------\r\n"
            "Begin store dump CA\r\n\r\nEnd store dump \r\n");

  KZ4LogFile off;
  off.DumpStore(nullptr, "CA");  // nothing to write to, nothing happens
}

TEST(KZ4LogFileTest, DumpsOfCertificateCrlAndStore) {
  KZ4_REQUIRE_PKI(pki);
  const auto signerDer = Bytes(ReadFileBytes(pki / "signer.der"));
  const auto rootDer = Bytes(ReadFileBytes(pki / "root.der"));
  const auto crlDer = Bytes(ReadFileBytes(pki / "crl-intermediate.crl.der"));
  const auto signer = kz4::certstore::CertContext::FromDer(signerDer);
  const auto root = kz4::certstore::CertContext::FromDer(rootDer);
  const auto crl = kz4::certstore::CrlContext::FromDer(crlDer);
  ASSERT_TRUE(signer && root && crl);
  kz4::certstore::CertStore store;
  // The order matters, as the store dump is expected to list the certificates as they were added.
  store.AddCertificate(signer);
  store.AddCertificate(root);

  TempDir dir;
  const std::string path = (dir.path() / "dump.log").string();
  {
    KZ4LogFile log(path.c_str());
    log.DumpCryptoObject(signer.get());
    log.DumpCryptoObject(crl.get());
    log.DumpStore(&store, "Root");
  }
  // The three dumps differ: a certificate has its base64 text and a name line, a CRL only its
  // base64 text, and a store only the name lines of its certificates.
  EXPECT_EQ(ReadFileBytes(path),
            "Begining base64 certificate dump\r\n" + LoggedBase64(signerDer) +
                "Cert: Jan Kowalski\r\n------------------------\r\n"
                "Begining base64 crl dump\r\n" +
                LoggedBase64(crlDer) +
                "------------------------\r\n"
                "Begin store dump Root\r\nCert: Jan Kowalski\r\nCert: KZ4 Test Root CA\r\n"
                "\r\nEnd store dump \r\n");
}

}  // namespace
