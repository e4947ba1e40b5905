// CSHA and SHA1 against the FIPS 180 example vectors and against the openssl command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CSHA.h"
#include "RunProcess.h"
#include "SHA1.h"
#include "TempDir.h"

namespace {

const std::string k896Bits =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
    "lmnopqrsmnopqrstnopqrstu";

// The example messages of FIPS 180-2 and their published digests: SHA-1, SHA-256, SHA-384, SHA-512.
struct NistVector {
  const char* name;
  std::string message;
  const char* digest[4];
};

const std::vector<NistVector>& NistVectors() {
  static const std::vector<NistVector> vectors = {
      {"abc",
       "abc",
       {"a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
        "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"}},
      {"empty",
       "",
       {"da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "38b060a751ac96384cd9327eb1b1e36a21fdb71114be0743"
        "4c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
        "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"}},
      {"448 bits",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {"84983e441c3bd26ebaae4aa1f95129e5e54670f1",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
        "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05ab"
        "fe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
        "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
        "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"}},
      {"896 bits",
       k896Bits,
       {"a49b2446a02c645bf419f995b67091253a04a259",
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d2"
        "2fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
        "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"}},
      {"one million a",
       std::string(1000000, 'a'),
       {"34aa973cd4c4daa4f61eeb2bdbad27316534016f",
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
        "9d0e1809716474cb086e834e310a4a1ced149e9c00f24852"
        "7972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
        "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
        "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"}},
  };
  return vectors;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Same bytes on every run, all 256 values likely.
std::string PseudoRandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

// Hex digest of a file made by the openssl command; empty (and a failure) if it did not run.
std::string OpensslDigest(const char* option, const std::filesystem::path& file) {
  const kz4test::ProcessResult result =
      kz4test::RunProcess({"openssl", "dgst", option, "-binary", file.string()});
  if (result.exitCode != 0) {
    ADD_FAILURE() << "openssl dgst " << option << " failed (" << result.exitCode
                  << "): " << result.err;
    return {};
  }
  return Hex(result.out);
}

std::string OpensslDigestOf(const kz4test::TempDir& dir, const char* option,
                            std::string_view bytes) {
  return OpensslDigest(option, dir.WriteFile("message.bin", bytes));
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Finishes into a buffer with guard bytes behind the digest, so that writing past the digest
// size of the method shows as a failure. Returns hex.
std::string Finish(CSHA& csha, int method) {
  constexpr std::size_t kDigestSize[4] = {20, 32, 48, 64};
  constexpr unsigned char kGuard = 0xA5;
  std::vector<unsigned char> out(64 + 16, kGuard);
  csha.FinalDigest(out.data());
  const std::size_t size = kDigestSize[method];
  for (std::size_t i = size; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuard) << "byte " << i << " written behind the digest";
  }
  return Hex(std::string_view(reinterpret_cast<const char*>(out.data()), size));
}

std::string CshaDigest(CSHA& csha, int method, std::string_view message) {
  csha.AddData(Bytes(message), static_cast<std::int32_t>(message.size()));
  return Finish(csha, method);
}

// H0 to H4 printed with "%08x" (callers use "%08X"): the digest bytes in order, as hex. Empty
// when GetDigest refuses.
std::string Sha1Text(SHA1& sha1) {
  unsigned words[5] = {};
  if (!sha1.GetDigest(words)) {
    return {};
  }
  char text[41];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", words[0], words[1], words[2], words[3],
                words[4]);
  return text;
}

template <typename Action>
std::string RuntimeErrorText(Action&& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "<no std::runtime_error thrown>";
}

// One way to digest a message given in parts: a CSHA method or the SHA1 class.
struct Digester {
  const char* name;
  int nistColumn;  // index into NistVector::digest
  const char* opensslOption;
  std::size_t blockSize;
  std::function<std::string(const std::vector<std::string_view>&)> digest;  // hex
};

std::string CshaParts(int method, const std::vector<std::string_view>& parts) {
  CSHA csha(method);
  for (const std::string_view part : parts) {
    csha.AddData(Bytes(part), static_cast<std::int32_t>(part.size()));
  }
  return Finish(csha, method);
}

std::string Sha1Parts(const std::vector<std::string_view>& parts) {
  SHA1 sha1;
  for (const std::string_view part : parts) {
    sha1.AddBytes(part.data(), static_cast<unsigned>(part.size()));
  }
  return Sha1Text(sha1);
}

const Digester kDigesters[] = {
    {"CSHA SHA-1", 0, "-sha1", 64, [](const auto& parts) { return CshaParts(0, parts); }},
    {"CSHA SHA-256", 1, "-sha256", 64, [](const auto& parts) { return CshaParts(1, parts); }},
    {"CSHA SHA-384", 2, "-sha384", 128, [](const auto& parts) { return CshaParts(2, parts); }},
    {"CSHA SHA-512", 3, "-sha512", 128, [](const auto& parts) { return CshaParts(3, parts); }},
    {"SHA1", 0, "-sha1", 64, Sha1Parts},
};

// How a message is cut into parts: a fixed cycle of sizes, or random sizes of 0 to 300 bytes
// (empty parts, parts inside a block, parts spanning blocks) when `seed` is not 0.
struct SplitCase {
  const char* name;
  std::vector<std::size_t> cycle;
  std::uint32_t seed;
};

const SplitCase kSplitCases[] = {
    {"one byte at a time", {1}, 0},
    {"64 bytes at a time", {64}, 0},
    // Parts that fill a partly filled 64- or 128-byte block exactly.
    {"parts that complete the block", {3, 125, 0, 128, 1, 127, 5, 59, 64}, 0},
    {"random sizes, seed 1", {}, 1},
    {"random sizes, seed 2", {}, 2},
    {"random sizes, seed 3", {}, 3},
};

std::vector<std::string_view> Split(std::string_view message, const SplitCase& split) {
  std::mt19937 generator(split.seed);
  std::uniform_int_distribution<std::size_t> randomSize(0, 300);
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; !message.empty(); ++i) {
    const std::size_t wanted =
        split.seed != 0 ? randomSize(generator) : split.cycle[i % split.cycle.size()];
    parts.push_back(message.substr(0, wanted));
    message.remove_prefix(parts.back().size());
  }
  return parts;
}

