// The OCSP client against `openssl ocsp` answering from the test PKI's CA database on loopback.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLOcsp.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"
#include "ProtocolTestSupport.h"
#include "ServedFile.h"

namespace {

using prototest::Bytes;
using prototest::ReadBytes;
using prototest::Tool;
namespace fs = std::filesystem;

// Drives the OCSP client against a loopback responder and checks two results of each request: the
// status number and the raw answer bytes. Most tests go through Ask, which sends one request and
// then reads GetStatus, because the status belongs to the request made last on that object. In the
// expected values 0 is good, 1 revoked, 2 unknown, -2 an answer that gives no status, and -1 that
// no request has been made. Reference data comes from openssl, either from its printouts or from
// answers built with its command and library. The store tests point KZ4_STORE_DIR at a temporary
// folder, a setting shared by the whole process.
constexpr char kNoncePath[] =
    "SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE/OCTET_STRING/OCTET_STRING";

std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Sends one request and returns the status it leaves behind. The answer bytes are handed out
// whatever the status is, so a test can compare them even after -2; pass no pointer when they
// don't matter.
int Ask(KZ4XMLOcsp& ocsp, const std::string& url, const Bytes& certificate, const Bytes& issuer,
        Bytes* answer = nullptr) {
  const Bytes got =
      ocsp.RequestWithIssuer(url.c_str(), certificate.data(), static_cast<int>(certificate.size()),
                             issuer.data(), static_cast<int>(issuer.size()));
  if (answer != nullptr) {
    *answer = got;
  }
  return ocsp.GetStatus();
}

// A certificate under the intermediate CA that its database does not list.
Bytes UnlistedCertificate(const fs::path& pki, const kz4test::TempDir& dir) {
  const fs::path key = dir.path() / "u.key";
  const fs::path csr = dir.path() / "u.csr";
  const fs::path der = dir.path() / "u.der";
  Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
        key.string()});
  Tool({"openssl", "req", "-new", "-key", key.string(), "-subj", "/CN=Unlisted", "-out",
        csr.string()});
  // Signing with `openssl x509 -req` uses the CA's key but does not write to its database. The
  // responder, which answers from that database, therefore finds no entry for this serial and
  // reports unknown (2), although the issuer is right.
  Tool({"openssl", "x509", "-req", "-in", csr.string(), "-CA", (pki / "intermediate.crt").string(),
        "-CAkey", (pki / "intermediate.key").string(), "-set_serial", "0x5eed", "-days", "1",
        "-outform", "DER", "-out", der.string()});
  return ReadBytes(der);
}

