// Text-level canonicalisation: the references and comments that the SAX re-serialisation would
// rewrite or drop are swapped for marks before it runs and put back in canonical form after it,
// and the empty default-namespace declarations of a loaded document are written back.
#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AsciiCase.h"
#include "CanonicalMarkRestore.h"
#include "CanonicalTextForm.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignatureChecks.h"
#include "XmlUris.h"

namespace {

constexpr int32_t kFirstMarkNumber = 100;
constexpr auto kXmlDsigUriQuoted = kz4::uri::Join("\"", kz4::uri::kXmlDsig, "\"");
constexpr char kEmptyDefaultDeclaration[] = "xmlns=\"\"";
constexpr char kCdataStart[] = "<![CDATA[";
constexpr char kCdataEnd[] = "]]>";

enum ScanState { kContent = 0, kTag, kDoubleQuoted, kSingleQuoted, kComment, kInstruction };
enum MarkKind { kEntityReference = 1, kCharacterReference = 2, kCommentKind = 3 };

std::string MarkText(int32_t number, int32_t form) {
  return form == 0 ? "S" + std::to_string(number) + "E" : "<?pi-" + std::to_string(number) + "?>";
}

bool At(const std::string& text, size_t position, const char* literal) {
  return text.compare(position, std::char_traits<char>::length(literal), literal) == 0;
}

// Position just past the ">" that closes the "<!" construct starting at start: each "<" opens a
// level and each ">" closes one, except inside quoted literals. npos when it never closes.
size_t DeclarationEnd(const std::string& text, size_t start) {
  int depth = 0;
  char quote = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      ++depth;
    } else if (c == '>' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string::npos;
}

// The numbers n for which "S<n>E" (form 0) or "<?pi-<n>?>" (form 1) occurs in the text.
void CollectTakenNumbers(const std::string& text, std::set<int64_t>& references,
                         std::set<int64_t>& comments) {
  auto readNumber = [&](size_t start, char terminator, size_t terminatorLength,
                        std::set<int64_t>& into) {
    size_t end = start;
    while (end < text.size() && end - start < 12 && text[end] >= '0' && text[end] <= '9') {
      ++end;
    }
    const bool canonicalDigits = end > start && (text[start] != '0' || end == start + 1);
    if (canonicalDigits && end < text.size() && text[end] == terminator &&
        (terminatorLength == 1 || At(text, end, "?>"))) {
      into.insert(std::stoll(text.substr(start, end - start)));
    }
  };
  for (size_t i = text.find('S'); i != std::string::npos; i = text.find('S', i + 1)) {
    readNumber(i + 1, 'E', 1, references);
  }
  for (size_t i = text.find("<?pi-"); i != std::string::npos; i = text.find("<?pi-", i + 1)) {
    readNumber(i + 5, '?', 2, comments);
  }
}

// The value of the character reference whose digits (between "&#" and ";") are given: hexadecimal
// after a lower-case "x" followed by at least one character, else the leading decimal digits.
long CharacterReferenceValue(const std::string& digits) {
  long value = 0;
  if (digits.size() >= 2 && digits[0] == 'x') {
    for (size_t i = 1; i < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[i]));
         ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
      if (value > 0x10FFFF) {
        return -1;
      }
    }
    return value;
  }
  for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > 0x10FFFF) {
      return -1;
    }
  }
  return value;
}

// The scanner's state after c, for the states of a tag and its quoted values: ">" ends a tag,
// quotes open and close values.
int NextTagState(int state, char c) {
  if (state == kTag && c == '>') {
    return kContent;
  }
  if (state == kTag && (c == '"' || c == '\'')) {
    return c == '"' ? kDoubleQuoted : kSingleQuoted;
  }
  if ((state == kDoubleQuoted && c == '"') || (state == kSingleQuoted && c == '\'')) {
    return kTag;
  }
  return state;
}

// Follows one start tag for the element-name and xmlns="" bookkeeping shared by the marking scan
// and the declaration restore.
class TagRecorder {
 public:
  enum class Phase { kNone, kName, kAttributes, kClosed };

  void StartTag() {
    m_phase = Phase::kName;
    m_name.clear();
    m_attribute.clear();
  }

