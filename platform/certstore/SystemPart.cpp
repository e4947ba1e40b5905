#include "SystemPart.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>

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

void AddFile(const std::filesystem::path& path, SystemPart& out) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    return;
  }
  const std::string ext = path.extension().string();
  if (ext == ".der" || ext == ".cer") {
    if (auto cert = CertContext::FromDer(*bytes)) {
      out.certificates.push_back(std::move(cert));
    }
  } else if (ext == ".crt" || ext == ".pem") {
    AddPemCertificates(*bytes, out);
  } else if (ext == ".crl") {
    if (auto crl = CrlContext::FromDer(*bytes)) {
      out.crls.push_back(std::move(crl));
    }
  }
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
