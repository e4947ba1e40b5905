// Objects to sign: referenced by digest or embedded, from files, web addresses, texts, base64
// and bytes. Digests and canonical texts are checked against openssl and xmllint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "ObjectsTestHelpers.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using namespace objects_test;
using Access = KZ4XAdESTestAccess;

// Keeps one referenced and one embedded object in the lists, to show what a call leaves alone.
void AddBystanders(KZ4XAdES& x, const std::string& base64) {
  // Mode 4 adds a reference and mode 20 an embedded object. A failed ASSERT here leaves only this
  // helper, not the calling test, so callers still check the lists themselves.
  ASSERT_TRUE(x.SetFileToSign(4, "bystander", base64.c_str()));
  ASSERT_TRUE(x.SetFileToSign(20, "bystander text", base64.c_str()));
}

// Adds up the lengths of all eight parallel lists: five that grow with each reference and three
// that grow with each embedded object. The two bystanders therefore give 5 + 3 = 8, and an entry
// left half added or half removed shifts the sum even when the names look right.
size_t ObjectCount(const KZ4XAdES& x) {
  return Access::RefDigestTypes(x).size() + Access::RefDigests(x).size() +
         Access::RefNames(x).size() + Access::RefSources(x).size() + Access::RefKinds(x).size() +
         Access::ObjectTypes(x).size() + Access::ObjectContents(x).size() +
         Access::ObjectDescriptions(x).size();
}

// --- referenced objects ---

TEST(KZ4XAdESObjects, ReferencedDigestsMatchOpenssl) {
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("content.bin", kBinaryContent);
  // The CRLF at the end, the entity and the non-ASCII letters are there on purpose: a referenced
  // XML text is digested byte for byte, so any parsing or line-end change on the way would give
  // another digest than openssl's.
  const std::string xmlText = "<doc a=\"1\">zażółć &amp; text</doc>\r\n";
  const std::filesystem::path xmlFile = dir.WriteFile("doc.xml", xmlText);
  const std::string xmlBase64 = OpensslBase64(xmlText);
  const std::string contentBase64 = OpensslBase64(kBinaryContent);
  const std::string fileUrl = FileUrl(file);
  const auto* raw = reinterpret_cast<const unsigned char*>(kBinaryContent.data());

  // sameBytesAs is the file openssl digests for comparison; recordedSource is what the source list
  // must hold afterwards: the address when the call was given one, empty when the content itself
  // was passed.
  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&)> add;
    std::filesystem::path sameBytesAs;
    std::string recordedSource;
  };
  const std::vector<Case> cases = {
      {"SetFileToSign 5, file address",
       [&](KZ4XAdES& x) { return x.SetFileToSign(5, "ref", fileUrl.c_str()); }, file, fileUrl},
      {"SetFileToSign 4, base64",
       [&](KZ4XAdES& x) { return x.SetFileToSign(4, "ref", contentBase64.c_str()); }, file, ""},
      {"SetXMLToSign 0, file address",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(0, "ref", FileUrl(xmlFile).c_str()); }, xmlFile,
       FileUrl(xmlFile)},
      {"SetXMLToSign 1, text",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(1, "ref", xmlText.c_str()); }, xmlFile, ""},
      {"SetXMLToSign 2, base64",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(2, "ref", xmlBase64.c_str()); }, xmlFile, ""},
      {"SetFileContent 0, address as content",
       [&](KZ4XAdES& x) {
         // In mode 0 the bytes are the text of an address, not content, so the digest expected is
         // that of the file it points to. The length leaves out the terminating zero.
         return x.SetFileContent(0, "ref", reinterpret_cast<const unsigned char*>(fileUrl.c_str()),
                                 static_cast<uint32_t>(fileUrl.size()));
       },
       file, fileUrl},
      {"SetFileContent 1, bytes",
       [&](KZ4XAdES& x) {
         return x.SetFileContent(1, "ref", raw, static_cast<uint32_t>(kBinaryContent.size()));
       },
       file, ""},
      {"SetFileContent 4, base64 bytes",
       [&](KZ4XAdES& x) {
         // Mode 4 decodes before digesting: the base64 text goes in, yet the digest must equal
         // that of the binary file.
         return x.SetFileContent(4, "ref",
                                 reinterpret_cast<const unsigned char*>(contentBase64.data()),
                                 static_cast<uint32_t>(contentBase64.size()));
       },
       file, ""},
  };
  for (const uint32_t type : {KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA512}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + DigestOption(type));
      KZ4XAdES x;
      // The type has to be chosen before the object is added, because the digest is computed
      // during the addition and stored with the type used.
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, type));
      ASSERT_TRUE(c.add(x));
      EXPECT_EQ(x.GetLastError(), kOk);
      EXPECT_EQ(Access::RefDigestTypes(x), std::vector<int32_t>{static_cast<int32_t>(type)});
      ASSERT_EQ(Access::RefDigests(x).size(), 1u);
      EXPECT_EQ(Access::RefDigests(x)[0], OpensslDigest(c.sameBytesAs, type));
      EXPECT_EQ(Access::RefNames(x), std::vector<std::string>{"ref"});
      EXPECT_EQ(Access::RefSources(x), std::vector<std::string>{c.recordedSource});
      EXPECT_EQ(Access::RefKinds(x), std::vector<int32_t>{0});
      // A name that is not empty makes the object a reference, so nothing may land in the embedded
      // lists.
      EXPECT_TRUE(Access::ObjectTypes(x).empty());
    }
  }
}

