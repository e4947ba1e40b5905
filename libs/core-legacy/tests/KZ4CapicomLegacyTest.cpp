// The older certificate selection over a "MY" store of the test's own: by thumbprint with and
// without the key, every step code the store can give, the base64 utilities, the older plug-in,
// the diagnostic listing and its capacity, and a copy of the library in a folder without the
// certificate-object library, where every member answers as without it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Bstr.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "core-legacy/KZ4Capicom.h"

namespace {

namespace fs = std::filesystem;
using kz4::certstore::CertContextPtr;
using kz4::certstore::KeyHandle;
using kz4::legacy::KZ4Capicom;
using kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH;
using kz4::win::Variant;

// Each char becomes one UTF-16 unit without decoding, so this holds for ASCII input such as
// thumbprints and not for UTF-8 text.
Variant Text(const std::string& ascii) {
  return Variant::FromText(std::u16string(ascii.begin(), ascii.end()));
}

// Takes over the BSTR: the text is copied, then freed, so the caller must not use it again. A null
// result becomes "<null>" and fails a comparison readably instead of crashing it.
std::u16string Take(kz4::win::BSTR text) {
  std::u16string out = text == nullptr ? u"<null>" : std::u16string(text, kz4::win::SysStringLen(text));
  kz4::win::SysFreeString(text);
  return out;
}

TEST(KZ4CapicomLegacyTest, SelectionByThumbprint) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  struct Case {
    const char* name;
    std::string thumbprint;
    bool wantKey;
    int32_t result;
    uint32_t step;
    const char* derName;  // the certificate handed out, or null
  };
  // On success the step code depends on the key pointer: 0 with it, kStepDone without. The root
  // shows the other difference: asked for with a key it stops at kStepPrivateKey, without the
  // pointer it is handed out.
  const Case cases[] = {
      {"signer with key", store.Sha1("signer.der"), true, 1, 0, "signer.der"},
      {"signer without key pointer", store.Sha1("signer.der"), false, 1, kz4::legacy::kStepDone,
       "signer.der"},
      {"lower case with colons", "", true, 1, 0, "signer.der"},
      {"root has no key", store.Sha1("root.der"), true, 0, kz4::legacy::kStepPrivateKey, nullptr},
      {"root without key pointer", store.Sha1("root.der"), false, 1, kz4::legacy::kStepDone,
       "root.der"},
      {"matches nothing", "0102030405060708090A0B0C0D0E0F1011121314", true, 0,
       kz4::legacy::kStepNoCertificate, nullptr},
      {"not a thumbprint", "xyz", false, 0, kz4::legacy::kStepNoCertificate, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string thumbprint = c.thumbprint;
    // An empty thumbprint marks the row whose text is made from the signer's own hash: "AB12CD"
    // would become "ab:12:cd", with a colon before each pair but the first.
    if (thumbprint.empty()) {
      const std::string upper = store.Sha1("signer.der");
      for (size_t i = 0; i < upper.size(); i += 2) {
        thumbprint += (i > 0 ? ":" : "") + upper.substr(i, 2);
      }
      for (char& ch : thumbprint) {
        // tolower is undefined for negative values, which a plain char may hold, hence the step
        // through unsigned char.
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
    }
    KZ4Capicom capicom;
    ASSERT_TRUE(capicom.isInitialized());
    CertContextPtr context;
    KeyHandle key;
    EXPECT_EQ(capicom.selectCertificate(CAPICOM_CERTIFICATE_FIND_SHA1_HASH, Text(thumbprint), "",
                                        "", &context, c.wantKey ? &key : nullptr),
              c.result);
    EXPECT_EQ(capicom.GetStepCode(), c.step);
    // A failed row must leave both outputs null, even the root's, where a certificate matched and
    // just the key was lacking.
    if (c.derName == nullptr) {
      EXPECT_EQ(context, nullptr);
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Der(), store.Der(c.derName));
    if (c.wantKey) {
      ASSERT_NE(key, nullptr);
      // EVP_PKEY_eq compares the public parts and answers 0 or a negative value for keys that
      // differ or cannot be compared, so the test asks for exactly 1. The key from
      // X509_get0_pubkey is borrowed and not freed.
      EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_get0_pubkey(context->Certificate())), 1);
    }
  }
}

