// Referenced files of a signature found beside it: the names that resolve, those that must not,
// and verification over the files found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "ReferencedFileAddress.h"
#include "SignedFixtures.h"
#include "TextConversions.h"

namespace {

namespace fs = std::filesystem;
using verifytest::ReferencedFile;

class ReferencedFilesTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_folder = m_dir.path() / "podpisy źdźbło ąę";
    fs::create_directories(m_folder);
  }
  fs::path Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::u16string Wide(const fs::path& path) { return WideFromNarrow(path.string()); }

  frametest::FrameFolders m_folders;
  fs::path m_folder;
};

TEST_F(ReferencedFilesTest, NamesResolveOnlyInsideTheFolder) {
  const fs::path outside = Write(m_dir.path() / "poza.txt", "outside");
  fs::create_symlink(outside, m_folder / "link.txt");
  fs::create_directories(m_folder / "sub");
  struct Row {
    const char* name;
    std::string reference;  // as the signature writes it
    std::string file;       // the file it stands for, relative to the folder; empty: none
    bool resolves;
  };
  const std::vector<Row> rows = {
      {"plain name", "umowa.txt", "umowa.txt", true},
      {"escaped blank", "a%20b.txt", "a b.txt", true},
      {"escaped UTF-8", "za%C5%BC%C3%B3%C5%82%C4%87.txt", "zażółć.txt", true},
      {"escaped Windows-1250", "%BF%F3%B3w.txt", "żółw.txt", true},
      {"sub-folder", "sub/aneks.txt", "sub/aneks.txt", true},
      {"missing file", "brak.txt", "", false},
      {"step out", "../poza.txt", "", false},
      {"escaped step out", "%2E%2E/poza.txt", "", false},
      {"absolute name", outside.string(), "", false},
      {"link out of the folder", "link.txt", "", false},
  };
  std::vector<ReferencedFile> files;
  for (const Row& row : rows) {
    const fs::path path =
        row.file.empty() ? outside : Write(m_folder / row.file, std::string("tresc ") + row.name);
    files.push_back({row.reference, path});
  }
  const std::string document = EngineSigned(files);
  const fs::path signaturePath = Write(m_folder / "podpis.xades", document);

  AnalizeSign analysis;
  analysis.m_strSignaturePath = Wide(signaturePath);
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  ASSERT_EQ(analysis.ReadSignedFile(), 0);
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  ASSERT_EQ(analysis.GetSignedFiles(paths, names), 0);
  // The embedded document and the signed properties are same-document references.
  ASSERT_EQ(names.size(), rows.size());
  ASSERT_EQ(paths.size(), names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const size_t at = names.size() - rows.size() + i;
    EXPECT_EQ(NarrowFromWide(names[at]), rows[i].reference);
    const std::string expected =
        rows[i].resolves ? (m_folder / rows[i].file).string() : std::string();
    EXPECT_EQ(NarrowFromWide(paths[at]), expected);
  }
  std::vector<std::u16string> internal;
  EXPECT_EQ(analysis.GetInternalReferences(internal), 2);
  ASSERT_EQ(internal.size(), 2u);
  EXPECT_TRUE(internal[0].starts_with(u"#") && internal[1].starts_with(u"#"));

  // Read again without clearing: the lists grow; cleared, they hold the new reading only.
  analysis.ReadSignedFile();
  analysis.GetSignedFiles(paths, names);
  EXPECT_EQ(names.size(), 2 * rows.size());
  analysis.ClearSignedFiles();
  analysis.GetSignedFiles(paths, names);
  EXPECT_TRUE(paths.empty() && names.empty());
  EXPECT_EQ(analysis.GetInternalReferences(internal), 4);
}

TEST(ReferencedFileAddressTest, FolderAndNames) {
  EXPECT_EQ(SignatureFolder(u"/a/b c/podpis.xades"), u"/a/b c/");
  EXPECT_EQ(SignatureFolder(u"C:\\dane\\podpis.xades"), u"C:\\dane\\");
  EXPECT_EQ(SignatureFolder(u"podpis.xades"), u"");
  EXPECT_EQ(DecodedReferenceName(u"a%20b.txt"), u"a b.txt");
  EXPECT_EQ(DecodedReferenceName(u"%C5%BC%F3%B3w"), u"\u0139\u013d\u00f3\u0142w");
  EXPECT_EQ(DecodedReferenceName(u"%BF%F3%B3w.txt"), u"żółw.txt");
  EXPECT_EQ(DecodedReferenceName(u"100%"), u"100%");
  EXPECT_EQ(DecodedReferenceName(u"a%00b"), u"");
  // A bare file name as the source: no folder, so nothing resolves.
  EXPECT_EQ(ReferencedFileAddress(u"", u"umowa.txt"), u"");
}

