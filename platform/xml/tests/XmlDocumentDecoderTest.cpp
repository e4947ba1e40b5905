// The decoder reads an encoding only where ICU's table (Xerces) and glibc iconv's (libxml2,
// xmlsec1) take every byte it defines for the same character, stops at a byte its table leaves
// undefined, and refuses every other declared name; xmllint reads what it decodes alike.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

#include "RunProcess.h"
#include "XmlDocumentDecoder.h"
#include "XmlDocumentEncoding.h"

namespace {

using kz4::xml::DecodedDocument;
using kz4::xml::DecodeDocument;

// A byte through ICU's converter of that name, stopped at a byte the table does not define.
std::optional<char32_t> IcuCharacter(const char* encoding, unsigned char byte) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const char in[1] = {static_cast<char>(byte)};
  UChar out[4] = {};
  status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), out, 4, in, 1, &status);
  if (U_FAILURE(status) || length != 1) {
    return std::nullopt;
  }
  return out[0];
}

// A byte through glibc iconv's table of that name.
std::optional<char32_t> IconvCharacter(const char* encoding, unsigned char byte) {
  const iconv_t converter = iconv_open("UTF-32LE", encoding);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8] = {};
  char* inAt = in;
  char* outAt = reinterpret_cast<char*>(out);
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || outLeft != sizeof out - 4) {
    return std::nullopt;
  }
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

std::string Declared(const std::string& encoding, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + body;
}

// Each encoding read: every byte the decoder defines is that character in ICU's and iconv's
// tables, and every byte both tables define alike is defined by the decoder.
TEST(XmlDocumentDecoder, EveryDefinedByteReadsAlikeInIcuAndIconv) {
  for (const char* encoding : kz4::xml::SingleByteEncodings()) {
    SCOPED_TRACE(encoding);
    size_t defined = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
      SCOPED_TRACE(byte);
      const auto ours = kz4::xml::SingleByteCharacter(encoding, static_cast<unsigned char>(byte));
      const auto icu = IcuCharacter(encoding, static_cast<unsigned char>(byte));
      const auto glibc = IconvCharacter(encoding, static_cast<unsigned char>(byte));
      if (ours) {
        ++defined;
        EXPECT_EQ(icu, ours);
        EXPECT_EQ(glibc, ours);
      } else {
        EXPECT_FALSE(icu && glibc && *icu == *glibc) << "both tables define it alike";
      }
      // A character one table gives and the other gives otherwise would be read two ways.
      if (icu && glibc) {
        EXPECT_EQ(*icu, *glibc);
      }
    }
    EXPECT_GE(defined, 128u);
  }
}

// Names whose tables differ between the readers, that one of them cannot read, or that are no
// single-byte tables: refused by name, with the advice to use UTF-8.
TEST(XmlDocumentDecoder, EncodingsInDisputeAreRefusedByName) {
  const char* const refused[] = {
      "Shift_JIS",    "SJIS",         "CP949",   "Big5-HKSCS",  "GB18030",     "macintosh",
      "MacCyrillic",  "CP1125",       "IBM437",  "IBM852",      "ISO-2022-KR", "ISO-2022-JP",
      "windows-1255", "windows-1258", "TIS-620", "windows-874", "UTF-7",       "CESU-8",
      "HZ-GB-2312",   "ISO-8859-16",  "KOI8-RU", "KOI8-R",      "no-such-code"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    const DecodedDocument decoded = DecodeDocument(Declared(name, "<a>z</a>"));
    EXPECT_FALSE(decoded.utf8.has_value());
    EXPECT_NE(decoded.refusal.find(std::string("encoding ") + name + ", which is not read"),
              std::string::npos)
        << decoded.refusal;
    EXPECT_NE(decoded.refusal.find("encoding=\"UTF-8\""), std::string::npos) << decoded.refusal;
  }
}