// ---- Both classes ----

TEST(DigestTest, NistVectors) {
  for (const Digester& digester : kDigesters) {
    for (const NistVector& vector : NistVectors()) {
      SCOPED_TRACE(std::string(digester.name) + ", " + vector.name);
      EXPECT_EQ(digester.digest({vector.message}), vector.digest[digester.nistColumn]);
    }
  }
}

// Lengths on each side of the point where the length field no longer fits the last block, and
// of the block end.
TEST(DigestTest, PaddingBoundariesMatchOpenssl) {
  kz4test::TempDir dir;
  for (const Digester& digester : kDigesters) {
    // The length field takes the last n / 8 bytes of an n-byte block: 8 or 16.
    const std::size_t n = digester.blockSize;
    for (const std::size_t length : {n - n / 8 - 1, n - n / 8, n - 1, n, n + 1}) {
      SCOPED_TRACE(std::string(digester.name) + ", " + std::to_string(length) + " bytes");
      const std::string message = PseudoRandomBytes(length, static_cast<std::uint32_t>(length));
      EXPECT_EQ(digester.digest({message}), OpensslDigestOf(dir, digester.opensslOption, message));
    }
  }
}

TEST(DigestTest, MessageInPartsGivesTheWholeMessageDigest) {
  kz4test::TempDir dir;
  const std::string message = PseudoRandomBytes(3000, 7);
  for (const Digester& digester : kDigesters) {
    const std::string expected = OpensslDigestOf(dir, digester.opensslOption, message);
    for (const SplitCase& split : kSplitCases) {
      SCOPED_TRACE(std::string(digester.name) + ", " + split.name);
      EXPECT_EQ(digester.digest(Split(message, split)), expected);
    }
  }
}

// ---- CSHA ----

TEST(CshaTest, ObjectIsReusableAfterFinalDigest) {
  const NistVector& abc = NistVectors()[0];
  const NistVector& twoBlocks = NistVectors()[3];
  for (int method = 0; method < 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    CSHA csha(method);
    EXPECT_EQ(CshaDigest(csha, method, abc.message), abc.digest[method]);
    EXPECT_EQ(CshaDigest(csha, method, abc.message), abc.digest[method]);
    EXPECT_EQ(CshaDigest(csha, method, twoBlocks.message), twoBlocks.digest[method]);
    // FinalDigest took the object back to "no data added".
    EXPECT_EQ(RuntimeErrorText([&] { Finish(csha, method); }),
              "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!");
  }
}

struct ErrorCase {
  const char* name;
  std::function<void()> action;
  const char* text;
};

