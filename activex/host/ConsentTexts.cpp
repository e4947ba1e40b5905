/*
 * Holds the consent dialog's texts as one row per language and picks a row by language number.
 * ConsentLanguage supplies a number from the locale, and ConsentTexts turns it into a row that the
 * dialog reads by ConsentTextEntry. The order inside a row must therefore follow that enum, with
 * the count text last at index 8, and the order of the rows must follow the language numbers.
 */
#include "ConsentTexts.h"

#include "LocaleLanguage.h"

namespace kz4::webhost {

namespace {

// Title, introduction, the three captions, the question, the two buttons and the number of
// documents signed.
constexpr std::array<ConsentTextTable, 8> kTables = {{
    {"Podpis na żądanie strony internetowej",
     "Strona internetowa prosi o złożenie podpisu Twoim kluczem prywatnym.", "Strona:", "Certyfikat:",
     "Skrót dokumentu (SHA-256):", "Czy zezwolić na złożenie tego podpisu?", "Zezwól", "Odmów", "Podpisywane dokumenty: %1"},
    {"Подпись по запросу веб-страницы", "Веб-страница просит подписать документ вашим закрытым ключом.",
     "Страница:", "Сертификат:", "Хеш документа (SHA-256):", "Разрешить эту подпись?", "Разрешить", "Отказать", "Подписываемые документы: %1"},
    {"Signature requested by a web page", "A web page asks to sign with your private key.", "Page:",
     "Certificate:", "Document digest (SHA-256):", "Allow this signature?", "Allow", "Refuse", "Documents to be signed: %1"},
    {"Signature demandée par une page web", "Une page web demande à signer avec votre clé privée.", "Page :",
     "Certificat :", "Empreinte du document (SHA-256) :", "Autoriser cette signature ?", "Autoriser", "Refuser", "Documents à signer : %1"},
    {"Signatur auf Anforderung einer Webseite", "Eine Webseite möchte mit Ihrem privaten Schlüssel signieren.",
     "Seite:", "Zertifikat:", "Dokument-Hashwert (SHA-256):", "Diese Signatur zulassen?", "Zulassen", "Ablehnen", "Zu signierende Dokumente: %1"},
    {"Подпис по искане на уеб страница", "Уеб страница иска да подпише с вашия частен ключ.", "Страница:",
     "Сертификат:", "Хеш на документа (SHA-256):", "Да се разреши ли този подпис?", "Разреши", "Откажи", "Документи за подписване: %1"},
    {"Firma richiesta da una pagina web", "Una pagina web chiede di firmare con la tua chiave privata.",
     "Pagina:", "Certificato:", "Impronta del documento (SHA-256):", "Consentire questa firma?", "Consenti",
     "Rifiuta", "Documenti da firmare: %1"},
    {"Firma solicitada por una página web", "Una página web solicita firmar con su clave privada.", "Página:",
     "Certificado:", "Huella del documento (SHA-256):", "¿Permitir esta firma?", "Permitir", "Rechazar", "Documentos que se firmarán: %1"},
}};

}  // namespace

// Returns a reference into a constant table that lives as long as the program, so callers may keep
// it. The texts are read as UTF-8 by the dialog, which also puts the number of documents in place
// of %1.
const ConsentTextTable& ConsentTexts(int language) {
  // Any number outside the table falls back to row 0, the Polish texts: 2 gives English, while -1
  // and 8 both give Polish. The size is cast to int so that the comparison stays signed.
  return kTables[language >= 0 && language < static_cast<int>(kTables.size()) ? language : 0];
}

int ConsentLanguage() {
  const int language = LanguageFromLocale();
  // A negative number means that the locale gave no language, and becomes 0, the same fallback as
  // in ConsentTexts. There is no upper check here, since ConsentTexts makes its own.
  return language < 0 ? 0 : language;
}

}  // namespace kz4::webhost
