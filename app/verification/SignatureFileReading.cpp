#include "SignatureFileReading.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "RegularFile.h"
#include "TextConversions.h"
#include "WholeFile.h"
#include "XmlDocumentDecoder.h"

namespace {

// The folder the file lies in, opened as its path names it (whoever chose the path chose it).
int OpenFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SignatureFileReading::Refusal RefusalOfOpening(kz4::files::BeneathRefusal why) {
  using kz4::files::BeneathRefusal;
  switch (why) {
    case BeneathRefusal::kMissing:
    case BeneathRefusal::kNotAFolder:
      return SignatureFileReading::Refusal::kMissing;
    case BeneathRefusal::kLink:
      return SignatureFileReading::Refusal::kLink;
    case BeneathRefusal::kNotRegular:
      return SignatureFileReading::Refusal::kNotRegular;
    default:
      return SignatureFileReading::Refusal::kUnreadable;
  }
}

}  // namespace

SignatureFileReading SignatureFileReading::Of(const std::u16string& path) {
  SignatureFileReading reading;
  const std::filesystem::path file(NarrowFromWide(path));
  const std::string name = file.filename().string();
  const int folderFd = name.empty() ? -1 : OpenFolderOf(file);
  if (folderFd < 0) {
    reading.m_refusal = Refusal::kMissing;
    return reading;
  }
  std::string bytes;
  {
    kz4::files::RegularFile opened(folderFd, name.c_str());
    if (!opened.IsOpen()) {
      // Asked again only to say why: nothing is read from that opening.
      kz4::files::BeneathRefusal why = kz4::files::BeneathRefusal::kFailed;
      const int again = kz4::files::OpenRegularBeneath(folderFd, name.c_str(), &why);
      if (again >= 0) {
        ::close(again);
      }
      ::close(folderFd);
      reading.m_refusal = RefusalOfOpening(why);
      return reading;
    }
    ::close(folderFd);
    const kz4::files::ReadStatus read = kz4::files::ReadOpenedFile(opened, kz4::files::kWholeFileBound, bytes);
    if (read != kz4::files::ReadStatus::kOk) {
      reading.m_refusal = read == kz4::files::ReadStatus::kTooLong ? Refusal::kTooLong : Refusal::kUnreadable;
      return reading;
    }
  }
  kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(bytes);
  if (!decoded.refusal.empty()) {
    reading.m_refusal = Refusal::kNotDecoded;
    reading.m_reason = decoded.refusal;
    return reading;
  }
  // The analysis takes the text as UTF-16: bytes that would not come back the same are refused
  // rather than read as substitutes.
  if (NarrowFromWide(WideFromNarrow(decoded.text)) != decoded.text) {
    reading.m_refusal = Refusal::kNotDecoded;
    reading.m_reason = " The file holds bytes that are no UTF-8.";
    return reading;
  }
  reading.m_text = std::move(decoded.text);
  return reading;
}
