/*
 * Turns the checker's error code into a message in the window's language. The high 16 bits give
 * the category and the low 16 the detail, whose meaning depends on the category.
 * InstallErrorMessage first picks out the causes that share one text across categories, then
 * switches on the category, with helpers for details that are bit sets or file errors. The
 * checker's own text is used where no message is chosen here.
 */
#include "InstallErrorTexts.h"

#include "InstallEnvironment.h"
#include "InstallTexts.h"

namespace kz4::installtest {
namespace {

// Categories of the checker's codes (the high half of the code).
constexpr uint32_t kInstallCategory = 2;
constexpr uint32_t kUninstallCategory = 3;
constexpr uint32_t kCheckCategory = 4;
constexpr uint32_t kSystemCategory = 7;
constexpr uint32_t kIniCategory = 8;
constexpr uint32_t kDirectoryCategory = 9;
constexpr uint32_t kCopiesCategory = 10;
constexpr uint32_t kControlCategory = 15;
constexpr uint32_t kCapicomCategory = 16;
constexpr uint32_t kSearchPathCategory = 17;
constexpr uint32_t kCopyCategory = 19;
constexpr uint32_t kDeleteCategory = 20;
constexpr uint32_t kReadCategory = 27;

// The low half of a code: a negative code fills it with ones.
constexpr uint32_t kNotAdministratorInstall = 0xFFFE;
constexpr uint32_t kNotAdministratorUninstall = 0xFFFD;
constexpr uint32_t kNotAdministratorCheck = 0xFFFC;
// The same low half is reused: 0xFFFE means missing rights for an install, an unreadable folder
// for an uninstall and an unknown system in the system category. Compare it only together with the
// category.
constexpr uint32_t kLoadFailed = 0xFFFF;
constexpr uint32_t kUnknownSystem = 0xFFFE;
constexpr uint32_t kWrongSystem = 0xFFFF;

std::string Folder() { return SystemDirectory(); }

// A library's error, followed by the package that installs the libraries.
std::string LibraryMessage(InstallText entry, std::initializer_list<std::string_view> arguments) {
  return InstallTextWith(entry, arguments) + " " + InstallTextOf(kTextPackageAdvice);
}

// The check's result bits: 1 and 2 the certificate-object library, 4 and 8 the web control.
std::string CheckMessage(uint32_t bits) {
  // Either bit of a pair is enough to name its library: 5 is 1 and 4, so both are named, while 2
  // names the first alone.
  const bool capicom = (bits & 0x3u) != 0;
  const bool control = (bits & 0xCu) != 0;
  if (capicom && control) {
    return LibraryMessage(kTextLibrariesNotInstalled, {kCapicomFile, kControlFile, Folder()});
  }
  return LibraryMessage(kTextLibraryNotInstalled, {capicom ? kCapicomFile : kControlFile, Folder()});
}

// The uninstall's bits: 1 and 4 the certificate-object library, 2 and 8 the web control.
std::string UninstallMessage(uint32_t bits) {
  std::string files;
  // The pairs interleave here, unlike in the check: 5 is 1 and 4 and names one library, 6 is 4 and
  // 2 and names both, separated by a comma.
  if ((bits & 0x5u) != 0) {
    files = kCapicomFile;
  }
  if ((bits & 0xAu) != 0) {
    files += (files.empty() ? "" : ", ") + std::string(kControlFile);
  }
  return LibraryMessage(kTextLibrariesStay, {files});
}

// Detail 1 has a text without a file name; the others name the subject, and a detail not listed
// counts as an invalid file.
std::string FileMessage(uint32_t low, const std::string& subject) {
  if (low == 1) {
    return InstallTextOf(kTextInvalidData);
  }
  if (low == 7) {
    return InstallTextWith(kTextFileMissing, {subject});
  }
  return InstallTextWith(low == 8 ? kTextNotRegularFile : kTextInvalidFile, {subject});
}

std::string ReadMessage(uint32_t low, const std::string& subject) {
  // Tested before the range below, which 6 would also satisfy. Of the rest, 4 and above are open
  // errors and lower values read errors.
  if (low == 6) {
    return InstallTextWith(kTextNotRegularFile, {subject});
  }
  return InstallTextWith(low >= 4 ? kTextOpenError : kTextReadError, {subject});
}

}  // namespace

std::string InstallErrorMessage(uint32_t code, const std::string& subject, const std::string& checkerText) {
  const uint32_t category = code >> 16;
  const uint32_t low = code & 0xFFFFu;
  const bool notAdministrator = (category == kInstallCategory && low == kNotAdministratorInstall) ||
                                (category == kUninstallCategory && low == kNotAdministratorUninstall) ||
                                (category == kCheckCategory && low == kNotAdministratorCheck);
  // Has to come before the switch: 0xFFFD from an uninstall would otherwise be read as result bits
  // and name both libraries.
  if (notAdministrator) {
    return InstallTextOf(kTextNotAdministrator);
  }
  // Three categories report the same cause with different details, 3 or 0xFFFE, and here too the
  // uninstall value must not reach the bit test.
  const bool folderUnreadable = (category == kInstallCategory && low == 3) ||
                                (category == kUninstallCategory && low == 0xFFFE) ||
                                (category == kDirectoryCategory && low == 3);
  if (folderUnreadable) {
    return InstallTextWith(kTextLibraryFolderUnreadable, {Folder()});
  }
  switch (category) {
    case kInstallCategory:
      return low == kWrongSystem ? InstallTextOf(kTextSystemNotSupported) : checkerText;
    case kUninstallCategory:
      return UninstallMessage(low);
    case kCheckCategory:
      return CheckMessage(low);
    case kSystemCategory:
      return InstallTextOf(low == kUnknownSystem ? kTextUnknownSystem : kTextSystemNotSupported);
    case kIniCategory:
      // Only detail 1 speaks of the ini; for example 0x80002 gives the text about bad shipped
      // libraries.
      return low == 1 ? InstallTextWith(kTextTooFewLibraries, {"KZ4Test.ini"}) : InstallTextOf(kTextBadShippedLibraries);
    case kCopiesCategory:
      return FileMessage(low, subject);
    case kControlCategory:
    case kCapicomCategory: {
      const std::string_view file = category == kCapicomCategory ? kCapicomFile : kControlFile;
      // 0xFFFF means the library did not load; any other detail in these two categories is
      // reported as a wrong registration.
      return low == kLoadFailed ? LibraryMessage(kTextLibraryDoesNotLoad, {file, Folder()})
                                : LibraryMessage(kTextRegistrationWrong, {file});
    }
    case kSearchPathCategory:
      return InstallTextOf(kTextSearchPathUnreadable);
    case kCopyCategory:
      return InstallTextWith(kTextFileNotCopied, {subject});
    case kDeleteCategory:
      return InstallTextWith(low == 2 ? kTextNotRegularFile : kTextFileNotDeleted, {subject});
    case kReadCategory:
      return ReadMessage(low, subject);
    default:
      break;
  }
  // Also the way out for code 0, which OnWorkerDone passes in after a success without using the
  // result.
  return checkerText;
}

}  // namespace kz4::installtest
