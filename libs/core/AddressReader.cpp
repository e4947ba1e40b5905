/*
 * Turns an address text into the bytes it names, or into a single Failure saying which step went
 * wrong. Read has Recognise match the text against the caller's rule, the file form before the web
 * forms, and hands the resulting target to ReadFile or ReadWeb. A successful read is also reported
 * to DocumentReadRecord. Nothing is kept between calls here, and each web read opens a session of
 * its own.
 */
#include "AddressReader.h"

#include <algorithm>

#include "AsciiCase.h"
#include "DocumentReadRecord.h"
#include "FileUrl.h"
#include "HttpSession.h"
#include "WholeFile.h"

namespace kz4::address {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kFile = "file:///";

bool HasPrefix(std::string_view text, std::string_view prefix, WebLetters letters,
               size_t minimumLength) {
  if (text.size() < std::max(minimumLength, prefix.size() + 1)) {
    return false;
  }
  return letters == WebLetters::kAnyCase ? kz4::text::StartsWithNoCase(text, prefix)
                                         : text.starts_with(prefix);
}

}  // namespace

Failure FileFailure(kz4::files::ReadStatus status) {
  switch (status) {
    case kz4::files::ReadStatus::kNotOpened:
      return Failure::kFileNotOpened;
    case kz4::files::ReadStatus::kEmpty:
      return Failure::kFileEmpty;
    case kz4::files::ReadStatus::kTooLong:
      return Failure::kFileTooLong;
    case kz4::files::ReadStatus::kShortRead:
      return Failure::kFileShortRead;
    case kz4::files::ReadStatus::kOk:
    case kz4::files::ReadStatus::kFailed:
      break;
  }
  return Failure::kFileFailed;
}

std::optional<Address> Recognise(std::string_view text, const Rule& rule) {
  if (rule.file && text.size() >= std::max(rule.minimumLength, kFile.size() + 1)) {
    // FileUrlToPath decides whether this is a file address; kFile serves only the length test
    // above. Without a path the text still goes on to the web schemes.
    if (std::optional<std::string> path = kz4::files::FileUrlToPath(text)) {
      return Address{Scheme::kFile, std::move(*path)};
    }
  }
  if (rule.http && HasPrefix(text, kHttp, rule.webLetters, rule.minimumLength)) {
    return Address{Scheme::kHttp, std::string(kHttp) + std::string(text.substr(kHttp.size()))};
  }
  if (rule.https && HasPrefix(text, kHttps, rule.webLetters, rule.minimumLength)) {
    return Address{Scheme::kHttps, std::string(kHttps) + std::string(text.substr(kHttps.size()))};
  }
  return std::nullopt;
}

Result ReadFile(const std::string& path, FileBound bound) {
  Bytes bytes;
  const kz4::files::ReadStatus status = bound == FileBound::kDocumentCap
                                            ? kz4::files::ReadDocumentFile(path.c_str(), bytes)
                                            : kz4::files::ReadWholeFile(path.c_str(), bytes);
  if (status != kz4::files::ReadStatus::kOk) {
    return FileFailure(status);
  }
  return bytes;
}

Result ReadWeb(const std::string& address) {
  HttpSession session;
  if (session.Open(address.c_str()) != 0) {
    return Failure::kWebOpen;
  }
  Bytes bytes;
  if (session.Request({}, bytes, "", "GET") != 0) {
    // This result is dropped so that the caller is told of the failed request.
    session.Close();
    return Failure::kWebRequest;
  }
  // A failed close fails the whole read, and the bytes already received are discarded.
  if (session.Close() != 0) {
    return Failure::kWebClose;
  }
  return bytes;
}

Result Read(std::string_view text, const Rule& rule) {
  const std::optional<Address> address = Recognise(text, rule);
  if (!address) {
    return Failure::kNoAddress;
  }
  Result read = address->scheme == Scheme::kFile ? ReadFile(address->target, rule.fileBound) : ReadWeb(address->target);
  if (const auto* bytes = std::get_if<Bytes>(&read)) {
    // The record gets the text as the caller wrote it, not the target derived from it.
    kz4::files::DocumentReadRecord::Read(text, bytes->data(), bytes->size());
  }
  return read;
}

}  // namespace kz4::address
