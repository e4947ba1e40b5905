// Hand-made X-L values (lists and answers with wrong dates, wrong keys, wrong responders, same-name
// issuers, lists carried in any order) judged by the verification page beside the engine's check
// of every level (VerifyAnsweredCertificate with flags 0) given the same data, as
// CarriedJudgementAgreementTest does, and beside openssl where it judges.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CarriedOcspEdits.h"
#include "CertificateStatusSupport.h"
#include "CrlContext.h"
#include "DelegatedResponders.h"
#include "KZ4XAdES.h"
#include "RevocationValueMaker.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

using verifytest::Bytes;
using verifytest::DateText;

// Builds stamped signatures around hand-made certificates, CRLs and OCSP answers and requires the
// page and the engine to reach the same verdict on each. WithRawValues puts the given bytes into
// the document, and every row of the test's table names such a set with the verdict expected. The
// page, AnalizeSign, judges the document first; then the row's lists go into the "CA" store and
// KZ4XAdES judges the same document with the answers passed as certificates known to be good. The
// lists are taken out again before the next row. Some of the ingredients are first shown to
// openssl, which has to be runnable, and a loopback time-stamp authority is needed too.
class HandEditedCarriedDataTest : public verifytest::CertificateStatusFixture {
 protected:
  // The document stamped, with the certificates, CRLs and answers given as bytes as its X-L values.
  std::u16string WithRawValues(const std::string& document, int tsaPort, const std::vector<Bytes>& certificates,
                               const std::vector<Bytes>& crls, const std::vector<Bytes>& ocsps) {
    const std::string stamped = Stamped(document, tsaPort, verifytest::RandomTag("attack"));
    std::string block = "<xades:CertificateValues>";
    for (const Bytes& der : certificates) {
      block += "<xades:EncapsulatedX509Certificate>" + EncodeBase64(der) + "</xades:EncapsulatedX509Certificate>";
    }
    block += "</xades:CertificateValues><xades:RevocationValues>";
    // Written even when there are neither lists nor answers, so that RevocationValues is not left
    // without a child. With answers only, this element is left out and OCSPValues stands alone.
    if (!crls.empty() || ocsps.empty()) {
      block += "<xades:CRLValues>";
      for (const Bytes& der : crls) {
        block += "<xades:EncapsulatedCRLValue>" + EncodeBase64(der) + "</xades:EncapsulatedCRLValue>";
      }
      block += "</xades:CRLValues>";
    }
    if (!ocsps.empty()) {
      block += "<xades:OCSPValues>";
      for (const Bytes& der : ocsps) {
        block += "<xades:EncapsulatedOCSPValue>" + EncodeBase64(der) + "</xades:EncapsulatedOCSPValue>";
      }
      block += "</xades:OCSPValues>";
    }
    block += "</xades:RevocationValues>";
    AnalizeSign analysis;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. After a failure the function goes on and returns whatever GetSign gives.
    EXPECT_EQ(analysis.SetSign(1, WideFromNarrow(stamped)), 0);
    EXPECT_EQ(analysis.InsertDataInXadesXL(WideFromNarrow(block)), 0);
    return analysis.GetSign();
  }
};

