// The program's texts for engine errors: the fixed table, the four-way description and the
// analysis object's reading of the engine's error record.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "AppLog.h"
#include "CurrentScreenTexts.h"
#include "ErrorCodeText.h"
#include "ErrorDescription.h"
#include "SignatureTextReading.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "core-legacy/KZ4Capicom.h"
#include "KZ4XAdES.h"
#include "engine/common/KZ4XAdESCodes.h"
#include "KZ4XMLCodes.h"
#include "xmldsig/KZ4XMLDSigCodes.h"
#include "TextConversions.h"

namespace {

// Pins the words shown for an engine error on each path that produces them. The fixed table is
// checked twice, once for coverage of the libraries' codes and once word for word. DescribeError
// is then checked for combining a code, the library's own text and the resolver's text into plain
// and HTML forms. The analysis object must report the same code and texts that a separate engine
// object gives for the same input. The last test covers the helpers that read digest algorithms
// and signed-properties ids out of signature XML.
struct CodeText {
  uint32_t code;
  const char16_t* text;
};

// Every code with its text as reports have always shown it, spelling slips included.
constexpr CodeText kGoldenTexts[] = {
    {0x20000000, u"OK!"},
    {0xA0000001, u"Błąd wewnętrzny - opcja nie może być wykonana"},
    {0xA0000002, u"Podany zostal błędny argument"},
    {0xA0000003, u"Podany został za mały bufor na dane."},
    {0xA0000004, u"Opcja niezaimplementowana"},
    {0xA0000005, u"Nie znaleziono podanego pliku."},
    {0xA0000006, u"Nie znaleziono pliku lub plik posiada zły format danych."},
    {0xA0000007, u"Nie znaleziono zainstalowanego certyfikatu podmiotu lub wystawcy."},
    {0xA0000008, u"Za duzo certyfikatów w węźle podpis."},
    {0xA0000009, u"Certyfikat podmiotu lub wystawcy jest nieważny."},
    {0xA000000A, u"Certyfikat podmiotu lub wystawcy jest nieważny."},
    {0xA000000B, u"Certyfikat podmiotu lub wystawcy jest nieważny."},
    {0xA000000C, u"Certyfikat podmiotu lub unieważniony."},
    {0xA000000D, u"Certyfikat podmiotu lub wystawcy jest zawieszony."},
    {0xA000000E, u"Brak certyfikatu wystawcy."},
    {0xA000000F, u"Brak ważnej listy CRL (lista z zawieszonymi certyfikatami)"},
    {0xA0000010, u"Certyfikat kwalifikowany."},
    {0xA0000011, u"Brak skrótu SHA1 certyfikatu."},
    {0xA0000012, u"Nie można skasować listy CRL(lista z zawieszonymi certyfikatami)."},
    {0xA0000013, u"Nie można skasować listy CRL(lista z zawieszonymi certyfikatami)"},
    {0xA0000014, u"No valid OCSP"},
    {0xA0000020, u"Nie można otworzyc magazynu (przy poszukiwaniu certyfikatu wystawcy)"},
    {0xA0010001, u"Nie można zainicjować biblioteki capicom"},
    {0xA0010002, u"Nie można zainicjować biblioteki capicom"},
    {0xA0010003, u"Nie można otworzyć magazynu z certyfikatami"},
    {0xA0010004, u"Magazyn z certyfikatami jest pusty (nie ma certyfikatów)"},
    {0xA0010005, u"Błąd podczas szukania ceryfikatów."},
    {0xA0010006, u"Błąd podczas odczytywania certfikatu."},
    {0xA0010007, u"Nie znaleziono certyikatu."},
    {0xA0010008, u"Nie udało sie utworzyc kontekstu do certyfikatu."},
    {0xA0010009,
     u"Nie udało się uzyskać uchwytu do klucza prywatnego niezbędnego do podpisaniu cyfrowego."},
    {0xA001000A, u"Błąd podczas importu ceryfikatu."},
    {0xA001000B, u"Nieudane tworzenie obiektu Certificate."},
    {0xA001000C, u"Nieudane tworzenie obiektu Utilities."},
    {0xA001000D, u"Nieudane tworzenie obiektu Store."},
    {0xA0030001, u"Dokument xml posiada zły format danych"},
    {0xA0030002, u"Nie mozna utworzyć dokumentu z wezłem podpisu"},
    {0xA0030003, u"Call SetXMLDocument first"},
    {0xA0030004, u"Call SetSignatureDocument first"},
    {0xA0030005,
     u"protokoł (http:/// ftp:///) nie supportowany (na razie tylko file:/// jest wspierane)"},
    {0xA0040001, u"Nie można sprasowac dokumentu ."},
    {0xA0040002, u"Nie znaleziono węzła z podpisem w dokumencie."},
    {0xA0040003, u"Podpis jest niepoprawny."},
    {0xA0040004,
     u"Plik z podpisem (do ktorego próbuje sie dołaczyc nastepny element) nie jest XML-em, albo "
     u"nie jest dostepny (podany URI)"},
    {0xA0040005, u"DB not set"},
    {0xA0040006, u"DB connection error"},
    {0xA0040007, u"DB query desc"},
    {0xA0040008, u"DB get desc"},
    {0x20000036, u"Skrót podpisanych danych się nie zgadza: dane zmieniono po podpisaniu."},
    // Codes no library sets: neighbours of known ones.
    {0xA0000000, u"Unknown error code"},
    {0xA0000021, u"Unknown error code"},
    {0xA001000E, u"Unknown error code"},
    {0xA0040009, u"Unknown error code"},
    {0x20000099, u"Unknown error code"},
    {0x00000000, u"Unknown error code"},
    {0xFFFFFFFF, u"Unknown error code"},
};

// Every code the libraries' code lists hold, so that a code added there without words here
// fails: the engine's, the core's and the XML library's tables, the XML-DSig library's and the
// certificate selection's codes, and the trusted-list check's own two.
TEST(ErrorCodeTextTest, EveryCodeALibraryCanSetHasWords) {
  namespace legacy = kz4::legacy;
  std::vector<uint32_t> codes;
  // The three tables are arrays of their own sizes, hence different types, so each is wrapped in a
  // span to let one loop walk them all. The spans only view the tables and copy nothing.
  for (const std::span<const kz4::core::ResultCode> table :
       {std::span<const kz4::core::ResultCode>(kz4::core::kResultCodes),
        std::span<const kz4::core::ResultCode>(kz4::xml::kResultCodes),
        std::span<const kz4::core::ResultCode>(kz4::xades::kResultCodes)}) {
    for (const kz4::core::ResultCode& row : table) {
      codes.push_back(row.code);
    }
  }
  // These codes are named constants listed by hand, so a new constant of this kind has to be added
  // here as well; the loop above picks up new table rows by itself.
  for (const uint32_t code :
       {KZ4ER_DSIG_NO_REFERENCE, KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_DSIG_SIGNATURE_NOT_VALID,
        KZ4ER_DSIG_NOT_VALID_XML, KZ4ER_DSIG_KEYNAME_NO_DATABASE, KZ4ER_DSIG_DATABASE_CONNECTION,
        KZ4ER_DSIG_DATABASE_QUERY, KZ4ER_DSIG_DATABASE_FIELD, legacy::kStepStoreObject,
        legacy::kStepStoreOpen, legacy::kStepCollection, legacy::kStepSearch, legacy::kStepDialog,
        legacy::kStepNoCertificate, legacy::kStepContext, legacy::kStepPrivateKey, KZ4ER_XADES_TSL_NO_CERTIFICATE, KZ4ER_XADES_TSL_EMPTY_CERTIFICATE}) {
    codes.push_back(code);
  }
  // Guards against a loop that passes because it checked nothing. The list above adds 18 codes, so
  // the three tables must supply at least 53 between them.
  EXPECT_GT(codes.size(), 70u);
  for (const uint32_t code : codes) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    const std::u16string text = ErrorCodeText(code);
    EXPECT_FALSE(text.empty());
    // The lookup answers an unlisted code with this phrase and not with an empty string, so the
    // check for emptiness alone would let a missing entry through.
    EXPECT_NE(NarrowFromWide(text), "Unknown error code");
  }
}

