// An outside XML file that a Reference reads through Canonical XML (alone, or behind the base64
// transform) is read by the same decoder as the signature document: xmlsec1's detached
// signature over a UTF-8 file, after the file is rewritten in an encoding whose bytes the readers
// take for different characters, with a byte its declared table leaves undefined, or in UCS-4
// (which the parser would read by its own table), is refused with the decoder's reason, however
// the file is given (registered by its address with SetFileContent or SetFileToSign, or read at
// the Reference's address) and on both routes; the file rewritten in an encoding every reader
// reads alike (under any spelling both know) still verifies, as in xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "OutsideReferenceFixture.h"
#include "RunProcess.h"
#include "ScopedTestTrust.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/CurrentRouteForced.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using outsidefix::Given;
using outsidefix::LoadedWith;

// The file as signed, in UTF-8, with the row's character in a value and a text.
std::string Document(const std::string& encoding, const std::string& character) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<umowa waluta=\"" + character +
         "\">kwota 100 " + character + "</umowa>\n";
}

// The UTF-8 text in another encoding, as iconv (libxml2's table) writes it.
std::string Converted(const std::string& utf8, const std::string& encoding) {
  const kz4test::ProcessResult converted =
      kz4test::RunProcess({"iconv", "-f", "UTF-8", "-t", encoding}, utf8);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  return converted.out;
}

struct Row {
  const char* name;
  const char* encoding;   // what the rewritten file declares
  const char* character;  // the character signed, in UTF-8
  const char* byte;       // written in its place; nullptr: iconv's conversion of the character
  bool xmlsecVerifies;    // libxml2 reads the rewritten file as the signed one
  const char* refusal;    // the start of the decoder's reason; nullptr: the file verifies
};

const Row kRows[] = {
    // The readers take the byte for different characters: libxml2 for the one signed.
    {"MacCyrillic FF", "MacCyrillic", "\xC2\xA4", nullptr, true,
     "The text declares the encoding MacCyrillic, which is not read here: XML readers do not all take its bytes"},
    {"Shift_JIS 5C", "Shift_JIS", "\xC2\xA5", nullptr, true,
     "The text declares the encoding Shift_JIS, which is not read here: XML readers do not all take its bytes"},
    {"Shift_JIS 7E", "Shift_JIS", "\xE2\x80\xBE", nullptr, true,
     "The text declares the encoding Shift_JIS, which is not read here: XML readers do not all take its bytes"},
    {"CP1125", "CP1125", "\xE2\x88\x9A", nullptr, true,
     "The text declares the encoding CP1125, which is not read here: XML readers do not all take its bytes"},
    // Bytes the declared table leaves undefined, where U+FFFD was signed.
    {"windows-1257 A1", "windows-1257", "\xEF\xBF\xBD", "\xA1", false,
     "The text declares the encoding windows-1257, but byte 0xA1 at line 2, column 16"},
    {"ISO-8859-7 FF", "ISO-8859-7", "\xEF\xBF\xBD", "\xFF", false,
     "The text declares the encoding ISO-8859-7, but byte 0xFF at line 2, column 16"},
    {"ANSI_X3.4-1968 BC", "ANSI_X3.4-1968", "\xEF\xBF\xBD", "\xBC", false,
     "The text declares the encoding ANSI_X3.4-1968, but byte 0xBC at line 2, column 16"},
    // UCS-4 without a mark, which Xerces would read by its own table: no encoding the decoder
    // reads, and refused by it for its zero bytes.
    {"UCS-4", "UCS-4", "\xC5\xBC", nullptr, true, "The text holds a zero byte at line 1, column 1"},
    // Read alike by every reader, under its own name and under another spelling.
    {"ISO-8859-2", "ISO-8859-2", "\xC5\xBC", nullptr, true, nullptr},
    {"l2", "l2", "\xC5\x82", nullptr, true, nullptr},
};

