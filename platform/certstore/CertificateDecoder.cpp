/*
 * Decodes DER certificates and keeps recent results for the whole process, so that the same bytes
 * need not be parsed again. A lookup compares the complete input and moves a hit to the front; a
 * miss is parsed and added there, and the entry at the back falls out once the limit is passed.
 * One mutex guards the list.
 */
#include "CertificateDecoder.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

namespace kz4::certstore {
namespace {

// A few dozen certificates cover a signing service's signers and chains; larger bytes than a
// certificate needs are decoded every time instead of being kept.
constexpr size_t kKeptCertificates = 32;
constexpr size_t kLargestKept = 16 * 1024;

// The key is the whole input, including anything after the certificate; length tells how much of
// it the certificate took.
struct Kept {
  std::vector<uint8_t> der;
  kz4::openssl::X509Ptr certificate;
  size_t length = 0;
};

struct KeptCertificates {
  std::mutex lock;
  std::list<Kept> recentFirst;
};

KeptCertificates& ProcessKeptCertificates() {
  static KeptCertificates* kept = new KeptCertificates();  // never destroyed: used at exit too
  return *kept;
}

CertificateDecoder::Decoded Share(const Kept& kept) {
  return {kz4::openssl::UpRef(kept.certificate.get()), kept.length};
}

}  // namespace

CertificateDecoder::Decoded CertificateDecoder::Decode(std::span<const uint8_t> der) {
  const bool keep = !der.empty() && der.size() <= kLargestKept;
  KeptCertificates& kept = ProcessKeptCertificates();
  if (keep) {
    const std::lock_guard<std::mutex> guard(kept.lock);
    const auto found = std::find_if(kept.recentFirst.begin(), kept.recentFirst.end(),
                                    [&der](const Kept& entry) {
                                      return std::equal(entry.der.begin(), entry.der.end(),
                                                        der.begin(), der.end());
                                    });
    if (found != kept.recentFirst.end()) {
      // splice relinks the node without copying it, so the hit becomes front().
      kept.recentFirst.splice(kept.recentFirst.begin(), kept.recentFirst, found);
      return Share(kept.recentFirst.front());
    }
  }
  const unsigned char* cursor = der.data();
  Decoded decoded;
  // Parsing runs outside the lock, so a slow decode does not hold up other threads. d2i_X509 moves
  // cursor past the certificate, which gives the length below.
  decoded.certificate.reset(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  // Failures are returned with a null certificate and are not kept.
  if (!decoded.certificate) {
    return decoded;
  }
  decoded.length = static_cast<size_t>(cursor - der.data());
  if (keep) {
    Kept entry{std::vector<uint8_t>(der.begin(), der.end()),
               kz4::openssl::UpRef(decoded.certificate.get()), decoded.length};
    if (entry.certificate) {
      const std::lock_guard<std::mutex> guard(kept.lock);
      kept.recentFirst.push_front(std::move(entry));
      if (kept.recentFirst.size() > kKeptCertificates) {
        kept.recentFirst.pop_back();
      }
    }
  }
  return decoded;
}

}  // namespace kz4::certstore
