// The reference resolver: the address a URI becomes, entries served from memory whatever
// their URI, and files and loopback HTTP resources read by address.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <xercesc/util/BinInputStream.hpp>

#include "KZ4XMLDSig.h"
#include "MemoryURIResolver.h"
#include "ServedFile.h"
#include "StreamBytes.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlSecurityStart.h"
#include "XmlText.h"

namespace {

using kz4test::ReadAll;

std::string Resolve(MemoryURIResolver& resolver, const std::string& uri) {
  return ReadAll(resolver.resolveURI(kz4::xml::XmlPtr(kz4::xml::ToXml(uri))));
}

TEST(MemoryURIResolverTest, Addresses) {
  struct Case {
    const char* uri;
    std::optional<std::string> base;
    const char* address;
  };
  const Case cases[] = {
      {"a.xml", "/srv/docs/", "file:///srv/docs/a.xml"},
      {"a.xml", std::nullopt, "file:///a.xml"},
      {"/srv/docs/a.xml", std::nullopt, "file:///srv/docs/a.xml"},
      {"docs\\sub\\a.xml", "/srv/", "file:///srv/docs/sub/a.xml"},
      {"\\srv\\docs\\a.xml", std::nullopt, "file:///srv/docs/a.xml"},
      {"http://127.0.0.1/a.xml", "/srv/", "http://127.0.0.1/a.xml"},
      {"https://example.invalid/a", std::nullopt, "https://example.invalid/a"},
      {"file:///srv/a.xml", "/other/", "file:///srv/a.xml"},
      {"ab", "/srv/", "file:///ab"},
      {"a", "/srv/", "file://a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(MemoryURIResolver::Address(c.uri, c.base), c.address);
  }
}

// While verifying, a URI no entry serves is read only from a file under the base folder: the place
// beneath it is taken as written, and the file is opened there with no link followed.
TEST(MemoryURIResolverTest, PlaceUnderBase) {
  kz4test::TempDir dir;
  const std::string base = (dir.path() / "base").string();
  using Place = MemoryURIResolver::PlaceUnderBase;
  struct Case {
    std::string uri;
    std::optional<std::string> base;
    std::optional<Place> place;
  };
  const Case cases[] = {
      {"sub/in.xml", base + "/", Place{base, "sub/in.xml"}},
      {"sub/in.xml", base, std::nullopt},  // no "/" after the folder: "base" + "sub/..."
      {"sub\\in.xml", base + "/", Place{base, "sub/in.xml"}},
      {"sub/./../sub/in.xml", base + "/", Place{base, "sub/in.xml"}},
      {"file://" + base + "/sub/in.xml", base + "/", Place{base, "sub/in.xml"}},
      {"sub/in.xml", std::nullopt, std::nullopt},
      {"../base-other/out.xml", base + "/", std::nullopt},
      {"file://" + (dir.path() / "base-other" / "out.xml").string(), base + "/", std::nullopt},
      {"away/out.xml", base + "/", Place{base, "away/out.xml"}},  // the open follows no link
      {"http://127.0.0.1/sub/in.xml", base + "/", std::nullopt},
      {"sub/in.xml", "http://127.0.0.1/", std::nullopt},
      {"sub", base + "/", Place{base, "sub"}},
      {"", base + "/", std::nullopt},
      {"sub/..", base + "/", std::nullopt},  // the folder itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " under " + c.base.value_or("(none)"));
    EXPECT_EQ(MemoryURIResolver::UnderBase(c.uri, c.base), c.place);
  }
}

// What a resolver that reaches only the base folder reads: regular files beneath it, never
// through a link (to a file or a folder, inside or outside the folder), never a folder.
TEST(MemoryURIResolverTest, BaseFolderFilesAreOpenedBeneathItWithNoLinkFollowed) {
  kz4::xml::StartXmlSecurity();
  kz4test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "base" / "sub");
  std::filesystem::create_directories(dir.path() / "base-other");
  dir.WriteFile("base/sub/in.xml", "<in/>");
  dir.WriteFile("base-other/out.xml", "<out/>");
  std::filesystem::create_symlink(dir.path() / "base-other", dir.path() / "base" / "away");
  std::filesystem::create_symlink(dir.path() / "base-other" / "out.xml",
                                  dir.path() / "base" / "out-link.xml");
  std::filesystem::create_symlink("sub/in.xml", dir.path() / "base" / "in-link.xml");
  std::filesystem::create_symlink("sub", dir.path() / "base" / "sub-link");
  struct Case {
    const char* uri;
    const char* read;  // "<null>" when nothing is read
  };
  const Case cases[] = {
      {"sub/in.xml", "<in/>"},
      {"sub/./../sub/in.xml", "<in/>"},
      {"away/out.xml", "<null>"},     // a folder link leading out
      {"out-link.xml", "<null>"},     // a file link leading out
      {"in-link.xml", "<null>"},      // a file link that stays inside
      {"sub-link/in.xml", "<null>"},  // a folder link that stays inside
      {"sub", "<null>"},              // a folder
      {"../base-other/out.xml", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    MemoryURIResolver resolver(nullptr, MemoryURIResolver::Reach::kUnderBaseFolder);
    resolver.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml((dir.path() / "base").string() + "/")));
    EXPECT_EQ(Resolve(resolver, c.uri), c.read);
  }
}