// The CertID fields openssl puts into its own request for the certificate.
std::vector<std::string> OpensslCertId(const fs::path& pki, const std::string& name,
                                       const kz4test::TempDir& dir) {
  const fs::path request = dir.path() / "openssl-req.der";
  // No responder address is given, so openssl just writes its request to the file. The second call
  // prints that file as text, from which the fields are cut.
  Tool({"openssl", "ocsp", "-no_nonce", "-issuer", (pki / "intermediate.crt").string(), "-cert",
        (pki / (name + ".crt")).string(), "-reqout", request.string()});
  const std::string text = Tool({"openssl", "ocsp", "-reqin", request.string(), "-req_text"});
  std::vector<std::string> fields;
  // The order of the labels fixes the order of the result: name hash at 0, key hash at 1, serial
  // at 2. CertIdIsTheOneOpensslMakes compares index by index with ReadOcspRequest, so both have to
  // keep it.
  for (const char* label : {"Issuer Name Hash: ", "Issuer Key Hash: ", "Serial Number: "}) {
    // Moves past the label to the value, which runs to the end of the line: "Serial Number:
    // 1A2B\n" gives "1A2B".
    const size_t at = text.find(label) + std::string(label).size();
    fields.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return fields;
}

// DER puts a 00 octet before an INTEGER whose first octet is 80 or more, and openssl's printout
// leaves it out. Dropping one such octet makes the two comparable: "008F12" becomes "8F12", while
// "1200" and a lone "00" stay as they are.
std::string WithoutLeadingZero(const std::string& hex) {
  return hex.size() > 2 && hex.rfind("00", 0) == 0 ? hex.substr(2) : hex;
}

TEST(KZ4XMLOcsp, StatusesFromTheResponder) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  struct Case {
    const char* name;
    Bytes certificate;
    const char* path;
    int status;
  };
  // The path picks who signs the answer, the certificate picks what it says. The last case asks
  // about a revoked certificate on purpose: accepting the foreign signature would show up as 1,
  // which can't be mistaken for the expected -2.
  const Case cases[] = {
      {"good, delegated responder", ReadBytes(pki / "signer.der"), "/ocsp", 0},
      {"revoked", ReadBytes(pki / "signer-revoked.der"), "/ocsp", 1},
      {"on hold is revoked", ReadBytes(pki / "signer-onhold.der"), "/ocsp", 1},
      {"unknown", UnlistedCertificate(pki, dir), "/ocsp", 2},
      {"good, signed by the issuer itself", ReadBytes(pki / "signer.der"), "/ocsp/issuer", 0},
      {"revoked, signed by the issuer itself", ReadBytes(pki / "signer-revoked.der"),
       "/ocsp/issuer", 1},
      // tsa.crt was issued by the issuer, but not for OCSP signing: its word is not taken.
      {"signer not delegated", ReadBytes(pki / "signer-revoked.der"), "/ocsp/foreign", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, so a status can't be carried over from the case before.
    KZ4XMLOcsp ocsp;
    Bytes answer;
    EXPECT_EQ(Ask(ocsp, Url(port, c.path), c.certificate, issuer, &answer), c.status);
    // The whole OCSPResponse comes back, as openssl reads it.
    const fs::path file = dir.path() / "answer.der";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before openssl opens it below.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(answer.data()),
               static_cast<std::streamsize>(answer.size()));
    // The response status printed here belongs to the OCSPResponse envelope, not to the
    // certificate, so it is "successful" for revoked and unknown certificates too. With -noverify
    // openssl just parses, which lets the answer with the undelegated signer pass this check as
    // well.
    EXPECT_NE(Tool({"openssl", "ocsp", "-respin", file.string(), "-resp_text", "-noverify"})
                  .find("OCSP Response Status: successful"),
              std::string::npos);
  }
}

TEST(KZ4XMLOcsp, AnswersThatAreNotJudged) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes signer = ReadBytes(pki / "signer.der");
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  const std::string refused = "this is not DER at all";
  struct Case {
    const char* name;
    std::string url;
    Bytes answer;
  };
  // The unauthorized answer is a complete OCSPResponse: a SEQUENCE holding the ENUMERATED status 6
  // and no response bytes, so there is no certificate status to read. The last two addresses yield
  // no answer at all, hence the empty bytes.
  const Case cases[] = {
      {"unauthorized", Url(port, "/ocsp/unauthorized"), Bytes{0x30, 0x03, 0x0A, 0x01, 0x06}},
      {"not DER", Url(port, "/garbage"), Bytes(refused.begin(), refused.end())},
      {"HTTP error with a body", Url(port, "/error"),
       Bytes{'r', 'e', 's', 'p', 'o', 'n', 'd', 'e', 'r', ' ', 'f', 'a', 'i', 'l', 'e', 'd'}},
      {"address of another scheme", "ftp://127.0.0.1/ocsp", Bytes{}},
      {"nobody listening", "http://127.0.0.1:1/ocsp", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLOcsp ocsp;
    Bytes answer;
    EXPECT_EQ(Ask(ocsp, c.url, signer, issuer, &answer), -2);
    // A body that can't be judged still comes back unchanged, including the one sent with an HTTP
    // error.
    EXPECT_EQ(answer, c.answer);
  }
  // Nothing to ask with: no issuer, no certificate.
  KZ4XMLOcsp ocsp;
  // 30 00 is an empty SEQUENCE: well-formed DER, but not a certificate. No CertID can be made from
  // it, whichever of the two arguments it stands for.
  EXPECT_EQ(Ask(ocsp, Url(port, "/ocsp"), signer, Bytes{0x30, 0x00}), -2);
  EXPECT_EQ(Ask(ocsp, Url(port, "/ocsp"), Bytes{0x30, 0x00}, issuer), -2);
}

