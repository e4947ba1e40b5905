// korvandel-certs' texts in the language of the user's locale (English when the locale names
// none of the eight), from the tools' section of text.dat beside the program.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Entries of the tool's texts (ToolTextKind::CertsTool in the text source).
enum CertsText : int {
  kCertsTryHelp = 0,
  kCertsNoCommand = 1,
  kCertsUnknownCommand = 2,
  kCertsOptionNeedsValue = 3,
  kCertsUnknownStore = 4,
  kCertsUnknownOption = 5,
  kCertsWrongArgumentCount = 6,
  kCertsPfxIntoMyOnly = 7,
  kCertsKeyIntoMyOnly = 8,
  kCertsNameStoreOrKey = 9,
  kCertsNotPfx = 10,
  kCertsWrongPfxPassword = 11,
  kCertsPfxWithoutKey = 12,
  kCertsTooManyIterations = 13,
  kCertsNotSavedInStore = 14,
  kCertsImportedWithKey = 15,
  kCertsImported = 16,
  kCertsRootNotTrusted = 17,
  kCertsPasswordPrompt = 18,
  kCertsNoPassword = 19,
  kCertsKeyOfOtherCertificate = 20,
  kCertsStoreNotOpened = 21,
  kCertsAlreadyIn = 22,
  kCertsCertificateNotSaved = 23,
  kCertsRevocationListOf = 24,
  kCertsCrlNotSaved = 25,
  kCertsNoSuchThumbprint = 26,
  kCertsSubjectLabel = 27,
  kCertsIssuerLabel = 28,
  kCertsSerialLabel = 29,
  kCertsValidLabel = 30,
  kCertsValidity = 31,
  kCertsThumbprintLabel = 32,
  kCertsPrivateKeyLabel = 33,
  kCertsYes = 34,
  kCertsNo = 35,
  kCertsSystemCertificate = 36,
  kCertsRevocationListLabel = 37,
  kCertsCrlTimes = 38,
  kCertsNotAThumbprint = 39,
  kCertsStoreHeading = 40,
  kCertsSystemNotListed = 41,
  kCertsSystemNotRemoved = 42,
  kCertsNotRemoved = 43,
  kCertsRemoved = 44,
  kCertsRemovedWithKey = 45,
  kCertsNotEncoded = 46,
  kCertsNotWritten = 47,
  kCertsOutputNotWritten = 48,
  kCertsExported = 49,
  kCertsKeyPasswordPrompt = 50,
  kCertsNoSuchFile = 51,
  kCertsNotRegularFile = 52,
  kCertsFileTooLarge = 53,
  kCertsFileUnreadable = 54,
  kCertsNoCertificateRead = 55,
  kCertsNoCrlRead = 56,
  kCertsNoKeyPassword = 57,
  kCertsWrongKeyPassword = 58,
  kCertsNoKeyRead = 59,
  kCertsEchoStaysOn = 60,
  kCertsUsage = 61,
};

// Reads the texts of the locale's language. False when text.dat beside the program holds no
// texts of the tool.
bool LoadCertsTexts();

// A text (UTF-8, its line breaks as the terminal shows them; empty before LoadCertsTexts
// succeeded), and the same with "%n" filled.
std::string CertsTextOf(CertsText entry);
std::string CertsTextWith(CertsText entry, std::initializer_list<std::string_view> arguments);