// Adding a, b and then a again must leave b, a: the old entry is taken out and the new one goes to
// the end, rather than being overwritten in place. Anything that relies on the position of a
// reference has to allow for this shift.
TEST(KZ4XAdESObjects, SameNameAgainReplacesTheEntryAtTheEnd) {
  kz4test::TempDir dir;
  const std::string first = FileUrl(dir.WriteFile("first.txt", "first"));
  const std::string other = FileUrl(dir.WriteFile("other.txt", "other"));
  const std::filesystem::path secondFile = dir.WriteFile("second.txt", "second");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetFileToSign(5, "a", first.c_str()));
  ASSERT_TRUE(x.SetFileToSign(5, "b", other.c_str()));
  ASSERT_TRUE(x.SetFileToSign(5, "a", FileUrl(secondFile).c_str()));
  EXPECT_EQ(Access::RefNames(x), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Access::RefSources(x), (std::vector<std::string>{other, FileUrl(secondFile)}));
  ASSERT_EQ(Access::RefDigests(x).size(), 2u);
  EXPECT_EQ(Access::RefDigests(x)[1], OpensslDigest(secondFile, KZ4XADES_HASH_SHA1));
  // The old entry must leave all five lists. They are matched by index, so one stale digest type
  // or kind would pair every later entry with the wrong data.
  EXPECT_EQ(Access::RefDigestTypes(x).size(), 2u);
  EXPECT_EQ(Access::RefKinds(x).size(), 2u);
}

TEST(KZ4XAdESObjects, NameServesAsTheAddressWhenTheSourceIsEmpty) {
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("named.bin", kBinaryContent);
  const std::string url = FileUrl(file);
  KZ4XAdES x;
  // With an empty source the name is used as the address, and it stays the entry's name as well.
  ASSERT_TRUE(x.SetFileToSign(5, url.c_str(), ""));
  EXPECT_FALSE(x.SetFileContent(0, "by name", nullptr, 0));  // this name is no address
  // This uses the same name as the SetFileToSign call above, so it replaces that entry; together
  // with the refused call in between, that is why a single name is expected below.
  ASSERT_TRUE(x.SetFileContent(0, url.c_str(), nullptr, 0));
  EXPECT_EQ(Access::RefNames(x), std::vector<std::string>{url});
  // SetFileContent records the content it was given, here none.
  EXPECT_EQ(Access::RefSources(x), std::vector<std::string>{""});
  EXPECT_EQ(Access::RefDigests(x)[0], OpensslDigest(file, KZ4XADES_HASH_SHA1));

  KZ4XAdES y;
  ASSERT_TRUE(y.SetXMLToSign(0, url.c_str(), nullptr));
  // Unlike SetFileContent above, SetXMLToSign records the address it fell back to, so the source
  // equals the name here instead of being empty.
  EXPECT_EQ(Access::RefSources(y), std::vector<std::string>{url});
  EXPECT_EQ(Access::RefDigests(y)[0], OpensslDigest(file, KZ4XADES_HASH_SHA1));
}

