// The installation checker's texts in the language of the user's locale (Polish, the checker's
// own language, when the locale names none of the eight), from the tools' section of text.dat
// beside the program; Qt's own texts (the Yes and No buttons) in the same language.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kz4::installtest {

// Entries of the checker's texts (ToolTextKind::InstallChecker in the text source).
enum InstallText : int {
  kTextExit = 0,
  kTextInstall = 1,
  kTextUninstall = 2,
  kTextTest = 3,
  kTextSystemLabel = 4,
  kTextDateLabel = 5,
  kTextInstallation = 6,
  kTextPreliminaryTest = 7,
  kTextPassed = 8,
  kTextFailed = 9,
  kTextNone = 10,
  kTextAboutTab = 11,
  kTextLogTab = 12,
  kTextAboutAction = 13,
  kTextAboutCaption = 14,
  kTextAboutBox = 15,
  kTextNoProgramFolder = 16,
  kTextFolderCaption = 17,
  kTextUnknownSystem = 18,
  kTextSystemCaption = 19,
  kTextIniUnreadable = 20,
  kTextIniCaption = 21,
  kTextBadShippedLibraries = 22,
  kTextLibrariesCaption = 23,
  kTextUserRights = 24,
  kTextRightsAdministrator = 25,
  kTextRightsLimited = 26,
  kTextShippedVersion = 27,
  kTextLoadingLibrary = 28,
  kTextReadingVersion = 29,
  kTextWrongVersion = 30,
  kTextNoErrors = 31,
  kTextNotFound = 32,
  kTextInstallQuestion = 33,
  kTextUninstallQuestion = 34,
  kTextTestQuestion = 35,
  kTextInstallFailed = 36,
  kTextInstallDone = 37,
  kTextUninstallFailed = 38,
  kTextUninstallDone = 39,
  kTextTestPassed = 40,
  kTextUninstallation = 41,
  kTextErrorNumber = 42,
  kTextFailureAdvice = 43,
  kTextCloseQuestion = 44,
  kTextCloseCaption = 45,
  kTextFileDeleted = 46,
  kTextFileCopied = 47,
  kTextAboutDescription = 48,
  kTextAboutContact = 49,
  kTextLibraryFolderUnreadable = 50,
  kTextNotAdministrator = 51,
  kTextSystemNotSupported = 52,
  kTextLibraryNotInstalled = 53,
  kTextLibrariesNotInstalled = 54,
  kTextRegistrationWrong = 55,
  kTextLibraryDoesNotLoad = 56,
  kTextLibrariesStay = 57,
  kTextTooFewLibraries = 58,
  kTextInvalidData = 59,
  kTextInvalidFile = 60,
  kTextFileMissing = 61,
  kTextSearchPathUnreadable = 62,
  kTextFileNotCopied = 63,
  kTextFileNotDeleted = 64,
  kTextReadError = 65,
  kTextOpenError = 66,
  kTextNotRegularFile = 67,
  kTextPackageAdvice = 68,
};

// Reads the texts of `language` (-1: the locale's) and puts Qt's translation of that language in
// place. False when text.dat beside the program holds no texts of the checker.
bool LoadInstallTexts(int language = -1);
// The language of the texts loaded (0 before any).
int InstallTextsLanguage();

// A text (UTF-8; empty before LoadInstallTexts succeeded), and the same with "%n" filled.
const std::string& InstallTextOf(InstallText entry);
std::string InstallTextWith(InstallText entry, std::initializer_list<std::string_view> arguments);
// A text for a label: its line breaks as Qt shows them.
QString LabelText(InstallText entry);

}  // namespace kz4::installtest
