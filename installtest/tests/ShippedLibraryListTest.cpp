// The list of shipped libraries from KZ4Test.ini, the folders searched for copies, and the
// digest checks of the shipped folder and of the copies.
#include <fstream>

#include "FileDigest.h"
#include "InstallEnvironment.h"
#include "InstallationFixture.h"

namespace kz4::installtest::testing {
namespace {

using ShippedLibraryListTest = InstallationFixture;

// Builds one CRLF section. Without a deleteValue the delete line is left out altogether, while an
// empty code still writes "code=" with nothing after it; the tests below depend on both forms.
std::string Section(int number, const std::string& name, const std::string& code,
                    const std::optional<std::string>& deleteValue) {
  std::string text = "[File" + std::to_string(number) + "]\r\nname=" + name + "\r\ncode=" + code + "\r\n";
  if (deleteValue) {
    text += "delete=" + *deleteValue + "\r\n";
  }
  return text;
}

TEST_F(ShippedLibraryListTest, TwoSectionsAreEnoughOneIsNot) {
  auto checker = PreparedChecker();
  // The workstation's standard ini names the certificate-object library first, so index 0 is that
  // entry.
  ASSERT_EQ(checker->FileList().size(), 2u);
  EXPECT_EQ(checker->FileList()[0].name, std::string(kCapicomFile));
  EXPECT_TRUE(checker->FileList()[0].check);

  // Section 2 has an empty code, so the walk stops there and never counts section 3. One entry is
  // left, below the minimum of two.
  WriteIni(Section(1, "a.so", "ab", std::nullopt) + Section(2, "b.so", "", std::nullopt) +
           Section(3, "c.so", "cd", std::nullopt));
  EXPECT_FALSE(checker->ReadIni()) << "the list ends at the first section without a code";
  // The failed read leaves nothing behind, neither the single good entry nor the two entries of
  // the earlier read.
  EXPECT_TRUE(checker->FileList().empty());
  // The upper half of the code is the category (8) and the lower half the code within it (1).
  EXPECT_EQ(checker->ErrorCode(), 0x80001u);
  EXPECT_EQ(checker->ErrorText(), "Za mało plików DLL.");
}

TEST_F(ShippedLibraryListTest, DeleteFlagDecidesWhetherABadDigestIsTolerated) {
  const std::string capicom(kCapicomFile);
  const std::string control(kControlFile);
  // The second entry carries its true digest, so the outcome of each row depends on the first
  // entry alone.
  const std::string goodControl = Sha1sumText(ShippedFolder() + control);
  // Forty characters have the length of a SHA-1 text, so the row fails by comparison and not by
  // shape.
  const std::string wrong(40, 'A');
  struct Case {
    std::optional<std::string> deleteValue;
    bool passes;
  };
  // Only the exact text "0" turns the check off. A missing line, "yes" and even "00" leave it on,
  // and the wrong digest is then an error.
  const Case cases[] = {{"0", true}, {"1", false}, {"yes", false}, {std::nullopt, false}, {"00", false}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.deleteValue.value_or("<none>"));
    WriteIni(Section(1, capicom, wrong, row.deleteValue) + Section(2, control, goodControl, std::nullopt));
    auto checker = PreparedChecker();
    // An empty optional is unequal to "0", so the row without a delete line expects the check to
    // be on.
    EXPECT_EQ(checker->FileList()[0].check, row.deleteValue != "0");
    EXPECT_EQ(checker->VerifyFolderDigests(ShippedFolder()), row.passes);
  }
}

TEST_F(ShippedLibraryListTest, DigestsCompareInUpperCaseAndEqualSha1sum) {
  const std::string path = ShippedFolder() + std::string(kCapicomFile);
  const FileDigest digest = DigestOfFile(path);
  ASSERT_EQ(digest.status, FileDigestStatus::Done);
  EXPECT_EQ(digest.digest, Sha1sumText(path));
  // DigestOfFile gives upper case, so a match with this lower-case ini text shows that the listed
  // digest is compared without regard to case.
  std::string lower = Sha1sumText(path);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteIni(Section(1, std::string(kCapicomFile), lower, std::nullopt) +
           Section(2, std::string(kControlFile), Sha1sumText(ShippedFolder() + std::string(kControlFile)), "1"));
  auto checker = PreparedChecker();
  EXPECT_TRUE(checker->VerifyFolderDigests(ShippedFolder()));
  // Root() holds links to the built libraries, but the workstation leaves out the one named
  // kCapicomFile, so the first listed file is missing there.
  EXPECT_FALSE(checker->VerifyFolderDigests(Root())) << "a folder without the files";
  EXPECT_EQ(DigestOfFile(Root() + "missing").status, FileDigestStatus::CannotOpen);
  // The temporary stream creates the file and closes it at once, leaving zero bytes. Such a file
  // has its own status and is not given the digest of no data.
  std::ofstream(Root() + "empty");
  EXPECT_EQ(DigestOfFile(Root() + "empty").status, FileDigestStatus::Empty);
}

TEST_F(ShippedLibraryListTest, SearchPathGivesFoldersThenSystemDirectory) {
  // Empty items between and after the colons are dropped, "/a" gains its slash and "/b/" does not
  // get a second one.
  SetSetting("KZ4_LIBRARY_SEARCH_PATH", "/a::/b/:");
  CInstallChecker checker;
  ASSERT_TRUE(checker.BuildDirectoryList());
  const std::vector<std::string> expected = {"/a/", "/b/", SystemFolder()};
  EXPECT_EQ(checker.DirectoryList(), expected);

  SetSetting("KZ4_LIBRARY_SEARCH_PATH", "/Mixed/Case:" + SystemFolder());
  // The same checker is built again: three entries, not six, show that the list is replaced and
  // not extended.
  ASSERT_TRUE(checker.BuildDirectoryList());
  const std::vector<std::string> twice = {"/Mixed/Case/", SystemFolder(), SystemFolder()};
  EXPECT_EQ(checker.DirectoryList(), twice) << "case kept; the system directory comes last even when listed";

  // A value of 16384 characters is refused as a whole; the list is not built from a shortened
  // path.
  SetSetting("KZ4_LIBRARY_SEARCH_PATH", std::string(16384, 'a'));
  EXPECT_FALSE(checker.BuildDirectoryList());
  EXPECT_EQ(checker.ErrorCode(), 0x110001u);
  EXPECT_EQ(checker.ErrorText(), "Błąd odczytu zmiennej środowiskowej PATH.");

  // A short search path is put back first, so that the relative system directory is the only cause
  // of this failure.
  SetSetting("KZ4_LIBRARY_SEARCH_PATH", "/a");
  SetSetting("KZ4_SYSTEM_DIRECTORY", "relative/folder");
  EXPECT_FALSE(checker.BuildDirectoryList());
  EXPECT_EQ(checker.ErrorCode(), 0x90003u);
}

TEST_F(ShippedLibraryListTest, AllCopiesTestFindsMissingAndBadCopies) {
  auto checker = PreparedChecker();
  const std::string capicom(kCapicomFile);
  const std::string control(kControlFile);
  // The search folders and the system directory are still empty, so the first listed library is
  // the one reported.
  EXPECT_FALSE(checker->VerifyAllCopies());
  EXPECT_EQ(checker->ErrorCode(), 0xA0007u);
  EXPECT_EQ(checker->ErrorText(), "Brak pliku: " + capicom);

  // One copy of each library, in different folders, is enough; a library need not be in every
  // folder.
  std::filesystem::copy_file(ShippedFolder() + capicom, SearchFolder(2) + capicom);
  std::filesystem::copy_file(ShippedFolder() + control, SystemFolder() + control);
  EXPECT_TRUE(checker->VerifyAllCopies()) << checker->ErrorText();

  // Another library under our name.
  std::filesystem::copy_file(ShippedFolder() + control, SearchFolder(1) + capicom);
  // The good copy in search folder 2 does not make up for the bad one in folder 1: each copy found
  // has to match.
  EXPECT_FALSE(checker->VerifyAllCopies());
  EXPECT_EQ(checker->ErrorCode(), 0xA0005u);
  EXPECT_EQ(checker->ErrorText(), "Nieprawidłowy plik: " + SearchFolder(1) + capicom);

  std::filesystem::remove(SearchFolder(1) + capicom);
  // Again a good copy exists, in the system directory, and the empty one still fails the test.
  std::ofstream(SearchFolder(1) + control);
  EXPECT_FALSE(checker->VerifyAllCopies());
  EXPECT_EQ(checker->ErrorCode(), 0xA0002u) << "an empty copy";

  // A checker that was never prepared has no lists to walk, and this is an error rather than an
  // empty success.
  CInstallChecker empty;
  EXPECT_FALSE(empty.VerifyAllCopies());
  EXPECT_EQ(empty.ErrorCode(), 0xA0001u);
  EXPECT_EQ(empty.ErrorText(), "Nieprawidłowe dane.");
}

TEST_F(ShippedLibraryListTest, CopyAndCheckCopiesWithTheirErrors) {
  auto checker = PreparedChecker();
  // The result is repeated in the lower half of the error code: 4 gives 0x1B0004 here, and 1 gives
  // 0x1B0001 below.
  EXPECT_EQ(checker->CheckCopies(SystemFolder()), 4);
  EXPECT_EQ(checker->ErrorCode(), 0x1B0004u);
  EXPECT_EQ(checker->ErrorText(), "Błąd otwarcia pliku:\r\n" + SystemFolder() + std::string(kCapicomFile));
  // The destination comes first and the source second.
  EXPECT_EQ(checker->CopyListedFiles(SystemFolder(), ShippedFolder()), 0);
  EXPECT_EQ(checker->CheckCopies(SystemFolder()), 0);
  std::ofstream(SystemFolder() + std::string(kControlFile), std::ios::trunc);
  EXPECT_EQ(checker->CheckCopies(SystemFolder()), 1);
  EXPECT_EQ(checker->ErrorCode(), 0x1B0001u);
  EXPECT_EQ(checker->ErrorText(), "Błąd odczytu z pliku:\r\n" + SystemFolder() + std::string(kControlFile));

  // A source that is missing: the copy fails with the destination's path.
  std::filesystem::remove(ShippedFolder() + std::string(kControlFile));
  // Unlike in CheckCopies, the result (2) and the lower half of the error code (1) differ here.
  EXPECT_EQ(checker->CopyListedFiles(SystemFolder(), ShippedFolder()), 2);
  EXPECT_EQ(checker->ErrorCode(), 0x130001u);
  EXPECT_EQ(checker->ErrorText(), "Plik nie został skopiowany: " + SystemFolder() + std::string(kControlFile));
}

}  // namespace
}  // namespace kz4::installtest::testing
