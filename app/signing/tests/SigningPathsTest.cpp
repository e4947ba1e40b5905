// Joining and splitting the paths the signing pages type, store and propose.
#include <gtest/gtest.h>

#include "SigningPaths.h"

namespace {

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
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(JoinFolderAndName(c.folder, c.name), c.joined);
  }
}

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

}  // namespace