TEST(MemoryURIResolverTest, EntriesServedFromMemoryElseByAddress) {
  kz4::xml::StartXmlSecurity();
  kz4test::TempDir dir;
  dir.WriteFile("a.xml", "<a>file</a>");
  std::filesystem::create_directories(dir.path() / "sub");
  dir.WriteFile("sub/b.txt", "bee");
  KZ4XMLDSig signer;
  ASSERT_TRUE(signer.SetXMLToSign(1, u"x.xml", u"<x>wide</x>"));
  ASSERT_TRUE(signer.SetFileContent(1, "a.xml", "memory", 6));
  ASSERT_TRUE(signer.SetFileToSign(5, "sub\\b.txt", "ftp://no/where"));  // URI only
  MemoryURIResolver resolver(signer.References());
  resolver.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(dir.path().string() + "/")));

  EXPECT_EQ(Resolve(resolver, "a.xml"), "memory");
  const std::u16string wide = u"<x>wide</x>";
  EXPECT_EQ(Resolve(resolver, "x.xml"),
            std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  EXPECT_EQ(Resolve(resolver, "sub\\b.txt"), "bee");  // no content: read by address
  EXPECT_EQ(Resolve(resolver, "A.XML"), "<null>");    // exact comparison; no such file

  std::unique_ptr<XSECURIResolver> copy(resolver.clone());
  EXPECT_EQ(ReadAll(copy->resolveURI(kz4::xml::XmlPtr(u"sub/b.txt"))), "bee");
  EXPECT_EQ(resolver.resolveURI(nullptr), nullptr);
}

// A file read once is served as it was read to the resolver and its clones, so what a check read
// is what the digest reads, even when the file changes in between; another resolver reads it anew.
TEST(MemoryURIResolverTest, AFileReadOnceIsServedAsRead) {
  kz4::xml::StartXmlSecurity();
  kz4test::TempDir dir;
  dir.WriteFile("d.xml", "<p>100</p>");
  const std::string base = dir.path().string() + "/";
  for (const auto reach :
       {MemoryURIResolver::Reach::kUnderBaseFolder, MemoryURIResolver::Reach::kAnyAddress}) {
    SCOPED_TRACE(reach == MemoryURIResolver::Reach::kAnyAddress ? "any address" : "base folder");
    dir.WriteFile("d.xml", "<p>100</p>");
    MemoryURIResolver resolver(nullptr, reach);
    resolver.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(base)));
    const std::unique_ptr<XSECURIResolver> copy(resolver.clone());
    EXPECT_EQ(Resolve(resolver, "d.xml"), "<p>100</p>");
    dir.WriteFile("d.xml", "<p>&e;900</p>");
    EXPECT_EQ(Resolve(resolver, "d.xml"), "<p>100</p>");
    EXPECT_EQ(ReadAll(copy->resolveURI(kz4::xml::XmlPtr(u"d.xml"))), "<p>100</p>");
    MemoryURIResolver fresh(nullptr, reach);
    fresh.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(base)));
    EXPECT_EQ(Resolve(fresh, "d.xml"), "<p>&e;900</p>");
  }
}

TEST(MemoryURIResolverTest, HttpReadUnchanged) {
  KZ4_REQUIRE_HTTP(ports);
  kz4::xml::StartXmlSecurity();
  const kz4test::ServedFile served("resolver-ref.xml", "<served/>");
  MemoryURIResolver resolver(nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  EXPECT_EQ(Resolve(resolver, url), "<served/>");
}

}  // namespace