class OutsideDocumentEncoding : public outsidefix::OutsideReferenceFixture {
 protected:
  // The rewritten file's octets: the signed text in the row's encoding, or with its byte.
  static std::string Rewritten(const Row& row) {
    if (row.byte == nullptr) {
      return Converted(Document(row.encoding, row.character), row.encoding);
    }
    std::string text = Document(row.encoding, row.character);
    for (size_t at = text.find(row.character); at != std::string::npos;
         at = text.find(row.character, at)) {
      text.replace(at, std::string(row.character).size(), row.byte);
    }
    return text;
  }

  // The file's content behind the transforms: the document, or its base64 text.
  static std::string Held(const std::string& document, bool base64) {
    return base64 ? BytesToBase64Text({document.begin(), document.end()}) : document;
  }

  static std::string Transforms(bool base64) {
    return (base64 ? checkfix::Transform(kz4::uri::kBase64Transform) : std::string()) +
           checkfix::Transform(kz4::uri::kC14n);
  }
};

TEST_F(OutsideDocumentEncoding, AFileTheDecoderRefusesHoldsNoSignatureOverIt) {
  const kz4test::ScopedTestTrust trust(m_pki);
  const fs::path file = m_dir.path() / "umowa.xml";
  const std::string address = "file://" + file.string();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string rewritten = Rewritten(row);
    // The decoder refuses the file as a signature document with the same reason (a text holding
    // a zero byte cannot be given as one: the signature's text ends there).
    if (row.refusal != nullptr && rewritten.find('\0') == std::string::npos) {
      KZ4XAdES asSignature;
      EXPECT_FALSE(asSignature.SetSignatureFile(1, rewritten.c_str()));
      EXPECT_EQ(asSignature.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
      EXPECT_NE(ErrorText(asSignature).find(row.refusal), std::string::npos)
          << ErrorText(asSignature);
    }
    for (const bool base64 : {false, true}) {
      SCOPED_TRACE(base64 ? "base64, then Canonical XML" : "Canonical XML");
      m_dir.WriteFile("umowa.xml", Held(Document("UTF-8", row.character), base64));
      const std::string registered =
          SignedByXmlsec("registered", "umowa.xml", Transforms(base64), file);
      const std::string addressed = SignedByXmlsec("addressed", address, Transforms(base64), file);
      ASSERT_FALSE(registered.empty());
      ASSERT_FALSE(addressed.empty());
      m_dir.WriteFile("umowa.xml", Held(rewritten, base64));
      EXPECT_EQ(XmlsecAccepts(registered, "umowa.xml", file), row.xmlsecVerifies);
      EXPECT_EQ(XmlsecAccepts(addressed, address, file), row.xmlsecVerifies);
      const bool valid = row.refusal == nullptr;
      for (const bool treeRoute : {false, true}) {
        SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
        std::optional<CurrentRouteForced> forced;
        if (treeRoute) {
          forced.emplace();
        }
        // Registered by its address under the Reference's name.
        const auto byName = LoadedWith(registered, "umowa.xml", Given::kByAddress, file);
        EXPECT_EQ(byName->VerifySignature(0, nullptr), valid) << ErrorText(*byName);
        EXPECT_EQ(byName->GetLastError(), valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS);
        // Registered as a file to sign, by its address under the Reference's name.
        KZ4XAdES toSign;
        ASSERT_TRUE(toSign.SetSignatureFile(1, registered.c_str())) << ErrorText(toSign);
        ASSERT_TRUE(toSign.SetFileToSign(5, "umowa.xml", address.c_str())) << ErrorText(toSign);
        EXPECT_EQ(toSign.VerifySignature(0, nullptr), valid) << ErrorText(toSign);
        EXPECT_EQ(toSign.GetLastError(), valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS);
        EXPECT_EQ(ErrorText(toSign), ErrorText(*byName));
        // Read by the engine at the address the Reference gives.
        const auto byAddress = LoadedWith(addressed, address, Given::kNothing, file);
        EXPECT_EQ(byAddress->VerifySignature(0, nullptr), valid) << ErrorText(*byAddress);
        EXPECT_EQ(byAddress->GetLastError(), valid ? KZ4ER_OK : KZ4ER_XADES_BAD_REFERENCE);
        if (!valid) {
          EXPECT_NE(ErrorText(*byName).find(std::string("umowa.xml wartość skrótu SHA-256 jest "
                                                        "niepoprawna (6). ") +
                                            row.refusal),
                    std::string::npos)
              << ErrorText(*byName);
          EXPECT_NE(ErrorText(*byAddress)
                        .find(address + KZ4_OUTSIDE_UNREADABLE_TEXT + ". " + row.refusal),
                    std::string::npos)
              << ErrorText(*byAddress);
        }
      }
    }
  }
}

}  // namespace