TEST(KZ4XMLOcsp, CertIdIsTheOneOpensslMakes) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  for (const char* name : {"signer", "signer-revoked", "tsa"}) {
    SCOPED_TRACE(name);
    const kz4test::TempDir dir;
    const std::vector<std::string> expected = OpensslCertId(pki, name, dir);
    // Builds the CertID fields from the two certificates alone, before anything is sent. The same
    // fields are later compared with the request on the wire and with the answer.
    const std::vector<std::string> fields = ReadOcspRequest(
        ReadBytes(pki / (std::string(name) + ".der")), ReadBytes(pki / "intermediate.der"));
    // Has to stop the test here, since the lines below index the fields.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], expected[0]);
    EXPECT_EQ(fields[1], expected[1]);
    // The serial alone needs this: the hashes have a fixed length and are printed whole, while the
    // serial keeps its DER sign octet in fields and loses it in openssl's text.
    EXPECT_EQ(WithoutLeadingZero(fields[2]), expected[2]);

    // The request sent carries the same CertID, and the answer names it back.
    KZ4XMLOcsp ocsp;
    Bytes answer;
    // The returned status is ignored because the loop mixes certificates of different standing;
    // what counts here is the request and the CertID in the answer.
    Ask(ocsp, Url(port, "/ocsp"), ReadBytes(pki / (std::string(name) + ".der")),
        ReadBytes(pki / "intermediate.der"), &answer);
    const fs::path sent = dir.path() / "sent.der";
    // Read after Ask, when the object holds the request it has just sent. openssl then prints it,
    // so the check doesn't depend on the client's own reader.
    const Bytes request = ocsp.getBer();
    std::ofstream(sent, std::ios::binary)
        .write(reinterpret_cast<const char*>(request.data()),
               static_cast<std::streamsize>(request.size()));
    const std::string text = Tool({"openssl", "ocsp", "-reqin", sent.string(), "-req_text"});
    EXPECT_NE(text.find("Issuer Name Hash: " + expected[0]), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer Key Hash: " + expected[1]), std::string::npos);
    EXPECT_NE(text.find("Serial Number: " + expected[2]), std::string::npos);
    EXPECT_NE(text.find("OCSP Nonce"), std::string::npos);
    // Both sides come from the client's own readers, so the serial is compared with its leading
    // zero octet in place, unlike above.
    EXPECT_EQ(ReadOcspResponse(answer), fields);
  }
  // Input without a CertID gives an empty list: first an error response with no body, then, in the
  // request reader, bytes that are no certificate.
  EXPECT_TRUE(ReadOcspResponse(Bytes{0x30, 0x03, 0x0A, 0x01, 0x06}).empty());
  EXPECT_TRUE(ReadOcspRequest(Bytes{0x01}, ReadBytes(pki / "intermediate.der")).empty());
}

TEST(KZ4XMLOcsp, EachRequestHasItsOwnNonce) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  KZ4XMLOcsp ocsp;
  // Before the first request the status is -1, which keeps "not asked yet" apart from good (0).
  EXPECT_EQ(ocsp.GetStatus(), -1);
  std::vector<std::string> nonces;
  // The same object is used for all three requests on purpose: a nonce made once per object would
  // repeat here.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Ask(ocsp, Url(port, "/ocsp"), ReadBytes(pki / "signer.der"),
                  ReadBytes(pki / "intermediate.der")),
              0);
    nonces.push_back(ocsp.getValue(kNoncePath, 0));
    // Sixteen hex digits, that is a nonce of eight bytes.
    EXPECT_EQ(nonces.back().size(), 16u);
  }
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[1], nonces[2]);
}

TEST(KZ4XMLOcsp, CertificateWithoutResponderOrIssuer) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // An empty folder stands in for the certificate stores, so the lookup of the issuer has nothing
  // to find.
  const kz4test::TempDir stores;
  ::setenv("KZ4_STORE_DIR", stores.path().c_str(), 1);
  // No OCSP address: nothing is sent.
  const auto made = prototest::MakeCertificate(dir, "c", "/CN=Bez OCSP", {});
  KZ4XMLOcsp ocsp;
  EXPECT_TRUE(ocsp.GetResponseForCertificate(made.bytes).empty());
  EXPECT_EQ(ocsp.GetStatus(), -1);
  // The issuer is in none of the (empty) stores.
  EXPECT_TRUE(ocsp.CheckCertificate(ReadBytes(pki / "signer.der"), "http://127.0.0.1:1/").empty());
  // The address has nobody listening, and a request sent there ends with -2, as in
  // AnswersThatAreNotJudged. Getting -1 therefore shows that the client stopped at the missing
  // issuer, before any connection.
  EXPECT_EQ(ocsp.GetStatus(), -1);
  ::unsetenv("KZ4_STORE_DIR");
}

}  // namespace

