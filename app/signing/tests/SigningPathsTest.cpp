// Joining and splitting the paths the signing pages type, store and propose.
#include <gtest/gtest.h>

#include "SigningPaths.h"
#include "TempDir.h"
#include "TextConversions.h"

namespace {

// The slash is added only when the folder is neither empty nor closed by / or \, so an empty
// folder gives the bare name and not "/umowa.xades". The added separator is / even after a
// backslash path: "C:\Podpisy" becomes "C:\Podpisy/umowa.xades".
TEST(SigningPathsTest, JoinsWithSlashUnlessTheFolderEndsWithASeparator) {
  struct Case {
    std::u16string folder;
    std::u16string name;
    std::u16string joined;
  } cases[] = {
      {u"/home/jan/Podpisy", u"umowa.xades", u"/home/jan/Podpisy/umowa.xades"},
      {u"/home/jan/Podpisy/", u"umowa.xades", u"/home/jan/Podpisy/umowa.xades"},
      {u"C:\\Podpisy\\", u"umowa.xades", u"C:\\Podpisy\\umowa.xades"},
      {u"C:\\Podpisy", u"umowa.xades", u"C:\\Podpisy/umowa.xades"},
      {u"", u"umowa.xades", u"umowa.xades"},
      {u"/", u"a", u"/a"},
  };
  for (const Case& c : cases) {
    // Copying UTF-16 units one by one into chars keeps the text readable only while the rows are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(JoinFolderAndName(c.folder, c.name), c.joined);
  }
}

// The cut falls at the last separator of either kind, which lands in neither part: "/home/jan/"
// gives "/home/jan" and an empty name. Without a separator the folder is empty and the whole text
// is the name.
TEST(SigningPathsTest, EitherSlashSeparatesNameAndFolder) {
  struct Case {
    std::u16string path;
    std::u16string folder;
    std::u16string name;
  } cases[] = {
      {u"/home/jan/Umowa nr 5.pdf", u"/home/jan", u"Umowa nr 5.pdf"},
      {u"C:\\Dokumenty\\Umowa.pdf", u"C:\\Dokumenty", u"Umowa.pdf"},
      {u"/home/jan\\mieszane/plik.txt", u"/home/jan\\mieszane", u"plik.txt"},
      {u"dir\\sub/plik", u"dir\\sub", u"plik"},
      {u"sama-nazwa.xml", u"", u"sama-nazwa.xml"},
      {u"/home/jan/", u"/home/jan", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(FileNameOf(c.path), c.name);
  }
}

// A signature-file field names a file unless it is empty, ends with a separator or is a folder.
TEST(SigningPathsTest, NamesNoFileForEmptyTextsAndFolders) {
  // The folder has to exist on disk during the checks, since without a closing separator its text
  // looks like a file's path.
  kz4test::TempDir dir;
  const std::u16string folder = WideFromNarrow(dir.path().string());
  const std::u16string file = WideFromNarrow(dir.WriteFile("umowa.pdf.xades", "<a/>").string());
  struct Case {
    std::u16string text;
    bool namesNoFile;
    // Labels the row in a failure message, where the empty text would show nothing.
    const char* why;
  } cases[] = {
      {u"", true, "an empty field"},
      {folder, true, "an existing folder"},
      {folder + u"/", true, "a folder with a closing /"},
      {u"C:\\Podpisy\\", true, "a folder with a closing \\"},
      {file, false, "an existing file"},
      {folder + u"/nowy.xades", false, "a file yet to be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(NamesNoFile(c.text), c.namesNoFile);
  }
}

}  // namespace