// A byte the declared table leaves undefined stops the reading, named with its place; xmllint
// refuses the same bytes.
TEST(XmlDocumentDecoder, UndefinedBytesAreRefusedWithTheirPlace) {
  struct Row {
    const char* encoding;
    const char* body;
    const char* reason;
  };
  const Row rows[] = {
      {"windows-1257", "<a>\n x\xA1</a>", "byte 0xA1 at line 2, column 3 "},
      {"windows-1257", "<a t='\xA5'/>", "byte 0xA5 at line 1, column 52 "},
      {"ISO-8859-7", "<a>\xAE</a>", "byte 0xAE at line 1, column 47 "},
      {"ISO-8859-7", "<a>\xFF</a>", "byte 0xFF at line 1, column 47 "},
      {"ANSI_X3.4-1968", "<a>\x80</a>", "byte 0x80 at line 1, column 51 "},
      {"US-ASCII", "<!-- \xE9 --><a/>", "byte 0xE9 at line 1, column 47 "},
      {"windows-1250", "<a>\x81</a>", "byte 0x81 at line 1, column 49 "},
      {"ISO-8859-3", "<a>\xA5</a>", "byte 0xA5 at line 1, column 47 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.encoding) + " " + row.reason);
    const std::string text = Declared(row.encoding, row.body);
    const DecodedDocument decoded = DecodeDocument(text);
    EXPECT_FALSE(decoded.utf8.has_value());
    EXPECT_NE(decoded.refusal.find(std::string("encoding ") + row.encoding + ", but " + row.reason),
              std::string::npos)
        << decoded.refusal;
    EXPECT_NE(kz4test::RunProcess({"xmllint", "--noout", "--nonet", "-"}, text).exitCode, 0);
  }
}

// Every byte an encoding defines from 0xA0 on, in text, an attribute, a comment and the internal
// subset, reads as xmllint reads it.
TEST(XmlDocumentDecoder, DecodedTextIsWhatXmllintReads) {
  for (const char* encoding : kz4::xml::SingleByteEncodings()) {
    SCOPED_TRACE(encoding);
    std::string letters;
    for (unsigned byte = 0xA0; byte < 256; ++byte) {
      if (kz4::xml::SingleByteCharacter(encoding, static_cast<unsigned char>(byte))) {
        letters.push_back(static_cast<char>(byte));
      }
    }
    const std::string body = "<!DOCTYPE a [\n<!ENTITY e \"" + letters + "\">\n]>\n<a t=\"" +
                             letters + "\"><!--" + letters + "-->" + letters + "</a>";
    const DecodedDocument decoded = DecodeDocument(Declared(encoding, body));
    ASSERT_TRUE(decoded.utf8.has_value()) << decoded.refusal;
    EXPECT_TRUE(decoded.refusal.empty());
    const kz4test::ProcessResult shown = kz4test::RunProcess(
        {"xmllint", "--nonet", "--encode", "UTF-8", "-"}, Declared(encoding, body));
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                             decoded.utf8->substr(decoded.utf8->find("?>") + 2) + "\n");
  }
}

// UTF-8, declared or not, is read as it stands; bytes that are no UTF-8 are refused.
TEST(XmlDocumentDecoder, Utf8IsReadAsItStands) {
  EXPECT_FALSE(DecodeDocument(Declared("UTF-8", "<a>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87</a>"))
                   .utf8.has_value());
  EXPECT_TRUE(DecodeDocument("<a>Za\xC5\xBC</a>").refusal.empty());
  EXPECT_NE(DecodeDocument("<a>Za\xBF</a>").refusal.find("byte 0xBF at line 1, column 6"),
            std::string::npos);
  EXPECT_EQ(*DecodeDocument(Declared("iso-8859-2", "<a>Za\xBF\xF3\xB3\xE6</a>")).utf8,
            Declared("UTF-8", "<a>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87</a>"));
  EXPECT_EQ(*DecodeDocument(Declared("windows-1250", "<a>g\xEA\x9Cl\xB9</a>")).utf8,
            Declared("UTF-8", "<a>g\xC4\x99\xC5\x9Bl\xC4\x85</a>"));
}