// What `openssl verify -crl_check_all` says of the certificate (PEM) with the test PKI's root
// trusted, its intermediate offered and the lists (DER) given: the last line of its output.
std::string OpensslVerifySays(const std::filesystem::path& folder, const std::filesystem::path& pki,
                              const std::string& certificate, const std::vector<Bytes>& crls) {
  // The last two options keep the machine's own trusted certificates out, so the test root is the
  // only anchor. Because -crl_check_all wants a list for every level, callers pass the root's list
  // along with the intermediate's.
  std::vector<std::string> command = {"openssl", "verify", "-crl_check_all", "-CAfile", (pki / "root.crt").string(),
                                      "-untrusted", (pki / "intermediate.crt").string(), "-no-CApath", "-no-CAstore"};
  // Files are named by position, so the order given is the order openssl sees. A later call
  // overwrites the files of an earlier one.
  for (size_t k = 0; k < crls.size(); ++k) {
    const std::filesystem::path der = folder / ("list-" + std::to_string(k) + ".der");
    const std::filesystem::path pem = folder / ("list-" + std::to_string(k) + ".pem");
    delegated::WriteDer(der, crls[k]);
    kz4test::RunProcess({"openssl", "crl", "-inform", "DER", "-in", der.string(), "-out", pem.string()});
    command.push_back("-CRLfile");
    command.push_back(pem.string());
  }
  // The certificate is the operand of the command and has to follow all the options.
  command.push_back((pki / certificate).string());
  const kz4test::ProcessResult result = kz4test::RunProcess(command);
  // Both output streams are searched, and anything without ": OK" counts as refused. A "refused"
  // therefore does not tell the reason: a complaint about a list or a missing issuer reads the
  // same as a revocation.
  return (result.out + result.err).find(": OK") != std::string::npos ? "OK" : "refused";
}