  // Called for each character of a tag after the scanner's state change for it; position is
  // where the character stands, kept as the end of the name it ends.
  void Character(char c, int state, size_t position) {
    if (m_phase == Phase::kName) {
      if (c == ' ' || c == '/') {
        AppendName(position);
        m_phase = c == ' ' ? Phase::kAttributes : Phase::kClosed;
      } else {
        m_name += c;
      }
    } else if (m_phase == Phase::kAttributes) {
      if (state == kTag && (c == ' ' || c == '/')) {
        EndAttribute();
      } else {
        m_attribute += c;
      }
    }
  }

  // An apostrophe opens a value: the tag's remaining attributes are not examined.
  void SingleQuote(size_t position) {
    Finish(position);
    m_phase = Phase::kClosed;
  }

  // At the tag's ">": true when its last attribute declares the XML-DSig namespace.
  bool LastAttributeDeclaresXmlDsig() const {
    return m_phase == Phase::kAttributes &&
           m_attribute.find(kXmlDsigUriQuoted.data()) != std::string::npos;
  }

  void Finish(size_t position) {
    if (m_phase == Phase::kName) {
      AppendName(position);
    } else if (m_phase == Phase::kAttributes) {
      EndAttribute();
    }
    m_phase = Phase::kNone;
  }

  Phase CurrentPhase() const { return m_phase; }
  std::vector<std::string> names;
  std::vector<size_t> nameEnds;
  std::vector<int32_t> emptyDeclarations;

 private:
  void AppendName(size_t position) {
    if (!m_name.empty()) {
      names.push_back(m_name);
      nameEnds.push_back(position);
    }
    m_name.clear();
  }
  void EndAttribute() {
    if (m_attribute == kEmptyDefaultDeclaration) {
      emptyDeclarations.push_back(static_cast<int32_t>(names.size()));
    }
    m_attribute.clear();
  }

  Phase m_phase = Phase::kNone;
  std::string m_name;
  std::string m_attribute;
};

// The marking scan of CanonicalStart: copies the text to its output as it goes, marks taking the
// place of what they stand for. A mark is never one that occurs anywhere in the text as it came,
// nor one already used, so each mark occurs exactly once, where it was put.
class MarkingScan {
 public:
  // Without keepOutput only the records are made: the output holds no more than the markup the
  // scan is in, and no text is copied.
  MarkingScan(const std::string& text, std::vector<CanonicalMark>& marks, std::string* doctype,
              bool recording, bool keepOutput = true)
      : m_text(text),
        m_marks(marks),
        m_doctype(doctype),
        m_recording(recording && keepOutput),
        m_keepOutput(keepOutput) {
    CollectTakenNumbers(text, m_takenReferences, m_takenComments);
    m_number = marks.empty() ? kFirstMarkNumber : marks.back().number + 1;
    if (keepOutput) {
      m_out.reserve(text.size());
    } else {
      // Every reference is one record at most: the records are not moved as they grow.
      marks.reserve(marks.size() + CountOf(text, '&'));
    }
  }

  // Scans the whole text; answers the number of marks made.
  int32_t Run() {
    while (m_i < m_text.size()) {
      const char c = m_text[m_i];
      if (m_state == kContent && c != '<' && c != '&') {
        CopyContentRun();
      } else if (m_state == kContent && c == '<') {
        OpenMarkup();
      } else if (m_state == kComment) {
        CommentCharacter(c);
      } else if (m_state == kInstruction) {
        InstructionCharacter(c);
      } else if (c != '&' || !MarkReference()) {
        TagOrContentCharacter(c);
      }
    }
    return m_marksMade;
  }

  std::string TakeOutput() { return std::move(m_out); }
  TagRecorder& Recorder() { return m_recorder; }

 private:
  // A "<" in content: a comment, a processing instruction, the document type declaration (kept
  // whole, nothing in it marked: a mark inside an entity value would be copied wherever the
  // entity is used), a CDATA section (literal: nothing in it is a reference) or a tag.
  void OpenMarkup() {
    const char c = m_text[m_i];
    if (m_i + 3 < m_text.size() && At(m_text, m_i + 1, "!--")) {
      m_commentStart = m_out.size();
      m_out += c;
      m_state = kComment;
      ++m_i;
      return;
    }
    if (m_i + 1 < m_text.size() && m_text[m_i + 1] == '?') {
      m_out += c;
      m_state = kInstruction;
      ++m_i;
      return;
    }
    if (m_beforeFirstElement && m_i + 1 < m_text.size() && m_text[m_i + 1] == '!') {
      const size_t end = DeclarationEnd(m_text, m_i);
      const size_t stop = end == std::string::npos ? m_text.size() : end;
      if (m_doctype != nullptr) {
        m_doctype->append(m_text, m_i, stop - m_i);
      }
      CopyTo(stop);
      return;
    }
    if (At(m_text, m_i, kCdataStart)) {
      const size_t end = m_text.find(kCdataEnd, m_i + sizeof(kCdataStart) - 1);
      CopyTo(end == std::string::npos ? m_text.size() : end + sizeof(kCdataEnd) - 1);
      return;
    }
    m_beforeFirstElement = false;
    m_state = kTag;
    m_out += c;
    if (m_recording) {
      m_recorder.StartTag();
    }
    ++m_i;
  }