TEST(CshaTest, MisuseThrowsRuntimeErrorWithExactText) {
  const unsigned char byte = 0;
  unsigned char out[64];
  const ErrorCase cases[] = {
      {"method 4", [] { CSHA csha(4); },
       "FileDigest ERROR: in CSHA() Constructor, Illegal Method 4!"},
      {"method -1", [] { CSHA csha(-1); },
       "FileDigest ERROR: in CSHA() Constructor, Illegal Method -1!"},
      {"lowest method number", [] { CSHA csha(INT32_MIN); },
       "FileDigest ERROR: in CSHA() Constructor, Illegal Method -2147483648!"},
      {"negative length", [&] { CSHA(1).AddData(&byte, -1); },
       "FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!"},
      {"final digest without data", [&] { CSHA(3).FinalDigest(out); },
       "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuntimeErrorText(c.action), c.text);
  }
}

TEST(CshaTest, NegativeLengthChangesNothing) {
  const NistVector& abc = NistVectors()[0];
  for (int method = 0; method < 4; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    CSHA fresh(method);
    EXPECT_THROW(fresh.AddData(Bytes("x"), -1), std::runtime_error);
    // The refused call did not count as data added.
    EXPECT_EQ(RuntimeErrorText([&] { Finish(fresh, method); }),
              "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!");

    CSHA midway(method);
    midway.AddData(Bytes("ab"), 2);
    EXPECT_THROW(midway.AddData(Bytes("x"), -5), std::runtime_error);
    midway.AddData(Bytes("c"), 1);
    EXPECT_EQ(Finish(midway, method), abc.digest[method]);
  }
}

// ---- SHA1 ----

struct ChainCase {
  const char* name;
  std::function<void(SHA1&)> add;
  std::string bytes;  // what the additions amount to
};

TEST(Sha1Test, ChainedAdditionsAddTheSameBytes) {
  const ChainCase cases[] = {
      {"characters", [](SHA1& s) { s << 'a' << 'b' << 'c'; }, "abc"},
      {"unsigned characters and text",
       [](SHA1& s) { s << static_cast<unsigned char>('a') << "b" << 'c'; }, "abc"},
      {"two-block text", [](SHA1& s) { s << k896Bits.c_str(); }, k896Bits},
      {"empty text adds nothing",
       [](SHA1& s) {
         s << ""
           << "ab"
           << "" << 'c';
       },
       "abc"},
      // Bytes above 0x7F must not be widened or sign-extended.
      {"high bytes",
       [](SHA1& s) { s << static_cast<char>(0x80) << static_cast<unsigned char>(0xFF); },
       "\x80\xFF"},
  };
  kz4test::TempDir dir;
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    SHA1 sha1;
    c.add(sha1);
    EXPECT_EQ(Sha1Text(sha1), OpensslDigestOf(dir, "-sha1", c.bytes));
  }
}