namespace {

TEST(KZ4XMLOcsp, ReplayedAnswerIsNotBelieved) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  const Bytes signer = ReadBytes(pki / "signer.der");
  // One client makes all the requests below. Each carries a new nonce, so the kept answer matches
  // the first request and no later one.
  KZ4XMLOcsp ocsp;
  Bytes first;
  // The last part of the path names the kept answer and has to be the same in the replay
  // addresses. Without a good first answer there is nothing to replay, so the test stops here.
  ASSERT_EQ(Ask(ocsp, Url(port, "/ocsp/keep/replay-test"), signer, issuer, &first), 0);
  // The same answer again carries the first request's nonce.
  Bytes replayed;
  EXPECT_EQ(Ask(ocsp, Url(port, "/ocsp/replay/replay-test"), signer, issuer, &replayed), -2);
  // Shows that the responder really repeated the first answer byte for byte. The -2 above thus
  // comes from the stale nonce and not from some other reply.
  EXPECT_EQ(replayed, first);
  // Nor does it answer for another certificate (its CertID is the signer's).
  EXPECT_EQ(Ask(ocsp, Url(port, "/ocsp/replay/replay-test"), ReadBytes(pki / "signer-revoked.der"),
                issuer),
            -2);
}

TEST(KZ4XMLOcsp, IssuerFoundInTheCertificateStores) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir stores;
  ::setenv("KZ4_STORE_DIR", stores.path().c_str(), 1);
  {
    // The block ends the life of the store object before the client looks for the issuer, so the
    // client has to find the certificate through the folder in KZ4_STORE_DIR.
    const Bytes intermediate = ReadBytes(pki / "intermediate.der");
    const auto store = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->AddCertificate(kz4::certstore::CertContext::FromDer(intermediate), nullptr),
              kz4::certstore::StoreResult::Ok);
  }
  struct Case {
    const char* name;
    int status;
  };
  // The name serves both as the trace text and as the base name of the certificate file.
  for (const Case& c : {Case{"signer", 0}, Case{"signer-revoked", 1}}) {
    SCOPED_TRACE(c.name);
    KZ4XMLOcsp ocsp;
    // No issuer is passed, unlike in Ask. A status of 0 or 1 can be reached only if the
    // intermediate CA was found in the store filled above.
    EXPECT_FALSE(ocsp.CheckCertificate(ReadBytes(pki / (std::string(c.name) + ".der")),
                                       Url(port, "/ocsp").c_str())
                     .empty());
    EXPECT_EQ(ocsp.GetStatus(), c.status);
  }
  ::unsetenv("KZ4_STORE_DIR");
}

}  // namespace

namespace {

// An answer of the delegated responder for several certificates of the intermediate CA, in the
// order named: openssl answers each CertID of a request with one entry, in the request's order.
Bytes MultiEntryAnswer(const fs::path& pki, const std::vector<std::string>& names,
                       const kz4test::TempDir& dir) {
  const fs::path request = dir.path() / "multi-req.der";
  const fs::path answer = dir.path() / "multi-resp.der";
  // openssl makes each CertID with the issuer named before it on the command line, so -issuer has
  // to precede the -cert arguments added in the loop. The request has no nonce, and so neither has
  // the answer. The client accepts an answer without a nonce, while a wrong nonce gives -2 in
  // ReplayedAnswerIsNotBelieved.
  std::vector<std::string> ask = {"openssl", "ocsp", "-no_nonce", "-issuer",
                                  (pki / "intermediate.crt").string()};
  for (const std::string& name : names) {
    ask.insert(ask.end(), {"-cert", (pki / (name + ".crt")).string()});
  }
  ask.insert(ask.end(), {"-reqout", request.string()});
  Tool(ask);
  // With -reqin in place of a port, openssl answers this one request from the CA database and
  // exits. -nmin gives the entries a next update 60 minutes ahead.
  Tool({"openssl", "ocsp", "-index", (pki / "ca" / "index.txt").string(), "-CA",
        (pki / "intermediate.crt").string(), "-rsigner", (pki / "ocsp.crt").string(), "-rkey",
        (pki / "ocsp.key").string(), "-reqin", request.string(), "-respout", answer.string(),
        "-nmin", "60"});
  return ReadBytes(answer);
}

TEST(KZ4XMLOcsp, StatusIsReadFromTheEntryNamingTheCertificate) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* asked;
    int status;
  };
  // Two cases often share the same entries and differ in the certificate asked about. With
  // {"signer", "signer-revoked"} a client that read just the first entry would report 0 for both;
  // asking about signer-revoked has to give 1.
  const Case cases[] = {
      {"revoked in the second entry", {"signer", "signer-revoked"}, "signer-revoked", 1},
      {"good in the second entry", {"signer-revoked", "signer"}, "signer", 0},
      {"revoked in the first entry", {"signer-revoked", "signer"}, "signer-revoked", 1},
      {"good in the first entry", {"signer", "signer-revoked"}, "signer", 0},
      {"on hold in the third entry", {"signer", "tsa", "signer-onhold"}, "signer-onhold", 1},
      // Every entry is about another certificate: nothing is said about the one asked about.
      {"no entry names it", {"signer", "tsa"}, "signer-revoked", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes answer = MultiEntryAnswer(pki, c.entries, dir);
    // The answer is made beforehand and served as a plain file, so its bytes do not depend on the
    // request. It is declared ahead of the request and lives to the end of the case.
    const kz4test::ServedFile served("multi.ocsp", std::string(answer.begin(), answer.end()));
    KZ4XMLOcsp ocsp;
    Bytes got;
    EXPECT_EQ(Ask(ocsp, Url(port, served.path()), ReadBytes(pki / (std::string(c.asked) + ".der")),
                  issuer, &got),
              c.status);
    EXPECT_EQ(got, answer);
  }
}

}  // namespace