namespace {

// The XML declaration is no part of what a signature digests, so anyone may declare version 1.1
// after signing, under which Xerces reads NEL and LINE SEPARATOR as line feeds: a signed line
// feed (or, in an attribute, a space) rewritten as either still read as signed, while xmlsec1
// reads the character written. Such a text is refused, as an outside file and as the signature
// document; version 1.1 alone changes no verdict.
TEST_F(OutsideDocumentEncoding, AnXml11LineBreakIsReadAsNoLineFeed) {
  const kz4test::ScopedTestTrust trust(m_pki);
  const fs::path file = m_dir.path() / "umowa.xml";
  const std::string v10 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string v11 = "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n";
  const std::string body = "<umowa waluta=\"PLN 100\">kwota\n100</umowa>\n";
  const struct {
    const char* name;
    std::string from;  // in the signed body
    std::string to;
    bool valid;        // xmlsec1's verdict and the engine's
  } rows[] = {
      {"version 1.1 alone", "", "", true},
      {"a line feed as NEL", "kwota\n", "kwota\xC2\x85", false},
      {"a line feed as LINE SEPARATOR", "kwota\n", "kwota\xE2\x80\xA8", false},
      {"a space of an attribute as NEL", "PLN 100", "PLN\xC2\x85" "100", false},
  };
  m_dir.WriteFile("umowa.xml", v10 + body);
  const std::string detached = SignedByXmlsec("detached", "umowa.xml", Transforms(false), file);
  const std::string enveloped = checkfix::SignWithXmlsec(
      m_pki, m_dir, "enveloped",
      v10 + checkfix::Replace(body, "</umowa>",
                              checkfix::SignatureTemplate(checkfix::Reference(
                                  "", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
                                          checkfix::Transform(kz4::uri::kC14n))) +
                                  "</umowa>"));
  ASSERT_FALSE(detached.empty());
  ASSERT_FALSE(enveloped.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto edited = [&row, &v10, &v11](const std::string& text) {
      std::string out = checkfix::Replace(text, v10, v11);
      return row.from.empty() ? out : checkfix::Replace(out, row.from, row.to);
    };
    m_dir.WriteFile("umowa.xml", edited(v10 + body));
    const std::string envelopedEdited = edited(enveloped);
    EXPECT_EQ(XmlsecAccepts(detached, "umowa.xml", file), row.valid);
    EXPECT_EQ(checkfix::XmlsecAccepts(m_pki, m_dir, envelopedEdited, {}), row.valid);
    for (const bool treeRoute : {false, true}) {
      SCOPED_TRACE(treeRoute ? "tree route" : "one-pass route");
      std::optional<CurrentRouteForced> forced;
      if (treeRoute) {
        forced.emplace();
      }
      const auto outside = LoadedWith(detached, "umowa.xml", Given::kByAddress, file);
      EXPECT_EQ(outside->VerifySignature(0, nullptr), row.valid) << ErrorText(*outside);
      EXPECT_EQ(outside->GetLastError(), row.valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS);
      KZ4XAdES document;
      EXPECT_EQ(document.SetSignatureFile(1, envelopedEdited.c_str()) &&
                    document.VerifySignature(0, nullptr),
                row.valid)
          << ErrorText(document);
      EXPECT_EQ(document.GetLastError(), row.valid ? KZ4ER_OK : KZ4ER_XML_NOT_WELL_FORMED);
      if (!row.valid) {
        EXPECT_NE(ErrorText(*outside).find("The text declares XML version 1.1, under which"),
                  std::string::npos)
            << ErrorText(*outside);
        EXPECT_NE(ErrorText(document).find("The text declares XML version 1.1, under which"),
                  std::string::npos)
            << ErrorText(document);
      }
    }
  }
}

}  // namespace