// Without a running QApplication the dialog cannot be shown: the dialog step fails.
TEST(KZ4CapicomLegacyTest, DialogWithoutGui) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  KZ4Capicom capicom;
  CertContextPtr context;
  KeyHandle key;
  // The store does hold a signer with its key, so the 0 expected here does not come from an empty
  // choice.
  EXPECT_EQ(capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE,
                                      Variant::FromInteger(0), "ZOLM - v1.0", "prompt", &context,
                                      &key),
            0);
  EXPECT_EQ(capicom.GetStepCode(), kz4::legacy::kStepDialog);
  EXPECT_EQ(context, nullptr);
}

TEST(KZ4CapicomLegacyTest, Base64Utilities) {
  KZ4Capicom capicom;
  kz4::win::BSTR plain = kz4::win::SysAllocString(u"zażółć");
  const std::u16string encoded = Take(capicom.base64_encode(plain));
  kz4::win::SysFreeString(plain);
  // The text is encoded as UTF-8: two one-byte and four two-byte letters make 10 bytes, so the
  // last group has one byte and two "=". UTF-16 would give 12 bytes and no padding.
  EXPECT_EQ(encoded, u"emHFvMOzxYLEhw==");
  kz4::win::BSTR back = kz4::win::SysAllocString(encoded);
  EXPECT_EQ(Take(capicom.base64_decode(back)), u"zażółć");
  kz4::win::SysFreeString(back);
}

TEST(KZ4CapicomLegacyTest, OlderPluginIsCalled) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const kz4test::ScopedEnv selected("KZ4_TEST_SELECTED_CERT", (pki / "signer.der").string());
  KZ4Capicom capicom;
  CertContextPtr context;
  KeyHandle key;
  // The find value is empty because the choice is the plug-in's, which reads the variable set
  // above. The stub returns 7 and sets its word to 1, yet the member must answer 1.
  EXPECT_EQ(capicom.selectCertificate_old(CAPICOM_CERTIFICATE_FIND_SHA1_HASH, Variant(), "", "",
                                          &context, &key),
            1);
  ASSERT_NE(context, nullptr);  // rebuilt after the plug-in was unloaded
  EXPECT_EQ(context->Der(), store.Der("signer.der"));
}

TEST(KZ4CapicomLegacyTest, DiagnosticListingKeepsToItsCapacity) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  struct Case {
    int capacity;
    const char* text;
  };
  // The capacity counts the ending null. The whole text has 14 characters and fits in 100; a
  // capacity of 5 leaves four characters, cutting between \r and \n; a capacity of 1 leaves the
  // null alone.
  const Case cases[] = {
      {100, "123\r\n3\r\n1\r\nend"},
      {5, "123\r"},
      {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Eight "#" behind the stated capacity act as a guard that a write past the end would change.
    std::string buffer(static_cast<size_t>(c.capacity) + 8, '#');
    int length = c.capacity;
    KZ4Capicom capicom;
    // The length goes in as the capacity and comes back as the text length without the null. A
    // shortened listing still answers 1.
    EXPECT_EQ(capicom.selectCertificate_test(store.Sha1("signer.der").c_str(), buffer.data(),
                                             length),
              1);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buffer.c_str(), c.text);
    // Nothing past the capacity.
    EXPECT_EQ(buffer.substr(static_cast<size_t>(c.capacity)), std::string(8, '#'));
  }
}

// The library copied into a folder of its own finds neither the certificate-object library nor
// the older plug-in there: it is loaded by absolute path from its own folder only.
class CopiedLibrary {
 public:
  // Finds the file of the library already loaded, through the address of one of its members, and
  // loads a copy from a temporary folder. The loader takes the copy for a different library, so it
  // gets its own code and data beside the original.
  CopiedLibrary() {
    Dl_info info{};
    void* address = ::dlsym(RTLD_DEFAULT, "_ZNK3kz46legacy10KZ4Capicom13isInitializedEv");
    EXPECT_NE(::dladdr(address, &info), 0);
    m_original = info.dli_fname;
    m_copy = m_dir.path() / fs::path(m_original).filename();
    fs::copy_file(m_original, m_copy);
    // RTLD_LOCAL keeps the copy's symbols out of the global lookup, so its members are reached
    // through this handle.
    m_handle = ::dlopen(m_copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_handle, nullptr) << ::dlerror();
  }
  ~CopiedLibrary() {
    if (m_handle != nullptr) {
      ::dlclose(m_handle);
    }
  }
  // The copy's exported member whose mangled name holds the text.
  void* Member(const std::string& part) const {
    // Searching the symbol list spares the test from writing out mangled parameter lists. The
    // first match wins, so the part must be unambiguous: in "17selectCertificateE" the length 17
    // and the closing E shut out selectCertificate2 and selectCertificate_old.
    const kz4test::ProcessResult nm = kz4test::RunProcess({"nm", "-D", "--defined-only", m_copy.string()});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    size_t at = nm.out.find(part);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no member " << part;
      return nullptr;
    }
    // An nm line reads "address type name", so the full name runs from after the last space before
    // the match to the line's end.
    const size_t start = nm.out.rfind(' ', at) + 1;
    const size_t end = nm.out.find('\n', at);
    return ::dlsym(m_handle, nm.out.substr(start, end - start).c_str());
  }

 private:
  // Declared first and so destroyed last: the destructor's body closes the library before the
  // folder goes.
  kz4test::TempDir m_dir;
  std::string m_original;
  fs::path m_copy;
  void* m_handle = nullptr;
};

