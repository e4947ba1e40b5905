// A page's file named by a file address is read as the reference names it: a reader of the
// signature removes an address's ".." segments before it looks for the file (RFC 3986), while
// the kernel follows a link before the ".." after it. An address read one way by the one and
// another by the other is refused before anything is read; one that both read alike is signed.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <string>

#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kXades[] = "KZ4ActiveX.KZ4XADES";
constexpr char kXmlDsig[] = "KZ4ActiveX.KZ4XMLDSIG";
constexpr char kReadOtherwise[] =
    "the file address names one file when its \"..\" segments are removed first, as a reader of a "
    "reference takes it, and another when the links before them are followed: name the file "
    "without \"..\"";

class WebHostFileNames : public WebHostPagePolicy {};

// The page's folder holds "f.xml" and "sub/f.xml", and "link" leads to "sub/deep": the kernel
// reads "link/../f.xml" as "sub/f.xml", a reader of the reference as "f.xml".
TEST_F(WebHostFileNames, AFileAddressIsReadAsItsReferenceNamesIt) {
  const fs::path folder = FilesRoot() / "http___127.0.0.1_8000";
  fs::create_directories(folder / "sub" / "deep");
  fs::create_directory_symlink("sub/deep", folder / "link");
  const std::string top = "<aneks nr=\"1\">na gorze</aneks>";
  const std::string below = "<aneks nr=\"2\">w podfolderze</aneks>";
  std::ofstream(folder / "f.xml", std::ios::binary) << top;
  std::ofstream(folder / "sub" / "f.xml", std::ios::binary) << below;
  const std::string file = "file://" + folder.string();
  struct Row {
    std::string reference;
    std::string address;
    const char* signedDocument;  // nullptr: refused before anything is read
  };
  const Row rows[] = {
      {"link/../f.xml", file + "/link/../f.xml", nullptr},
      {"link/../f.xml", file + "/link/./../f.xml", nullptr},
      {"f.xml", file + "/link/../deep/../../f.xml", nullptr},
      {"sub/f.xml", file + "/link/../f.xml", nullptr},
      // Both read alike: no link before the "..", or none at all.
      {"sub/f.xml", file + "/sub/deep/../f.xml", "below"},
      {"f.xml", file + "/sub/../f.xml", "top"},
      {"f.xml", file + "/./f.xml", "top"},
      {"sub/f.xml", file + "/sub/f.xml", "below"},
  };
  AllowEach(std::size(rows));
  const auto host = StartHost();
  for (const Row& row : rows) {
    for (const char* control : {kXades, kXmlDsig}) {
      SCOPED_TRACE(std::string(control) + ": " + row.address);
      const bool xmlDsig = std::string(control) == kXmlDsig;
      const qint64 handle = SigningControl(*host, control, kOrigin);
      if (xmlDsig) {
        ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile",
                             {1, QString::fromStdString(kDocument)})["result"],
                  0);
      }
      const size_t askedBefore = Asked().size();
      const QJsonObject reply = CallMember(
          *host, handle, "SetXMLToSign",
          {0, QString::fromStdString(row.reference), QString::fromStdString(row.address)});
      if (row.signedDocument == nullptr) {
        EXPECT_EQ(reply["result"].toInt(), 1);
        EXPECT_EQ(Refusal(reply), kReadOtherwise);
        EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
        EXPECT_EQ(
            CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
            kReadOtherwise);
        EXPECT_EQ(Asked().size(), askedBefore);
        continue;
      }
      EXPECT_EQ(reply["result"].toInt(), 0) << Refusal(reply);
      if (xmlDsig) {
        continue;  // the enveloping document is shown beside it; the XAdES rows show the one read
      }
      const std::string& document = std::string(row.signedDocument) == "top" ? top : below;
      ExpectSignedAsShown(*host, handle, kOrigin, 0, Sha256Hex(document), {Sha1Base64(document)},
                          {});
    }
  }
  EXPECT_EQ(host->Finish(), 0);
}

}  // namespace
