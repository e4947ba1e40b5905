// A certificate in two lists of its issuer made at different times: among the complete lists of
// the certificate's scope in force at the time judged, the newest decides a hold (one a newer list
// no longer names, or removes, is lifted), while a revocation for any other reason stays whatever
// a later list says (RFC 5280, 5.3.1: only a hold is ever taken off). Lists of the test PKI's
// intermediate made at test time by `openssl ca -gencrl` from a database of the test's own, judged
// by IsValid and IsValid2 beside `openssl verify -crl_check` with the same lists.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Bytes;
using kz4test::ReadBytes;

constexpr long kHour = 3600;

// How a list names the signer.
enum class Entry { kAbsent, kHold, kKeyCompromise, kRemoveFromCrl };

// One list of the intermediate: how it names the signer, its thisUpdate in hours from now and
// the section of its extensions (kSections).
struct List {
  Entry entry;
  double issued;
  const char* section = "complete";
};

// The extensions `openssl ca -gencrl -crlexts` puts in a list: none beyond the key identifier,
// or an issuing distribution point of another scope than the signer's, or of the signer's own
// distribution point.
constexpr char kSections[] = R"(
[ complete ]
authorityKeyIdentifier = keyid:always
[ only_ca ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_only_ca
[ idp_only_ca ]
onlyCA = TRUE
[ some_reasons ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_some_reasons
[ idp_some_reasons ]
onlysomereasons = keyCompromise, CACompromise
[ own_point ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_own_point
[ idp_own_point ]
fullname = URI:http://127.0.0.1/crl/intermediate.crl
onlyuser = TRUE
)";

// "YYYYMMDDHHMMSSZ" of now plus the seconds.
std::string TimeText(long seconds) {
  const std::time_t moment = std::time(nullptr) + seconds;
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[24];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
  return text;
}

// Makes the intermediate's lists naming the PKI's signer, in a folder of their own.
class ListMaker {
 public:
  explicit ListMaker(const fs::path& pki) : m_pki(pki) {
    const std::string serial =
        kz4test::OpenSsl({"x509", "-in", (pki / "signer.crt").string(), "-noout", "-serial"});
    const std::string wanted =
        serial.substr(serial.find('=') + 1, serial.find_first_of("\r\n") - serial.find('=') - 1);
    std::ifstream index(pki / "ca" / "index.txt");
    for (std::string line; std::getline(index, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) {
        fields.push_back(field);
      }
      if (fields.size() == 6 && fields[3] == wanted) {
        m_fields = fields;
      }
    }
    EXPECT_EQ(m_fields.size(), 6U) << "the signer " << wanted << " is not in the PKI's database";
  }

  // The list's PEM file; its CRL number is the order it was made in.
  fs::path Make(const List& list) {
    const fs::path folder = m_dir.path() / ("list-" + std::to_string(++m_made));
    fs::create_directories(folder);
    std::ofstream(folder / "index.txt") << DatabaseLine(list.entry);
    std::ofstream(folder / "crlnumber") << (m_made < 16 ? "0" : "") << std::hex << m_made << "\n";
    std::ofstream(folder / "ca.cnf")
        << "[ ca ]\ndefault_ca = listing\n[ listing ]\ndatabase = "
        << (folder / "index.txt").string() << "\ncrlnumber = " << (folder / "crlnumber").string()
        << "\ncertificate = " << (m_pki / "intermediate.crt").string()
        << "\nprivate_key = " << (m_pki / "intermediate.key").string() << "\ndefault_md = sha256\n"
        << kSections;
    const long issued = static_cast<long>(list.issued * kHour);
    const fs::path pem = folder / "list.crl";
    kz4test::OpenSsl({"ca", "-batch", "-config", (folder / "ca.cnf").string(), "-gencrl",
                      "-crlexts", list.section, "-crl_lastupdate", TimeText(issued),
                      "-crl_nextupdate", TimeText(issued + 7 * 24 * kHour), "-out", pem.string()});
    kz4test::OpenSsl(
        {"crl", "-in", pem.string(), "-outform", "DER", "-out", pem.string() + ".der"});
    return pem;
  }

 private:
  // The signer's line of the list's database: revoked two days ago for the entry's reason, or
  // valid for a list that does not name it.
  std::string DatabaseLine(Entry entry) const {
    if (m_fields.size() != 6) {
      return {};
    }
    if (entry == Entry::kAbsent) {
      return "V\t" + m_fields[1] + "\t\t" + m_fields[3] + "\t" + m_fields[4] + "\t" + m_fields[5] +
             "\n";
    }
    const char* reason = entry == Entry::kHold            ? "holdInstruction,1.2.840.10040.2.2"
                         : entry == Entry::kKeyCompromise ? "keyCompromise"
                                                          : "removeFromCRL";
    const std::string revoked = TimeText(-48 * kHour).substr(2);
    return "R\t" + m_fields[1] + "\t" + revoked + "," + reason + "\t" + m_fields[3] + "\t" +
           m_fields[4] + "\t" + m_fields[5] + "\n";
  }

  fs::path m_pki;
  kz4test::TempDir m_dir;
  std::vector<std::string> m_fields;
  int m_made = 0;
};

// What `openssl verify -crl_check` says of the signer with the lists, judging at the time: its
// first objection's words, or "OK".
std::string OpensslSays(const fs::path& pki, const std::vector<fs::path>& lists, long at) {
  std::vector<std::string> args = {"openssl",    "verify",
                                   "-no-CApath", "-no-CAstore",
                                   "-crl_check", "-extended_crl",
                                   "-attime",    std::to_string(std::time(nullptr) + at),
                                   "-CAfile",    (pki / "root.crt").string(),
                                   "-untrusted", (pki / "intermediate.crt").string()};
  for (const fs::path& list : lists) {
    args.insert(args.end(), {"-CRLfile", list.string()});
  }
  args.push_back((pki / "signer.crt").string());
  const kz4test::ProcessResult result = kz4test::RunProcess(args);
  if (result.exitCode == 0) {
    return "OK";
  }
  const std::string text = result.out + result.err;
  const size_t lookup = text.find("lookup: ");
  return lookup == std::string::npos
             ? text
             : text.substr(lookup + 8, text.find('\n', lookup) - lookup - 8);
}

struct Row {
  const char* name;
  std::vector<List> lists;  // put in "CA" in this order, beside the root's list
  double checked;           // the time judged, hours from now
  uint32_t code;            // IsValid's and IsValid2's
  const char* openssl;
};

// Each row's lists of the intermediate in "CA": the code of IsValid (every level) and of
// IsValid2 (the signer's level), and what openssl says. OpenSSL takes only the newest list of a
// scope, so where a list revokes for a reason other than a hold and a later one no longer names
// the certificate it says OK: a CA may not take a revocation back, and the engine keeps it.
TEST(KZ4CertificateCrlHistoryTest, TheNewestListDecidesAHoldOnly) {
  KZ4_REQUIRE_PKI(pki);
  const Row rows[] = {
      {"on hold, then a newer list without it",
       {{Entry::kHold, -3}, {Entry::kAbsent, -1}},
       0,
       KZ4ER_OK,
       "OK"},
      {"the same lists put in the other order",
       {{Entry::kAbsent, -1}, {Entry::kHold, -3}},
       0,
       KZ4ER_OK,
       "OK"},
      {"on hold, then a newer list that removes it",
       {{Entry::kHold, -3}, {Entry::kRemoveFromCrl, -1}},
       0,
       KZ4ER_OK,
       "OK"},
      {"on hold, then revoked in a newer list",
       {{Entry::kHold, -3}, {Entry::kKeyCompromise, -1}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
       "certificate revoked"},
      {"on hold in both lists",
       {{Entry::kHold, -3}, {Entry::kHold, -1}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"not listed, then on hold in a newer list",
       {{Entry::kAbsent, -3}, {Entry::kHold, -1}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"on hold, checked before the newer list was issued",
       {{Entry::kHold, -3}, {Entry::kAbsent, -1}},
       -2,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"on hold, then a list as new without it",
       {{Entry::kHold, -2}, {Entry::kAbsent, -2}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"revoked, then a newer list without it",
       {{Entry::kKeyCompromise, -3}, {Entry::kAbsent, -1}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
       "OK"},
      {"revoked, then a newer list that removes it",
       {{Entry::kKeyCompromise, -3}, {Entry::kRemoveFromCrl, -1}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
       "OK"},
      {"on hold, then a newer list of CA certificates only",
       {{Entry::kHold, -3}, {Entry::kAbsent, -1, "only_ca"}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"on hold, then a newer list for two other reasons only",
       {{Entry::kHold, -3}, {Entry::kAbsent, -1, "some_reasons"}},
       0,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
       "certificate revoked"},
      {"on hold in its distribution point's list, then a newer complete list without it",
       {{Entry::kHold, -3, "own_point"}, {Entry::kAbsent, -1}},
       0,
       KZ4ER_OK,
       "OK"},
  };
  const Bytes signer = ReadBytes(pki / "signer.der");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::ChainStores stores;
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCertificate("CA", pki / "intermediate.der");
    stores.AddCrl(pki / "crl-root.crl.der");
    ListMaker maker(pki);
    std::vector<fs::path> made;
    for (const List& list : row.lists) {
      made.push_back(maker.Make(list));
      stores.AddCrl(made.back().string() + ".der");
    }
    const long checked = static_cast<long>(row.checked * kHour);
    EXPECT_EQ(OpensslSays(pki, made, checked), row.openssl);
    const kz4::win::FileTime when = kz4test::DaysFromNow(row.checked / 24);
    KZ4Certificate cert(signer.data(), static_cast<uint32_t>(signer.size()));
    int steps = 0;
    EXPECT_EQ(cert.IsValid(&when, nullptr, 0, &steps, 0), row.code == KZ4ER_OK);
    EXPECT_EQ(cert.GetLastError(), row.code) << kz4test::Description(cert);
    KZ4Certificate level(signer.data(), static_cast<uint32_t>(signer.size()));
    EXPECT_EQ(level.IsValid2(&when), row.code == KZ4ER_OK);
    EXPECT_EQ(level.GetLastError(), row.code) << kz4test::Description(level);
  }
}

}  // namespace
