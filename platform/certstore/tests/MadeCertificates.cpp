/*
 * Makes X.509 certificates in memory with OpenSSL and puts them before two judges, the `openssl
 * verify` command and the folder store. Issue yields a key together with a DER encoding, and the
 * DER is parsed again wherever OpenSSL needs the certificate itself. An issuer has to be made
 * before the certificates it signs. For the command, the DER is rewritten as PEM files in a
 * temporary folder whose object lives until the command has ended.
 */
#include "MadeCertificates.h"

#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>

#include "CertContext.h"
#include "FolderStore.h"
#include "OpenSslOutput.h"
#include "RunProcess.h"
#include "TempDir.h"

namespace kz4test {
namespace {

using ExtensionPtr = kz4::openssl::Owned<X509_EXTENSION, X509_EXTENSION_free>;
using ConfPtr = kz4::openssl::Owned<CONF, NCONF_free>;

constexpr long kDay = 24 * 60 * 60;

// A null value counts as success, so Issue can pass the profile's fields straight through in one
// && chain and a left-out extension does not break it.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  if (value == nullptr) {
    return true;
  }
  // certificatePolicies is read only with a configuration database, which may be empty.
  const ConfPtr conf(NCONF_new(nullptr));
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509V3_set_nconf(&context, conf.get());
  const ExtensionPtr extension(X509V3_EXT_nconf_nid(conf.get(), &context, nid, value));
  // X509_add_ext stores a copy, so `extension` still frees its own on return; -1 appends after the
  // extensions already there. A value OpenSSL cannot parse leaves `extension` null and gives
  // false.
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate "CN=<name>" with a new key (or `sameKeyAs`'s), signed by `issuer` (by itself
// without one); empty DER when it could not be made.
// The certificates as one PEM file in `dir`.
std::string WritePem(const TempDir& dir, const std::string& name,
                     const std::vector<std::vector<uint8_t>>& certificates) {
  std::string pem;
  for (const std::vector<uint8_t>& der : certificates) {
    // d2i_X509 moves the pointer it is given past the bytes read, hence a separate variable.
    const unsigned char* p = der.data();
    const kz4::openssl::X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    const kz4::openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function returning
    // a string does not allow.
    EXPECT_TRUE(certificate && bio && PEM_write_bio_X509(bio.get(), certificate.get()) == 1);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before `bio` is freed at
    // the end of this pass.
    const long length = bio ? BIO_get_mem_data(bio.get(), &data) : 0;
    pem.append(data == nullptr ? "" : std::string(data, static_cast<size_t>(length)));
  }
  return dir.WriteFile(name, pem).string();
}

}  // namespace

OpenSslVerdict OpenSslVerify(const std::vector<std::vector<uint8_t>>& anchors,
                             const std::vector<std::vector<uint8_t>>& intermediates,
                             const std::vector<uint8_t>& leaf) {
  const TempDir dir;
  // Policies processed as RFC 5280 has it, from its initial set anyPolicy.
  std::vector<std::string> argv{"openssl",       "verify",  "-no-CApath", "-no-CAstore",
                                "-policy_check", "-policy", "2.5.29.32.0"};
  // Without a -CAfile the command would load its default file, so an empty anchor list has to
  // switch that off explicitly.
  if (anchors.empty()) {
    argv.push_back("-no-CAfile");
  } else {
    argv.insert(argv.end(), {"-CAfile", WritePem(dir, "anchors.pem", anchors)});
  }
  if (!intermediates.empty()) {
    argv.insert(argv.end(), {"-untrusted", WritePem(dir, "intermediates.pem", intermediates)});
  }
  argv.push_back(WritePem(dir, "leaf.pem", {leaf}));
  const ProcessResult result = RunProcess(argv);
  return {result.exitCode == 0, result.out + result.err};
}

OpenSslVerdict OpenSslVerifyPartial(const std::vector<uint8_t>& trusted,
                                    const std::vector<uint8_t>& leaf, bool strict) {
  const TempDir dir;
  std::vector<std::string> argv{"openssl", "verify", "-partial_chain"};
  if (strict) {
    argv.push_back("-x509_strict");
  }
  // -trusted shuts out the default stores by itself, so the -no-CA options of OpenSslVerify are
  // not needed here. With -partial_chain the chain may end at `trusted` even if that is not
  // self-signed.
  argv.insert(argv.end(), {"-trusted", WritePem(dir, "trusted.pem", {trusted}),
                           WritePem(dir, "leaf.pem", {leaf})});
  const ProcessResult result = RunProcess(argv);
  return {result.exitCode == 0, result.out + result.err};
}

Made Issue(const std::string& name, const Profile& profile, const Made* issuer,
           const Made* sameKeyAs, long serial) {
  Made made{name, kz4::openssl::EvpPkeyPtr(EVP_EC_gen("P-256")), {}};
  if (sameKeyAs != nullptr) {
    // The duplicate is a separate key object, so both Made values can free theirs; reset drops the
    // key generated above.
    made.key.reset(EVP_PKEY_dup(sameKeyAs->key.get()));
  }
  kz4::openssl::X509Ptr certificate(X509_new());
  kz4::openssl::X509Ptr issuerCertificate;
  if (issuer != nullptr) {
    const unsigned char* p = issuer->der.data();
    issuerCertificate.reset(d2i_X509(nullptr, &p, static_cast<long>(issuer->der.size())));
  }
  // For a self-signed certificate the signer is the certificate being built. Its subject must
  // therefore be filled in before the issuer name is copied from it below.
  X509* signer = issuerCertificate ? issuerCertificate.get() : certificate.get();
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  const bool named = X509_NAME_add_entry_by_txt(
                         subject, "CN", MBSTRING_UTF8,
                         reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1;
  // The first failing step stops the chain. Version 2 is how X.509 encodes v3, which extensions
  // require. Dates are offsets in seconds: fromDays -30 gives -30 * 86400 = -2592000. Signing
  // comes last because the signature covers everything set before it; X509_sign returns the
  // signature's length, hence > 0.
  const bool made_ =
      made.key && certificate && named && X509_set_version(certificate.get(), 2) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial) == 1 &&
      X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), profile.fromDays * kDay) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), profile.toDays * kDay) != nullptr &&
      X509_set_pubkey(certificate.get(), made.key.get()) == 1 &&
      AddExtension(certificate.get(), signer, NID_basic_constraints, profile.basicConstraints) &&
      AddExtension(certificate.get(), signer, NID_key_usage, profile.keyUsage) &&
      AddExtension(certificate.get(), signer, NID_certificate_policies,
                   profile.certificatePolicies) &&
      AddExtension(certificate.get(), signer, NID_policy_constraints, profile.policyConstraints) &&
      AddExtension(certificate.get(), signer, NID_inhibit_any_policy, profile.inhibitAnyPolicy) &&
      X509_sign(certificate.get(), issuer != nullptr ? issuer->key.get() : made.key.get(),
                EVP_sha256()) > 0;
  if (made_) {
    made.der = kz4::openssl::DerBytes(i2d_X509, certificate.get()).value_or(std::vector<uint8_t>());
  }
  return made;
}

// Returns void because the ASSERT macros need it; a failure ends this function and marks the
// running test as failed, but the caller goes on.
void Store(const char* store, const Made& made) {
  const auto opened = kz4::certstore::FolderStore::Open(store);
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->AddCertificate(kz4::certstore::CertContext::FromDer(made.der), nullptr),
            kz4::certstore::StoreResult::Ok)
      << made.name;
}

}  // namespace kz4test
