// The exported facade: the caller-buffer rule checked with guard bytes around the buffer, the
// result text, the forwards, and the main program's ways of reading certificates and OCSP
// answers, with the openssl command as the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "KZ4XMLDLLObject.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Not zero, so a terminating zero written by the code counts as a change. A text that ends in this
// character ('Z') would be counted wrongly, so the test texts avoid it.
constexpr char kGuard = 0x5A;
constexpr size_t kBufferBytes = 256;

// A caller buffer with one guard byte in front and guard bytes behind.
struct GuardedBuffer {
  std::vector<char> bytes = std::vector<char>(kBufferBytes, kGuard);
  // The caller's part starts at bytes[1], which leaves 255 bytes after the front guard.
  char* data() { return bytes.data() + 1; }
  // The number of bytes from the start of the buffer on that no longer hold the guard value,
  // counting up to the last changed one; -1 when the byte in front was written.
  int Written() const {
    if (bytes[0] != kGuard) {
      return -1;
    }
    // Because the buffer starts at index 1, the index of the last changed byte is also the count:
    // "hello" and its zero change bytes 1 to 6, which gives 6.
    int last = 0;
    for (size_t i = 1; i < bytes.size(); ++i) {
      if (bytes[i] != kGuard) {
        last = static_cast<int>(i);
      }
    }
    return last;
  }
};

// Lets one table of rows drive the three functions that fill a caller's buffer.
enum class Getter { kValue, kElement, kXml };

// Reads the first match (index 0). The path is not used for kXml, which returns the whole
// document.
int Call(KZ4XMLDLLObject& object, Getter getter, const char* path, char* buffer, int size) {
  switch (getter) {
    case Getter::kValue:
      return object.getValue(path, 0, buffer, size);
    case Getter::kElement:
      return object.getElement(path, 0, buffer, size);
    case Getter::kXml:
      return object.getXml(buffer, size);
  }
  // Not reached for the three named values; it gives the function a result on every path.
  return -2;
}

// The main program's way: ask for the length, then pass length + 1 bytes with the length as size.
std::string ValueOf(KZ4XMLDLLObject& object, const char* path, int index) {
  const int length = object.getValue(path, index, nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1, kGuard);
  // The size passed is the text length without the terminating zero, although the buffer has room
  // for that zero as well. The function writes length + 1 bytes, so a caller that allocates just
  // length bytes would be overrun.
  EXPECT_EQ(object.getValue(path, index, buffer.data(), length), length);
  // For length 0 nothing is written, not even a zero. The buffer then holds one guard byte and no
  // terminator, and reading it as a C string would run past its end.
  return length == 0 ? std::string() : std::string(buffer.data());
}

// The same two calls as in ValueOf, but for the element with its tags instead of its value.
std::string ElementOf(KZ4XMLDLLObject& object, const char* path, int index) {
  const int length = object.getElement(path, index, nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1, kGuard);
  EXPECT_EQ(object.getElement(path, index, buffer.data(), length), length);
  return length == 0 ? std::string() : std::string(buffer.data());
}

