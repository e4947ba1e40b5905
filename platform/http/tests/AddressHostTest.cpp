// The host of a web address as every reader of the suite takes it: names, IPv4 addresses and IPv6
// literals split from their ports, checked, and brought to the one form in which they compare.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AddressHost.h"

namespace {

using kz4::http::AuthorityParts;
using kz4::http::IsValidHost;
using kz4::http::NormalHost;
using kz4::http::ReadPort;
using kz4::http::SplitAuthority;

// What one authority text gives: the host and port texts it splits into (no host: the split
// refuses it), whether the host is one a connection takes, and its normal form.
struct AuthorityRow {
  const char* authority;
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
