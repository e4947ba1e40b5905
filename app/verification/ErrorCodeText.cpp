/*
 * Turns a numeric engine code into one fixed text by scanning a constant table of code and text
 * pairs. The scan is the only path through the code and nothing is changed at run time, so calls
 * share no state and may come in any order. DescribeError takes its table text from here, except
 * when the engine reported that it could not resolve an address. EngineReasonText answers the same
 * codes separately, in the screen's language, so a code added to one table is not known to the
 * other until it gets a row there too.
 */
#include "ErrorCodeText.h"

#include <array>
#include <utility>

namespace {

// The texts are shown as they always were, spelling included: stored reports quote them. Every
// code the libraries can set has one (the engine's own codes 0x2000xxxx after the table's old
// rows), so no failure reaches the user without words.
constexpr std::array<std::pair<uint32_t, const char16_t*>, 83> kErrorTexts = {{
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
    {0xA0000015, u"Certyfikat zawiera nieznane rozszerzenie krytyczne."},
    {0x20000001, u"Nie znaleziono pliku, podpisu lub dokumentu potrzebnego do weryfikacji."},
    {0x20000002, u"Plik lub podpis ma niepoprawną postać albo brakuje w nim wymaganej części."},
    {0x20000003, u"Niepoprawne hasło."},
    {0x20000004, u"Nie można odczytać odpowiedzi lub znacznika serwera znakowania czasem."},
    {0x20000005, u"Serwer znakowania czasem odmówił wystawienia znacznika."},
    {0x20000006, u"Nie można zapisać dokumentu z podpisem."},
    {0x20000008, u"Kontener z podpisem jest niepoprawny."},
    {0x20000011, u"Nie można odczytać pliku."},
    {0x20000012, u"Nie można przetworzyć dokumentu XML."},
    {0x20000013, u"Dokument zawiera tekst poza elementem głównym."},
    {0x20000021, u"Nie wskazano pliku z podpisem."},
    {0x20000022, u"Nie wskazano obiektu do podpisania."},
    {0x20000023, u"Nie można zbudować podpisu."},
    {0x20000024, u"Nie można utworzyć odwołania do podpisywanego obiektu."},
    {0x20000027, u"Nie można złożyć podpisu."},
    {0x20000028, u"Sprawdzenie złożonego podpisu nie powiodło się."},
    {0x20000029, u"Skrót dokumentu, do którego dołączono podpis, jest niepoprawny."},
    {0x20000031, u"Nie można odczytać dokumentu z podpisem."},
    {0x20000032, u"Dokument nie zawiera poprawnego podpisu (brak odwołań)."},
    {0x20000033,
     u"Podpis stoi wewnątrz innego elementu dokumentu: program weryfikuje tylko podpis będący "
     u"elementem głównym dokumentu lub jego dzieckiem."},
    {0x20000034, u"Odwołanie podpisu jest niepoprawne lub nie można go odczytać."},
    {0x20000035, u"Wartość podpisu jest niepoprawna: podpis został zmieniony po złożeniu."},
    {0x20000036, u"Skrót podpisanych danych się nie zgadza: dane zmieniono po podpisaniu."},
    {0x20000037, u"Podpis złożono innym certyfikatem niż wskazany w podpisie."},
    {0x20000038, u"Podpis nie zawiera certyfikatu podpisującego."},
    {0x20000039, u"Podpis używa algorytmu, którego program nie obsługuje."},
    {0x2000003A, u"Odwołanie manifestu podpisu się nie zgadza lub nie można go odczytać."},
    {0x20000041, u"Zmiana usunęłaby dane objęte archiwalnym znacznikiem czasu."},
    {0x20000042, u"Podpis nie zawiera danych weryfikacyjnych do archiwalnego znacznika czasu."},
    {0x20000043, u"Archiwalny znacznik czasu obejmuje tylko wartość podpisu."},
    {0x20000044, u"Dane weryfikacyjne nie zawierają informacji o unieważnieniu dla certyfikatu ścieżki."},
    {0x20000100, u"Certyfikat podpisującego nie zawiera znanych deklaracji kwalifikowanych."},
    {0xFFFFFFFD, u"Podpis nie zawiera certyfikatu podpisującego."},
    {0xFFFFFFFC, u"Certyfikat podpisującego jest pusty."},
}};

}  // namespace

// The table's length is part of its type and has to follow every row added or removed. A row
// beyond 83 does not compile, while a length larger than the rows given leaves entries at the end
// with code 0 and a null text pointer; a call with code 0 would then match one of them and build a
// string from null. With all 83 rows filled, code 0 has no row and gets the fallback text,
// although the verification treats 0 as success; the text "OK!" belongs to 0x20000000.
std::u16string ErrorCodeText(uint32_t code) {
  // Every row may have to be visited because the rows are not sorted: 0xA0000015 stands after
  // 0xA0040008, and the 0x2000xxxx codes follow the 0xA00xxxxx ones. A binary search would miss
  // codes unless the table were sorted first. No code occurs twice now; if one did, the earlier
  // row would win and the later one would never be shown.
  for (const auto& [known, text] : kErrorTexts) {
    // The whole 32-bit value has to match; no family or range of codes is recognised. So
    // 0x20000006 and 0x20000008 have texts, while 0x20000007 between them falls through to the
    // end. Several codes may still share one wording, as 0xA0000009, 0xA000000A and 0xA000000B do,
    // so the code cannot be told back from the text.
    if (known == code) {
      return text;
    }
  }
  // Reached only after the full scan found no row. The answer is never empty, so the line
  // DescribeError builds has words before the code in brackets even for an unlisted value.
  return u"Unknown error code";
}