TEST(KZ4CapicomLegacyTest, WithoutTheCertificateObjectLibrary) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  // With a certificate named here, a plug-in that was found would succeed, so the 0 expected from
  // selectOld shows that none was called.
  const kz4test::ScopedEnv selected("KZ4_TEST_SELECTED_CERT", (pki / "signer.der").string());
  CopiedLibrary copy;
  using Construct = void (*)(KZ4Capicom*);
  using IsInitialized = bool (*)(const KZ4Capicom*);
  using Select = int32_t (*)(KZ4Capicom*, kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE, const Variant&,
                             const char*, const char*, CertContextPtr*, KeyHandle*);
  using Base64 = kz4::win::BSTR (*)(KZ4Capicom*, kz4::win::BSTR);
  // C1 and D1 are the mangled marks of the complete-object constructor and destructor. The members
  // are called as plain functions that take the object pointer first.
  auto construct = reinterpret_cast<Construct>(copy.Member("10KZ4CapicomC1Ev"));
  auto destruct = reinterpret_cast<Construct>(copy.Member("10KZ4CapicomD1Ev"));
  auto initialized = reinterpret_cast<IsInitialized>(copy.Member("13isInitializedEv"));
  auto select = reinterpret_cast<Select>(copy.Member("17selectCertificateE"));
  auto selectOld = reinterpret_cast<Select>(copy.Member("21selectCertificate_oldE"));
  auto encode = reinterpret_cast<Base64>(copy.Member("13base64_encodeE"));
  auto decode = reinterpret_cast<Base64>(copy.Member("13base64_decodeE"));
  // Any null pointer must end the test here, before it is called.
  ASSERT_TRUE(construct && destruct && initialized && select && selectOld && encode && decode);

  // Raw storage, because an ordinary KZ4Capicom variable would be built by the constructor of the
  // library linked to the test, not by the copy's.
  alignas(KZ4Capicom) unsigned char storage[sizeof(KZ4Capicom)];
  auto* capicom = reinterpret_cast<KZ4Capicom*>(storage);
  construct(capicom);
  EXPECT_FALSE(initialized(capicom));
  CertContextPtr context;
  KeyHandle key;
  EXPECT_EQ(select(capicom, CAPICOM_CERTIFICATE_FIND_SHA1_HASH, Text(store.Sha1("signer.der")), "",
                   "", &context, &key),
            kz4::legacy::kKZ4CapicomUnavailable);
  // The base64 members can return nothing but text, so they give this code in decimal: 0x80004005
  // read as a signed 32-bit number is -2147467259.
  EXPECT_EQ(kz4::legacy::kKZ4CapicomUnavailable, static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(context, nullptr);
  kz4::win::BSTR text = kz4::win::SysAllocString(u"abc");
  EXPECT_EQ(Take(encode(capicom, text)), u"-2147467259");
  EXPECT_EQ(Take(decode(capicom, text)), u"-2147467259");
  kz4::win::SysFreeString(text);
  // The older plug-in is not beside the copy either.
  EXPECT_EQ(selectOld(capicom, CAPICOM_CERTIFICATE_FIND_SHA1_HASH, Variant(), "", "", &context,
                      &key),
            0);
  EXPECT_EQ(context, nullptr);
  // Nothing else destroys an object in raw storage, and the destructor's code lies in the copy, so
  // it must run before the copy is closed at the end of the scope.
  destruct(capicom);
}

}  // namespace
