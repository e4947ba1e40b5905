#include "MicroBenchmarks.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <array>
#include <stdexcept>

#include "EngineRoutes.h"
#include "EngineSigner.h"
#include "OpenSslOwned.h"
#include "XmlSecuritySigner.h"

namespace kz4bench {
namespace {

using EvpPkeyCtxPtr = kz4::openssl::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// PKCS#1 v1.5 signing of a ready SHA-256 digest: the floor any XML signature of one document
// stands on.
void RsaSignDigest(EVP_PKEY* key, const std::array<unsigned char, 32>& digest) {
  const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
  std::array<unsigned char, 512> signature{};
  size_t length = signature.size();
  if (context == nullptr || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size()) !=
          1) {
    throw std::runtime_error("RSA signing failed");
  }
  benchmark::DoNotOptimize(signature.data());
}

// Runs one operation per iteration; a failure ends the benchmark with its reason.
template <typename Operation>
void Loop(benchmark::State& state, Operation operation) {
  try {
    for (auto _ : state) {
      operation();
    }
    state.SetItemsProcessed(state.iterations());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void VerifyOrThrow(bool verified, const std::string& why) {
  if (!verified) {
    throw std::runtime_error("the signature does not verify: " + why);
  }
}

// The engine's routes of a benchmark's run, in its counters (Google Benchmark's JSON and table):
// the share of signatures made in one pass and the whole-document passes per operation.
void NoteRoutes(benchmark::State& state, const EngineRoutes& routes, bool signs) {
  if (signs) {
    state.counters["one_pass_share"] = routes.OnePassSignShare();
  }
  state.counters["passes"] = routes.PassesPer(static_cast<int>(state.iterations()));
}

// Throws unless the engine verifies the signed document.
void VerifyEngineSigned(const std::string& signedDocument) {
  std::string why;
  VerifyOrThrow(EngineSigner::Verify(signedDocument, why), why);
}

}  // namespace

int RunMicroBenchmarks(int argc, char** argv, const SignerFiles& signer,
                       const std::string& document) {
  const EngineSigner engine(signer);
  const XmlSecuritySigner xmlSecurity(signer);
  // Each verifier checks what its own signer makes, as a user's program would. The engine's kept
  // object signs twice first: its later signatures (the key kept from the first) must verify too.
  VerifyEngineSigned(engine.SignEnveloped(document));
  const std::string engineSigned = engine.SignEnveloped(document);
  VerifyEngineSigned(engineSigned);
  VerifyEngineSigned(engine.SignEnvelopedWithNewObject(document));
  const std::string xmlSecuritySigned = xmlSecurity.SignEnveloped(document);
  std::array<unsigned char, 32> digest{};
  digest.fill(0x5a);

  benchmark::RegisterBenchmark("engine/sign_bes", [&](benchmark::State& state) {
    const EngineRoutes routes(document.size());
    Loop(state, [&] { benchmark::DoNotOptimize(engine.SignEnveloped(document)); });
    NoteRoutes(state, routes, true);
  });
  benchmark::RegisterBenchmark("engine/sign_bes_new_object", [&](benchmark::State& state) {
    const EngineRoutes routes(document.size());
    Loop(state, [&] { benchmark::DoNotOptimize(engine.SignEnvelopedWithNewObject(document)); });
    NoteRoutes(state, routes, true);
  });
  benchmark::RegisterBenchmark("xmlsec_c/sign", [&](benchmark::State& state) {
    Loop(state, [&] { benchmark::DoNotOptimize(xmlSecurity.SignEnveloped(document)); });
  });
  benchmark::RegisterBenchmark("openssl/rsa2048_sign_digest", [&](benchmark::State& state) {
    Loop(state, [&] { RsaSignDigest(signer.Key(), digest); });
  });
  benchmark::RegisterBenchmark("engine/verify", [&](benchmark::State& state) {
    const EngineRoutes routes(engineSigned.size());
    Loop(state, [&] {
      std::string why;
      VerifyOrThrow(EngineSigner::Verify(engineSigned, why), why);
    });
    NoteRoutes(state, routes, false);
  });
  benchmark::RegisterBenchmark("xmlsec_c/verify", [&](benchmark::State& state) {
    Loop(state, [&] {
      std::string why;
      VerifyOrThrow(XmlSecuritySigner::Verify(xmlSecuritySigned, why), why);
    });
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kz4bench
