// Shared by the time-stamp tests: the loopback time-stamp server (its addresses and what it
// kept of a request), signed documents made with the test signer, and openssl's reading of
// queries, answers and tokens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "common/Base64Text.h"
#include "HttpSession.h"
#include "KZ4XAdES.h"
#include "KZ4XAdESTestAccess.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignTestSupport.h"
#include "PrivateTsaConfig.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "timestamps/TimeStampSteps.h"

namespace tstest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The port of the loopback time-stamp server, or nothing when it does not run.
inline std::optional<int> TsaPort() { return kz4test::ResponderPort("tsa"); }

inline std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The body of a GET to the server; empty when it cannot be had.
inline Bytes Fetch(int port, const std::string& path) {
  HttpSession session;
  Bytes answer;
  if (session.Open(Url(port, path).c_str()) != 0 ||
      session.Request({}, answer, "", "GET") != 0) {
    return {};
  }
  return answer;
}

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string Upper(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// The SHA-1 of the bytes as upper-case hex, by openssl.
inline std::string Sha1Hex(const std::string& bytes) {
  return Upper(signtest::RunOk({"openssl", "dgst", "-sha1", "-r"}, bytes).substr(0, 40));
}

// The message imprint of the query the server kept under tag, as openssl prints it (upper-case
// hex without separators), with the hash algorithm's name; empty when nothing was kept.
struct QueryImprint {
  std::string algorithm;
  std::string hex;
};
inline QueryImprint KeptQueryImprint(int port, const std::string& tag,
                                     const kz4test::TempDir& dir) {
  const Bytes query = Fetch(port, "/tsa-query/" + tag);
  if (query.empty()) {
    return {};
  }
  const fs::path file = dir.WriteFile(tag + ".tsq", AsText(query));
  const std::string text =
      signtest::RunOk({"openssl", "ts", "-query", "-in", file.string(), "-text"});
  QueryImprint imprint;
  const size_t algorithm = text.find("Hash Algorithm: ");
  if (algorithm != std::string::npos) {
    imprint.algorithm = text.substr(algorithm + 16, text.find('\n', algorithm) - algorithm - 16);
  }
  // "Message data:" is followed by lines "    0000 - 6b 1c ...   k..." up to a blank line.
  size_t at = text.find("Message data:");
  if (at == std::string::npos) {
    return imprint;
  }
  at = text.find('\n', at) + 1;
  while (at < text.size() && text.compare(at, 4, "    ") == 0) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) {
      break;
    }
    // 16 bytes per line: "xx xx ... xx-xx ... xx", 47 characters before the printable column.
    for (const char c : line.substr(dash + 3, 47)) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        imprint.hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    at = end + 1;
  }
  return imprint;
}

// openssl's verdict on a token for the imprint, against the test root.
inline std::string VerifyToken(const fs::path& pki, const Bytes& token, const std::string& imprint,
                               const kz4test::TempDir& dir) {
  const fs::path file = dir.WriteFile("token-" + imprint + ".der", AsText(token));
  return kz4test::RunProcess({"openssl", "ts", "-verify", "-digest", imprint, "-in",
                              file.string(), "-token_in", "-CAfile", (pki / "root.crt").string(),
                              "-untrusted", (pki / "intermediate.crt").string()})
      .out;
}

// A signature by the test signer over a small XML object, as the signing member stores it.
inline std::string SignedDocument(int32_t placement = 0, const char* ds = "", const char* xades = "",
                                  uint32_t options = 1) {
  KZ4XAdES x;
  const auto pki = kz4test::PkiDir();
  EXPECT_TRUE(pki.has_value());
  EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(*pki / "signer.der").c_str()));
  EXPECT_TRUE(x.SetXMLToSign(1, "", "<faktura nr=\"17/2026\"><kwota>120.00</kwota></faktura>"))
      << engtest::ErrorText(x);
  EXPECT_TRUE(x.SignEx(placement, ds, xades, options, 0, 2)) << engtest::ErrorText(x);
  return engtest::Signed(x);
}

// openssl ts -reply with the test authority's configuration and a serial counter of its own
// (the loopback authority counts in the shared one).
class OfflineAuthority {
 public:
  explicit OfflineAuthority(const fs::path& pki) : m_pki(pki) {
    m_config = kz4test::PrivateTsaConfig(pki, m_dir.path());
  }

  // A token (DER) over the bytes with the hash (openssl's option: "-sha1", "-sha256", ...),
  // signed by the authority of the test PKI or by the certificate and key given.
  Bytes TokenOver(const std::string& data, const std::string& hash = "-sha1",
                  const fs::path& signer = {}, const fs::path& key = {}) {
    const fs::path input = m_dir.WriteFile("data.bin", data);
    const fs::path query = m_dir.path() / "q.tsq";
    const fs::path token = m_dir.path() / "token.der";
    signtest::RunOk({"openssl", "ts", "-query", "-data", input.string(), hash, "-cert", "-out",
                     query.string()});
    std::vector<std::string> reply = {"openssl", "ts", "-reply", "-config", m_config.string(),
                                      "-queryfile", query.string(), "-token_out", "-out",
                                      token.string()};
    if (!signer.empty()) {
      reply.insert(reply.end(), {"-signer", signer.string(), "-inkey", key.string(), "-chain",
                                 (m_pki / "intermediate.crt").string()});
    }
    signtest::RunOk(reply);
    const std::string bytes = kz4test::ReadFileBytes(token);
    return Bytes(bytes.begin(), bytes.end());
  }

