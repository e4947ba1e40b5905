// Independent checks of a signed document the controls made: the Id of its signature,
// xmlsec1's verdict with the test root trusted, and the engine's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "KZ4XAdES.h"
#include "RunProcess.h"

namespace activextest {

// The Id of the first Signature element of the document; empty when it has none.
inline std::string SignatureId(const std::string& document) {
  std::smatch match;
  const std::regex id(R"re(<(?:\w+:)?Signature\b[^>]*\sId="([^"]+)")re");
  return std::regex_search(document, match, id) ? match[1].str() : std::string();
}

// `documents`: the file xmlsec1 reads for a reference's URI, for each URI named.
inline kz4test::ProcessResult XmlsecVerify(
    const std::filesystem::path& pki, const std::filesystem::path& file, const std::string& signatureId,
    const std::vector<std::pair<std::string, std::filesystem::path>>& documents = {}) {
  std::vector<std::string> command = {"xmlsec1", "--verify", "--trusted-pem", (pki / "root.crt").string(),
                                      "--untrusted-pem", (pki / "intermediate.crt").string(), "--id-attr:Id",
                                      "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", "--id-attr:Id",
                                      "http://www.w3.org/2000/09/xmldsig#:Object", "--id-attr:Id",
                                      "http://www.w3.org/2000/09/xmldsig#:Signature", "--node-id", signatureId};
  for (const auto& [uri, document] : documents) {
    command.push_back("--url-map:" + uri);
    command.push_back(document.string());
  }
  command.push_back(file.string());
  return kz4test::RunProcess(command);
}

// A time-stamped XAdES signature the controls made, written to `file`: it holds its stamp, and
// the engine and xmlsec1 find it valid.
inline void ExpectStampedAndValid(const std::filesystem::path& pki, const std::filesystem::path& file,
                                  const std::string& document) {
  EXPECT_NE(document.find("SignatureTimeStamp"), std::string::npos) << document;
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, document.c_str()));
  bool valid = false;
  EXPECT_TRUE(engine.VerifySignature(0, &valid));
  EXPECT_TRUE(valid);
  const kz4test::ProcessResult xmlsec = XmlsecVerify(pki, file, SignatureId(document));
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
}

}  // namespace activextest