TEST_F(HandEditedCarriedDataTest, HandEditedCarriedDataGiveTheEnginesVerdict) {
  const std::optional<int> tsa = verifytest::ServerPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  // One document for each state of the signer in the test PKI: in order, revoked and on hold. The
  // rows below refer to these strings.
  const std::string signer = SignedBy("signer");
  const std::string revokedSigner = SignedBy("signer-revoked");
  const std::string onHold = SignedBy("signer-onhold");
  const auto root = revocationtest::ReadCertificate(m_pki / "root.crt");
  const auto rootKey = revocationtest::ReadKey(m_pki / "root.key");
  const auto intermediate = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto intermediateKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto signerCertificate = revocationtest::ReadCertificate(m_pki / "signer.crt");
  const auto revokedCertificate = revocationtest::ReadCertificate(m_pki / "signer-revoked.crt");
  // Stops here because the raw pointers of these objects are passed on to every maker below.
  ASSERT_TRUE(root && rootKey && intermediate && intermediateKey && signerCertificate && revokedCertificate);
  // All dates hang on this one moment, so the windows keep their distances however long the makers
  // take.
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kHour = 3600;
  constexpr std::time_t kDay = 24 * kHour;
  using revocationtest::OcspStatus;
  // Valid from an hour ago until tomorrow, so it covers now. The next one ended two days ago and
  // the one after begins tomorrow; all three say good, so only their times can make a difference.
  const OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - kHour, now + kDay, 0};
  const OcspStatus expired{V_OCSP_CERTSTATUS_GOOD, now - 3 * kDay, now - 2 * kDay, 0};
  const OcspStatus future{V_OCSP_CERTSTATUS_GOOD, now + kDay, now + 2 * kDay, 0};
  // A key of the attacker's, and a CA of the root's issuing with the intermediate's name and that key.
  const kz4::openssl::EvpPkeyPtr otherKey(EVP_RSA_gen(2048));
  const carriedocsp::Made sameName =
      carriedocsp::MakeCertificate(X509_get_subject_name(intermediate.get()), root.get(), rootKey.get(), true);
  // A responder the intermediate delegated, answering for the root's level.
  const carriedocsp::Made delegate =
      delegated::Responder(intermediate.get(), intermediateKey.get(), now - kDay, now + 30 * kDay, true, 4242);
  ASSERT_TRUE(otherKey && sameName.certificate && delegate.certificate);

  // In this form the issuer answers for its own certificate and signs with its own key. The longer
  // form used further down names a separate responder and that responder's key.
  const Bytes signerGood =
      revocationtest::MakeOcspAnswer(signerCertificate.get(), intermediate.get(), intermediateKey.get(), good);
  const Bytes caGood = revocationtest::MakeOcspAnswer(intermediate.get(), root.get(), rootKey.get(), good);
  const Bytes signerFuture =
      revocationtest::MakeOcspAnswer(signerCertificate.get(), intermediate.get(), intermediateKey.get(), future);
  const Bytes caExpired = revocationtest::MakeOcspAnswer(intermediate.get(), root.get(), rootKey.get(), expired);
  const Bytes caFuture = revocationtest::MakeOcspAnswer(intermediate.get(), root.get(), rootKey.get(), future);
  // The certificate asked about was issued by the root, so only the root or a responder the root
  // itself delegated may answer. This responder was delegated by the intermediate, one level too
  // low, although the answer itself is good and in date.
  const Bytes caByOtherCasResponder = revocationtest::MakeOcspAnswer(
      intermediate.get(), root.get(), delegate.certificate.get(), delegate.key.get(), good);
  // Says good of a certificate that the PKI's list revokes, to set the two kinds of evidence
  // against each other.
  const Bytes revokedGood =
      revocationtest::MakeOcspAnswer(revokedCertificate.get(), intermediate.get(), intermediateKey.get(), good);
  // An OCSP answer identifies the issuer by hashes of its name and of its key. The name hash here
  // fits the real intermediate, the key hash does not.
  const Bytes signerGoodBySameName = revocationtest::MakeOcspAnswer(
      signerCertificate.get(), sameName.certificate.get(), sameName.certificate.get(), sameName.key.get(), good);
  // Bears the root's name and current dates, but its signature does not verify with the root's
  // key.
  const Bytes rootCrlOtherKey = revocationtest::MakeCrl(root.get(), otherKey.get(), now - kHour, now + kDay);
  // The expired and the future list carry the root's real signature, so their dates are the only
  // thing wrong with them.
  const Bytes rootCrlExpired = revocationtest::MakeCrl(root.get(), rootKey.get(), now - 3 * kDay, now - 2 * kDay);
  const Bytes rootCrlFuture = revocationtest::MakeCrl(root.get(), rootKey.get(), now + kDay, now + 2 * kDay);
  const Bytes rootCrlFresh = revocationtest::MakeCrl(root.get(), rootKey.get(), now - kHour, now + kDay);
  // The test PKI's lists are dated when the PKI was made, moments before the test: a list of an
  // hour ago is older than they are, one of now newer.
  const Bytes caCrlFresh = revocationtest::MakeCrl(intermediate.get(), intermediateKey.get(), now - kHour, now + kDay);
  // Dated now, it is later than the PKI's list and takes its place. It names no revoked
  // certificate, which is how it can lift a hold.
  const Bytes caCrlNewer = revocationtest::MakeCrl(intermediate.get(), intermediateKey.get(), now, now + kDay);
  const Bytes caCrlSameNameKey =
      revocationtest::MakeCrl(intermediate.get(), sameName.key.get(), now - kHour, now + kDay);
  // An empty result means that a maker failed. Letting it through would still give a refusal in
  // most rows, but for the wrong reason.
  ASSERT_FALSE(signerGood.empty() || caGood.empty() || caExpired.empty() || caFuture.empty() ||
               caByOtherCasResponder.empty() || revokedGood.empty() || signerGoodBySameName.empty() ||
               rootCrlOtherKey.empty() || rootCrlExpired.empty() || rootCrlFuture.empty() || rootCrlFresh.empty() ||
               caCrlFresh.empty() || caCrlNewer.empty() || caCrlSameNameKey.empty());

  // openssl ocsp on the answer from the future: its signature verifies, its times do not.
  delegated::WriteDer(m_dir.path() / "ca-future.der", caFuture);
  // The root is both the trusted anchor and the issuer, since it signed this answer about the
  // intermediate.
  const kz4test::ProcessResult openssl = kz4test::RunProcess(
      {"openssl", "ocsp", "-respin", (m_dir.path() / "ca-future.der").string(), "-CAfile", (m_pki / "root.crt").string(),
       "-issuer", (m_pki / "root.crt").string(), "-cert", (m_pki / "intermediate.crt").string(), "-no_nonce",
       "-no-CApath", "-no-CAstore"});
  EXPECT_NE((openssl.out + openssl.err).find("Status times invalid"), std::string::npos) << openssl.out << openssl.err;
  const Bytes signerDer = Pki("signer.der");
  // openssl takes the newest list of the CA: an older one beside it lifts nothing, a newer one
  // lifts the hold; the same-name key's is no list of the CA.
  EXPECT_EQ(OpensslVerifySays(m_dir.path(), m_pki, "signer-onhold.crt",
                              {caCrlFresh, Pki("crl-intermediate.crl.der"), Pki("crl-root.crl.der")}),
            "refused");
  // The same three lists as above, with a revoked signer in place of one on hold.
  EXPECT_EQ(OpensslVerifySays(m_dir.path(), m_pki, "signer-revoked.crt",
                              {caCrlFresh, Pki("crl-intermediate.crl.der"), Pki("crl-root.crl.der")}),
            "refused");
  // The newer list stands second here, while above the older one stood first, so openssl is seen
  // to choose by date and not by position.
  EXPECT_EQ(OpensslVerifySays(m_dir.path(), m_pki, "signer-onhold.crt",
                              {Pki("crl-intermediate.crl.der"), caCrlNewer, Pki("crl-root.crl.der")}),
            "OK");
  EXPECT_EQ(OpensslVerifySays(m_dir.path(), m_pki, "signer-onhold.crt",
                              {Pki("crl-intermediate.crl.der"), caCrlSameNameKey, Pki("crl-root.crl.der")}),
            "refused");
  const Bytes intermediateDer = Pki("intermediate.der");
  const Bytes rootDer = Pki("root.der");
  const Bytes caPkiCrl = Pki("crl-intermediate.crl.der");
  const Bytes rootPkiCrl = Pki("crl-root.crl.der");
  // The usual set of carried certificates, from the signer up to the root. Rows with another
  // signer or with the same-name CA spell out their own.
  const std::vector<Bytes> chain = {signerDer, intermediateDer, rootDer};
  const struct Row {
    const char* name;
    // A reference, so the signed documents made at the top of the test must outlive the table; as
    // locals of the same function they do.
    const std::string& document;
    std::vector<Bytes> certificates;
    std::vector<Bytes> crls;
    std::vector<Bytes> ocsps;
    // Only sound answers are named. With caExpired carried, signer.der stands alone because the
    // CA's answer ended two days ago; when both answers lie in the future, the list is empty.
    std::vector<std::string> answered;  // what sound carried answers call good, for the engine
    // It is now in all but the last two rows. Those choose a moment two days ago while their lists
    // and answers are dated an hour ago, and still expect acceptance: evidence issued after the
    // chosen time counts.
    std::time_t judged;                 // the time chosen
    bool valid;                         // what the engine and openssl say
  } rows[] = {
      {"every level answered, the CA's answer expired", signer, chain, {}, {signerGood, caExpired},
       {"signer.der"}, now, false},
      {"every level answered, the CA's answer from the future", signer, chain, {}, {signerGood, caFuture},
       {"signer.der"}, now, false},
      {"every level answered from the future", signer, chain, {}, {signerFuture, caFuture}, {}, now, false},
      {"every level listed, the root's list expired", signer, chain, {caPkiCrl, rootCrlExpired}, {}, {}, now, false},
      {"every level listed, the root's list from the future", signer, chain, {caPkiCrl, rootCrlFuture}, {}, {}, now,
       false},
      {"the root's level by a list of the root's name signed by another key", signer, chain,
       {caPkiCrl, rootCrlOtherKey}, {}, {}, now, false},
      {"the CA's level answered by a responder the CA itself delegated", signer, chain, {},
       {signerGood, caByOtherCasResponder}, {"signer.der"}, now, false},
      {"the signer revoked in the carried list and answered good", revokedSigner, chain, {caPkiCrl, rootPkiCrl},
       {revokedGood}, {"signer-revoked.der"}, now, false},
      {"the signer on hold, a newer list of the CA's name by another key omits it", onHold,
       {Pki("signer-onhold.der"), intermediateDer, sameName.der, rootDer}, {caPkiCrl, caCrlSameNameKey, rootPkiCrl},
       {}, {}, now, false},
      {"the signer on hold, a newer list of the CA lifts it", onHold, {Pki("signer-onhold.der"), intermediateDer, rootDer},
       {caPkiCrl, caCrlNewer, rootPkiCrl}, {}, {}, now, true},
      {"the signer on hold, an older list of the CA without it carried first", onHold,
       {Pki("signer-onhold.der"), intermediateDer, rootDer}, {caCrlFresh, caPkiCrl, rootPkiCrl}, {}, {}, now, false},
      {"the signer revoked, an older list of the CA without it carried first", revokedSigner, chain,
       {caCrlFresh, caPkiCrl, rootPkiCrl}, {}, {}, now, false},
      {"two issuers of one name, the signer answered by the wrong one", signer,
       {signerDer, sameName.der, intermediateDer, rootDer}, {rootPkiCrl}, {signerGoodBySameName}, {}, now, false},
      {"the time chosen before the carried lists were issued", signer, chain, {caCrlFresh, rootCrlFresh}, {}, {},
       now - 2 * kDay, true},
      {"the time chosen before the carried answers were given", signer, chain, {}, {signerGood, caGood},
       {"signer.der", "intermediate.der"}, now - 2 * kDay, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string document = WithRawValues(row.document, *tsa, row.certificates, row.crls, row.ocsps);
    // The engine's check finds the row's lists through this store, whereas the page reads them
    // from the document.
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    m_app.m_nTslMode = 2;
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, document), 0);
    // Confirms that the page recognises the document as one carrying the inserted values;
    // otherwise the verdict below would be about something else.
    ASSERT_EQ(analysis.GetXadesType(), 20);
    const std::string date = DateText(row.judged);
    // Runs before the row's lists enter the store, so the page cannot owe its verdict to them
    // being there.
    const int page = analysis.VerifyCertificate(WideFromNarrow(date));
    // Used only in the failure message, to tell a verdict reached after asking a server from one
    // based on the carried data.
    const std::optional<std::string> learned = VerifyXml();

    // Keeps each context, so that exactly the lists added for this row can be deleted afterwards.
    std::vector<kz4::certstore::CrlContextPtr> added;
    for (const Bytes& der : row.crls) {
      added.push_back(kz4::certstore::CrlContext::FromDer(der));
      ASSERT_NE(added.back(), nullptr);
      ca->AddCrl(added.back());
    }
    std::vector<std::vector<unsigned char>> answered;
    for (const std::string& file : row.answered) {
      // The engine is given the certificates whose answers were good, not the answers themselves.
      answered.push_back(Pki(file));
    }
    KZ4XAdES engine;
    // The very document the page judged, narrowed again.
    ASSERT_TRUE(engine.SetSignatureFile(1, NarrowFromWide(document).c_str()));
    int32_t levels = 0;
    const bool judged = engine.VerifyAnsweredCertificate(0, date.c_str(), false, 0, answered, &levels);
    // Must happen before the next row. The list that lifts the hold would otherwise still be in
    // the store for the row after it, where an older list is carried and a refusal is expected. It
    // also comes before the checks, so a failed one does not skip it.
    for (const kz4::certstore::CrlContextPtr& crl : added) {
      ca->DeleteCrl(*crl);
    }
    EXPECT_EQ(judged, row.valid) << "the engine: " << std::hex << engine.GetLastError();
    // The page has two accepting answers, 0 and 1; any other number counts as a refusal.
    EXPECT_EQ(page == 0 || page == 1, row.valid)
        << "the page answered " << page << (learned ? " after asking a server" : " from the carried data");
    // Follows from the two checks above when both pass. When one fails, it shows whether page and
    // engine at least agree with each other, so a wrong expectation can be told from a real
    // difference.
    EXPECT_EQ(page == 0 || page == 1, judged) << "the page answered " << page;
  }
}

}  // namespace