 private:
  fs::path m_pki;
  kz4test::TempDir m_dir;
  fs::path m_config;
};

inline constexpr int kNoRegistry = 77;  // run-xadesjs.sh: npm cannot reach its registry

// xadesjs's verdict on each signature of the file: 0 all valid, 1 one is not, 77 not installed.
inline kz4test::ProcessResult XadesjsVerify(const fs::path& file) {
  return kz4test::RunProcess(
      {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
}

// The text content of the n-th element whose qualified name ends in localName; empty when none.
inline std::string ElementText(const std::string& document, const std::string& localName,
                               int n = 0) {
  const signtest::ParsedDocument parsed(document);
  xercesc::DOMNodeList* all = parsed.Document()->getElementsByTagName(signtest::XmlPtr(u"*"));
  for (XMLSize_t i = 0; i < all->getLength(); ++i) {
    const std::string name = signtest::FromXml(all->item(i)->getNodeName());
    const size_t colon = name.find(':');
    if ((colon == std::string::npos ? name : name.substr(colon + 1)) == localName && n-- == 0) {
      return signtest::FromXml(all->item(i)->getTextContent());
    }
  }
  return {};
}

// The text inserted into before to make after when after is before with bytes added at one
// place only; nothing when any byte of before changed or went.
inline std::optional<std::string> OnlyInsertion(const std::string& before,
                                                const std::string& after) {
  if (after.size() < before.size()) {
    return std::nullopt;
  }
  size_t head = 0;
  while (head < before.size() && before[head] == after[head]) {
    ++head;
  }
  const size_t added = after.size() - before.size();
  if (after.compare(head + added, std::string::npos, before, head) != 0) {
    return std::nullopt;
  }
  return after.substr(head, added);
}

// The document with the content of its n-th EncapsulatedTimeStamp replaced.
inline std::string WithTokenText(std::string document, const std::string& text, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = document.find("EncapsulatedTimeStamp Id=", at + 1);
  }
  const size_t open = document.find('>', at) + 1;
  document.replace(open, document.find("</", open) - open, text);
  return document;
}

// The token (DER) of the last answer the server sent under tag, as openssl takes it out.
inline Bytes AnsweredToken(int port, const std::string& tag, const kz4test::TempDir& dir) {
  const fs::path reply = dir.WriteFile(tag + ".tsr", AsText(Fetch(port, "/tsa-reply/" + tag)));
  const fs::path token = dir.path() / (tag + ".der");
  signtest::RunOk(
      {"openssl", "ts", "-reply", "-in", reply.string(), "-token_out", "-out", token.string()});
  const std::string bytes = kz4test::ReadFileBytes(token);
  return Bytes(bytes.begin(), bytes.end());
}

// How many EncapsulatedTimeStamp elements the document holds (as WithTokenText numbers them).
inline int TokenCount(const std::string& document) {
  int count = 0;
  for (size_t at = document.find("EncapsulatedTimeStamp Id="); at != std::string::npos;
       at = document.find("EncapsulatedTimeStamp Id=", at + 1)) {
    ++count;
  }
  return count;
}

// A stamp of an authority the stamping members refuse to write, as another producer may write
// one. stamp (a member's call on document at the address given, the test PKI trusted; nothing
// when it refuses) is refused at the server's route (under /tsa/, ending in "/"), then stamps
// with the test PKI's authority; that new stamp's token is replaced by the one the route's
// authority granted over the same data. Empty when the sound stamp fails.
inline std::string StampedByRefusedAuthority(
    int port, const kz4test::TempDir& dir, const std::string& document, const std::string& route,
    const std::string& tag,
    const std::function<std::optional<std::string>(const std::string& url)>& stamp) {
  EXPECT_FALSE(stamp(Url(port, "/tsa/" + route + tag)).has_value()) << route;
  const std::optional<std::string> sound = stamp(Url(port, "/tsa/" + tag + "-sound"));
  if (!sound) {
    ADD_FAILURE() << "the test PKI's authority did not stamp";
    return {};
  }
  return WithTokenText(*sound, kz4::xades::timestamp::TokenText(AnsweredToken(port, tag, dir)),
                       TokenCount(document));
}

// The content of the n-th EncapsulatedTimeStamp.
inline std::string TokenTextOf(const std::string& document, int n = 0) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = document.find("EncapsulatedTimeStamp Id=", at + 1);
  }
  const size_t open = document.find('>', at) + 1;
  return document.substr(open, document.find("</", open) - open);
}