  // Inside a comment: at its end, the whole comment becomes one mark.
  void CommentCharacter(char c) {
    m_out += c;
    if (c == '>' && m_out.size() >= m_commentStart + 3 && At(m_out, m_out.size() - 3, "-->") &&
        m_out.size() - m_commentStart >= 7) {
      const std::string comment = m_out.substr(m_commentStart);
      Replace(m_commentStart, comment, comment, kCommentKind);
      m_state = kContent;
    }
    ++m_i;
  }

  void InstructionCharacter(char c) {
    m_out += c;
    if (c == '>' && m_i > 0 && m_text[m_i - 1] == '?') {
      m_state = kContent;
    }
    ++m_i;
  }

  // At an "&": an entity or character reference that re-serialisation would rewrite becomes a
  // mark. False when there is none here (the "&" is then an ordinary character).
  bool MarkReference() {
    struct Entity {
      const char* text;
      bool inContent;
      bool inTag;
    };
    static const Entity kEntities[] = {{"&amp;", true, true},
                                       {"&lt;", true, true},
                                       {"&quot;", false, true},
                                       {"&gt;", true, false}};
    // A character reference is none of the entities: the look-up is spared for the most frequent
    // reference of long texts ("&#xD;" of their line ends).
    const bool characterReference = m_i + 1 < m_text.size() && m_text[m_i + 1] == '#';
    for (const Entity& entity : characterReference ? std::span<const Entity>()
                                                   : std::span<const Entity>(kEntities)) {
      const bool applies = m_state == kContent ? entity.inContent : entity.inTag;
      if (applies && At(m_text, m_i, entity.text)) {
        MarkAt(entity.text, entity.text, kEntityReference);
        m_i += std::char_traits<char>::length(entity.text);
        return true;
      }
    }
    return At(m_text, m_i, "&#") && MarkCharacterReference();
  }

  // A character reference to CR anywhere, or to LF or TAB inside a tag, with its canonical form.
  bool MarkCharacterReference() {
    const size_t semicolon = m_text.find(';', m_i);
    if (semicolon == std::string::npos || semicolon <= m_i + 2) {
      return false;
    }
    std::string digits = m_text.substr(m_i + 2, semicolon - m_i - 2);
    const long value = CharacterReferenceValue(digits);
    const bool inTag = m_state != kContent;
    const char* canonical = nullptr;
    if (value == 13) {
      canonical = "&#xD;";
    } else if (value == 10 && inTag) {
      canonical = "&#xA;";
    } else if (value == 9 && inTag) {
      canonical = "&#x9;";
    }
    if (canonical == nullptr) {
      return false;
    }
    if (digits[0] == 'x') {
      digits = "x" + kz4::text::ToUpperAscii(std::string_view(digits).substr(1));
    }
    MarkAt("&#" + digits + ";", canonical, kCharacterReference);
    m_i = semicolon + 1;
    return true;
  }

  // The quoting and tag states, then the bookkeeping of the tag's name and attributes.
  void TagOrContentCharacter(char c) {
    const int previous = m_state;
    m_state = NextTagState(m_state, c);
    if (m_recording && previous != kContent) {
      if (previous == kTag && c == '>') {
        if (m_recorder.LastAttributeDeclaresXmlDsig()) {
          m_recording = false;
        } else {
          m_recorder.Finish(m_out.size());
        }
      } else if (previous == kTag && c == '\'') {
        if (m_recorder.CurrentPhase() != TagRecorder::Phase::kClosed) {
          m_recorder.SingleQuote(m_out.size());
        }
      } else if (previous != kSingleQuoted) {
        m_recorder.Character(c, m_state, m_out.size());
      }
    }
    m_out += c;
    ++m_i;
  }