// DecodeToUtf8 gives the text every parse reads: the decoder's UTF-8, or the UTF-8 bytes as they
// stand; a zero byte (no XML character, and what makes a guessing reader take 8-bit text for
// UTF-16 or UCS-4 units) is refused with its place, as is whatever the decoder refuses.
TEST(XmlDocumentDecoder, DecodeToUtf8GivesTheTextEveryParseReads) {
  using std::string_literals::operator""s;
  struct Row {
    const char* name;
    std::string bytes;
    std::string text;     // when read
    const char* refusal;  // a part of the refusal, else ""
  };
  const Row rows[] = {
      {"UTF-8", "<a>Za\xC5\xBC</a>", "<a>Za\xC5\xBC</a>", ""},
      {"windows-1250", Declared("windows-1250", "<a>\xB9</a>"), Declared("UTF-8", "<a>\xC4\x85</a>"),
       ""},
      {"UCS-4 without a mark", "\0\0\0<\0\0\0a\0\0\0/\0\0\0>"s, "",
       "zero byte at line 1, column 1"},
      {"UTF-16 without a mark", "<\0a\0/\0>\0"s, "", "UTF-16 without its byte-order mark"},
      {"a zero byte in the second line", "<a>\n\0</a>"s, "", "zero byte at line 2, column 1"},
      {"a name the decoder refuses", Declared("Shift_JIS", "<a/>"), "", "encoding Shift_JIS"},
      {"UTF-16 with its mark", "\xFF\xFE<\0a\0/\0>\0"s, "<a/>", ""},
      {"the mark of UTF-16 before no UTF-16 document", "\xFF\xFE<\0a\0"s, "",
       "byte-order mark of UTF-16, but is no well-formed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(row.bytes);
    EXPECT_EQ(decoded.text, row.text);
    if (*row.refusal == '\0') {
      EXPECT_EQ(decoded.refusal, "");
    } else {
      EXPECT_NE(decoded.refusal.find(row.refusal), std::string::npos) << decoded.refusal;
    }
  }
}

}  // namespace