// SendDataToTSAServer on the signature that GetPrefix chooses in the text.
inline std::string SendDataToTSAServer(KZ4XAdES& x, const std::string& text, const char* address,
                                       const char* login, const char* password,
                                       int32_t& outcome) {
  KZ4XMLObject document;
  if (document.setXml(text.c_str(), true) < 0) {
    ADD_FAILURE() << "not parsed";
    return {};
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (KZ4XAdESTestAccess::GetPrefix(x, document.getDoc(), ds, xades, nodes) < 1) {
    ADD_FAILURE() << "no signature";
    return {};
  }
  KZ4XMLObject signature;
  signature.setDoc(nodes[0]);
  return KZ4XAdESTestAccess::SendDataToTSAServer(x, signature, address, login, password,
                                                 ds.c_str(), outcome);
}

// The test PKI and the loopback time-stamp server, skipping the test when either is missing,
// and a folder of the test's own.
class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    const auto port = TsaPort();
    if (!pki || !port) {
      GTEST_SKIP() << "test PKI or time-stamp server missing (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_port = *port;
  }

  // The Canonical XML of the n-th SignatureValue element of the document, by libxml2: inclusive
  // without comments unless asked (prefixes: the exclusive form's InclusiveNamespaces list).
  std::string CanonicalSignatureValue(const std::string& document, int n = 0,
                                      bool exclusive = false, bool comments = false,
                                      const std::string& prefixes = {}) {
    const signtest::ParsedDocument parsed(document);
    xercesc::DOMNodeList* all = parsed.Document()->getElementsByTagName(signtest::XmlPtr(u"*"));
    for (XMLSize_t i = 0; i < all->getLength(); ++i) {
      const std::string name = signtest::FromXml(all->item(i)->getNodeName());
      if ((name == "SignatureValue" || name.ends_with(":SignatureValue")) && n-- == 0) {
        const fs::path file = m_dir.WriteFile("c14n.xml", document);
        std::vector<std::string> command = {KZ4_C14N_CHECKER, file.string(), std::to_string(i),
                                            comments ? "1" : "0"};
        if (exclusive) {
          command.push_back("exclusive");
          command.push_back(prefixes);
        }
        return signtest::RunOk(command);
      }
    }
    return {};
  }

  // What every stamped signature must show: the server got the SHA-1 of the inclusive canonical
  // SignatureValue of the stamped signature (number n of the document's SignatureValue
  // elements), the token stored as encapsulated number e verifies with openssl against the test
  // root for that imprint, and xmlsec1, xadesjs and VerifySignature accept the document.
  void ExpectStamped(const std::string& document, const std::string& tag,
                     const std::string& signatureId, int n = 0, int e = 0) {
    const std::string canonical = CanonicalSignatureValue(document, n);
    ASSERT_FALSE(canonical.empty());
    const std::string imprint = tstest::Sha1Hex(canonical);
    const tstest::QueryImprint asked = tstest::KeptQueryImprint(m_port, tag, m_dir);
    EXPECT_EQ(asked.algorithm, "sha1");
    EXPECT_EQ(asked.hex, imprint);
    const std::vector<unsigned char> token =
        Base64TextToBytes(tstest::ElementText(document, "EncapsulatedTimeStamp", e));
    ASSERT_FALSE(token.empty());
    EXPECT_NE(tstest::VerifyToken(m_pki, token, imprint, m_dir).find("Verification: OK"),
              std::string::npos);
    // The token stored is the one the server sent.
    const std::vector<unsigned char> reply = tstest::Fetch(m_port, "/tsa-reply/" + tag);
    ASSERT_GT(reply.size(), token.size());
    EXPECT_TRUE(std::search(reply.begin(), reply.end(), token.begin(), token.end()) !=
                reply.end());

    const fs::path file = m_dir.WriteFile(tag + ".xml", document);
    const kz4test::ProcessResult xmlsec = signtest::XmlsecVerify(m_pki, file, signatureId);
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
    const kz4test::ProcessResult xadesjs = tstest::XadesjsVerify(file);
    if (xadesjs.exitCode != tstest::kNoRegistry) {
      EXPECT_NE(("\n" + xadesjs.out).find("\n" + signatureId + " valid\n"), std::string::npos)
          << xadesjs.out << xadesjs.err;
    }
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, document.c_str()));
    bool outcome = false;
    EXPECT_TRUE(reader.VerifySignature(n, &outcome)) << engtest::ErrorText(reader);
    EXPECT_TRUE(outcome);
  }

  fs::path m_pki;
  int m_port = 0;
  kz4test::TempDir m_dir;
};

// The same with the test signer's certificate and key in a temporary store, chosen by thumbprint.
class SignerTimeStampTest : public TimeStampTest {
 protected:
  void SetUp() override {
    TimeStampTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_store = std::make_unique<signtest::SignerStore>(m_pki);
    m_thumbprint = signtest::Sha1Thumbprint(m_pki / "signer.der");
  }

  std::unique_ptr<signtest::SignerStore> m_store;
  std::string m_thumbprint;
};

}  // namespace tstest

// Skips the current test when the loopback time-stamp server is not running.
#define KZ4_REQUIRE_TSA(portVar)                                                  \
  const auto portVar##Opt = ::tstest::TsaPort();                                  \
  if (!portVar##Opt) GTEST_SKIP() << "loopback tsa responder not running (KZ4_TEST_ENV)"; \
  const int portVar = *portVar##Opt
