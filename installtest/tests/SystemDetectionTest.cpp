// System detection and the error record: the version table, the name buffer, the codes.
#include <sys/utsname.h>

#include <cstring>

#include "InstallationFixture.h"

namespace kz4::installtest::testing {
namespace {

using SystemDetectionTest = InstallationFixture;

// One row of the version table. The answers are 1 for the NT family, 2 for the 9x family, 0 for a
// system that is known but not supported and -2 for one that is not recognised.
struct SystemRowCase {
  std::optional<std::string> version;  // the setting; nothing: Linux's own report
  int answer;
  std::string name;  // "" when no name is given
  int kind;
  uint32_t errorCode;  // the code left in the record (0 when none)
  std::string errorText;
};

TEST_F(SystemDetectionTest, VersionTableGivesKindNameAndError) {
  utsname names{};
  // Without a version setting the checker reports the running kernel, so the expected name is put
  // together from uname here.
  ASSERT_EQ(::uname(&names), 0);
  const std::string linuxName = std::string(names.sysname) + " " + names.release;
  const std::string unsupported = "Program nie działa na używanym systemie operacyjnym.";
  const std::string unknown = "Nierozpoznana wersja systemu operacyjnego.";
  // Both failures have category 7. Answer 0 gives code 0x70000, and answer -2 keeps its low 16
  // bits, 0xFFFE, which gives 0x7FFFE.
  const SystemRowCase cases[] = {
      {"win32s", 0, "MS Win32", kSystemUnknown, 0x70000, unsupported},
      {"9x:4.0", 0, "MS Windows 95", kSystemUnknown, 0x70000, unsupported},
      {"9x:4.10", 2, "MS Windows 98", kSystem9x, 0, ""},
      {"9x:4.90", 2, "MS Windows ME", kSystem9x, 0, ""},
      {"nt:4.0", 0, "MS Windows NT", kSystemUnknown, 0x70000, unsupported},
      {"nt:5.0", 1, "MS Windows 2000", kSystemNT, 0, ""},
      {"nt:5.1", 1, "MS Windows XP", kSystemNT, 0, ""},
      {"nt:5.2", 1, "MS Windows 2003", kSystemNT, 0, ""},
      {"nt:6.0", 1, "MS Windows Vista ", kSystemNT, 0, ""},
      {"nt:6.1", -2, "", kSystemUnknown, 0x7FFFE, unknown},
      {"none", -2, "", kSystemUnknown, 0x7FFFE, unknown},
      {"nt:x.1", -2, "", kSystemUnknown, 0x7FFFE, unknown},
      {std::nullopt, 1, linuxName, kSystemNT, 0, ""},
  };
  for (const SystemRowCase& row : cases) {
    SCOPED_TRACE(row.version.value_or("linux"));
    SetSetting("KZ4_WINDOWS_VERSION", row.version);
    // A new checker for each row starts with an empty error record, so no row sees the error of
    // the one before.
    CInstallChecker checker;
    char name[64] = "unchanged";
    EXPECT_EQ(checker.DetectSystem(name, sizeof name, true), row.answer);
    // An unrecognised version leaves the buffer as it was, while an unsupported one still gets its
    // name. The comparison is exact, so the space that ends the Vista name counts.
    EXPECT_EQ(std::string(name), row.name.empty() ? "unchanged" : row.name);
    EXPECT_EQ(checker.SystemKind(), row.kind);
    EXPECT_EQ(checker.ErrorCode(), row.errorCode);
    EXPECT_EQ(checker.ErrorText(), row.errorText);
  }
}

TEST_F(SystemDetectionTest, NameThatDoesNotFitChangesNothing) {
  SetSetting("KZ4_WINDOWS_VERSION", "9x:4.90");
  CInstallChecker checker;
  char name[64];
  std::memset(name, 'x', sizeof name);
  // "MS Windows ME" needs 14 bytes with its terminator.
  EXPECT_EQ(checker.DetectSystem(name, 13, true), -1);
  // The first byte is untouched: a name that is too long is not cut to fit.
  EXPECT_EQ(name[0], 'x');
  // The version itself was recognised, yet the kind is not recorded when the name cannot be handed
  // out.
  EXPECT_EQ(checker.SystemKind(), kSystemUnknown);
  EXPECT_EQ(checker.DetectSystem(name, 14, true), 2);
  EXPECT_STREQ(name, "MS Windows ME");
}

TEST_F(SystemDetectionTest, AdministratorFlagIsAskedOnlyOnTheNtFamily) {
  SetSetting("KZ4_INSTALL_ADMINISTRATOR", "0");
  SetSetting("KZ4_WINDOWS_VERSION", "9x:4.10");
  CInstallChecker onNine;
  // A null buffer of size 0 is accepted when the last argument is false.
  EXPECT_EQ(onNine.DetectSystem(nullptr, 0, false), 2);
  // The setting says "0", but on the 9x family the answer is true regardless.
  EXPECT_TRUE(onNine.Administrator());
  // With the version setting removed Linux counts as the NT family, and the same "0" now decides.
  SetSetting("KZ4_WINDOWS_VERSION", std::nullopt);
  CInstallChecker onLinux;
  EXPECT_EQ(onLinux.DetectSystem(nullptr, 0, false), 1);
  EXPECT_FALSE(onLinux.Administrator());
}

TEST_F(SystemDetectionTest, ErrorRecordPacksCategoryAndCode) {
  CInstallChecker checker;
  // Category 7 goes into the upper 16 bits and the low 16 bits of -2 (0xFFFE) into the lower ones.
  checker.SetError("tekst", 7, -2);
  EXPECT_EQ(checker.ErrorCode(), 0x7FFFEu);
  char small[5];
  std::memset(small, 'x', sizeof small);
  // The code is returned even when the text does not fit, and the buffer then stays untouched.
  EXPECT_EQ(checker.GetError(small, sizeof small), 0x7FFFEu);
  EXPECT_EQ(small[0], 'x');  // "tekst" needs six bytes
  char fits[6];
  EXPECT_EQ(checker.GetError(fits, sizeof fits), 0x7FFFEu);
  EXPECT_STREQ(fits, "tekst");
  // Category 16 is 0x10, so the packed value is 0x100111; the second error replaces the first.
  checker.SetError("x", 16, 0x111);
  EXPECT_EQ(checker.ErrorCode(), 0x100111u);
}

}  // namespace
}  // namespace kz4::installtest::testing
