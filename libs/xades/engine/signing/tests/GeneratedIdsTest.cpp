// The Ids the signature builder makes while the document fills: each takes the smallest number
// that no element of the document carries at that moment, counting the Ids that embedded objects
// bring in (their chosen Ids and the Ids inside their content) and those made before it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "TestEnv.h"

namespace {

// The Id attributes (any letter case) and URI attributes of the text, in order.
std::vector<std::string> IdsAndUris(const std::string& text) {
  static const std::regex kAttribute("\\b([Ii][Dd]|URI)=\"([^\"]*)\"");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kAttribute);
       it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str() + "=" + (*it)[2].str());
  }
  return found;
}

TEST(GeneratedIds, NumbersSkipTheIdsObjectsBringAndThoseMadeBefore) {
  KZ4_REQUIRE_PKI(pki);
  const signtest::SignerStore store(pki);
  KZ4XAdES x;
  const struct {
    const char* content;
    const char* chosenId;  // "" to have one made
  } objects[] = {
      {"<a>1</a>", "ZOLM-Reference-Id-1"},
      {"<a><b Id=\"ZOLM-Reference-Id-3\">2</b></a>", ""},
      {"<a>3</a>", "ZOLM-Object-Id-3"},
      {"<a ID=\"ZOLM-SignedDataObjectProperties-Id-1\">4</a>", ""},
  };
  for (const auto& object : objects) {
    ASSERT_TRUE(x.SetObjectToSign(1, 0, object.content, object.chosenId)) << engtest::ErrorText(x);
  }
  ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(pki / "signer.der").c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);

  const std::vector<std::string> expected = {
      "Id=ZOLM-Signature-Id-1",
      "Id=ZOLM-SignedInfo-Id-1",
      // Reference 1 is the first object's chosen Id, 3 is inside the second object's content.
      "Id=ZOLM-Reference-Id-2",
      "URI=#ZOLM-Reference-Id-1",
      "Id=ZOLM-Reference-Id-4",
      // Object 1 holds the qualifying properties.
      "URI=#ZOLM-Object-Id-2",
      "Id=ZOLM-Reference-Id-5",
      "URI=#ZOLM-Object-Id-3",
      "Id=ZOLM-Reference-Id-6",
      // Object 3 was chosen by the third object before the fourth took its number.
      "URI=#ZOLM-Object-Id-4",
      "Id=ZOLM-Reference-Id-7",
      "URI=#ZOLM-SignedProperties-Id-1",
      "Id=ZOLM-SignatureValue-Id-1",
      "Id=ZOLM-KeyInfo-Id-1",
      "Id=ZOLM-Object-Id-1",
      "Id=ZOLM-QualifyingProperties-Id-1",
      "Id=ZOLM-SignedProperties-Id-1",
      "Id=ZOLM-SignedSignatureProperties-Id-1",
      "Id=ZOLM-Reference-Id-1",
      "Id=ZOLM-Object-Id-2",
      "Id=ZOLM-Reference-Id-3",
      "Id=ZOLM-Object-Id-3",
      "Id=ZOLM-Object-Id-4",
      "ID=ZOLM-SignedDataObjectProperties-Id-1",
  };
  EXPECT_EQ(IdsAndUris(engtest::Signed(x)), expected);
}

}  // namespace