  // A reference at the end of the output, seen by the tag bookkeeping as its "&", becomes a mark.
  void MarkAt(const std::string& replaced, const std::string& canonical, int32_t kind) {
    if (m_recording && m_state != kContent) {
      m_recorder.Character('&', m_state, m_out.size());
    }
    Replace(m_out.size(), replaced, canonical, kind);
  }

  // The output from outStart on becomes the next free mark, recorded with what it stands for.
  void Replace(size_t outStart, const std::string& replaced, const std::string& canonical,
               int32_t kind) {
    const std::set<int64_t>& taken = kind == kCommentKind ? m_takenComments : m_takenReferences;
    while (taken.count(m_number) != 0) {
      ++m_number;
    }
    const std::string mark = MarkText(m_number, kind == kCommentKind ? 1 : 0);
    m_out.resize(outStart);
    m_out += mark;
    m_marks.push_back({m_number, replaced, mark, canonical, std::string(), kind});
    ++m_number;
    ++m_marksMade;
  }

  // Character data up to the next "<" or "&" stays as it is: copied at once, or, when only the
  // records are made, passed over (nothing behind it is looked at again).
  void CopyContentRun() {
    size_t stop = m_i;
    while (stop < m_text.size() && m_text[stop] != '<' && m_text[stop] != '&') {
      ++stop;
    }
    if (m_keepOutput) {
      CopyTo(stop);
    } else {
      m_out.clear();
      m_i = stop;
    }
  }

  // Copies the text up to stop unchanged.
  void CopyTo(size_t stop) {
    m_out.append(m_text, m_i, stop - m_i);
    m_i = stop;
  }

  const std::string& m_text;
  std::vector<CanonicalMark>& m_marks;
  std::string* m_doctype;
  bool m_recording;
  bool m_keepOutput;
  std::set<int64_t> m_takenReferences;
  std::set<int64_t> m_takenComments;
  int32_t m_number = kFirstMarkNumber;
  std::string m_out;
  size_t m_i = 0;
  int m_state = kContent;
  bool m_beforeFirstElement = true;
  size_t m_commentStart = 0;  // position of the comment's "<" in the output
  int32_t m_marksMade = 0;
  TagRecorder m_recorder;
};

}  // namespace

int32_t KZ4XAdES::FindNumber(std::string text, std::string& mark, int32_t& number, int32_t form,
                             int32_t) {
  mark = MarkText(number, form);
  while (!text.empty() && text.find(mark) != std::string::npos) {
    ++number;
    mark = MarkText(number, form);
  }
  return 0;
}

int32_t KZ4XAdES::CanonicalStart(const std::string& text, std::string& result,
                                 std::string* doctype, int32_t,
                                 std::vector<std::string>* elementNames,
                                 std::vector<int32_t>* emptyXmlnsElements) {
  // result may be text itself: it is written only once the scan is over.
  MarkingScan scan(text, m_canonicalMarks, doctype, elementNames != nullptr);
  const int32_t marksMade = scan.Run();
  TagRecorder& recorder = scan.Recorder();
  if (elementNames != nullptr && elementNames->empty()) {
    *elementNames = std::move(recorder.names);
  } else if (elementNames != nullptr) {
    elementNames->insert(elementNames->end(), recorder.names.begin(), recorder.names.end());
  }
  if (emptyXmlnsElements != nullptr) {
    emptyXmlnsElements->insert(emptyXmlnsElements->end(), recorder.emptyDeclarations.begin(),
                               recorder.emptyDeclarations.end());
  }
  result = scan.TakeOutput();
  return marksMade;
}

int32_t KZ4XAdES::RecordCanonicalMarks(const std::string& text) {
  MarkingScan scan(text, m_canonicalMarks, nullptr, false, false);
  return scan.Run();
}

int32_t KZ4XAdES::CanonicalEnd(std::string text, std::string& result, int32_t mode,
                               std::vector<std::string>*, std::vector<std::string>*) {
  // Mode 2 keeps the records, so that a later call can put the marks back again.
  if (mode == 2) {
    PutCanonicalMarksBack(&m_canonicalMarks, text);
    result = std::move(text);
    return 0;
  }
  const std::vector<bool> found = RestoreCanonicalMarks(
      m_canonicalMarks, text, mode == 0 ? MarkRestoreForm::kReplaced : MarkRestoreForm::kCanonical);
  size_t kept = 0;
  for (size_t k = 0; k < m_canonicalMarks.size(); ++k) {
    if (found[k]) {
      continue;
    }
    if (kept != k) {
      m_canonicalMarks[kept] = std::move(m_canonicalMarks[k]);
    }
    ++kept;
  }
  m_canonicalMarks.resize(kept);
  result = std::move(text);
  return 0;
}

