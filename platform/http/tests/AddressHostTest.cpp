// The host of a web address as every reader of the suite takes it: names, IPv4 addresses and IPv6
// literals split from their ports, checked, and brought to the one form in which they compare.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "AddressHost.h"

namespace {

using kz4::http::AuthorityParts;
using kz4::http::IsValidHost;
using kz4::http::NormalHost;
using kz4::http::ReadPort;
using kz4::http::SplitAuthority;
using namespace std::string_literals;
using namespace std::string_view_literals;

// What one authority text gives: the host and port texts it splits into (no host: the split
// refuses it), whether the host is one a connection takes, and its normal form.
struct AuthorityRow {
  std::string_view authority;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::optional<std::string> normal;  // nothing: no valid host
};

TEST(AddressHostTest, AuthoritiesSplitCheckedAndNormal) {
  const AuthorityRow rows[] = {
      // Names and IPv4 addresses, as before: the host runs to the first ':'.
      {"127.0.0.1", "127.0.0.1", std::nullopt, "127.0.0.1"},
      {"127.0.0.1:8000", "127.0.0.1", "8000", "127.0.0.1"},
      {"localhost", "localhost", std::nullopt, "localhost"},
      {"LocalHost.:80", "LocalHost.", "80", "localhost"},
      {"Tsa.Example-1_x.PL:443", "Tsa.Example-1_x.PL", "443", "tsa.example-1_x.pl"},
      {"127.0.0.1.", "127.0.0.1.", std::nullopt, "127.0.0.1"},
      {"host:", "host", "", "host"},
      // IPv6 literals: the colons inside the brackets are the address's own.
      {"[::1]", "[::1]", std::nullopt, "[::1]"},
      {"[::1]:8000", "[::1]", "8000", "[::1]"},
      {"[0:0:0:0:0:0:0:1]:8000", "[0:0:0:0:0:0:0:1]", "8000", "[::1]"},
      {"[0000:0000:0000:0000:0000:0000:0000:0001]", "[0000:0000:0000:0000:0000:0000:0000:0001]", std::nullopt,
       "[::1]"},
      {"[0::0:1]", "[0::0:1]", std::nullopt, "[::1]"},
      {"[::0001]:1", "[::0001]", "1", "[::1]"},
      {"[2001:DB8::A]", "[2001:DB8::A]", std::nullopt, "[2001:db8::a]"},
      {"[2001:db8:0:0:1:0:0:1]", "[2001:db8:0:0:1:0:0:1]", std::nullopt, "[2001:db8::1:0:0:1]"},
      {"[::]", "[::]", std::nullopt, "[::]"},
      // IPv4-mapped: one address however its last 32 bits are written, never the IPv4 host.
      {"[::FFFF:127.0.0.1]", "[::FFFF:127.0.0.1]", std::nullopt, "[::ffff:7f00:1]"},
      {"[::ffff:7f00:1]:80", "[::ffff:7f00:1]", "80", "[::ffff:7f00:1]"},
      {"[0:0:0:0:0:ffff:7f00:1]", "[0:0:0:0:0:ffff:7f00:1]", std::nullopt, "[::ffff:7f00:1]"},
      {"[::1.2.3.4]", "[::1.2.3.4]", std::nullopt, "[::102:304]"},
      // Groups as a browser writes them: the first longest run of zeros, never a single zero.
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2:0:0:0:3]", std::nullopt, "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", "[1:0:0:2:0:0:3:4]", std::nullopt, "[1::2:0:0:3:4]"},
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]", std::nullopt, "[1:0:2:3:4:5:6:7]"},
      {"[1:2:3:4:5:6:7:0]", "[1:2:3:4:5:6:7:0]", std::nullopt, "[1:2:3:4:5:6:7:0]"},
      {"[1:2:3:4:5:6:0:0]", "[1:2:3:4:5:6:0:0]", std::nullopt, "[1:2:3:4:5:6::]"},
      {"[FFFF:0:0:0:0:0:0:0]", "[FFFF:0:0:0:0:0:0:0]", std::nullopt, "[ffff::]"},
      {"[::1]:", "[::1]", "", "[::1]"},
      // Malformed literals and hosts.
      {"[::1", std::nullopt, std::nullopt, std::nullopt},
      {"[::1]x", std::nullopt, std::nullopt, std::nullopt},
      {"[::1]]", std::nullopt, std::nullopt, std::nullopt},
      {"[::1]@evil.example", std::nullopt, std::nullopt, std::nullopt},
      {"[::1]8000", std::nullopt, std::nullopt, std::nullopt},
      {"[zz]", "[zz]", std::nullopt, std::nullopt},
      {"[]", "[]", std::nullopt, std::nullopt},
      {"[:::1]", "[:::1]", std::nullopt, std::nullopt},
      {"[1::2::3]", "[1::2::3]", std::nullopt, std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", "[1:2:3:4:5:6:7:8:9]", std::nullopt, std::nullopt},
      {"[00001::1]", "[00001::1]", std::nullopt, std::nullopt},
      {"[127.0.0.1]", "[127.0.0.1]", std::nullopt, std::nullopt},
      {"[v1.fe]", "[v1.fe]", std::nullopt, std::nullopt},
      // A zone identifier, percent-encoded as RFC 6874 writes it or not.
      {"[fe80::1%25eth0]:80", "[fe80::1%25eth0]", "80", std::nullopt},
      {"[fe80::1%eth0]", "[fe80::1%eth0]", std::nullopt, std::nullopt},
      {"[ ::1]", "[ ::1]", std::nullopt, std::nullopt},
      // inet_pton reads a C string: a literal holding a NUL is no address, not the part before it.
      {"[::1\0]"sv, "[::1\0]"s, std::nullopt, std::nullopt},
      {"[::1\0]:80"sv, "[::1\0]"s, "80", std::nullopt},
      {"[::1\0x]"sv, "[::1\0x]"s, std::nullopt, std::nullopt},
      {"[\0::1]"sv, "[\0::1]"s, std::nullopt, std::nullopt},
      // Without brackets the first ':' ends the host.
      {"::1", "", ":1", std::nullopt},
      {"0:0:0:0:0:0:0:1", "0", "0:0:0:0:0:0:1", "0"},
      // User information is no part of a host.
      {"user@[::1]:80", "user@[", ":1]:80", std::nullopt},
      {"user@127.0.0.1", "user@127.0.0.1", std::nullopt, std::nullopt},
      {"a b", "a b", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {".", ".", std::nullopt, std::nullopt},
      {"example.com..", "example.com..", std::nullopt, std::nullopt},
      {"..", "..", std::nullopt, std::nullopt},
  };
  for (const AuthorityRow& row : rows) {
    SCOPED_TRACE(row.authority);
    const std::optional<AuthorityParts> parts = SplitAuthority(row.authority);
    ASSERT_EQ(parts.has_value(), row.host.has_value());
    if (!parts) {
      continue;
    }
    EXPECT_EQ(std::string(parts->host), *row.host);
    EXPECT_EQ(parts->port ? std::optional<std::string>(std::string(*parts->port)) : std::nullopt, row.port);
    EXPECT_EQ(NormalHost(parts->host), row.normal);
    // A connection takes the host as it is written exactly when it has a normal form, save a
    // name's final '.', which only the comparison drops.
    const std::string written(parts->host);
    if (written.empty() || written.back() != '.') {
      EXPECT_EQ(IsValidHost(parts->host), row.normal.has_value());
    }
  }
}

// An IPv6 literal in any spelling inet_pton reads: the text a browser writes for it in an origin.
// The expected texts were worked out apart from the suite, by the URL standard's serializer over
// the 128 bits Python's ipaddress reads; ties between equal runs of zeros go to the first, a lone
// zero group is written out, and an embedded IPv4 part is written as two hex groups.
TEST(AddressHostTest, Ipv6LiteralsAreWrittenAsBrowsersWriteThem) {
  const struct {
    const char* literal;
    const char* browser;
  } rows[] = {
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      {"[0:0:1:0:0:2:0:0]", "[::1:0:0:2:0:0]"},
      {"[0:0:0:1:0:0:0:2]", "[::1:0:0:0:2]"},
      {"[1:0:0:0:2:0:0:0]", "[1::2:0:0:0]"},
      {"[1:0:0:0:2::]", "[1::2:0:0:0]"},
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[0000:0000:0000:0000:0000:0000:0000:0000]", "[::]"},
      {"[0:1:0:1:0:1:0:1]", "[0:1:0:1:0:1:0:1]"},
      {"[::1:0:1:0:1:0:1]", "[0:1:0:1:0:1:0:1]"},
      {"[1:0:1:0:1:0:1::]", "[1:0:1:0:1:0:1:0]"},
      {"[0:0:1:2:3:4:5:6]", "[::1:2:3:4:5:6]"},
      {"[1:2:3:4:5:6:0:0]", "[1:2:3:4:5:6::]"},
      {"[::ffff:0:0]", "[::ffff:0:0]"},
      {"[::ffff:1.2.3.4]", "[::ffff:102:304]"},
      {"[::FFFF:1.2.3.4]", "[::ffff:102:304]"},
      {"[::1.2.3.4]", "[::102:304]"},
      {"[::0.0.0.0]", "[::]"},
      {"[::0.0.1.0]", "[::100]"},
      {"[1::2:3.4.5.6]", "[1::2:304:506]"},
      {"[::ffff:0.0.0.1]", "[::ffff:0:1]"},
      {"[0:0:0:0:0:ffff:0:1]", "[::ffff:0:1]"},
      {"[ABCD:EF01:0:0:0:0:0:0]", "[abcd:ef01::]"},
      {"[0001:0010:0100:1000:0:0:0:1]", "[1:10:100:1000::1]"},
      {"[FE80:0:0:0:0:0:0:0]", "[fe80::]"},
      {"[64:ff9b::192.0.2.33]", "[64:ff9b::c000:221]"},
      {"[::FFFF:0:255.255.255.255]", "[::ffff:0:ffff:ffff]"},
      {"[1:2:3:4:5:6:0.0.0.0]", "[1:2:3:4:5:6::]"},
      {"[1:2:3:4:5:6:7::]", "[1:2:3:4:5:6:7:0]"},
      {"[::2:3:4:5:6:7:8]", "[0:2:3:4:5:6:7:8]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.literal);
    EXPECT_EQ(NormalHost(row.literal), std::optional<std::string>(row.browser));
  }
}

// The browser's text for eight groups, worked out as the rule reads rather than as NormalHost
// walks: every group in lower-case hex, then the longest run of two or more zero groups, the
// leftmost of equal ones, replaced by "::".
std::string BrowserText(const std::array<unsigned, 8>& groups) {
  const auto join = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%x", groups[i]);
      text += (i == from ? "" : ":") + std::string(digits);
    }
    return text;
  };
  for (size_t length = 8; length >= 2; --length) {
    for (size_t start = 0; start + length <= 8; ++start) {
      if (std::all_of(groups.begin() + start, groups.begin() + start + length, [](unsigned g) { return g == 0; })) {
        return join(0, start) + "::" + join(start + length, 8);
      }
    }
  }
  return join(0, 8);
}