// Compares word for word, so correcting even a full stop in the program's table fails here until
// the row above is changed too: the texts of 0xA0000012 and 0xA0000013 differ only in the final
// stop. Both sides go through the same narrowing, which keeps failure messages readable.
TEST(ErrorCodeTextTest, GoldenTable) {
  for (const CodeText& row : kGoldenTexts) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code);
    EXPECT_EQ(NarrowFromWide(ErrorCodeText(row.code)), NarrowFromWide(row.text));
  }
}

// One call of DescribeError: code and libraryText go in, the three texts after them and the
// library text itself are expected back, and name only labels a failure.
struct DescriptionCase {
  const char* name;
  uint32_t code;
  std::u16string libraryText;
  std::u16string tableText;
  std::u16string hexCode;
  std::u16string html;
};

TEST(ErrorDescriptionTest, FourTextsOfACode) {
  // Handed to every case, so the rows also prove when it must be ignored. It replaces the table's
  // words only if the library text equals kUrlResolverFailure exactly; with one more full stop
  // after it, 0xA0040003 falls back to its table text.
  const std::u16string resolver = u"Nie znaleziono pliku, do którego odwołuje się podpis";
  // The HTML puts each text on its own "<br> - " line and the hex code in brackets after the table
  // text. An empty library text drops its whole line, so 0xA000000F gives one line and 0xA0000005
  // with "X" gives two.
  const DescriptionCase cases[] = {
      {"library text", 0xA0000005, u"X", u"Nie znaleziono podanego pliku.", u"a0000005",
       u"<br> - X<br> - Nie znaleziono podanego pliku. (a0000005)"},
      {"no library text", 0xA000000F, u"",
       u"Brak ważnej listy CRL (lista z zawieszonymi certyfikatami)", u"a000000f",
       u"<br> - Brak ważnej listy CRL (lista z zawieszonymi certyfikatami) (a000000f)"},
      {"resolver", 0xA0040003, kUrlResolverFailure, resolver, u"a0040003",
       u"<br> - An error occurred in TXFMURL when resolving URL<br> - " + resolver +
           u" (a0040003)"},
      {"resolver text with more after it", 0xA0040003,
       std::u16string(kUrlResolverFailure) + u".", u"Podpis jest niepoprawny.", u"a0040003",
       u"<br> - An error occurred in TXFMURL when resolving URL.<br> - Podpis jest niepoprawny. "
       u"(a0040003)"},
      {"unknown code", 0x20000099, u"Reference <a href=\"x\"> & more", u"Unknown error code",
       u"20000099",
       u"<br> - Reference &lt;a href=&quot;x&quot;&gt; &amp; more<br> - Unknown error code "
       u"(20000099)"},
  };
  for (const DescriptionCase& row : cases) {
    SCOPED_TRACE(row.name);
    const ErrorDescription description = DescribeError(row.code, row.libraryText, resolver);
    // The library text must come back unescaped; only the HTML form turns markup into entities. In
    // the last row the quote, the angle brackets and the ampersand stay as they are here and
    // become &quot;, &lt;, &gt; and &amp; there.
    EXPECT_EQ(NarrowFromWide(description.libraryText), NarrowFromWide(row.libraryText));
    EXPECT_EQ(NarrowFromWide(description.tableText), NarrowFromWide(row.tableText));
    EXPECT_EQ(NarrowFromWide(description.hexCode), NarrowFromWide(row.hexCode));
    EXPECT_EQ(NarrowFromWide(description.html), NarrowFromWide(row.html));
  }
}