TEST(KZ4XAdESObjects, HashChoiceBetweenAdditionsIsKeptPerEntry) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetXMLToSign(1, "one", "<a/>"));
  ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, KZ4XADES_HASH_SHA256));
  ASSERT_TRUE(x.SetXMLToSign(1, "two", "<a/>"));
  // Both entries have the same content, so they differ by algorithm alone. The first was added
  // before any choice and has the default, SHA-1 (type 0, 20 bytes); the second has SHA-256 (type
  // 1, 32 bytes). The later choice must not touch the earlier entry.
  EXPECT_EQ(Access::RefDigestTypes(x), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(Access::RefDigests(x).size(), 2u);
  EXPECT_EQ(Access::RefDigests(x)[0].size(), 20u);
  EXPECT_EQ(Access::RefDigests(x)[1].size(), 32u);
}

TEST(KZ4XAdESObjects, EmptyArgumentsForgetEveryObject) {
  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&)> call;
  };
  // Null and the empty string count alike, in either position. The row with mode 9 shows the order
  // of the checks: empty arguments clear the lists before the mode is looked at, while an unknown
  // mode with arguments is refused.
  const std::vector<Case> cases = {
      {"SetXMLToSign", [](KZ4XAdES& x) { return x.SetXMLToSign(0, nullptr, ""); }},
      {"SetXMLToSign, unknown mode", [](KZ4XAdES& x) { return x.SetXMLToSign(9, "", nullptr); }},
      {"SetFileToSign", [](KZ4XAdES& x) { return x.SetFileToSign(5, "", nullptr); }},
      {"SetFileContent", [](KZ4XAdES& x) { return x.SetFileContent(0, "", nullptr, 0); }},
      {"SetObjectToSign", [](KZ4XAdES& x) { return x.SetObjectToSign(0, 0, nullptr, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    AddBystanders(x, "QUJD");
    // An empty name with a source embeds the text instead of referencing it. The lists now hold
    // one reference and two embedded objects, so the clearing is tested on both kinds at once.
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<a/>"));
    ASSERT_EQ(Access::ObjectTypes(x).size(), 2u);
    EXPECT_TRUE(c.call(x));
    // Whichever setter is called empties the lists of both kinds, not just the kind it would add
    // to.
    EXPECT_EQ(ObjectCount(x), 0u);
  }
}

// --- embedded objects ---

TEST(KZ4XAdESObjects, EmbeddedBase64Objects) {
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("embed.bin", kBinaryContent);
  const std::string url = FileUrl(file);
  const std::string fileText = InLines(OpensslBase64(kBinaryContent));
  const std::string given = "R2l2ZW4=";
  // The blank after \x02 also ends the hex escape: with the b of "bytes" directly behind it, the
  // compiler would take that letter as a further hex digit.
  const std::string bytes = "raw \x01\x02 bytes";
  const auto* urlBytes = reinterpret_cast<const unsigned char*>(url.c_str());

  // The recorded type is the mode number passed in, and it stays so when the content comes from
  // elsewhere: modes 17 and 20 keep their own numbers even where a zero length makes them read a
  // file.
  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&)> add;
    int32_t type;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"SetFileToSign 20 keeps the text",
       [&](KZ4XAdES& x) { return x.SetFileToSign(20, "desc", given.c_str()); }, 20, given},
      {"SetFileToSign 21 reads the file",
       [&](KZ4XAdES& x) { return x.SetFileToSign(21, "desc", url.c_str()); }, 21, fileText},
      {"SetFileContent 20 keeps the content",
       [&](KZ4XAdES& x) {
         // Mode 20 expects text that is base64 already and stores it unchanged, whereas mode 17
         // below encodes the raw bytes it gets.
         return x.SetFileContent(20, "desc", reinterpret_cast<const unsigned char*>(given.data()),
                                 static_cast<uint32_t>(given.size()));
       },
       20, given},
      {"SetFileContent 17 encodes the bytes",
       [&](KZ4XAdES& x) {
         return x.SetFileContent(17, "desc", reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()));
       },
       17, OpensslBase64(bytes)},
      {"SetFileContent 16 reads the file",
       [&](KZ4XAdES& x) {
         // Mode 16 reads its bytes as an address although a length is given. For 17 and 20 the
         // length decides: above zero the bytes are the content, at zero they are an address, as
         // the last two rows show.
         return x.SetFileContent(16, "desc", urlBytes, static_cast<uint32_t>(url.size()));
       },
       16, fileText},
      {"SetFileContent 17 without length reads the file",
       [&](KZ4XAdES& x) { return x.SetFileContent(17, "desc", urlBytes, 0); }, 17, fileText},
      {"SetFileContent 20 without length reads the file",
       [&](KZ4XAdES& x) { return x.SetFileContent(20, "desc", urlBytes, 0); }, 20, fileText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(c.add(x));
    EXPECT_EQ(x.GetLastError(), kOk);
    EXPECT_EQ(Access::ObjectTypes(x), std::vector<int32_t>{c.type});
    EXPECT_EQ(Access::ObjectContents(x), std::vector<std::string>{c.content});
    // For an embedded object the second argument is its description, not a reference name, so the
    // reference lists stay empty.
    EXPECT_EQ(Access::ObjectDescriptions(x), std::vector<std::string>{"desc"});
    EXPECT_TRUE(Access::RefNames(x).empty());
  }
}

