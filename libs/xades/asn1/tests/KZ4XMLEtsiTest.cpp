// The CMS signed-message reader on messages made by `openssl cms -sign` and on time-stamp tokens
// made by `openssl ts -reply`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Asn1Node.h"
#include "Asn1Text.h"
#include "CmsMessage.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLEtsi.h"
#include "KZ4XMLEtsiInfo.h"
#include "PrivateTsaConfig.h"
#include "ProtocolTestSupport.h"

namespace {

using prototest::Bytes;
using prototest::ReadBytes;
using prototest::Tool;
namespace fs = std::filesystem;

// The text has a letter outside ASCII and a line end, so a conversion of either on the way would
// change the digest. The array also holds a terminating zero, which is not part of the content;
// users take strlen.
constexpr char kContent[] = "Umowa o dzieło, wersja ostateczna.\n";

// The same file signed twice: once with the content inside the message and once without, plus the
// path of the file for reference digests.
struct Signed {
  Bytes attached;
  Bytes detached;
  fs::path data;
};

Signed SignWithOpenssl(const fs::path& pki, const kz4test::TempDir& dir) {
  Signed made{{}, {}, dir.WriteFile("data.txt", kContent)};
  for (const bool detach : {false, true}) {
    const fs::path out = dir.path() / (detach ? "detached.der" : "attached.der");
    // With -binary openssl signs the file's exact bytes without converting line ends, so DigestOf
    // on the file gives the same digest. The -certfile option adds the intermediate, which makes
    // two certificates in each message.
    std::vector<std::string> argv = {"openssl",   "cms",
                                     "-sign",     "-binary",
                                     "-in",       made.data.string(),
                                     "-signer",   (pki / "signer.crt").string(),
                                     "-inkey",    (pki / "signer.key").string(),
                                     "-certfile", (pki / "intermediate.crt").string(),
                                     "-md",       "sha256",
                                     "-outform",  "DER",
                                     "-out",      out.string()};
    // Without -nodetach openssl leaves the content out of the message.
    if (!detach) {
      argv.push_back("-nodetach");
    }
    Tool(argv);
    (detach ? made.detached : made.attached) = ReadBytes(out);
  }
  return made;
}

// A token with its certificates, made offline by the test authority.
Bytes MakeToken(const fs::path& pki, const kz4test::TempDir& dir) {
  const fs::path query = dir.path() / "q.tsq";
  const fs::path token = dir.path() / "token.der";
  // The -cert flag asks the authority to put its certificate into the token, which the certificate
  // counts and the signature check below need.
  Tool({"openssl", "ts", "-query", "-sha1", "-cert", "-data", (pki / "signer.der").string(), "-out",
        query.string()});
  // With -token_out the file holds the bare token, which is a CMS message, and not the whole
  // time-stamp response around it.
  Tool({"openssl", "ts", "-reply", "-config", kz4test::PrivateTsaConfig(pki, dir.path()).string(),
        "-queryfile",
        query.string(), "-token_out", "-out", token.string()});
  return ReadBytes(token);
}

// Gives the content of a message as openssl extracts it. -noverify leaves out the check of the
// certificate chain, while the signature itself is still checked.
Bytes OpensslContent(const Bytes& message, const kz4test::TempDir& dir) {
  const fs::path in = dir.WriteFile("m.der", std::string(message.begin(), message.end()));
  const fs::path out = dir.path() / "content.bin";
  Tool({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", in.string(),
        "-out", out.string()});
  return ReadBytes(out);
}

Bytes DigestOf(const fs::path& file, const char* algorithm) {
  // The -r format starts with the digest in hex followed by a space, so everything before the
  // first space is the digest.
  const std::string text = Tool({"openssl", "dgst", algorithm, "-r", file.string()});
  return Asn1HexToBytes(text.substr(0, text.find(' ')));
}

// The signer's serial as the platform's record gives it: content octets, least significant first.
Bytes LittleEndianSerial(const fs::path& pem) {
  std::string hex = Tool({"openssl", "x509", "-in", pem.string(), "-noout", "-serial"});
  hex = hex.substr(std::strlen("serial="));
  hex = hex.substr(0, hex.find('\n'));
  if (hex.size() % 2 != 0) {
    hex = "0" + hex;
  }
  // A first digit of 8 or more means the top bit is set. The serial "8F01" becomes "008F01", and
  // after the reversal the bytes are 01 8F 00.
  if (std::stoul(hex.substr(0, 1), nullptr, 16) >= 8) {
    hex = "00" + hex;  // the INTEGER stays positive
  }
  Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

TEST(KZ4XMLEtsi, CountsCertificatesAndSigners) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const Signed made = SignWithOpenssl(pki, dir);
  const Bytes token = MakeToken(pki, dir);
  const Bytes signer = ReadBytes(pki / "signer.der");
  const Bytes intermediate = ReadBytes(pki / "intermediate.der");
  struct Case {
    const char* name;
    Bytes message;
    std::vector<Bytes> certificates;  // in any order
  };
  const Case cases[] = {
      {"attached", made.attached, {signer, intermediate}},
      {"detached", made.detached, {signer, intermediate}},
      // tsa.cnf adds the chain to the authority's own certificate.
      {"time-stamp token",
       token,
       {ReadBytes(pki / "tsa.der"), intermediate, ReadBytes(pki / "root.der")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLEtsi etsi(c.message);
    EXPECT_EQ(etsi.getSignCount(), 1);
    ASSERT_EQ(etsi.getCertCount(), static_cast<int>(c.certificates.size()));
    std::vector<Bytes> got;
    for (int i = 0; i < etsi.getCertCount(); ++i) {
      Bytes certificate;
      EXPECT_EQ(etsi.getCert(certificate, i), 0);
      got.push_back(certificate);
    }
    // CMS keeps certificates as a SET, so their order says nothing about their role. Both lists
    // are sorted before they are compared.
    std::vector<Bytes> expected = c.certificates;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    Bytes none;
    // Valid indexes run from 0 to the count minus 1; the count itself is the first one refused.
    EXPECT_EQ(etsi.getCert(none, static_cast<int>(c.certificates.size())), -2);
    // Both start with values that differ from the expected ones, so the call has to set them even
    // when it fails. The returned pointer is not null in that case either, so callers must check
    // the status.
    int length = -1;
    int status = 0;
    const unsigned char* block = etsi._getCert(length, status, 99);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(length, 0);
    block = etsi._getCert(length, status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(
        Bytes(block, block + length), got.empty() ? Bytes{} : [&] {
          // got was sorted above, so its first entry need not be certificate 0. The certificate is
          // fetched again by index for the comparison.
          Bytes first;
          etsi.getCert(first, 0);
          return first;
        }());
  }
  // One-off queries leave the held message in place.
  KZ4XMLEtsi etsi(made.attached);
  // The token passed in has three certificates and the held message has two, so the two calls
  // cannot be confused.
  EXPECT_EQ(etsi.getCertCount(token), 3);
  EXPECT_EQ(etsi.getCertCount(), 2);
  const Bytes garbage = {'n', 'o', 't', ' ', 'C', 'M', 'S'};
  EXPECT_EQ(etsi.getSignCount(garbage), -2);
  EXPECT_EQ(etsi.getSignCount(), 1);
  // Unlike the queries with an argument, this open replaces the open message, and a failure stays
  // in effect.
  EXPECT_FALSE(etsi._cryptMsgMyOpen(const_cast<unsigned char*>(garbage.data()), 7));
  EXPECT_EQ(etsi.getCertCount(), -2);  // the failed open stays until closed
  // After the close, the next query opens the held message again by itself.
  etsi.CryptMsgMyClose();
  EXPECT_EQ(etsi.getCertCount(), 2);
  EXPECT_FALSE(etsi._cryptMsgMyOpen(nullptr, 0));
}

TEST(KZ4XMLEtsi, VerifiesEachSigner) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const Signed made = SignWithOpenssl(pki, dir);
  // The altered copy keeps its length and structure. Flipping the lowest bit of the first letter
  // turns "U" (0x55) into "T" (0x54), so the message still parses and the failure comes from the
  // signature check.
  Bytes tampered = made.attached;
  // Stops before the "ł" and so contains only ASCII letters and spaces.
  const std::string part = "Umowa o dzie";
  const auto at = std::search(tampered.begin(), tampered.end(), part.begin(), part.end());
  ASSERT_NE(at, tampered.end());
  *at ^= 0x01;
  struct Case {
    const char* name;
    Bytes message;
    int signer;
    // 0 means the signature is good and -3 that it does not match. -1 means the check could not be
    // made: no content, no such signer or no CMS message.
    int expected;
  };
  const Case cases[] = {
      {"attached", made.attached, 0, 0},
      {"time-stamp token", MakeToken(pki, dir), 0, 0},
      {"content altered", tampered, 0, -3},
      {"detached: no content to check", made.detached, 0, -1},
      {"no such signer", made.attached, 1, -1},
      {"not CMS", Bytes{0x30, 0x00}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice: on an empty object that is given the message in the call, and on an
    // object that already holds it. Both must give the same code.
    KZ4XMLEtsi etsi;
    EXPECT_EQ(etsi.verifyBer(c.message, c.signer), c.expected);
    KZ4XMLEtsi held(c.message);
    EXPECT_EQ(held.verifyBer(c.signer), c.expected);
  }
}

TEST(KZ4XMLEtsiInfo, ReadsTheSignerOfASignedMessage) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const Signed made = SignWithOpenssl(pki, dir);
  KZ4XMLEtsi etsi(made.attached);
  // The order matters: info reads from the message that this call opened. Without an opened
  // message readSignerInfo gives -1, as the end of the test shows.
  ASSERT_EQ(etsi.getSignCount(), 1);  // opens the message
  // info gets the address of etsi. As etsi is declared first, it is destroyed after info.
  KZ4XMLEtsiInfo info(&etsi);
  ASSERT_EQ(info.readSignerInfo(0), 0);
  // An index past the last signer is refused, and the fields read for signer 0 must survive it,
  // since all checks below use them.
  EXPECT_EQ(info.readSignerInfo(1), -2);
  EXPECT_EQ(info.signerSerialNumber, LittleEndianSerial(pki / "signer.crt"));
  KZ4XMLCertificate signer(ReadBytes(pki / "signer.der"));
  // The expected issuer takes a detour: the certificate's issuer element is loaded as XML and
  // written back as DER. signerIssuer holds those DER bytes in a string, not readable text.
  KZ4XMLObject issuerName;
  issuerName.setXml(signer.GetIssuerElement().c_str(), true);
  const Bytes issuerDer = issuerName.getBer();
  EXPECT_EQ(info.signerIssuer, std::string(issuerDer.begin(), issuerDer.end()));
  ASSERT_EQ(info.contentTypes.size(), 1u);
  EXPECT_EQ(BytesToHexText(info.contentTypes[0]), "2A864886F70D010701");  // id-data
  ASSERT_EQ(info.messageDigests.size(), 1u);
  EXPECT_EQ(info.messageDigests[0], DigestOf(made.data, "-sha256"));
  ASSERT_EQ(info.signingTimes.size(), 1u);
  // Starts at 1 so that the 0 checked below must have been set by the call.
  int status = 1;
  const std::string shown = info._getSignTime(status);
  EXPECT_EQ(status, 0);
  // The attribute has the form YYMMDDHHMMSSZ with a two-digit year: "121210081500Z" is shown as
  // "12-12-10 08:15:00".
  const std::string& t = info.signingTimes[0];
  EXPECT_EQ(shown, t.substr(0, 2) + "-" + t.substr(2, 2) + "-" + t.substr(4, 2) + " " +
                       t.substr(6, 2) + ":" + t.substr(8, 2) + ":" + t.substr(10, 2));
  int length = 0;
  // Whatever its name suggests, this returns the message digest attribute, here the 32 bytes of a
  // SHA-256 digest.
  const unsigned char* digest = info._getSHA1File(length, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(digest, digest + length), info.messageDigests[0]);
  const unsigned char* serial = info._getSerialNumber(length, status);
  EXPECT_EQ(Bytes(serial, serial + length), info.signerSerialNumber);
  Bytes certificate;
  EXPECT_EQ(info.getCert(certificate), 0);
  // The signer's own certificate is expected to be the one at index 0 of this message.
  Bytes first;
  etsi.getCert(first, 0);
  EXPECT_EQ(certificate, first);
  Bytes content;
  EXPECT_EQ(info.getContent(content), 0);
  EXPECT_EQ(content, Bytes(kContent, kContent + std::strlen(kContent)));
  const unsigned char* sha1 =
      info._mysha1(content.data(), static_cast<int>(content.size()), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(sha1, sha1 + 20), DigestOf(made.data, "-sha1"));
  // A null input reports -1 and gives no digest to read, so the return value is ignored here.
  info._mysha1(nullptr, 0, status);
  EXPECT_EQ(status, -1);
  // No file name, no issuer name among the attributes of a plain openssl signature.
  EXPECT_EQ(info.getNameSignFile(), "");
  info._getIssuerName(status);
  EXPECT_EQ(status, -1);

  // Without a message behind it, an info object answers with -1.
  KZ4XMLEtsiInfo unopened;
  EXPECT_EQ(unopened.readSignerInfo(0), -1);
  EXPECT_EQ(unopened.getContent(content), -1);
}

// The SignerInfo of a message, as it stands in the message's bytes.
Bytes FirstSignerInfo(const Bytes& message) {
  Asn1Node root;
  EXPECT_EQ(Asn1ParseDer(root, message), 0);
  // Child 0 of the message is the content type and child 1 the [0] wrapper around the SignedData.
  // The signer infos are the last part of the SignedData, and the first entry in there is wanted.
  // The references point into root, which must stay alive while they are used.
  const Asn1Node& signedData = *root.Children()[1]->Children()[0];
  const Asn1Node& signerInfo = *signedData.Children().back()->Children()[0];
  // Cutting by offset and length keeps the original encoding, which a new encoding of the node
  // might not reproduce byte for byte.
  const auto begin = message.begin() + static_cast<std::ptrdiff_t>(signerInfo.Offset());
  return Bytes(begin, begin + signerInfo.Consumed());
}

TEST(KZ4XMLEtsiInfo, TimeStampTokensAndCountersignaturesGiveNestedViews) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const Bytes token = MakeToken(pki, dir);
  const Bytes tstInfo = OpensslContent(token, dir);
  KZ4XMLEtsiInfo info;
  // Four unsigned attributes go in: a token, a countersignature, a token with an empty SEQUENCE as
  // its value and an unknown type. The result is -1, yet the two readable ones still give a view
  // each, in their order.
  EXPECT_EQ(info.readUnSign({{"1.2.840.113549.1.9.16.2.14", token},
                             {"1.2.840.113549.1.9.6", FirstSignerInfo(token)},
                             {"1.2.840.113549.1.9.16.2.14", Bytes{0x30, 0x00}},
                             {"1.2.3.4", token}}),
            -1);
  ASSERT_EQ(info.nestedViews.size(), 2u);
  // stamp and counter refer to elements inside info. They must not be used after info is
  // overwritten further down.
  KZ4XMLEtsiInfo& stamp = info.nestedViews[0];
  EXPECT_EQ(stamp.kind, 3);
  Bytes content;
  EXPECT_EQ(stamp.getContent(content), 0);
  EXPECT_EQ(content, tstInfo);
  EXPECT_EQ(stamp.signerSerialNumber, LittleEndianSerial(pki / "tsa.crt"));
  // The token's ESS signing-certificate attribute names the authority's certificate.
  ASSERT_EQ(stamp.certificateHashes.size(), 1u);
  // The attribute holds the SHA-1 digest of the whole certificate in DER, so the reference is the
  // digest of tsa.der.
  EXPECT_EQ(stamp.certificateHashes[0], DigestOf(pki / "tsa.der", "-sha1"));
  const KZ4XMLEtsiInfo& counter = info.nestedViews[1];
  EXPECT_EQ(counter.kind, 2);
  // The countersignature is the token's own SignerInfo, so both views must show the same serial
  // and digests.
  EXPECT_EQ(counter.signerSerialNumber, stamp.signerSerialNumber);
  EXPECT_EQ(counter.messageDigests, stamp.messageDigests);

  // A copy keeps the token's message alive.
  const KZ4XMLEtsiInfo copy = info;
  // Drops the original and its nested views. The copy, and a copy made from that copy, must still
  // be able to give the content.
  info = KZ4XMLEtsiInfo();
  KZ4XMLEtsiInfo again = copy.nestedViews[0];
  EXPECT_EQ(again.getContent(content), 0);
  EXPECT_EQ(content, tstInfo);
}

Bytes Der(unsigned char tag, const std::string& text) {
  // Sized once and filled in place: growing a two-byte vector here trips a false -Warray-bounds
  // in GCC 12.
  Bytes der(text.size() + 2);
  der[0] = tag;
  // This is the short form of a DER length, which ends at 127, so texts must not be longer.
  // Der(0x04, "ab") gives 04 02 61 62.
  der[1] = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), der.begin() + 2);
  return der;
}