// Turns hex text into the characters it stands for: "4A616E" gives "Jan".
std::string HexToText(std::string hex) {
  const std::vector<unsigned char> bytes = HexTextToBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// A std::string must not be built from a null pointer. The marker also keeps "no text" apart from
// an empty text.
std::string Str(const char* text) { return text != nullptr ? text : "<none>"; }

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  const std::string bytes = kz4test::ReadFileBytes(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Takes the arguments without the program name. The first one, the subcommand, is named in the
// failure message, so the list must not be empty. A failed run is recorded, but the output is
// still returned.
std::string Openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  argv.insert(argv.begin(), "openssl");
  const auto run = kz4test::RunProcess(argv);
  EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
  return run.out;
}

// The Id attribute is spelled both "Id" and "ID", e is empty and c has a child but no text. The
// tests below rely on each of these.
const char* const kDocument = "<r><a>hello</a><e></e><b Id='x1'>v1</b><c ID='x2'><d/></c></r>";

TEST(KZ4XMLDLLObjectBufferTest, CopiesLengthPlusOneOnlyWhenTheSizeHoldsTheText) {
  KZ4XMLDLLObject object;
  ASSERT_EQ(object.setXml(kDocument), 1);
  // The cast calls getXml() through KZ4XMLObject, so the expected text does not come from the
  // facade's own functions that are under test.
  const std::string xml = static_cast<KZ4XMLObject&>(object).getXml();
  // The front guard, the text and its zero take size + 2 bytes. Staying below 256 leaves at least
  // one guard byte behind the text.
  ASSERT_LT(xml.size() + 2, kBufferBytes);
  const int xmlLength = static_cast<int>(xml.size());
  const struct {
    const char* name;
    Getter getter;
    const char* path;
    bool giveBuffer;
    int size;
    // The full length is returned whatever the size was, so a caller can see that the buffer was
    // too small: size 4 for "hello" still gives 5.
    int expectedLength;
    std::string expectedText;  // what the buffer must then hold; empty: nothing written
  } rows[] = {
      {"value, no buffer and size 0", Getter::kValue, "r/a", false, 0, 5, ""},
      {"value, size equal to the length", Getter::kValue, "r/a", true, 5, 5, "hello"},
      {"value, size one less", Getter::kValue, "r/a", true, 4, 5, ""},
      {"value, larger size", Getter::kValue, "r/a", true, 40, 5, "hello"},
      {"value, size 0 with a buffer", Getter::kValue, "r/a", true, 0, 5, ""},
      {"value, negative size", Getter::kValue, "r/a", true, -1, 5, ""},
      {"value, path matches nothing", Getter::kValue, "r/zz", true, 40, 0, ""},
      {"value, empty value", Getter::kValue, "r/e", true, 40, 0, ""},
      {"value, no buffer but a size", Getter::kValue, "r/a", false, 40, 5, ""},
      {"element, size equal", Getter::kElement, "r/a", true, 12, 12, "<a>hello</a>"},
      {"element, size one less", Getter::kElement, "r/a", true, 11, 12, ""},
      {"element, empty path", Getter::kElement, "", true, 40, 0, ""},
      {"document, size equal", Getter::kXml, nullptr, true, xmlLength, xmlLength, xml},
      {"document, size one less", Getter::kXml, nullptr, true, xmlLength - 1, xmlLength, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    GuardedBuffer buffer;
    EXPECT_EQ(
        Call(object, row.getter, row.path, row.giveBuffer ? buffer.data() : nullptr, row.size),
        row.expectedLength);
    if (row.expectedText.empty()) {
      // Nothing is cut short to fit: with a size too small the buffer stays untouched. For an
      // empty value or a path without a match not even a terminator is written.
      EXPECT_EQ(buffer.Written(), 0);
    } else {
      // The extra byte is the terminating zero, and no byte after it may change.
      EXPECT_EQ(buffer.Written(), static_cast<int>(row.expectedText.size()) + 1);
      EXPECT_EQ(std::string(buffer.data()), row.expectedText);
    }
  }
}

TEST(KZ4XMLDLLObjectBufferTest, NoDocumentGivesZeroAndWritesNothing) {
  KZ4XMLDLLObject object;
  for (const Getter getter : {Getter::kValue, Getter::kElement, Getter::kXml}) {
    GuardedBuffer buffer;
    // The size of 40 would be large enough, so the zero comes from the absent document and not
    // from the buffer rule.
    EXPECT_EQ(Call(object, getter, "r/a", buffer.data(), 40), 0);
    EXPECT_EQ(buffer.Written(), 0);
  }
}

TEST(KZ4XMLDLLObjectResultTextTest, HeldUntilTheNextResultText) {
  KZ4XMLDLLObject object;
  EXPECT_EQ(object.getXml(), nullptr);
  ASSERT_EQ(object.setXml(kDocument), 1);
  const std::string xml = static_cast<KZ4XMLObject&>(object).getXml();
  EXPECT_EQ(Str(object.getXml()), xml);
  // The lambdas capture nothing and so convert to plain function pointers. In "zz/x1" the slash
  // separates Ids, and the unknown first one is passed over. "X1" finds nothing, whereas checkId
  // below ignores case.
  const struct {
    const char* name;
    const char* (*call)(KZ4XMLDLLObject&);
    std::string expected;  // "<none>" for no result text
  } rows[] = {
      {"value by Id", [](KZ4XMLDLLObject& o) { return o.getValuebyId("x1"); }, "v1"},
      {"value by Id list", [](KZ4XMLDLLObject& o) { return o.getValuebyId("zz/x1"); }, "v1"},
      {"value by Id, case counts", [](KZ4XMLDLLObject& o) { return o.getValuebyId("X1"); },
       "<none>"},
      {"empty value by Id", [](KZ4XMLDLLObject& o) { return o.getValuebyId("x2"); }, "<none>"},
      {"element by Id", [](KZ4XMLDLLObject& o) { return o.getElementbyID("x2"); },
       "<c ID=\"x2\"><d/></c>"},
      {"element by unknown Id", [](KZ4XMLDLLObject& o) { return o.getElementbyID("zz"); },
       "<none>"},
      {"document", [](KZ4XMLDLLObject& o) { return o.getXml(); }, xml},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Str copies the text at once, because the pointer is good only until the next call that gives
    // a result text.
    EXPECT_EQ(Str(row.call(object)), row.expected);
  }
  // Without a document there is no text, and the one held before is gone (the sanitizer build
  // sees a leak otherwise).
  ASSERT_NE(object.getXml(), nullptr);
  object.release();
  EXPECT_EQ(object.getXml(), nullptr);
}

TEST(KZ4XMLDLLObjectLoadTest, SetXmlSetBerSetDoc) {
  KZ4XMLDLLObject object;
  EXPECT_EQ(object.setXml("<r><a>1</a></r>"), 1);
  // Text around the root is no XML: refused, never loaded through a repair.
  for (const char* refused : {"some words <r><a>2</a></r> more words", "<r><a></r>"}) {
    SCOPED_TRACE(refused);
    // A good document is loaded again in each round. The null result after the refusal then shows
    // that the failed load also dropped the document held before.
    ASSERT_EQ(object.setXml("<r><a>2</a></r>"), 1);
    EXPECT_LT(object.setXml(refused), 0);
    EXPECT_EQ(object.getXml(), nullptr);
  }

  ASSERT_EQ(object.setXml("<r><a>3</a></r>"), 1);
  const std::string before = static_cast<KZ4XMLObject&>(object).getXml();
  // setXml_t refuses this UTF-16 text with -1 and, unlike a refused setXml, leaves the held
  // document alone.
  EXPECT_EQ(object.setXml_t(u"<r><a>4</a></r>", 0), -1);
  EXPECT_EQ(static_cast<KZ4XMLObject&>(object).getXml(), before);

  const unsigned char null[] = {0x05, 0x00};
  // The SEQUENCE announces five content bytes but three follow. The refusal must come before the
  // held document is replaced.
  const unsigned char cutShort[] = {0x30, 0x05, 0x02, 0x01, 0x05};
  EXPECT_EQ(object.setBer(cutShort, sizeof cutShort), -1);
  EXPECT_EQ(static_cast<KZ4XMLObject&>(object).getXml(), before);  // nothing was parsed
  EXPECT_EQ(object.setBer(null, 0), -1);
  EXPECT_EQ(object.setBer(null, -2), -1);
  EXPECT_EQ(object.setBer(nullptr, 2), -1);
  // 05 00 is a complete DER NULL. It loads as an element named "NULL", which the next line counts.
  EXPECT_EQ(object.setBer(null, sizeof null), 1);
  EXPECT_EQ(object.getCount("NULL"), 1);

  // owner stays in scope until after the read below, so the test does not depend on whether setDoc
  // copies the document.
  KZ4XMLObject owner;
  ASSERT_EQ(owner.setXml("<s><t>borrowed</t></s>", true), 1);
  object.setDoc(owner.getDocument());
  EXPECT_EQ(ValueOf(object, "s/t", 0), "borrowed");
}

TEST(KZ4XMLDLLObjectIdTest, CheckIdWithoutRegardToCase) {
  KZ4XMLDLLObject object;
  ASSERT_EQ(object.setXml(kDocument), 1);
  const char* const one[] = {"X1"};
  const char* const two[] = {"nope", "x2"};
  const char* const none[] = {"nope"};
  const char* const withNull[] = {nullptr, "x1"};
  const char* const empty[] = {""};
  const struct {
    // The result is 1 for a match at any position and -1 for none, not the index: "x2" as the
    // second text still gives 1. A null text is passed over and does not end the search.
    const char* name;
    int n;
    const char* const* texts;
    int expected;
  } rows[] = {
      {"n = 0", 0, one, -1},         {"other case", 1, one, 1},        {"second of two", 2, two, 1},
      {"none matches", 1, none, -1}, {"missing text", 2, withNull, 1}, {"empty text", 1, empty, -1},
      {"no array", 3, nullptr, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(object.checkId(row.n, row.texts), row.expected);
  }
}

TEST(KZ4XMLDLLObjectEditTest, ForwardsToTheDocument) {
  KZ4XMLDLLObject object;
  ASSERT_EQ(object.setXml("<r><old/></r>"), 1);
  // The new content replaces <old/>, and the attribute a='b' is lost on the way, as the next line
  // shows.
  EXPECT_EQ(object.setElement("r", "<x>1</x><y a='b'>2</y>", 0), 0);
  EXPECT_EQ(ElementOf(object, "r", 0), "<r><x>1</x><y>2</y></r>");
  EXPECT_EQ(object.setElement("r/zz", "<x/>", 0), -1);
  // Returns 0 for a path that exists but changes nothing; a missing path gives -1. The unchanged
  // element is checked two lines below.
  EXPECT_EQ(object.setElement2("r/x", "ignored", 0), 0);
  EXPECT_EQ(object.setElement2("r/zz", "ignored", 0), -1);
  EXPECT_EQ(ElementOf(object, "r", 0), "<r><x>1</x><y>2</y></r>");
  // The new element is added beside x and y and gets the Id "i9". The last check of the test shows
  // that y was not replaced.
  EXPECT_EQ(object.setIdElement("r", "<z>t</z>", 0, "i9"), 0);
  EXPECT_EQ(Str(object.getValuebyId("i9")), "t");
  EXPECT_EQ(object.delElement("r/x", 0), 0);
  // Nothing is left to delete: delElement reports that with 1, while delElementyId below reports
  // it with -1.
  EXPECT_EQ(object.delElement("r/x", 0), 1);
  EXPECT_EQ(object.delElementyId("i9"), 0);
  EXPECT_EQ(object.delElementyId("i9"), -1);
  EXPECT_EQ(ElementOf(object, "r", 0), "<r><y>2</y></r>");
}

// The main program's name reader: the Name elements of a certificate, then their attribute
// values by "sequence/set/sequence/." in a second object; openssl prints the same names.
TEST(KZ4XMLDLLObjectPkiTest, CertificateNames) {
  KZ4_REQUIRE_PKI(pki);
  KZ4XMLDLLObject certificate;
  // The byte vector is a temporary that ends with this statement, while certificate is read
  // further down. setBer must therefore be done with the bytes when it returns.
  ASSERT_EQ(certificate.setBer(ReadBytes(pki / "signer.der").data(),
                               static_cast<int>(fs::file_size(pki / "signer.der"))),
            1);
  const std::string printed =
      Openssl({"x509", "-inform", "DER", "-in", (pki / "signer.der").string(), "-noout", "-issuer",
               "-subject", "-nameopt", "RFC2253"});
  const struct {
    const char* name;
    // The index counts the SEQUENCE children inside the certificate's first part: 0 is the
    // signature algorithm, 1 the issuer, 2 the validity and 3 the subject.
    int index;
    const char* label;
  } rows[] = {{"issuer", 1, "issuer="}, {"subject", 3, "subject="}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The name is loaded into an object of its own, so its paths start at the Name. The final "."
    // steps through the OID and the value of each attribute in turn. OIDs have the indexes 0, 2
    // and 4, and the values of C, O and CN have 1, 3 and 5.
    KZ4XMLDLLObject name;
    ASSERT_EQ(name.setXml(ElementOf(certificate, "SEQUENCE/SEQUENCE/SEQUENCE", row.index).c_str()),
              1);
    // DER order is C, O, CN; RFC 2253 prints the reverse.
    const std::string text = "CN=" + HexToText(ValueOf(name, "sequence/set/sequence/.", 5)) +
                             ",O=" + HexToText(ValueOf(name, "sequence/set/sequence/.", 3)) +
                             ",C=" + HexToText(ValueOf(name, "sequence/set/sequence/.", 1));
    // The label in front and the line end behind make this match the complete line, so an
    // additional attribute in the name would fail the test.
    EXPECT_NE(printed.find(row.label + text + "\n"), std::string::npos) << printed;
  }
}

TEST(KZ4XMLDLLObjectPkiTest, OcspAnswer) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const auto at = [&](const char* file) { return (pki / file).string(); };
  const std::string request = (dir.path() / "req.der").string();
  const std::string answer = (dir.path() / "resp.der").string();
  // The request is written to a file first, and the second command answers it offline from the
  // test authority's index. No responder has to be running.
  Openssl({"ocsp", "-issuer", at("intermediate.crt"), "-cert", at("signer.crt"), "-no_nonce",
           "-reqout", request});
  Openssl({"ocsp", "-index", at("ca/index.txt"), "-rsigner", at("ocsp.crt"), "-rkey",
           at("ocsp.key"), "-CA", at("intermediate.crt"), "-reqin", request, "-respout", answer});
  const std::vector<unsigned char> der = ReadBytes(answer);
  KZ4XMLDLLObject object;
  ASSERT_EQ(object.setBer(der.data(), static_cast<int>(der.size())), 1);
  // The responseStatus of the answer; 0 means successful, and only then is there a response to
  // look into.
  EXPECT_EQ(ValueOf(object, "SEQUENCE/ENUMERATED", 0), "00");

  // asn1parse shows the BasicOCSPResponse octet string at depth 3 as upper-case hex.
  const std::string parsed = Openssl({"asn1parse", "-inform", "DER", "-in", answer});
  // The first line at depth 3 is the response type, and the octet string follows it. If one of
  // these searches fails, it passes npos to the next, which then fails as well, so a single check
  // of dump covers all three.
  const size_t line = parsed.find("d=3");
  const size_t octets = parsed.find("OCTET STRING", line);
  const size_t dump = parsed.find("[HEX DUMP]:", octets);
  ASSERT_NE(dump, std::string::npos) << parsed;
  const size_t begin = dump + std::strlen("[HEX DUMP]:");
  std::string expected = parsed.substr(begin, parsed.find('\n', begin) - begin);
  std::string value = ValueOf(object, "SEQUENCE/Context-Specific/SEQUENCE/OCTET_STRING", 0);
  // Comparing bytes instead of text makes the letter case of the two hex forms irrelevant.
  EXPECT_EQ(HexTextToBytes(value), HexTextToBytes(expected));
  // Two empty values would also be equal; more than 200 hex digits means over 100 octets were
  // really read.
  EXPECT_GT(value.size(), 200u);
}

// The first CRL address; openssl prints the distribution points, the first URI line is expected.
TEST(KZ4XMLDLLObjectPkiTest, CrlAddress) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  // Makes a self-signed certificate with the given extension around the test signer's key, for
  // cases that the prepared certificates do not cover.
  const auto made = [&](const char* name, const std::string& extension) {
    const fs::path out = dir.path() / name;
    Openssl({"req", "-x509", "-key", (pki / "signer.key").string(), "-subj", "/CN=CRL test",
             "-days", "1", "-addext", extension, "-outform", "DER", "-out", out.string()});
    return out;
  };
  const struct {
    const char* name;
    fs::path certificate;
    bool hasAddress;
  } rows[] = {
      {"signer", pki / "signer.der", true},
      {"intermediate", pki / "intermediate.der", true},
      {"root has none", pki / "root.der", false},
      {"critical, two addresses",
       made("critical.der",
            "crlDistributionPoints=critical,URI:http://a.example/1.crl,URI:http://b.example/2.crl"),
       true},
      {"e-mail name first",
       made("email.der", "crlDistributionPoints=email:ca@example.org,URI:http://c.example/3.crl"),
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string printed = Openssl({"x509", "-inform", "DER", "-in", row.certificate.string(),
                                         "-noout", "-ext", "crlDistributionPoints"});
    std::string expected = "<none>";
    if (const size_t uri = printed.find("URI:"); uri != std::string::npos) {
      // Takes the text after "URI:" up to the line end. In the e-mail row the e-mail name comes
      // first, so the reader has to pass over a name that is not a URI.
      expected = printed.substr(uri + 4, printed.find('\n', uri) - uri - 4);
    }
    EXPECT_EQ(expected != "<none>", row.hasAddress) << printed;
    const std::vector<unsigned char> der = ReadBytes(row.certificate);
    KZ4XMLDLLObject object;
    EXPECT_EQ(Str(object.getCrlAddress(der.data(), static_cast<int>(der.size()))), expected);
  }
  // The temporary object lives until the end of the full expression, so Str can still copy the
  // held text.
  EXPECT_EQ(Str(KZ4XMLDLLObject().getCrlAddress(nullptr, 5)), "<none>");
  // The SEQUENCE announces five bytes and one follows; unreadable input gives no text, just like a
  // certificate without the extension.
  const unsigned char notDer[] = {0x30, 0x05, 0x02};
  KZ4XMLDLLObject object;
  EXPECT_EQ(Str(object.getCrlAddress(notDer, sizeof notDer)), "<none>");
}

}  // namespace