TEST(KZ4XAdESObjects, EmbeddedXmlIsCanonicalWithoutDeclaration) {
  // Each part gives canonicalization something to change: the declaration goes, CRLF becomes LF
  // while the written &#13; survives as a character reference, a moves in front of z with the
  // prefixed attribute last, single quotes become double, and the empty element gets an end tag.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<root xmlns=\"urn:r\" xmlns:p=\"urn:p\" z=\"2\" a=\"1\" p:m=\"x&#13;y\">\r\n"
      "  <p:empty/>\n  <c v='&lt;&amp;&quot;'>t &amp; u &gt; zażółć</c>\n</root>";
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("embed.xml", xml);
  const kz4test::ProcessResult c14n = kz4test::RunProcess({"xmllint", "--c14n", file.string()});
  ASSERT_EQ(c14n.exitCode, 0) << c14n.err;
  const std::string base64 = OpensslBase64(xml);

  // The type tells where the XML came from, not which setter took it: 1 when it was read from an
  // address, 2 when it was passed as text or base64.
  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&)> add;
    int32_t type;
    const char* description;
  };
  const std::vector<Case> cases = {
      {"SetXMLToSign 0, file address",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(0, "", FileUrl(file).c_str()); }, 1, ""},
      {"SetXMLToSign 1, text", [&](KZ4XAdES& x) { return x.SetXMLToSign(1, nullptr, xml.c_str()); },
       2, ""},
      {"SetXMLToSign 2, base64", [&](KZ4XAdES& x) { return x.SetXMLToSign(2, "", base64.c_str()); },
       2, ""},
      {"SetObjectToSign 0, file address",
       [&](KZ4XAdES& x) { return x.SetObjectToSign(0, 0, FileUrl(file).c_str(), "about-it"); }, 1,
       "about-it"},
      {"SetObjectToSign 1, no description",
       [&](KZ4XAdES& x) { return x.SetObjectToSign(1, 0, xml.c_str(), nullptr); }, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(c.add(x)) << Description(x);
    EXPECT_EQ(x.GetLastError(), kOk);
    EXPECT_EQ(Access::ObjectTypes(x), std::vector<int32_t>{c.type});
    EXPECT_EQ(Access::ObjectContents(x), std::vector<std::string>{c14n.out});
    EXPECT_EQ(Access::ObjectDescriptions(x), std::vector<std::string>{c.description});
  }
}

TEST(KZ4XAdESObjects, SetObjectToSignLeavesTheErrorRecordOnSuccess) {
  KZ4XAdES x;
  // Plants an error first. SetObjectToSign does not reset the record when it succeeds, so the old
  // code must still be there afterwards, and callers have to go by the returned value rather than
  // by GetLastError.
  ASSERT_FALSE(x.SetFileToSign(99, "n", "s"));
  ASSERT_TRUE(x.SetObjectToSign(1, 0, "<a/>", "d"));
  EXPECT_EQ(x.GetLastError(), kInvalid);
  EXPECT_EQ(Access::ObjectContents(x), std::vector<std::string>{"<a></a>"});
}

// --- failures ---