TEST(Sha1Test, DigestIsFinalUntilRestart) {
  const std::string abc = NistVectors()[0].digest[0];
  SHA1 sha1;
  sha1 << "abc";
  EXPECT_EQ(Sha1Text(sha1), abc);
  EXPECT_EQ(Sha1Text(sha1), abc) << "a second GetDigest must not pad again";

  sha1.AddBytes("", 0);
  EXPECT_EQ(Sha1Text(sha1), abc) << "an empty addition changes nothing";

  sha1.AddBytes("d", 1);
  unsigned words[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(sha1.GetDigest(words)) << "adding after the digest corrupts the object";
  EXPECT_EQ(std::vector<unsigned>(words, words + 5), (std::vector<unsigned>{1, 2, 3, 4, 5}));

  sha1.Restart();
  sha1 << "abc";
  EXPECT_EQ(Sha1Text(sha1), abc);
}

// One InputFile call; `content` absent: the file does not exist. The expected text is
// `textPrefix`, followed by the path when `textHasPath`.
struct InputFileCase {
  const char* name;
  std::string before;  // added with AddBytes first
  bool digestFirst;    // GetDigest before InputFile
  std::optional<std::string> content;
  std::string textPrefix;
  bool textHasPath;
  std::string digest;  // "" when GetDigest must return false
};

TEST(Sha1Test, InputFile) {
  const std::string empty = NistVectors()[1].digest[0];
  const std::string abc = NistVectors()[0].digest[0];
  const InputFileCase cases[] = {
      {"whole file", "", false, "abc", "", false, abc},
      {"appends to bytes already added", "ab", false, "c", "", false, abc},
      // A missing file leaves the object usable: only the text reports it.
      {"missing file", "", false, std::nullopt, "SHA1::InputFile - File doesn't exist: ", true,
       empty},
      {"empty file", "", false, "", "SHA1::InputFile - File is empty: ", true, ""},
      {"after GetDigest", "abc", true, "abc", "SHA1::InputFile - Computed or corrupted", false, ""},
  };
  kz4test::TempDir dir;
  for (const InputFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path =
        c.content ? dir.WriteFile("input.bin", *c.content) : dir.path() / "missing.bin";
    SHA1 sha1;
    sha1 << c.before.c_str();
    if (c.digestFirst) {
      ASSERT_FALSE(Sha1Text(sha1).empty());
    }
    sha1.InputFile(path.string().c_str());
    EXPECT_EQ(sha1.Text(), c.textHasPath ? c.textPrefix + path.string() : c.textPrefix);
    EXPECT_EQ(Sha1Text(sha1), c.digest);
  }
}

namespace {

// True once this process holds `path` open (seen in /proc/self/fd).
bool ProcessHoldsOpen(const std::filesystem::path& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError) ==
        std::filesystem::canonical(path)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A file signed by reference has no size cap, so the reader takes only the length the file had
// when it was opened: one that keeps growing while it is digested does not keep it reading. A
// writer appends from the moment the reader holds the file open until the digest is done.
TEST(Sha1Test, InputFileReadsTheLengthTheFileHadWhenOpened) {
  kz4test::TempDir dir;
  // Large enough that the reader is still at work when the writer, woken by the open file,
  // appends; written piece by piece so that the test holds no copy of it.
  const std::string piece(1u << 20, 'a');
  const std::filesystem::path path = dir.WriteFile("growing.bin", "");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), file), piece.size());
    }
    std::fclose(file);
  }
  const std::string expected = OpensslDigest("-sha1", path);
  std::atomic<bool> digested{false};
  std::atomic<int> appended{0};
  std::thread writer([&] {
    while (!digested.load() && !ProcessHoldsOpen(path)) {
      std::this_thread::yield();
    }
    std::FILE* file = std::fopen(path.c_str(), "ab");
    const std::string more(1u << 20, 'b');
    // Bounded, so that a reader that follows the growth still ends.
    for (int i = 0; i < 256 && !digested.load() && file != nullptr; ++i) {
      std::fwrite(more.data(), 1, more.size(), file);
      std::fflush(file);
      ++appended;
    }
    if (file != nullptr) {
      std::fclose(file);
    }
  });
  SHA1 sha1;
  sha1.InputFile(path.string().c_str());
  digested = true;
  writer.join();
  EXPECT_EQ(sha1.Text(), "");
  EXPECT_EQ(Sha1Text(sha1), expected);
  if (appended.load() == 0) {
    GTEST_SKIP() << "the file was read whole before the writer could make it grow";
  }
}

// Devices, FIFOs and /proc or /sys files are not read at all (a reader of /dev/zero or of a FIFO
// without a writer would never finish): each is reported as a file that does not exist, and the
// object stays usable.
TEST(Sha1Test, InputFileReadsOnlyRegularFiles) {
  kz4test::TempDir dir;
  const std::filesystem::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = NistVectors()[1].digest[0];
  for (const std::filesystem::path& path :
       {std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/urandom"), fifo,
        std::filesystem::path("/proc/self/environ"),
        std::filesystem::path("/sys/kernel/uevent_seqnum")}) {
    SCOPED_TRACE(path);
    SHA1 sha1;
    sha1.InputFile(path.c_str());
    EXPECT_EQ(sha1.Text(), "SHA1::InputFile - File doesn't exist: " + path.string());
    EXPECT_EQ(Sha1Text(sha1), empty);
  }
}

// A bounded read takes a file up to the bound and adds nothing of a longer one.
TEST(Sha1Test, InputFileWithABound) {
  kz4test::TempDir dir;
  const std::string path = dir.WriteFile("abc.txt", "abc").string();
  SHA1 within;
  within.InputFile(path.c_str(), 3);
  EXPECT_EQ(within.Text(), "");
  EXPECT_EQ(Sha1Text(within), NistVectors()[0].digest[0]);
  SHA1 beyond;
  beyond.InputFile(path.c_str(), 2);
  EXPECT_EQ(beyond.Text(), "SHA1::InputFile - File is too long: " + path);
  EXPECT_EQ(Sha1Text(beyond), "");
}