namespace {

using kz4::openssl::OcspBasicResponsePtr;
using kz4::openssl::OcspCertIdPtr;
using kz4::openssl::OcspResponsePtr;

// One entry of a crafted answer: the certificate it is about, its status (0 good, 1 revoked,
// 2 unknown) and the hash its CertID is written with.
struct CraftedEntry {
  const char* name;
  // Handed to OpenSSL as it is. The client reports the same numbers, so one constant can serve as
  // entry status and expected result.
  int status;
  // Points to a digest owned by the OpenSSL library; it is not freed.
  const EVP_MD* idHash;
};

// Gives null when the file can't be opened or holds no PEM certificate. Callers have to check
// before use.
kz4::openssl::X509Ptr PemCertificate(const fs::path& path) {
  const kz4::openssl::BioPtr file(BIO_new_file(path.string().c_str(), "r"));
  return kz4::openssl::X509Ptr(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)
                                    : nullptr);
}

// An answer of the delegated responder holding the entries given, in that order, each valid for
// an hour from now. openssl ocsp answers each CertID from the CA database, so entries that
// contradict each other or name a certificate by another hash are made here.
Bytes CraftedAnswer(const fs::path& pki, const std::vector<CraftedEntry>& entries) {
  const kz4::openssl::X509Ptr issuer = PemCertificate(pki / "intermediate.crt");
  const kz4::openssl::X509Ptr responder = PemCertificate(pki / "ocsp.crt");
  const kz4::openssl::BioPtr keyFile(BIO_new_file((pki / "ocsp.key").string().c_str(), "r"));
  const kz4::openssl::EvpPkeyPtr key(
      keyFile ? PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr);
  OcspBasicResponsePtr basic(OCSP_BASICRESP_new());
  using TimePtr = kz4::openssl::Owned<ASN1_TIME, ASN1_TIME_free>;
  const TimePtr now(X509_gmtime_adj(nullptr, 0));
  const TimePtr next(X509_gmtime_adj(nullptr, 3600));
  const TimePtr revokedAt(X509_gmtime_adj(nullptr, -3600));
  EXPECT_TRUE(issuer && responder && key && basic && now && next && revokedAt);
  // gtest's ASSERT macros work only in functions returning void, so the failure is recorded above
  // and the function leaves by hand. The caller sees the empty result and stops.
  if (!issuer || !responder || !key || !basic || !now || !next || !revokedAt) {
    return {};
  }
  for (const CraftedEntry& entry : entries) {
    const kz4::openssl::X509Ptr certificate =
        PemCertificate(pki / (std::string(entry.name) + ".crt"));
    // The hash is applied to the issuer's name and key; the serial is the same under any hash.
    // That is how two entries can name one certificate with different CertIDs.
    const OcspCertIdPtr id(
        certificate ? OCSP_cert_to_id(entry.idHash, certificate.get(), issuer.get()) : nullptr);
    // OpenSSL refuses a revoked entry without a revocation time. For the other statuses the time
    // is null and -1 stands for no reason.
    const bool revoked = entry.status == V_OCSP_CERTSTATUS_REVOKED;
    EXPECT_TRUE(id && OCSP_basic_add1_status(basic.get(), id.get(), entry.status,
                                             revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1,
                                             revoked ? revokedAt.get() : nullptr, now.get(),
                                             next.get()) != nullptr)
        << entry.name;
  }
  // The signature covers the entries, so signing has to follow the loop. With flags 0 the
  // responder's certificate is put into the answer too, where a verifier can find it.
  EXPECT_EQ(OCSP_basic_sign(basic.get(), responder.get(), key.get(), EVP_sha256(), nullptr, 0), 1);
  const OcspResponsePtr response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  // Starting from null makes i2d_OCSP_RESPONSE allocate the buffer. The bytes are copied before
  // OPENSSL_free; if the encoding failed, the pointer is still null, which OPENSSL_free accepts.
  unsigned char* der = nullptr;
  const int length = response ? i2d_OCSP_RESPONSE(response.get(), &der) : -1;
  Bytes out = length > 0 ? Bytes(der, der + length) : Bytes();
  OPENSSL_free(der);
  return out;
}