// Addresses drawn from a fixed seed (zero groups as often as any other, so that runs, ties and
// runs at either end come up), each written four ways inet_pton reads: every group upper-case
// with its leading zeros, a "::" over the last run of zeros (a single group too), the last 32
// bits dotted, and the browser's own text in upper case. Each gives the browser's text, and that
// text reads back as the same 128 bits: no spelling is taken for another address.
TEST(AddressHostTest, GeneratedIpv6SpellingsGiveTheBrowsersTextOfTheSameAddress) {
  std::mt19937 draw(20261216u);
  for (int n = 0; n < 4000; ++n) {
    std::array<unsigned, 8> groups{};
    for (unsigned& group : groups) {
      const uint32_t bits = draw();
      group = (bits & 1u) != 0 ? 0 : (bits & 2u) != 0 ? (bits >> 16) & 0xFFFF : (bits >> 16) & 0xF;
    }
    if (n == 0) {
      groups.fill(0);
    }
    const std::string expected = "[" + BrowserText(groups) + "]";
    std::vector<std::string> spellings;
    std::string full;
    char digits[8];
    for (size_t i = 0; i < 8; ++i) {
      std::snprintf(digits, sizeof digits, "%04X", groups[i]);
      full += (i == 0 ? "" : ":") + std::string(digits);
    }
    spellings.push_back("[" + full + "]");
    // "::" over the last run of zero groups, whatever its length.
    size_t runEnd = 8;
    while (runEnd > 0 && groups[runEnd - 1] != 0) {
      --runEnd;
    }
    if (runEnd > 0) {
      size_t runStart = runEnd - 1;
      while (runStart > 0 && groups[runStart - 1] == 0) {
        --runStart;
      }
      std::string text;
      for (size_t i = 0; i < runStart; ++i) {
        std::snprintf(digits, sizeof digits, "%X", groups[i]);
        text += (i == 0 ? "" : ":") + std::string(digits);
      }
      text += "::";
      for (size_t i = runEnd; i < 8; ++i) {
        std::snprintf(digits, sizeof digits, "%X", groups[i]);
        text += (i == runEnd ? "" : ":") + std::string(digits);
      }
      spellings.push_back("[" + text + "]");
    }
    std::string dotted;
    for (size_t i = 0; i < 6; ++i) {
      std::snprintf(digits, sizeof digits, "%x", groups[i]);
      dotted += std::string(digits) + ":";
    }
    dotted += std::to_string(groups[6] >> 8) + "." + std::to_string(groups[6] & 0xFF) + "." +
              std::to_string(groups[7] >> 8) + "." + std::to_string(groups[7] & 0xFF);
    spellings.push_back("[" + dotted + "]");
    std::string upper = expected;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
    spellings.push_back(upper);

    for (const std::string& spelling : spellings) {
      SCOPED_TRACE(spelling);
      const std::optional<std::string> normal = NormalHost(spelling);
      ASSERT_EQ(normal, std::optional<std::string>(expected));
      std::array<unsigned char, 16> bytes{};
      ASSERT_EQ(::inet_pton(AF_INET6, normal->substr(1, normal->size() - 2).c_str(), bytes.data()), 1);
      for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ((static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1], groups[i]) << "group " << i;
      }
    }
  }
}

