#include "SystemPart.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "StoreFiles.h"
#include "StoreLocations.h"

namespace kz4::certstore {

namespace {

void AddPemCertificates(const std::vector<uint8_t>& bytes, SystemPart& out) {
  kz4::openssl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) {
    return;
  }
  while (true) {
    kz4::openssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    if (auto context = CertContext::FromX509(cert.get())) {
      out.certificates.push_back(std::move(context));
    }
  }
  ERR_clear_error();  // the end of the bundle shows as a "no start line" error
}

SystemPart Parse(const std::vector<uint8_t>& bytes, const std::string& extension) {
  SystemPart part;
  if (extension == ".der" || extension == ".cer") {
    if (auto cert = CertContext::FromDer(bytes)) {
      part.certificates.push_back(std::move(cert));
    }
  } else if (extension == ".crt" || extension == ".pem") {
    AddPemCertificates(bytes, part);
  } else if (extension == ".crl") {
    if (auto crl = CrlContext::FromDer(bytes)) {
      part.crls.push_back(std::move(crl));
    }
  }
  return part;
}

// A file's parsing is a function of its bytes and its extension. Each file is read at every
// opening, which is cheap, but parsed again only when its bytes differ from those last parsed at
// its path: a store is opened several times for each chain walked, and Debian's bundle alone
// holds some 150 certificates. The bytes are compared, not the file's times, so every change is
// seen, also one written through a shared mapping, which Linux does not always stamp.
std::shared_ptr<const SystemPart> ParsedFile(const std::filesystem::path& path) {
  struct Parsed {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const SystemPart> part;
  };
  static std::mutex mutex;
  static std::map<std::string, Parsed> parsed;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  const std::lock_guard<std::mutex> lock(mutex);
  if (!bytes) {
    parsed.erase(path.string());
    return nullptr;
  }
  Parsed& entry = parsed[path.string()];
  if (!entry.part || entry.bytes != *bytes) {
    entry.part = std::make_shared<const SystemPart>(Parse(*bytes, path.extension().string()));
    entry.bytes = std::move(*bytes);
  }
  return entry.part;
}

void AddFile(const std::filesystem::path& path, SystemPart& out) {
  const std::shared_ptr<const SystemPart> part = ParsedFile(path);
  if (!part) {
    return;
  }
  out.certificates.insert(out.certificates.end(), part->certificates.begin(),
                          part->certificates.end());
  out.crls.insert(out.crls.end(), part->crls.begin(), part->crls.end());
}

}  // namespace

SystemPart SystemPart::Load(const std::string& canonicalName) {
  SystemPart part;
  const auto root = SystemPartRoot();
  if (!root) {
    if (canonicalName == "ROOT") {
      AddFile(SystemCaBundle(), part);
    }
    return part;
  }
  const auto folder = ChildPath(*root, canonicalName);
  std::error_code ec;
  if (!folder || !std::filesystem::is_directory(*folder, ec)) {
    return part;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
    if (entry.is_regular_file(ec)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    AddFile(file, part);
  }
  return part;
}

}  // namespace kz4::certstore