TEST(KZ4XAdESObjects, FailuresRecordTheirCodeAndTextAndAddNothing) {
  kz4test::TempDir dir;
  // This file is never created, while the next one exists with no bytes; the two fail with
  // different messages when referenced by digest.
  const std::string missing = FileUrl(dir.path() / "missing.bin");
  const std::string emptyFile = FileUrl(dir.WriteFile("empty.bin", ""));
  const auto* missingBytes = reinterpret_cast<const unsigned char*>(missing.c_str());

  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&)> call;
    uint32_t code;
    std::string text;  // "<none>": no text
  };
  // The code depends on the setter as well as on the cause. A reference that cannot be digested
  // gives kNoDigest from SetXMLToSign and SetFileContent but kNotFound from SetFileToSign; a
  // source that cannot be read for embedding gives kNotFound from all of them. The SHA1::InputFile
  // texts appear because no hash type is chosen here, so the default applies.
  const std::vector<Case> cases = {
      {"SetXMLToSign unknown mode", [](KZ4XAdES& x) { return x.SetXMLToSign(3, "n", "s"); },
       kInvalid, "<none>"},
      {"SetFileToSign unknown mode", [](KZ4XAdES& x) { return x.SetFileToSign(6, "n", "s"); },
       kInvalid, "<none>"},
      {"SetFileContent unknown mode",
       [](KZ4XAdES& x) { return x.SetFileContent(2, "n", nullptr, 3); }, kInvalid, "<none>"},
      {"SetXMLToSign embedded, unreadable",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(0, "", missing.c_str()); }, kNotFound,
       "File not found"},
      {"SetXMLToSign embedded, not XML",
       [](KZ4XAdES& x) { return x.SetXMLToSign(1, "", "<a><b></a>"); }, kInvalid, "<none>"},
      {"SetXMLToSign embedded, text in front of the root",
       [](KZ4XAdES& x) { return x.SetXMLToSign(1, "", "not <xml"); },
       KZ4ER_XADES_CONTENT_OUTSIDE_ROOT,
       "KZ4XAdES::SetXMLToSign - content outside the root element: only comments, processing "
       "instructions and blanks may stand there(3)"},
      {"SetXMLToSign embedded, unbound prefix",
       [](KZ4XAdES& x) { return x.SetXMLToSign(1, "", "<p:a/>"); }, kInvalid,
       "KZ4XAdES::SetXMLToSignx; File not valid (1)."},
      {"SetObjectToSign unreadable",
       [&](KZ4XAdES& x) { return x.SetObjectToSign(0, 0, missing.c_str(), "d"); }, kNotFound,
       "File not found"},
      {"SetObjectToSign unknown mode",
       [](KZ4XAdES& x) { return x.SetObjectToSign(4, 0, "<a/>", "d"); }, kInvalid, "<none>"},
      {"SetObjectToSign no source",
       [](KZ4XAdES& x) { return x.SetObjectToSign(1, 0, nullptr, "d"); }, kInvalid, "<none>"},
      {"SetObjectToSign second not 0",
       [](KZ4XAdES& x) { return x.SetObjectToSign(0, 1, "<a/>", "d"); }, kInvalid, "<none>"},
      {"SetXMLToSign referenced, other scheme",
       [](KZ4XAdES& x) { return x.SetXMLToSign(0, "n", "ftp://host/a.xml"); }, kNoDigest,
       "Not valid file: n"},
      {"SetXMLToSign referenced, empty text",
       [](KZ4XAdES& x) { return x.SetXMLToSign(1, "n", ""); }, kNoDigest, "Not valid file: n"},
      {"SetXMLToSign referenced, missing file",
       [&](KZ4XAdES& x) { return x.SetXMLToSign(0, "n", missing.c_str()); }, kNoDigest,
       "SHA1::InputFile - File doesn't exist: " + (dir.path() / "missing.bin").string()},
      {"SetFileToSign referenced, empty file",
       [&](KZ4XAdES& x) { return x.SetFileToSign(5, "n", emptyFile.c_str()); }, kNotFound,
       "SHA1::InputFile - File is empty: " + (dir.path() / "empty.bin").string()},
      {"SetFileToSign referenced, nothing decodes",
       [](KZ4XAdES& x) { return x.SetFileToSign(4, "n", "***"); }, kNotFound, "Not valid file: n"},
      {"SetFileToSign referenced, plain path",
       [](KZ4XAdES& x) { return x.SetFileToSign(5, "n", "/etc/hostname"); }, kNotFound,
       "Not valid file: n"},
      {"SetFileToSign referenced, unreachable host",
       [](KZ4XAdES& x) { return x.SetFileToSign(5, "n", "http://127.0.0.1:1/absent.bin"); },
       kNotFound, "File not exist: http://127.0.0.1:1/absent.bin"},
      {"SetFileToSign embedded, unreadable",
       [&](KZ4XAdES& x) { return x.SetFileToSign(21, "d", missing.c_str()); }, kNotFound,
       "File not found"},
      {"SetFileToSign embedded, empty file",
       [&](KZ4XAdES& x) { return x.SetFileToSign(21, "d", emptyFile.c_str()); }, kNotFound,
       "File not found"},
      {"SetFileContent embedded 16, unreadable",
       [&](KZ4XAdES& x) {
         return x.SetFileContent(16, "d", missingBytes, static_cast<uint32_t>(missing.size()));
       },
       kNotFound, "File not found"},
      {"SetFileContent embedded 20, no content",
       [](KZ4XAdES& x) { return x.SetFileContent(20, "d", nullptr, 0); }, kNotFound,
       "File not found"},
      {"SetFileContent referenced 1, no bytes",
       [](KZ4XAdES& x) { return x.SetFileContent(1, "n", nullptr, 0); }, kNoDigest,
       "Not valid file: n"},
      {"SetFileContent referenced 0, missing file",
       [&](KZ4XAdES& x) {
         return x.SetFileContent(0, "n", missingBytes, static_cast<uint32_t>(missing.size()));
       },
       kNoDigest, "SHA1::InputFile - File doesn't exist: " + (dir.path() / "missing.bin").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    AddBystanders(x, "QUJD");
    // Taken before the call, so the comparison below shows that the earlier entries kept their
    // content and order, which the count alone would not.
    const std::vector<std::string> names = Access::RefNames(x);
    const std::vector<std::string> contents = Access::ObjectContents(x);
    EXPECT_FALSE(c.call(x));
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(Description(x), c.text);
    EXPECT_EQ(Access::RefNames(x), names);
    EXPECT_EQ(Access::ObjectContents(x), contents);
    // Five lists for the bystander reference plus three for the embedded one: a failed call may
    // leave no part of an entry behind.
    EXPECT_EQ(ObjectCount(x), 8u);
  }
}