TEST_F(ReferencedFilesTest, VerificationOverTheFilesFound) {
  const fs::path contract = Write(m_folder / "umowa 1.txt", "Umowa nr 1, zażółć gęślą jaźń");
  const fs::path annex = Write(m_folder / "aneks.bin", std::string("\x00\x01\x02\xff", 4));
  const std::string document =
      EngineSigned({{"umowa%201.txt", contract}, {"aneks.bin", annex}});
  const fs::path signaturePath = Write(m_folder / "podpis.xades", document);

  AnalizeSign analysis;
  analysis.m_strSignaturePath = Wide(signaturePath);
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  ASSERT_EQ(analysis.ReadSignedFile(), 0);
  EXPECT_EQ(analysis.VerifySignature(0), 0);
  ErrorDescription description;
  EXPECT_EQ(analysis.GetErrorDesc(description), 0u);

  // One byte of a referenced file changes.
  Write(contract, "Umowa nr 2, zażółć gęślą jaźń");
  EXPECT_EQ(analysis.VerifySignature(0), -1);
  EXPECT_EQ(analysis.GetErrorDesc(description), 0x20000036u);
  EXPECT_EQ(NarrowFromWide(description.hexCode), "20000036");

  // Loaded through its address instead of its text: the folder comes from the address.
  AnalizeSign byAddress;
  Write(contract, "Umowa nr 1, zażółć gęślą jaźń");
  ASSERT_EQ(byAddress.SetSign(0, u"file:///" + Wide(signaturePath)), 0);
  ASSERT_EQ(byAddress.ReadSignedFile(), 0);
  EXPECT_EQ(byAddress.VerifySignature(0), 0);
}

// A reference with an empty URI covers the document the signature lies in: it is told apart from
// the end of the references, so the files named after it are read too, and the analysis says
// that the signature's own document is signed.
TEST_F(ReferencedFilesTest, TheDocumentItselfAndTheFilesAfterItAreRead) {
  const fs::path contract = Write(m_folder / "umowa.txt", "Umowa nr 3");
  const fs::path annex = Write(m_folder / "aneks.txt", "Aneks 1");
  const std::string signedDocument = EngineSigned({{"umowa.txt", contract}, {"aneks.txt", annex}});
  const std::string whole = "<ds:Reference URI=\"\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                            "<ds:DigestValue>AA==</ds:DigestValue></ds:Reference>";
  const size_t firstReference = signedDocument.find("<ds:Reference");
  const size_t lastReference = signedDocument.rfind("</ds:Reference>") + 15;
  ASSERT_NE(firstReference, std::string::npos);
  const struct {
    const char* name;
    std::string document;
    bool coversItsDocument;
  } rows[] = {
      {"no empty URI", signedDocument, false},
      {"empty URI first", std::string(signedDocument).insert(firstReference, whole), true},
      {"empty URI last", std::string(signedDocument).insert(lastReference, whole), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AnalizeSign analysis;
    analysis.m_strSignaturePath = Wide(m_folder / "umowa.txt.xades");
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(row.document)), 0);
    ASSERT_EQ(analysis.ReadSignedFile(), 0);
    std::vector<std::u16string> paths;
    std::vector<std::u16string> names;
    analysis.GetSignedFiles(paths, names);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"umowa.txt", u"aneks.txt"}));
    EXPECT_EQ(paths, (std::vector<std::u16string>{Wide(contract), Wide(annex)}));
    EXPECT_EQ(analysis.CoversItsDocument(), row.coversItsDocument);
    analysis.ClearSignedFiles();
    EXPECT_FALSE(analysis.CoversItsDocument());
  }
}

// Signed as 'Sign inside' an XML document together with a file: the empty URI of the enveloping
// document and the file's reference both verify, and a changed file leaves the signature not
// valid, wherever the empty URI stands among the references.
TEST_F(ReferencedFilesTest, TheDocumentItselfAndAFileSignedTogetherAreBothVerified) {
  const fs::path contract = Write(m_folder / "umowa.txt", "Umowa nr 4");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, "<faktura nr=\"4\"><kwota>40 PLN</kwota></faktura>"))
      << engtest::ErrorText(x);
  ASSERT_TRUE(x.SetFileToSign(5, "umowa.txt", ("file://" + contract.string()).c_str()))
      << engtest::ErrorText(x);
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  const std::string document = engtest::Signed(x);
  ASSERT_NE(document.find("URI=\"\""), std::string::npos);
  const fs::path signaturePath = Write(m_folder / "umowa.txt.xades", document);

  AnalizeSign analysis;
  analysis.m_strSignaturePath = Wide(signaturePath);
  ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
  ASSERT_EQ(analysis.ReadSignedFile(), 0);
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  analysis.GetSignedFiles(paths, names);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"umowa.txt"}));
  EXPECT_TRUE(analysis.CoversItsDocument());
  EXPECT_EQ(analysis.VerifySignature(0), 0);

  Write(contract, "Umowa nr 5");
  EXPECT_EQ(analysis.VerifySignature(0), -1);
  ErrorDescription description;
  EXPECT_EQ(analysis.GetErrorDesc(description), 0x20000036u);
}

TEST_F(ReferencedFilesTest, SetSignedFileAndItsPaths) {
  AnalizeSign analysis;
  analysis.SetSignedFile(u"/tmp/a.txt", u"a.txt");
  analysis.SetSignedFile(u"", u"b.txt");
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  analysis.GetSignedFiles(paths, names);
  // "file:///" alone stays as it is.
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"/tmp/a.txt", u"file:///"}));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
}

}  // namespace