TEST(KZ4XMLEtsiInfo, SignedAttributeTexts) {
  const std::string hints = "attachment; filename=\"umowa.pdf\"";
  // 0x0C is the tag of a UTF8String. The description is followed by the OID of id-data, and both
  // go into one SEQUENCE.
  Bytes contentHints = Der(0x0C, hints);
  const Bytes idData = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  contentHints.insert(contentHints.end(), idData.begin(), idData.end());
  // The size is taken before the two header bytes are inserted: 34 bytes of text element and 11 of
  // OID give 45, so the header is 30 2D.
  contentHints.insert(contentHints.begin(),
                      {0x30, static_cast<unsigned char>(contentHints.size())});
  struct Case {
    const char* name;
    std::vector<CmsAttribute> attributes;
    std::string fileName;
    // Empty when the attributes hold no time; the status must then be -1.
    std::string signTime;
  };
  const Case cases[] = {
      {"content hints with a file name",
       {{"1.2.840.113549.1.9.16.2.4", contentHints}},
       "umowa.pdf",
       ""},
      {"content hints without one",
       {{"1.2.840.113549.1.9.16.2.4",
         [] {
           // The description has no filename part, so no file name may come out of it. Its 8 bytes
           // are wrapped as 30 08.
           Bytes d = Der(0x0C, "inline");
           d.insert(d.begin(), {0x30, static_cast<unsigned char>(d.size())});
           return d;
         }()}},
       "",
       ""},
      {"file-name attribute",
       {{"1.2.616.1.113615.20.10.10.10", Der(0x04, "raport \"a\".xml")}},
       "raport \"a\".xml",
       ""},
      {"generalized time",
       {{"1.2.840.113549.1.9.5", Der(0x18, "20121210081500Z")}},
       "",
       "2012-12-10 08:15:00"},
      {"UTC time", {{"1.2.840.113549.1.9.5", Der(0x17, "121210081500Z")}}, "", "12-12-10 08:15:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLEtsiInfo info;
    // Reading succeeds with 0 in every row, so a missing file name or time is no error at this
    // point.
    EXPECT_EQ(info.readSign(c.attributes), 0);
    EXPECT_EQ(info.getNameSignFile(), c.fileName);
    int status = 0;
    EXPECT_EQ(std::string(info._getNameSignFile(status)), c.fileName);
    EXPECT_EQ(std::string(info._getSignTime(status)), c.signTime);
    // _getSignTime ran last and set status again, so this checks the result for the time and not
    // the one for the file name.
    EXPECT_EQ(status, c.signTime.empty() ? -1 : 0);
  }
}

}  // namespace