// The HTTP body cap bounds what is read whole, not what is digested in pieces: a file one byte
// over it is referenced by its digest, but embedding it is refused as before; at the cap it is
// embedded. A small cap keeps the files small.
TEST(KZ4XAdESObjects, FileOverTheBodyCapIsReferencedButNotEmbedded) {
  constexpr size_t kCap = 64 << 10;
  const kz4test::ScopedHttpLimits cap(0, kCap);
  kz4test::TempDir dir;
  // One byte over the cap: 65536 + 1 = 65537.
  std::string bytes(kCap + 1, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) {
    // Spreads changing values over the file: the value rises by about one per byte (k = 100 gives
    // 13100 >> 7 = 102) and the sequence repeats only after 32768 bytes. A piece skipped, doubled
    // or swapped while digesting thus changes the result, which a file of equal bytes would hide
    // in part.
    bytes[k] = static_cast<char>((k * 131) >> 7);
  }
  const std::filesystem::path over = dir.WriteFile("over.bin", bytes);
  const std::filesystem::path atCap = dir.WriteFile("at.bin", bytes.substr(0, kCap));
  // The tags add 5 and 6 bytes to the 65536 letters, so this document is 11 bytes over the cap.
  const std::string xmlText = "<doc>" + std::string(kCap, 'x') + "</doc>";
  const std::filesystem::path overXml = dir.WriteFile("over.xml", xmlText);
  const std::string address = FileUrl(over);
  const std::string xmlAddress = FileUrl(overXml);
  const auto* addressBytes = reinterpret_cast<const unsigned char*>(address.c_str());
  const auto addressLength = static_cast<uint32_t>(address.size());

  const struct {
    const char* name;
    std::function<bool(KZ4XAdES&)> add;
    std::filesystem::path file;
  } referenced[] = {
      {"SetFileToSign 5", [&](KZ4XAdES& x) { return x.SetFileToSign(5, "ref", address.c_str()); },
       over},
      {"SetXMLToSign 0", [&](KZ4XAdES& x) { return x.SetXMLToSign(0, "ref", xmlAddress.c_str()); },
       overXml},
      {"SetFileContent 0",
       [&](KZ4XAdES& x) { return x.SetFileContent(0, "ref", addressBytes, addressLength); }, over},
  };
  // SHA-1 is tried beside the others because a file that cannot be read gives a different message
  // for it than for SHA-256, so one type passing says little about the rest.
  for (const uint32_t type : {KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA512}) {
    for (const auto& row : referenced) {
      SCOPED_TRACE(std::string(row.name) + " " + DigestOption(type));
      KZ4XAdES x;
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, type));
      ASSERT_TRUE(row.add(x)) << Description(x);
      EXPECT_EQ(x.GetLastError(), kOk);
      EXPECT_EQ(Access::RefDigests(x), std::vector<Bytes>{OpensslDigest(row.file, type)});
    }
  }

  // The functions take the address as a parameter so that each row can run twice, with the file
  // over the cap and with the one exactly at it.
  const struct {
    const char* name;
    bool xml;  // reads an XML document
    std::function<bool(KZ4XAdES&, const std::string&)> add;
  } embedded[] = {
      {"SetFileToSign 21", false,
       [](KZ4XAdES& x, const std::string& a) { return x.SetFileToSign(21, "d", a.c_str()); }},
      {"SetFileContent 16", false,
       [](KZ4XAdES& x, const std::string& a) {
         return x.SetFileContent(16, "d", reinterpret_cast<const unsigned char*>(a.c_str()),
                                 static_cast<uint32_t>(a.size()));
       }},
      {"SetFileContent 17 without a length", false,
       [](KZ4XAdES& x, const std::string& a) {
         // With length 0 nothing but the terminating zero marks the end of the address, so the
         // pointer has to come from a zero-terminated string.
         return x.SetFileContent(17, "d", reinterpret_cast<const unsigned char*>(a.c_str()), 0);
       }},
      {"SetXMLToSign embedded", true,
       [](KZ4XAdES& x, const std::string& a) { return x.SetXMLToSign(0, "", a.c_str()); }},
      {"SetObjectToSign", true,
       [](KZ4XAdES& x, const std::string& a) { return x.SetObjectToSign(0, 0, a.c_str(), "d"); }},
  };
  // Cuts the long document to 65536 - 6 = 65530 bytes, the opening tag and 65525 letters, and
  // closes it again with the 6-byte end tag. The result is well-formed and exactly at the cap, so
  // a refusal could not be blamed on broken XML.
  const std::string atCapXml =
      FileUrl(dir.WriteFile("at.xml", xmlText.substr(0, kCap - 6) + "</doc>"));
  for (const auto& row : embedded) {
    SCOPED_TRACE(row.name);
    KZ4XAdES refused;
    AddBystanders(refused, "QUJD");
    // The cap also holds for local files, and going over it is reported with the same code and
    // text as a file that is missing.
    EXPECT_FALSE(row.add(refused, row.xml ? xmlAddress : address));
    EXPECT_EQ(refused.GetLastError(), kNotFound);
    EXPECT_EQ(Description(refused), "File not found");
    EXPECT_EQ(ObjectCount(refused), 8u);
    KZ4XAdES taken;
    EXPECT_TRUE(row.add(taken, row.xml ? atCapXml : FileUrl(atCap))) << Description(taken);
    EXPECT_EQ(Access::ObjectContents(taken).size(), 1u);
  }
}

