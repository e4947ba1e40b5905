/*
 * Checks the URI helpers against texts written out in full, so a wrong constant fails as surely as
 * a wrong helper. The joined and UTF-16 values are constexpr, so a helper that stops working at
 * compile time breaks the build before a test runs. The rest covers which namespace is read as
 * which, and which Type URIs count as signed properties.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "XmlUris.h"

namespace {

// Texts joined at compile time, as the markup that embeds a URI is made.
constexpr auto kQuotedDsig = kz4::uri::Join("\"", kz4::uri::kXmlDsig, "\"");
constexpr auto kEncoding = kz4::uri::Join(" Encoding=\"", kz4::uri::kBase64Transform, "\"");
// A single part has to come through unchanged.
constexpr auto kJustOne = kz4::uri::Join(kz4::uri::kC14n);
// Empty parts at either end must add neither characters nor terminators.
constexpr auto kWithEmpty = kz4::uri::Join("", kz4::uri::kXmlSchema, "");

struct JoinCase {
  std::string_view joined;
  size_t size;  // of the array, the terminator included
  std::string_view expected;
};

TEST(XmlUrisTest, JoinedTextsAreTheConcatenationWithOneTerminator) {
  const JoinCase cases[] = {
      {kQuotedDsig.data(), kQuotedDsig.size(), "\"http://www.w3.org/2000/09/xmldsig#\""},
      {kEncoding.data(), kEncoding.size(),
       " Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\""},
      {kJustOne.data(), kJustOne.size(), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"},
      {kWithEmpty.data(), kWithEmpty.size(), "http://www.w3.org/2001/XMLSchema"},
  };
  for (const JoinCase& row : cases) {
    SCOPED_TRACE(std::string(row.expected));
    // The view was made from a bare pointer and so ends at the first NUL; a terminator left
    // between two parts would cut it short here.
    EXPECT_EQ(row.joined, row.expected);
    // The size catches what the view cannot see, such as extra bytes after the terminator: the 32
    // characters of the schema URI need an array of 33.
    EXPECT_EQ(row.size, row.expected.size() + 1);
  }
}

constexpr kz4::uri::Utf16Uri kDsig16(kz4::uri::kXmlDsig);
constexpr kz4::uri::Utf16Uri kXades16(kz4::uri::kXades132);
constexpr kz4::uri::Utf16Uri kW3c16(kz4::uri::kW3cStart);

TEST(XmlUrisTest, Utf16FormsMatchTheirAsciiTexts) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {kDsig16.View(), u"http://www.w3.org/2000/09/xmldsig#"},
      {kXades16.View(), u"http://uri.etsi.org/01903/v1.3.2#"},
      {kW3c16.View(), u"http://www.w3.org"},
  };
  for (const auto& [made, expected] : cases) {
    EXPECT_EQ(made, expected);
  }
  // The W3C start really is how the W3C namespaces begin.
  EXPECT_TRUE(std::string_view(kz4::uri::kXmlDsig).starts_with(kz4::uri::kW3cStart));
  // The counterpart with an ETSI namespace shows that the start does not match just any URI.
  EXPECT_FALSE(std::string_view(kz4::uri::kXades132).starts_with(kz4::uri::kW3cStart));
}

// XAdES 1.2.2 is read as 1.3.2 and never the other way round: a 1.3.2 reader takes both, a
// reader of another namespace only its own.
TEST(XmlUrisTest, Xades122ReadAsXades132Only) {
  // The rows try both directions of the 1.2.2 and 1.3.2 pair, then an older, a newer and an empty
  // namespace, none of which reads as 1.3.2.
  const struct {
    std::string_view found;
    std::string_view asked;
    bool reads;
  } cases[] = {
      {kz4::uri::kXades132, kz4::uri::kXades132, true},
      {kz4::uri::kXades122, kz4::uri::kXades132, true},
      {kz4::uri::kXades122, kz4::uri::kXades122, true},
      {kz4::uri::kXades132, kz4::uri::kXades122, false},
      {kz4::uri::kXades141, kz4::uri::kXades132, false},
      {kz4::uri::kXades122, kz4::uri::kXmlDsig, false},
      {"http://uri.etsi.org/01903/v1.1.1#", kz4::uri::kXades132, false},
      {"", kz4::uri::kXades132, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.found) + " as " + std::string(row.asked));
    EXPECT_EQ(kz4::uri::ReadsAs(row.found, row.asked), row.reads);
  }
  EXPECT_TRUE(kz4::uri::IsSignedPropertiesType("http://uri.etsi.org/01903#SignedProperties"));
  EXPECT_TRUE(
      kz4::uri::IsSignedPropertiesType("http://uri.etsi.org/01903/v1.2.2#SignedProperties"));
  // The 1.3.2 spelling is refused although 1.3.2 is the namespace that 1.2.2 is read as.
  EXPECT_FALSE(
      kz4::uri::IsSignedPropertiesType("http://uri.etsi.org/01903/v1.3.2#SignedProperties"));
  // A trailing blank is enough to refuse the type, as nothing is trimmed.
  EXPECT_FALSE(kz4::uri::IsSignedPropertiesType("http://uri.etsi.org/01903#SignedProperties "));
}

}  // namespace