TEST(Sha1Test, TextIsKeptByRestartAndClearedByNextInputFile) {
  kz4test::TempDir dir;
  const std::string missing = (dir.path() / "missing.bin").string();
  const std::string present = dir.WriteFile("abc.txt", "abc").string();
  SHA1 sha1;
  EXPECT_EQ(sha1.Text(), "");
  sha1.InputFile(missing.c_str());
  ASSERT_EQ(sha1.Text(), "SHA1::InputFile - File doesn't exist: " + missing);
  sha1.Restart();
  EXPECT_EQ(sha1.Text(), "SHA1::InputFile - File doesn't exist: " + missing);
  sha1.InputFile(present.c_str());
  EXPECT_EQ(sha1.Text(), "");
  EXPECT_EQ(Sha1Text(sha1), NistVectors()[0].digest[0]);
}

TEST(Sha1Test, FileLargerThanOneReadMatchesAddBytesAndOpenssl) {
  // More than one 16 MiB read, and a last read that ends inside a block.
  const std::string content = PseudoRandomBytes(0x1000000 + 12345, 2024);
  kz4test::TempDir dir;
  const std::filesystem::path path = dir.WriteFile("large.bin", content);

  SHA1 fromFile;
  fromFile.InputFile(path.string().c_str());
  EXPECT_EQ(fromFile.Text(), "");
  const std::string fileDigest = Sha1Text(fromFile);

  SHA1 fromBytes;
  fromBytes.AddBytes(content.data(), static_cast<unsigned>(content.size()));
  EXPECT_EQ(fileDigest, Sha1Text(fromBytes));
  EXPECT_EQ(fileDigest, OpensslDigest("-sha1", path));
}

// ---- Messages of more than 2^32 bits ----

struct Unmapper {
  std::size_t size;
  void operator()(const unsigned char* view) const {
    ::munmap(const_cast<unsigned char*>(view), size);
  }
};
using MappedBytes = std::unique_ptr<const unsigned char, Unmapper>;

// A read-only view of a file, so that half a gibibyte of a sparse file is hashed in one call
// without allocating it. Null when the file cannot be mapped.
MappedBytes MapFile(const std::filesystem::path& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  void* view = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (fd >= 0) {
    ::close(fd);
  }
  return MappedBytes(view == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(view),
                     Unmapper{size});
}

struct LongMessageCase {
  const char* name;
  std::function<std::string()> digest;  // hex
  const std::string& expected;
};

// 2^29 + 7 zero bytes are 2^32 + 56 bits: the bit count no longer fits its low 32-bit word.
// Takes a few seconds.
TEST(DigestLengthTest, MessageOverFourGibibitsMatchesOpenssl) {
  constexpr std::size_t kSize = (std::size_t{1} << 29) + 7;
  constexpr std::size_t kChunk = 0x1000000;
  kz4test::TempDir dir;
  const std::filesystem::path path = dir.WriteFile("zeros.bin", "");
  std::filesystem::resize_file(path, kSize);  // sparse: no disk space taken
  const MappedBytes zeros = MapFile(path, kSize);
  ASSERT_NE(zeros, nullptr);
  const std::string opensslSha1 = OpensslDigest("-sha1", path);
  const std::string opensslSha256 = OpensslDigest("-sha256", path);

  const LongMessageCase cases[] = {
      // 8 x length is 2^32 + 56: the part above 32 bits goes straight to the high word.
      {"CSHA SHA-256 in one call",
       [&] {
         CSHA csha(1);
         csha.AddData(zeros.get(), static_cast<std::int32_t>(kSize));
         return Finish(csha, 1);
       },
       opensslSha256},
      // Here the low word wraps between calls and must carry into the high word.
      {"CSHA SHA-1 in 16 MiB chunks",
       [&] {
         CSHA csha(0);
         for (std::size_t done = 0; done < kSize; done += kChunk) {
           const std::size_t size = std::min(kChunk, kSize - done);
           csha.AddData(zeros.get() + done, static_cast<std::int32_t>(size));
         }
         return Finish(csha, 0);
       },
       opensslSha1},
      {"SHA1::InputFile",
       [&] {
         SHA1 sha1;
         sha1.InputFile(path.string().c_str());
         EXPECT_EQ(sha1.Text(), "");
         return Sha1Text(sha1);
       },
       opensslSha1},
  };
  for (const LongMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.digest(), c.expected);
  }
}

}  // namespace