// Only regular files are digested: without a bound on the length, a device, a FIFO without a
// writer or a /proc file would otherwise be read for ever or block. Each is refused before a
// byte is read.
TEST(KZ4XAdESObjects, OnlyRegularFilesAreReferenced) {
  kz4test::TempDir dir;
  const std::filesystem::path fifo = dir.path() / "fifo";
  // Nothing opens this FIFO for writing, so code that opened it for reading in the usual blocking
  // way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The two devices never reach an end. The /proc and /sys entries are made up by the kernel when
  // read, yet their file type is that of a regular file, so a check of the type alone would let
  // them through.
  for (const std::string& path :
       {fifo.string(), std::string("/dev/zero"), std::string("/dev/urandom"),
        std::string("/proc/self/environ"), std::string("/sys/kernel/uevent_seqnum")}) {
    for (const uint32_t type : {KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256}) {
      SCOPED_TRACE(path + " " + DigestOption(type));
      KZ4XAdES x;
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, type));
      AddBystanders(x, "QUJD");
      EXPECT_FALSE(x.SetFileToSign(5, "n", FileUrl(path).c_str()));
      EXPECT_EQ(x.GetLastError(), kNotFound);
      // The message depends on the digest type: SHA-1 names the path, SHA-256 gives a general
      // text. The code is kNotFound for both.
      EXPECT_EQ(Description(x), type == KZ4XADES_HASH_SHA1
                                    ? "SHA1::InputFile - File doesn't exist: " + path
                                    : "read file error");
      EXPECT_EQ(ObjectCount(x), 8u);
    }
  }
}