// Entries that name the certificate asked about count wherever they stand and whichever hash
// their CertID is written with; when they do not all say the same, the answer is not believed
// (no "good" read past a "revoked" for the same certificate).
TEST(KZ4XMLOcsp, EntriesNamingTheCertificateMustAgree) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  constexpr int kGood = V_OCSP_CERTSTATUS_GOOD;
  constexpr int kRevoked = V_OCSP_CERTSTATUS_REVOKED;
  constexpr int kUnknown = V_OCSP_CERTSTATUS_UNKNOWN;
  constexpr int kNotBelieved = -2;
  // The SHA-256 cases catch a client that matches SHA-1 CertIDs alone: for "revoked by a SHA-256
  // CertID, then good" it would see one entry and report 0 instead of -2. The last two cases check
  // the opposite, that an entry for signer-onhold does not count as a contradiction.
  const struct {
    const char* name;
    std::vector<CraftedEntry> entries;
    int status;
  } cases[] = {
      {"good, then revoked", {{"signer", kGood, EVP_sha1()}, {"signer", kRevoked, EVP_sha1()}},
       kNotBelieved},
      {"revoked, then good", {{"signer", kRevoked, EVP_sha1()}, {"signer", kGood, EVP_sha1()}},
       kNotBelieved},
      {"unknown, then good", {{"signer", kUnknown, EVP_sha1()}, {"signer", kGood, EVP_sha1()}},
       kNotBelieved},
      {"revoked by a SHA-256 CertID, then good",
       {{"signer", kRevoked, EVP_sha256()}, {"signer", kGood, EVP_sha1()}}, kNotBelieved},
      {"good, then revoked by a SHA-256 CertID",
       {{"signer", kGood, EVP_sha1()}, {"signer", kRevoked, EVP_sha256()}}, kNotBelieved},
      {"good twice", {{"signer", kGood, EVP_sha1()}, {"signer", kGood, EVP_sha256()}}, kGood},
      {"revoked by a SHA-256 CertID alone", {{"signer", kRevoked, EVP_sha256()}}, kRevoked},
      {"another certificate good, then revoked",
       {{"signer-onhold", kGood, EVP_sha1()}, {"signer", kRevoked, EVP_sha1()}}, kRevoked},
      {"revoked, then another certificate good",
       {{"signer", kRevoked, EVP_sha1()}, {"signer-onhold", kGood, EVP_sha1()}}, kRevoked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes answer = CraftedAnswer(pki, c.entries);
    // Stops before an empty file is served, which might also end in -2 and let the cases expecting
    // kNotBelieved pass for the wrong reason.
    ASSERT_FALSE(answer.empty());
    const kz4test::ServedFile served("crafted.ocsp", std::string(answer.begin(), answer.end()));
    KZ4XMLOcsp ocsp;
    EXPECT_EQ(Ask(ocsp, Url(port, served.path()), ReadBytes(pki / "signer.der"), issuer),
              c.status);
  }
}

}  // namespace