// Names with dots where a label should be: one final '.' is dropped, a second leaves an empty
// last label and names no host; an empty label elsewhere is kept, so such a name never meets the
// name without it.
TEST(AddressHostTest, NamesWithEmptyLabels) {
  const struct {
    const char* host;
    std::optional<std::string> normal;
  } rows[] = {
      {"Example.COM.", "example.com"},
      {"example.com..", std::nullopt},
      {"example.com...", std::nullopt},
      {"..", std::nullopt},
      {"...", std::nullopt},
      {".", std::nullopt},
      {"example..com", "example..com"},
      {".example.com", ".example.com"},
      {".example.com.", ".example.com"},
      {"127.0.0.1.", "127.0.0.1"},
      {"127.0.0.1..", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(NormalHost(row.host), row.normal);
  }
}

TEST(AddressHostTest, PortsAreOneToFiveDigitsUpTo65535) {
  const struct {
    const char* text;
    std::optional<uint16_t> port;
  } rows[] = {
      {"80", 80},           {"1", 1},           {"65535", 65535},      {"00080", 80},
      {"0", std::nullopt},  {"65536", std::nullopt}, {"", std::nullopt}, {"000080", std::nullopt},
      {"8a", std::nullopt}, {"+80", std::nullopt},   {"-1", std::nullopt}, {" 80", std::nullopt},
      {"99999", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ReadPort(row.text), row.port);
  }
}

}  // namespace