TEST(KZ4XAdESObjects, SetObjectToSignLogsItsRefusals) {
  kz4test::TempDir dir;
  const std::filesystem::path log = dir.path() / "objects.log";
  {
    // The inner block destroys the object before the log is read, so the test does not depend on
    // when the object writes out or closes its log.
    KZ4XAdES x;
    x.LogAllOperation(log.c_str());
    EXPECT_FALSE(x.SetObjectToSign(5, 0, "<a/>", "d"));
    EXPECT_FALSE(x.SetObjectToSign(0, 2, "<a/>", "d"));
  }
  const std::string text = kz4test::ReadFileBytes(log);
  // The expected text runs from the tab to the CRLF and includes the function name and the number,
  // so rewording the log line or changing its line end fails here.
  EXPECT_NE(text.find("\tKZ4XMLXAdES::SetXMLToSign,line 8188 - INVALID ARGUMENT\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tSetObjectToSign - Exit with error code KZ4ER_NOT_IMPLEMENTED_YET\r\n"),
            std::string::npos)
      << text;
}

// --- web addresses ---

using KZ4XAdESObjectsHttp = LoopbackHttpTest;

TEST_F(KZ4XAdESObjectsHttp, ReferencedAndEmbeddedOverHttp) {
  kz4test::TempDir dir;
  // The same bytes are kept on disk as well, so openssl can digest them without going through the
  // server.
  const std::filesystem::path local = dir.WriteFile("same.bin", kBinaryContent);
  const kz4test::ServedFile served("objects.bin", kBinaryContent);
  const std::string address = Http(served.path());
  for (const uint32_t type : {KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA512}) {
    SCOPED_TRACE(DigestOption(type));
    KZ4XAdES x;
    ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, type));
    ASSERT_TRUE(x.SetFileToSign(5, "web", address.c_str())) << Description(x);
    // Here the address is the name and the source is null. The name differs from "web", so this
    // adds a second entry instead of replacing the first, and both record the same address as
    // their source.
    ASSERT_TRUE(x.SetXMLToSign(0, address.c_str(), nullptr)) << Description(x);
    EXPECT_EQ(Access::RefSources(x), (std::vector<std::string>{address, address}));
    ASSERT_EQ(Access::RefDigests(x).size(), 2u);
    EXPECT_EQ(Access::RefDigests(x)[0], OpensslDigest(local, type));
    EXPECT_EQ(Access::RefDigests(x)[1], OpensslDigest(local, type));
  }
  KZ4XAdES x;
  ASSERT_TRUE(x.SetFileToSign(21, "web", address.c_str()));
  EXPECT_EQ(Access::ObjectContents(x),
            std::vector<std::string>{InLines(OpensslBase64(kBinaryContent))});
}

TEST_F(KZ4XAdESObjectsHttp, EmbeddedXmlOverHttp) {
  const std::string xml = "<?xml version=\"1.0\"?>\n<r b=\"2\" a=\"1\"><e/></r>";
  const kz4test::ServedFile served("embed.xml", xml);
  // The trailing hyphen makes xmllint read the document from its standard input, so no file is
  // needed for the comparison.
  const kz4test::ProcessResult c14n = kz4test::RunProcess({"xmllint", "--c14n", "-"}, xml);
  ASSERT_EQ(c14n.exitCode, 0) << c14n.err;
  KZ4XAdES x;
  // A null name asks for embedding just as an empty one does, and type 1 below shows that a web
  // address counts like a file address.
  ASSERT_TRUE(x.SetXMLToSign(0, nullptr, Http(served.path()).c_str())) << Description(x);
  EXPECT_EQ(Access::ObjectTypes(x), std::vector<int32_t>{1});
  EXPECT_EQ(Access::ObjectContents(x), std::vector<std::string>{c14n.out});
}

TEST_F(KZ4XAdESObjectsHttp, HttpsIsNeverDigestedByReference) {
  // The file really is on the server, so the refusal cannot come from a missing page.
  const kz4test::ServedFile served("https-ref.xml", "<a/>");
  KZ4XAdES x;
  EXPECT_FALSE(x.SetXMLToSign(0, "secure", Https(served.path()).c_str()));
  EXPECT_EQ(x.GetLastError(), kNoDigest);
  EXPECT_EQ(Description(x), "Not valid file: secure");
  EXPECT_TRUE(Access::RefNames(x).empty());
  // The server must not have seen a request for this path: the address is turned down by its
  // scheme before anything is fetched, not after a failed download.
  EXPECT_FALSE(kz4test::HttpServerLogMentions(served.path()));
}

}  // namespace
