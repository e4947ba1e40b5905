// The verification page's one reading of a signature file: its bytes read once by descriptor,
// the file itself opened beneath its folder with no symbolic link followed (a link that stands
// under the name is refused, never read through), and decoded once by DecodeDocument. What the
// tree shows and what a run judges are these characters, never the name opened again.
#pragma once

#include <string>

class SignatureFileReading {
 public:
  enum class Refusal {
    kNone,
    kMissing,     // no file under the name (or a folder on its way is missing)
    kLink,        // a symbolic link stands under the name
    kNotRegular,  // a folder, FIFO, device or socket under the name
    kTooLong,     // longer than the whole-file bound
    kUnreadable,  // may not be read, empty, or a read that failed
    kNotDecoded,  // bytes the decoder refuses, or a zero byte
  };

  // Reads the file at `path` (a local path, no address).
  static SignatureFileReading Of(const std::u16string& path);

  Refusal refusal() const { return m_refusal; }
  // The file's characters in UTF-8 (its declaration naming UTF-8 where it named another
  // encoding); empty when refused.
  const std::string& text() const { return m_text; }
  // For kNotDecoded, the decoder's reason (a sentence that begins with a blank).
  const std::string& reason() const { return m_reason; }

 private:
  Refusal m_refusal = Refusal::kNone;
  std::string m_text;
  std::string m_reason;
};