// The engine's own record after a failed load, read by an independent engine object.
std::u16string EngineDescriptionAfter(const char* source, uint32_t& outCode) {
  // A fresh object, so the record read below can only come from this one load. The load's result
  // is not looked at; the caller judges by the code handed back.
  KZ4XAdES engine;
  engine.SetSignatureFile(1, source);
  outCode = engine.GetLastError();
  uint32_t size = 0;
  // The first call has no buffer and only asks for the size. Any answer but 1 means there is no
  // text to fetch, and the caller gets an empty string beside the code.
  if (engine.GetLastErrorDescription(&size, nullptr) != 1) {
    return {};
  }
  // The buffer must have the size just reported before the second call writes into it.
  std::string text(size, '\0');
  engine.GetLastErrorDescription(&size, text.data());
  return WideFromNarrow(text);
}

TEST(AnalizeSignErrorTest, EngineErrorAfterAFailedLoad) {
  frametest::FrameFolders folders;
  // Comes before the first AnalizeSign call, because the log lines checked at the end are written
  // during those calls.
  kz4test::SwitchFrameLogOn();
  const char* notXml = "this is no XML <";
  uint32_t engineCode = 0;
  const std::u16string engineText = EngineDescriptionAfter(notXml, engineCode);
  // 0x20000000 is the success code. If the engine took this input, there would be no error to
  // compare, so the test stops.
  ASSERT_NE(engineCode, 0x20000000u);

  AnalizeSign analysis;
  // The same input as the engine got, only widened, so both objects should fail in the same way
  // and leave the same record.
  EXPECT_EQ(analysis.SetSign(1, WideFromNarrow(notXml)), -1);
  ErrorDescription description;
  // The call does two jobs: it returns the code and fills the description, which the following
  // lines compare field by field.
  EXPECT_EQ(analysis.GetErrorDesc(description), engineCode);
  EXPECT_EQ(NarrowFromWide(description.libraryText), NarrowFromWide(engineText));
  EXPECT_EQ(NarrowFromWide(description.tableText), NarrowFromWide(ErrorCodeText(engineCode)));
  EXPECT_EQ(NarrowFromWide(description.hexCode), NarrowFromWide(UIntToHexText(engineCode)));
  // An empty resolver text is enough here, since the table text was just shown to be the code's
  // own wording.
  EXPECT_EQ(NarrowFromWide(description.html),
            NarrowFromWide(DescribeError(engineCode, engineText, u"").html));

  const std::string log = kz4test::FrameLogText(folders);
  // The line ending is part of the search, so the argument 1 or the result -1 cannot match the
  // beginning of a longer number.
  EXPECT_NE(log.find("start AnalizeSign::SetSign 1.144 1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("end AnalizeSign::SetSign 1.157 -1\r\n"), std::string::npos) << log;
  // GetErrorDesc logs its result as the hex text of the code, whereas SetSign logs a plain
  // decimal.
  EXPECT_NE(log.find("end AnalizeSign::GetErrorDesc 1.622 " +
                     NarrowFromWide(UIntToHexText(engineCode)) + "\r\n"),
            std::string::npos)
      << log;
}

// Success is reported as 0 with nothing to show, not as the engine's 0x20000000. The table has
// words for both values, "OK!" and "Unknown error code", so the empty texts show that neither
// wording reaches the caller.
TEST(AnalizeSignErrorTest, NoErrorGivesZeroAndEmptyTexts) {
  frametest::FrameFolders folders;
  AnalizeSign analysis;
  // Each field starts with a letter, so an empty one afterwards proves that the call cleared it
  // and did not merely leave it alone.
  ErrorDescription description{u"a", u"b", u"c", u"d", u"e"};
  EXPECT_EQ(analysis.GetErrorDesc(description), 0u);
  EXPECT_TRUE(description.hexCode.empty() && description.libraryText.empty() &&
              description.tableText.empty() && description.html.empty() && description.reasonText.empty());

  // A well-formed document loads; the record then holds success again.
  ASSERT_EQ(analysis.SetSign(1, u"<a>x</a>"), 0);
  // Filled again because the call above emptied the fields; without this the second check would
  // pass whatever the call did.
  description = ErrorDescription{u"a", u"b", u"c", u"d", u"e"};
  EXPECT_EQ(analysis.GetErrorDesc(description), 0u);
  EXPECT_TRUE(description.html.empty() && description.tableText.empty());
}

// The resolver's failure shows the analysis object's language text, whatever the code.
TEST(AnalizeSignErrorTest, ResolverTextComesFromTheLanguageTable) {
  // Kept for the whole run: the current-language table refers to it.
  static ScreenTexts table(ScreenTextKind::AnalizeSignMessages);
  const int fieldsPerEntry = 3;
  // Fields are numbered straight through the table, so entry 9 begins at field 9 * 3 = 27. Its
  // first field is the text, read back below as [9].text.
  table.SetField(9 * fieldsPerEntry, u"Brak pliku <wskazanego> w podpisie");
  g_pScreenTexts.Set(ScreenTextKind::AnalizeSignMessages, table);
  const ErrorDescription description = DescribeError(
      0xA0040003, kUrlResolverFailure,
      g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][9].text);
  // The angle brackets stay in the plain text and are escaped in the HTML, so a translated text
  // cannot add markup to the report. The code's own words, "Podpis jest niepoprawny.", appear in
  // neither.
  EXPECT_EQ(NarrowFromWide(description.tableText), "Brak pliku <wskazanego> w podpisie");
  EXPECT_EQ(NarrowFromWide(description.html),
            "<br> - An error occurred in TXFMURL when resolving URL<br> - Brak pliku "
            "&lt;wskazanego&gt; w podpisie (a0040003)");
}

// The verdict's wording reads the algorithm of the reference the engine names, and tells the
// signed properties from other same-document data.
TEST(SignatureTextReadingTest, ReferenceAlgorithmsAndSignedProperties) {
  // Each reference is written differently: with and without a prefix, in double and single quotes,
  // with Type before URI, and with a Transform whose Algorithm comes before the digest's. The last
  // one has a comment holding a bare ">" and a decoy DigestMethod, which must not be taken for the
  // real one.
  const std::u16string document =
      u"<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
      u"<ds:Reference URI=\"umowa%201.txt\"><ds:DigestMethod "
      u"Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/></ds:Reference>"
      u"<Reference Type='http://uri.etsi.org/01903#SignedProperties' URI='#SP-1'>"
      u"<DigestMethod Algorithm='http://www.w3.org/2001/04/xmldsig-more#sha384'/></Reference>"
      u"<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
      u"Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
      u"<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/></ds:Reference>"
      u"<ds:Reference URI=\"a&amp;b\"><!-- a > b <ds:DigestMethod Algorithm=\"#md5\"/> --><ds:DigestMethod "
      u"Algorithm=\"http://www.w3.org/2007/05/xmldsig-more#sha3-256\"/></ds:Reference>"
      u"</ds:SignedInfo><xades:SignedProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
      u"Id=\"SP-1\"/><ds:Object Id=\"Dokument-0\"/></ds:Signature>";
  // The URI is asked for as an XML parser would give it: "a&amp;b" is found as "a&b", while the
  // percent escape in "umowa%201.txt" stays as written. An empty URI matches the reference with
  // URI="", and a URI that no reference has gives an empty name.
  const std::pair<std::u16string, std::string> rows[] = {
      {u"umowa%201.txt", "SHA-256"}, {u"#SP-1", "SHA-384"}, {u"", "SHA-1"},
      {u"a&b", "SHA3-256"},          {u"brak.txt", ""},
  };
  for (const auto& [uri, name] : rows) {
    SCOPED_TRACE(NarrowFromWide(uri));
    EXPECT_EQ(NarrowFromWide(ReferenceDigestAlgorithmName(document, uri)), name);
  }
  // The id is given without the "#" that the reference's URI carries.
  EXPECT_TRUE(IsSignedPropertiesId(document, u"SP-1"));
  EXPECT_FALSE(IsSignedPropertiesId(document, u"Dokument-0"));
  // A beginning of the real id must not match: "SP" is not "SP-1".
  EXPECT_FALSE(IsSignedPropertiesId(document, u"SP"));
}

}  // namespace