namespace {

// Other spellings of the accepted encodings, as glibc iconv (libxml2, xmlsec1) and Xerces (ICU)
// both know them, are read as the table they name, as xmllint reads them; a name one reader does
// not know, or whose bytes the readers take for different characters, is refused saying which.
TEST(XmlDocumentDecoder, EverySpellingBothReadersResolveIsRead) {
  struct Row {
    const char* name;
    const char* body;      // after the declaration
    const char* utf8;      // what the body reads as; nullptr when the name is refused
    const char* refusal;   // a part of the refusal
  };
  const Row rows[] = {
      {"UTF8", "<a>Za\xC5\xBC</a>", "<a>Za\xC5\xBC</a>", nullptr},
      {"utf8", "<a t=\"\xC5\x82\"/>", "<a t=\"\xC5\x82\"/>", nullptr},
      {"l2", "<a>\xBF\xF3\xB3\xE6</a>", "<a>\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87</a>", nullptr},
      {"ISO8859-2", "<a>\xA1</a>", "<a>\xC4\x84</a>", nullptr},
      {"csISOLatin2", "<a>\xA1</a>", "<a>\xC4\x84</a>", nullptr},
      {"iso-ir-101", "<a>\xA1</a>", "<a>\xC4\x84</a>", nullptr},
      {"IBM912", "<a>\xA1</a>", "<a>\xC4\x84</a>", nullptr},
      {"ISO646-US", "<a>z</a>", "<a>z</a>", nullptr},
      {"csASCII", "<a>z</a>", "<a>z</a>", nullptr},
      {"IBM367", "<a>z</a>", "<a>z</a>", nullptr},
      {"latin-9", "<a>\xA4</a>", "<a>\xE2\x82\xAC</a>", nullptr},
      {"cp1250", "<a>\x9C</a>", "<a>\xC5\x9B</a>", nullptr},
      // glibc iconv knows no such name; libxml2 then reads ICU's table, as Xerces does.
      {"x-cp1250", "<a>\x9C</a>", "<a>\xC5\x9B</a>", nullptr},
      // An undefined byte under another spelling is refused as under the table's own name.
      {"IBM367", "<a>\xBC</a>", nullptr, "byte 0xBC at line 1, column 43 "},
      {"MS-EE", "<a>\x9C</a>", nullptr, "not every XML reader knows that name"},
      {"no-such-code", "<a>z</a>", nullptr, "not every XML reader knows that name"},
      {"MacCyrillic", "<a>z</a>", nullptr, "XML readers do not all take its bytes"},
      {"CP1125", "<a>z</a>", nullptr, "XML readers do not all take its bytes"},
      {"Shift_JIS", "<a>z</a>", nullptr, "XML readers do not all take its bytes"},
      {"EUC-KR", "<a>z</a>", nullptr, "which is not read here"},
      // The libraries pass over punctuation XML allows in no encoding name.
      {"UTF<8", "<a>z</a>", nullptr, "not every XML reader knows that name"},
      {"ISO 8859-2", "<a>z</a>", nullptr, "not every XML reader knows that name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.body);
    const std::string text = Declared(row.name, row.body);
    const DecodedDocument decoded = DecodeDocument(text);
    if (row.utf8 == nullptr) {
      EXPECT_FALSE(decoded.utf8.has_value());
      EXPECT_NE(decoded.refusal.find(row.refusal), std::string::npos) << decoded.refusal;
      continue;
    }
    ASSERT_TRUE(decoded.utf8.has_value()) << decoded.refusal;
    EXPECT_EQ(*decoded.utf8, Declared("UTF-8", row.utf8));
    const kz4test::ProcessResult shown =
        kz4test::RunProcess({"xmllint", "--nonet", "--encode", "UTF-8", "-"}, text);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find(row.utf8), std::string::npos) << shown.out;
  }
}

// UTF-16 without the byte-order mark XML wants in front of it is refused saying so, in either
// byte order (xmllint guesses the encoding from the first bytes, which XML leaves to text with a
// mark or a declaration in ASCII); with the mark it is read, as xmllint reads it.
TEST(XmlDocumentDecoder, Utf16WithoutItsByteOrderMarkIsRefusedSayingSo) {
  const std::string ascii = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>z</a>";
  std::string little;
  std::string big;
  for (const char c : ascii) {
    little += std::string{c, '\0'};
    big += std::string{'\0', c};
  }
  const struct {
    const char* name;
    std::string bytes;
    bool read;
  } rows[] = {
      {"little-endian without the mark", little, false},
      {"big-endian without the mark", big, false},
      {"little-endian with the mark", "\xFF\xFE" + little, true},
      {"big-endian with the mark", "\xFE\xFF" + big, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DecodedDocument decoded = DecodeDocument(row.bytes);
    EXPECT_EQ(decoded.utf8.has_value(), row.read);
    EXPECT_EQ(decoded.refusal.find("UTF-16 without its byte-order mark") != std::string::npos,
              !row.read)
        << decoded.refusal;
    if (row.read) {
      EXPECT_EQ(*decoded.utf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>z</a>");
    }
    if (row.read) {
      EXPECT_EQ(kz4test::RunProcess({"xmllint", "--noout", "--nonet", "-"}, row.bytes).exitCode, 0);
    }
  }
}

// The first byte that begins no UTF-8 character is found wherever it stands against the
// eight-byte steps taken over ASCII: at every place in runs of ASCII and behind characters of
// two, three and four bytes, and a text with none gives nothing.
TEST(XmlDocumentDecoder, FirstByteOutsideUtf8IsFoundAtEveryPlace) {
  const struct {
    const char* name;
    std::string bad;
  } breaks[] = {
      {"0xFF", "\xFF"},
      {"a lone continuation byte", "\x80"},
      {"a lead byte cut short by ASCII", "\xC3("},
      {"an overlong form", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  const std::string befores[] = {"", "\xC4\x85", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  for (const auto& broken : breaks) {
    for (const std::string& before : befores) {
      for (size_t ascii = 0; ascii < 20; ++ascii) {
        const std::string head = std::string(ascii, 'a') + before + std::string(ascii % 9, 'b');
        for (const std::string& tail : {std::string(), std::string(17, 'z')}) {
          SCOPED_TRACE(std::string(broken.name) + " behind " + std::to_string(head.size()) +
                       " bytes, " + std::to_string(tail.size()) + " after");
          EXPECT_EQ(kz4::xml::FirstByteOutsideUtf8(head + broken.bad + tail), head.size());
          EXPECT_EQ(kz4::xml::FirstByteOutsideUtf8(head + tail), std::nullopt);
        }
      }
    }
  }
  // A byte-order mark counts as a character; a character cut by the end of the text is none.
  EXPECT_EQ(kz4::xml::FirstByteOutsideUtf8("\xEF\xBB\xBF<a>x</a>"), std::nullopt);
  EXPECT_EQ(kz4::xml::FirstByteOutsideUtf8("<a>12345678</a>\xE2\x82"), 15u);
}

}  // namespace

namespace {

// XML 1.1 takes NEL (U+0085) and LINE SEPARATOR (U+2028) for line breaks: Xerces reads either as
// a line feed, while xmllint, which reads every version as 1.0, keeps it as the character it is.
// A text of version 1.1 holding either, written as it stands (not by reference), is refused with
// its place; every other text of version 1.1 is read as before, and so is NEL in XML 1.0.
TEST(XmlDocumentDecoder, Xml11LineBreaksOtherReadersKeepAreRefused) {
  using std::string_literals::operator""s;
  const std::string v11 = "<?xml version=\"1.1\" encoding=\"UTF-8\"?>";
  std::string utf16 = "\xFF\xFE"s;
  for (const char16_t c : u"<?xml version='1.1'?><a>x\u2028y</a>") {
    if (c != 0) {
      utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    }
  }
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;  // a part of the refusal; nullptr: read
    const char* kept;     // the character xmllint's canonical form keeps (refused rows)
  } rows[] = {
      {"1.1 without either", v11 + "<a t=\"x y\">p\nq</a>", nullptr, nullptr},
      {"NEL in 1.0", "<?xml version=\"1.0\"?><a>p\xC2\x85q</a>", nullptr, nullptr},
      {"NEL by reference in 1.1", v11 + "<a>p&#x85;q</a>", nullptr, nullptr},
      {"NEL in a text of 1.1", v11 + "<a>p\xC2\x85q</a>",
       "version 1.1, under which character U+0085 at line 1, column 43", "\xC2\x85"},
      {"LINE SEPARATOR in an attribute of 1.1", "<?xml version='1.1'?>\n<a t=\"x\xE2\x80\xA8y\"/>",
       "version 1.1, under which character U+2028 at line 2, column 8", "\xE2\x80\xA8"},
      {"byte 85 of ISO-8859-1 in 1.1",
       "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?><a>p\x85q</a>", "character U+0085",
       "\xC2\x85"},
      {"byte 85 of windows-1252 (an ellipsis) in 1.1",
       "<?xml version=\"1.1\" encoding=\"windows-1252\"?><a>p\x85q</a>", nullptr, nullptr},
      {"LINE SEPARATOR in UTF-16 of 1.1", utf16, "character U+2028", "\xE2\x80\xA8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DecodedDocument decoded = DecodeDocument(row.bytes);
    if (row.refusal == nullptr) {
      EXPECT_EQ(decoded.refusal, "");
      continue;
    }
    EXPECT_FALSE(decoded.utf8.has_value());
    EXPECT_NE(decoded.refusal.find(row.refusal), std::string::npos) << decoded.refusal;
    EXPECT_NE(kz4::xml::DecodeToUtf8(row.bytes).refusal.find(row.refusal), std::string::npos);
    const kz4test::ProcessResult canonical =
        kz4test::RunProcess({"xmllint", "--nonet", "--c14n", "-"}, row.bytes);
    ASSERT_EQ(canonical.exitCode, 0) << canonical.err;
    EXPECT_NE(canonical.out.find(row.kept), std::string::npos) << canonical.out;
  }
}

}  // namespace
