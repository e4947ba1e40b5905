#include "SystemPart.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ChangedFileCache.h"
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

// A file is parsed once and taken again while it is unchanged: a store is opened several times
// for each chain walked, and Debian's bundle alone holds some 150 certificates.
void AddFile(const std::filesystem::path& path, SystemPart& out) {
  static kz4::settings::ChangedFileCache<SystemPart> parsed;
  const std::string extension = path.extension().string();
  const auto part = parsed.Get(
      path, [&extension](const std::vector<uint8_t>& bytes) { return Parse(bytes, extension); });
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
