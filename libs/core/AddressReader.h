// The one reader of the addresses the libraries accept: "file:///" (through FileUrl and the
// document file readers), "http://" and "https://" (through HttpSession, with its deadline,
// redirects and size cap). Each caller passes the rule its interface gives (letter case of the
// web schemes, shortest address, which schemes) and maps a failure to its own code and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "WholeFile.h"

namespace kz4::address {

enum class Scheme { kFile, kHttp, kHttps };

// How "http://" and "https://" must be written. "file:///" is a file address in any case of
// letters, as FileUrl reads it.
enum class WebLetters { kAnyCase, kLowerCase };

// Which reader takes a file: the document reader with the HTTP body cap, or the whole-file
// reader with its 2 GiB bound.
enum class FileBound { kDocumentCap, kWholeFile };

struct Rule {
  WebLetters webLetters = WebLetters::kAnyCase;
  // Shorter texts are no address; every scheme also needs something after its prefix.
  size_t minimumLength = 0;
  bool file = true;
  bool http = true;
  bool https = false;
  FileBound fileBound = FileBound::kDocumentCap;
};

// A recognised address: for kFile the POSIX path (its leading '/' kept), for the web schemes the
// address with its scheme in lower case (the downloaders take no other).
struct Address {
  Scheme scheme;
  std::string target;
};

enum class Failure {
  kNoAddress,      // no scheme the rule accepts
  kFileNotOpened,  // missing, unreadable or not a regular file
  kFileEmpty,
  kFileTooLong,
  kFileShortRead,
  kFileFailed,
  kWebOpen,     // the session could not be opened for the address
  kWebRequest,  // the exchange failed
  kWebClose,
};

using Bytes = std::vector<unsigned char>;
using Result = std::variant<Bytes, Failure>;

// The address the text names under the rule; nothing when it names none the rule accepts.
std::optional<Address> Recognise(std::string_view text, const Rule& rule);

// The failure a file reader's status stands for (kFileFailed for kOk, which is none).
Failure FileFailure(kz4::files::ReadStatus status);

// The bytes of a local file, read by the bound's reader.
Result ReadFile(const std::string& path, FileBound bound);

// One GET through a session of its own.
Result ReadWeb(const std::string& address);

// Recognises the text under the rule and reads what it names; what it read goes to a living
// DocumentReadRecord too.
Result Read(std::string_view text, const Rule& rule);

}  // namespace kz4::address