int32_t KZ4XAdES::CanonicalXmlns(std::string text, std::string& result) {
  // Nothing to write back: the scan below could only hand the text back unchanged.
  if (m_emptyXmlnsElements.empty()) {
    result = std::move(text);
    return 0;
  }
  TagRecorder recorder;
  int state = kContent;
  bool beforeFirstElement = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (state == kContent && c == '<') {
      if (At(text, i, "<!--")) {
        const size_t end = text.find("-->", i + 4);
        i = end == std::string::npos ? text.size() : end + 2;
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '?') {
        state = kInstruction;
        continue;
      }
      if (beforeFirstElement && i + 1 < text.size() && text[i + 1] == '!') {
        const size_t end = DeclarationEnd(text, i);
        i = end == std::string::npos ? text.size() : end - 1;
        continue;
      }
      if (At(text, i, kCdataStart)) {
        const size_t end = text.find(kCdataEnd, i);
        i = end == std::string::npos ? text.size() : end + 2;
        continue;
      }
      beforeFirstElement = false;
      state = kTag;
      recorder.StartTag();
      continue;
    }
    if (state == kInstruction) {
      if (c == '>' && text[i - 1] == '?') {
        state = kContent;
      }
      continue;
    }
    const int previous = state;
    state = NextTagState(state, c);
    if (previous == kTag && c == '>') {
      recorder.Finish(i);
    } else if (previous == kTag && c == '\'') {
      if (recorder.CurrentPhase() != TagRecorder::Phase::kClosed) {
        recorder.SingleQuote(i);
      }
    } else if (previous != kContent && previous != kSingleQuoted) {
      recorder.Character(c, state, i);
    }
  }

  if (recorder.names.size() < m_elementNames.size() ||
      !std::equal(m_elementNames.begin(), m_elementNames.end(), recorder.names.begin())) {
    result = std::move(text);
    return 0;
  }
  const std::vector<int32_t>& found = recorder.emptyDeclarations;
  std::vector<size_t> insertAt;  // from the last element to the first
  size_t searchFrom = found.size();  // the search runs from the last found number down
  for (auto e = m_emptyXmlnsElements.rbegin(); e != m_emptyXmlnsElements.rend(); ++e) {
    bool present = false;
    while (searchFrom > 0) {
      const int32_t candidate = found[searchFrom - 1];
      if (candidate < *e) {
        break;
      }
      --searchFrom;
      if (candidate == *e) {
        present = true;
        break;
      }
    }
    if (!present && *e >= 1 && static_cast<size_t>(*e) <= recorder.nameEnds.size()) {
      insertAt.push_back(recorder.nameEnds[static_cast<size_t>(*e) - 1]);
    }
  }
  // The declarations go in with one copy of the text, front to back.
  std::string out;
  out.reserve(text.size() + insertAt.size() * (sizeof(kEmptyDefaultDeclaration)));
  size_t copied = 0;
  for (auto at = insertAt.rbegin(); at != insertAt.rend(); ++at) {
    out.append(text, copied, *at - copied);
    out += ' ';
    out += kEmptyDefaultDeclaration;
    copied = *at;
  }
  out.append(text, copied, std::string::npos);
  result = std::move(out);
  return 0;
}

int32_t KZ4XAdES::CanonicalSpaces(std::string text, std::string& result) {
  std::string out;
  out.reserve(text.size());
  bool inTag = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inTag) {
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        inTag = false;
      }
    } else if (c == '<') {
      inTag = true;
    } else if (c == '\n' && i > 0 && text[i - 1] == '\n') {
      continue;
    }
    out += c;
  }
  result = std::move(out);
  return 0;
}

int32_t KZ4XAdES::Reserialise(const std::string& text, bool s1, bool s2, bool s3, bool s4, bool s5,
                              std::string& output) {
  return ReserialiseCanonically(*this, text, s1, s2, s3, s4, s5, output);
}
