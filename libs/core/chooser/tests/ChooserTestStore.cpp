/*
 * Builds a certificate store in a temporary directory for one test and reads expected values
 * through the openssl command. The constructor points the global store roots at that directory,
 * places the certificates and then attaches keys; the destructor resets the roots. Because the
 * roots are shared, two of these objects alive at once would disturb each other. Problems are
 * gathered as text instead of thrown, so a test has to check Ok() before relying on the store.
 */
#include "ChooserTestStore.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>

#include "CertContext.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "RunProcess.h"
#include "ShownLocalTime.h"
#include "StoreLocations.h"

namespace kz4test {

using kz4::certstore::CertContext;
using kz4::certstore::FolderStore;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ChooserTestStore::ChooserTestStore(const std::filesystem::path& pki,
                                   const ChooserStoreLayout& layout)
    : m_pki(pki) {
  // Both roots are set before the first Open, which is given only a store name such as "MY".
  kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
  // An empty system part: "ROOT" holds only what the case puts there, not Debian's bundle.
  std::filesystem::create_directories(m_dir.path() / "system");
  kz4::certstore::SetSystemPartRoot(m_dir.path() / "system");
  const auto place = [this](const char* storeName, const std::vector<std::string>& names) {
    auto store = FolderStore::Open(storeName);
    for (const auto& name : names) {
      const auto cert = CertContext::FromDer(Der(name));
      // A failure is noted and the loop goes on, so Error() can list several, as in "cannot add
      // tsa to CA; ".
      if (!store || !cert ||
          store->AddCertificate(cert, nullptr) != kz4::certstore::StoreResult::Ok) {
        m_error += std::string("cannot add ") + name + " to " + storeName + "; ";
      }
    }
  };
  place("MY", layout.my);
  place("CA", layout.ca);
  place("ROOT", layout.root);
  auto my = FolderStore::Open("MY");
  for (const auto& name : layout.withKey) {
    const std::string der = ReadBytes(pki / (name + ".p8.der"));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_AutoPrivateKey moves the pointer it is given, hence the separate `p`. An unreadable file
    // gives zero bytes and so a null key, reported below.
    kz4::openssl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    const auto cert = CertContext::FromDer(Der(name));
    const std::string container = "kz4-test-" + name;
    // The order matters: the property is set only once the key is saved, so a certificate is not
    // linked to a container whose save failed. For "signer" the container is "kz4-test-signer".
    if (!my || !key || !cert || !kz4::certstore::KeyStore::Save(container, key.get()) ||
        my->SetProperty(*cert, kz4::certstore::CertProperty::KeyContainer, container) !=
            kz4::certstore::StoreResult::Ok) {
      m_error += "cannot save the key of " + name + "; ";
    }
  }
}

ChooserTestStore::~ChooserTestStore() {
  // The body runs before the members are destroyed, so the roots are reset while m_dir still
  // exists.
  kz4::certstore::SetStoreRoot(std::nullopt);
  kz4::certstore::SetSystemPartRoot(std::nullopt);
}

std::vector<uint8_t> ChooserTestStore::Der(const std::string& name) const {
  const std::string bytes = ReadBytes(m_pki / (name + ".der"));
  return {bytes.begin(), bytes.end()};
}

namespace {

// Cuts at the first '=' only, so "subject=C=PL, O=X" gives "C=PL, O=X" with the inner signs kept.
// Line ends are dropped first; text without '=' gives an empty string.
std::string AfterEquals(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  const size_t eq = text.find('=');
  return eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

// "Nov 12 16:53:14 2026 GMT" as a calendar time (UTC); none when unreadable.
std::optional<std::tm> OpensslCalendar(const std::string& opensslDate) {
  // Zeroed because get_time fills only the fields it parses. The trailing "GMT" is left unread.
  std::tm tm{};
  std::istringstream in(opensslDate);
  in >> std::get_time(&tm, "%b %d %H:%M:%S %Y");
  if (in.fail()) {
    return std::nullopt;
  }
  return tm;
}

// "Nov 12 16:53:14 2026 GMT" as "2026-11-12 16:53:14".
std::string IsoDate(const std::string& opensslDate) {
  const std::optional<std::tm> read = OpensslCalendar(opensslDate);
  if (!read) {
    return "unparsed: " + opensslDate;
  }
  const std::tm tm = *read;
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

std::string OpensslField(const std::filesystem::path& pki, const std::string& name,
                         const std::string& field) {
  const std::string der = (pki / (name + ".der")).string();
  std::vector<std::string> args = {"openssl", "x509", "-inform", "DER", "-in", der, "-noout"};
  if (field == "subject" || field == "issuer") {
    // With utf8 set and esc_msb off, letters outside ASCII come out as UTF-8 instead of escapes.
    args.insert(args.end(), {"-" + field, "-nameopt", "sep_comma_plus_space,sname,utf8,-esc_msb"});
  } else if (field == "issuerCN") {
    args.insert(args.end(), {"-issuer", "-nameopt", "RFC2253"});
  } else if (field == "sha1") {
    args.insert(args.end(), {"-fingerprint", "-sha1"});
  } else if (field == "shownstartdate" || field == "shownenddate") {
    // Drops the "shown" prefix: "shownenddate" becomes "-enddate". The local-time form is made
    // after openssl has answered.
    args.push_back("-" + field.substr(5));
  } else {
    // Any other name goes to openssl as an option, and its value is returned as printed after the
    // '='.
    args.push_back("-" + field);
  }
  const ProcessResult result = RunProcess(args);
  if (result.exitCode != 0) {
    // The error text takes the place of the value, so a comparison in a test fails and shows the
    // reason.
    return "openssl failed: " + result.err;
  }
  std::string value = AfterEquals(result.out);
  if (field == "startdate" || field == "enddate") {
    return IsoDate(value);
  }
  if (field == "shownstartdate" || field == "shownenddate") {
    const std::optional<std::tm> read = OpensslCalendar(value);
    return read ? kz4test::ShownLocalTime(*read) : "unparsed: " + value;
  }
  if (field == "sha1") {
    std::string spaced;
    for (const char c : value) {
      // "AB:CD" becomes "AB CD", and the return below adds the last blank.
      spaced += c == ':' ? ' ' : c;
    }
    return spaced + ' ';
  }
  if (field == "issuerCN") {
    // "CN=KZ4 Test Intermediate CA,O=KZ4 Test,C=PL"
    const size_t start = value.find("CN=");
    if (start == std::string::npos) {
      return {};
    }
    const size_t end = value.find(',', start);
    // In the example above `start` is 0 and `end` is 27, so 24 characters are taken from position
    // 3: "KZ4 Test Intermediate CA". Without a comma the rest of the text is taken.
    return value.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  }
  return value;
}

std::string PfxPassword(const std::filesystem::path& pki, const std::string& file) {
  std::istringstream lines(ReadBytes(pki / "pfx-passwords.txt"));
  for (std::string line; std::getline(lines, line);) {
    // Matching the '=' too keeps a name from matching a longer one that begins with it. The first
    // matching line wins, and an '=' inside the password is kept.
    if (line.rfind(file + "=", 0) == 0) {
      return line.substr(file.size() + 1);
    }
  }
  return {};
}

}  // namespace kz4test
