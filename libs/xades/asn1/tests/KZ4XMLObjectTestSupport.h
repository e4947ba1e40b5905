// Helpers shared by the query and editing tests of KZ4XMLObject: the OCSP request template they
// both query and fill, and the openssl command whose printout the tests compare with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunProcess.h"

namespace xmlobjecttest {

// The OCSP request template in the ASN.1 form, with the nonce nested in its extension value.
inline constexpr const char* kOcspTemplate =
    "<SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE>"
    "<OBJECT_IDENTIFIER>2b0e03021a</OBJECT_IDENTIFIER><NULL/></SEQUENCE>"
    "<OCTET_STRING>0102</OCTET_STRING><OCTET_STRING>0304</OCTET_STRING><INTEGER>05</INTEGER>"
    "</SEQUENCE></SEQUENCE></SEQUENCE><Context-Specific order=\"2\"><SEQUENCE><SEQUENCE>"
    "<OBJECT_IDENTIFIER>2b0601050507300102</OBJECT_IDENTIFIER><OCTET_STRING><OCTET_STRING>"
    "0000000000000000</OCTET_STRING></OCTET_STRING></SEQUENCE></SEQUENCE></Context-Specific>"
    "</SEQUENCE></SEQUENCE>";

inline constexpr const char* kCertIdOctets =
    "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/OCTET_STRING";
inline constexpr const char* kSerialPath = "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/INTEGER";
inline constexpr const char* kNoncePath =
    "SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE/OCTET_STRING/OCTET_STRING";

inline std::vector<unsigned char> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Standard output of the openssl command; a failing run fails the calling test.
inline std::string RunOpenssl(const std::vector<std::string>& argv) {
  auto full = argv;
  full.insert(full.begin(), "openssl");
  const auto result = kz4test::RunProcess(full);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
  return result.out;
}

// The rest of the first line of openssl's printout after "label: ".
inline std::string PrintedField(const std::string& printout, const std::string& label) {
  const size_t at = printout.find(label + ": ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << label << " in " << printout;
    return {};
  }
  const size_t start = at + label.size() + 2;
  return printout.substr(start, printout.find('\n', start) - start);
}

// The nonce of an OCSP request as `openssl ocsp -req_text` prints it: the extension value, an
// OCTET STRING (04 10) holding the nonce bytes, in upper-case hex.
inline std::string PrintedNonceExtension(const std::string& printout) {
  const size_t label = printout.find("OCSP Nonce:");
  const size_t at = printout.find_first_of("0123456789ABCDEF", label + 11);
  if (label == std::string::npos || at == std::string::npos) {
    ADD_FAILURE() << "no nonce in " << printout;
    return {};
  }
  return printout.substr(at, printout.find_first_not_of("0123456789ABCDEF", at) - at);
}

inline std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

}  // namespace xmlobjecttest
