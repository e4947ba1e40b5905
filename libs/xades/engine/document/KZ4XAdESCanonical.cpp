// Text-level canonicalisation: the references and comments that the SAX re-serialisation would
// rewrite or drop are swapped for marks before it runs and put back in canonical form after it,
// and the empty default-namespace declarations of a loaded document are written back.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "AsciiCase.h"
#include "CanonicalMarkRestore.h"
#include "CanonicalMarking.h"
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

// "S<number>E" (form 0) or "<?pi-<number>?>" (any other form), built in place: a document can
// take hundreds of thousands of them.
std::string MarkText(int32_t number, int32_t form) {
  const std::string_view start = form == 0 ? "S" : "<?pi-";
  const std::string_view end = form == 0 ? "E" : "?>";
  char mark[24];
  char* at = std::copy(start.begin(), start.end(), mark);
  at = std::to_chars(at, mark + sizeof(mark) - end.size(), number).ptr;
  at = std::copy(end.begin(), end.end(), at);
  return std::string(mark, static_cast<size_t>(at - mark));
}

bool At(std::string_view text, size_t position, std::string_view literal) {
  return position <= text.size() && text.substr(position, literal.size()) == literal;
}

// The numbers n for which "S<n>E" (form 0) or "<?pi-<n>?>" (form 1) occurs in the text, each list
// sorted and without repeats.
void CollectTakenNumbers(const std::string& text, std::vector<int64_t>& references,
                         std::vector<int64_t>& comments) {
  auto readNumber = [&](size_t start, char terminator, size_t terminatorLength,
                        std::vector<int64_t>& into) {
    size_t end = start;
    while (end < text.size() && end - start < 12 && text[end] >= '0' && text[end] <= '9') {
      ++end;
    }
    const bool canonicalDigits = end > start && (text[start] != '0' || end == start + 1);
    if (canonicalDigits && end < text.size() && text[end] == terminator &&
        (terminatorLength == 1 || At(text, end, "?>"))) {
      into.push_back(std::stoll(text.substr(start, end - start)));
    }
  };
  for (size_t i = text.find('S'); i != std::string::npos; i = text.find('S', i + 1)) {
    readNumber(i + 1, 'E', 1, references);
  }
  for (size_t i = text.find("<?pi-"); i != std::string::npos; i = text.find("<?pi-", i + 1)) {
    readNumber(i + 5, '?', 2, comments);
  }
  for (std::vector<int64_t>* numbers : {&references, &comments}) {
    std::sort(numbers->begin(), numbers->end());
    numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
  }
}

// The numbers a scan may not use, handed out in rising order: the scan's numbers only grow.
class TakenNumbers {
 public:
  std::vector<int64_t> numbers;

  // The first number from number on that is not taken.
  int32_t FirstFreeFrom(int32_t number) {
    while (m_next < numbers.size() && numbers[m_next] < number) {
      ++m_next;
    }
    while (m_next < numbers.size() && numbers[m_next] == number) {
      ++number;
      ++m_next;
    }
    return number;
  }

 private:
  size_t m_next = 0;
};

// How many marks a scan of text can make at most: one per "&" and one per comment.
size_t MarksAtMost(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
    ++count;
  }
  for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at + 4)) {
    ++count;
  }
  return count;
}

// The length of the character reference at the start of text ("&#" decimal digits ";" or "&#x"
// hexadecimal digits ";", the only spellings XML has) and its value; 0 when text does not begin
// with one. Anything else beginning "&#" is not a reference: what follows up to some ";" is
// never read as one. A value beyond the last character reads as -1.
size_t CharacterReferenceAt(std::string_view text, long& value) {
  value = 0;
  const bool hexadecimal = text.size() > 2 && text[2] == 'x';
  const size_t digits = hexadecimal ? 3 : 2;
  size_t end = digits;
  for (; end < text.size(); ++end) {
    const auto c = static_cast<unsigned char>(text[end]);
    const bool digit = hexadecimal ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
    if (!digit) {
      break;
    }
    const char lower = static_cast<char>(std::tolower(c));
    const long next = value * (hexadecimal ? 16 : 10) +
                      (lower <= '9' ? lower - '0' : lower - 'a' + 10);
    value = value < 0 || next > 0x10FFFF ? -1 : next;
  }
  if (end == digits || end >= text.size() || text[end] != ';') {
    return 0;
  }
  return end + 1;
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

// The characters that end a run of plain text in one scanner state.
class StopCharacters {
 public:
  explicit constexpr StopCharacters(std::string_view stops) {
    for (const char c : stops) {
      m_isStop[static_cast<unsigned char>(c)] = true;
    }
  }

  // The first position from at on whose character is a stop, or end.
  const char* FirstStop(const char* at, const char* end) const {
    while (at != end && !m_isStop[static_cast<unsigned char>(*at)]) {
      ++at;
    }
    return at;
  }

 private:
  bool m_isStop[256] = {};
};

// The marking scan of CanonicalStart: copies the text to its output as it goes, marks taking the
// place of what they stand for. A mark is never one that occurs anywhere in the text as it came,
// nor one already used, so each mark occurs exactly once, where it was put. Without output it
// makes the same records and writes nothing (for a text that is digested as it stands).
class MarkingScan {
 public:
  enum class Output { kMarkedText, kRecordsOnly };

  MarkingScan(const std::string& text, std::vector<CanonicalMark>& marks, std::string* doctype,
              bool recording, Output output)
      : m_text(text), m_marks(marks), m_doctype(doctype), m_recording(recording),
        m_writing(output == Output::kMarkedText) {
    CollectTakenNumbers(text, m_takenReferences.numbers, m_takenComments.numbers);
    m_number = marks.empty() ? kFirstMarkNumber : marks.back().number + 1;
    // The list is reserved once instead of doubling (a document with a tab reference in every
    // attribute makes hundreds of thousands of records); room that no record takes is never
    // touched.
    m_marks.reserve(m_marks.size() + MarksAtMost(text));
    if (m_writing) {
      m_out.reserve(text.size());
    }
  }

  // Scans the whole text; answers the number of marks made.
  int32_t Run() {
    while (m_i < m_text.size()) {
      const char c = m_text[m_i];
      if (m_state == kContent && c == '<') {
        OpenMarkup();
      } else if (m_state == kComment) {
        CommentUpToEnd();
      } else if (m_state == kInstruction) {
        InstructionCharacter(c);
      } else if (c != '&' || !MarkReference()) {
        TagOrContentCharacter(c);
        CopyPlainRun();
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
    const char next = m_i + 1 < m_text.size() ? m_text[m_i + 1] : '\0';
    if (next == '!' && m_i + 3 < m_text.size() && At(m_text, m_i + 1, "!--")) {
      m_commentStart = m_i;
      m_commentOutStart = m_out.size();
      m_state = kComment;
      CopyTo(m_i + 1);
      return;
    }
    if (next == '?') {
      m_state = kInstruction;
      CopyTo(m_i + 1);
      return;
    }
    if (next != '!') {
      OpenTag();
      return;
    }
    if (m_beforeFirstElement && m_i + 1 < m_text.size() && m_text[m_i + 1] == '!') {
      const size_t end = MarkupDeclarationEnd(m_text, m_i);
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
    OpenTag();
  }

  void OpenTag() {
    m_beforeFirstElement = false;
    m_state = kTag;
    if (m_recording) {
      m_recorder.StartTag();
    }
    CopyTo(m_i + 1);
  }

  // Inside a comment, up to and including the next ">": the whole comment becomes one mark when
  // that ">" ends it (the comment's text is the document's, copied unchanged).
  void CommentUpToEnd() {
    const size_t close = m_text.find('>', m_i);
    if (close == std::string::npos) {
      CopyTo(m_text.size());
      return;
    }
    CopyTo(close + 1);
    const size_t length = m_i - m_commentStart;
    if (length >= 7 && At(m_text, close - 2, "-->")) {
      const std::string_view comment = std::string_view(m_text).substr(m_commentStart, length);
      Replace(m_commentOutStart, comment, comment, kCommentKind);
      m_state = kContent;
    }
  }

  void InstructionCharacter(char c) {
    if (c == '>' && m_i > 0 && m_text[m_i - 1] == '?') {
      m_state = kContent;
    }
    CopyTo(m_i + 1);
  }

  // At an "&": an entity or character reference that re-serialisation would rewrite becomes a
  // mark. False when there is none here (the "&" is then an ordinary character).
  bool MarkReference() {
    struct Entity {
      std::string_view text;
      bool inContent;
      bool inTag;
    };
    static constexpr Entity kEntities[] = {{"&amp;", true, true},
                                           {"&lt;", true, true},
                                           {"&quot;", false, true},
                                           {"&gt;", true, false}};
    if (m_i + 1 < m_text.size() && m_text[m_i + 1] == '#') {
      return MarkCharacterReference();
    }
    for (const Entity& entity : kEntities) {
      const bool applies = m_state == kContent ? entity.inContent : entity.inTag;
      if (applies && m_text.compare(m_i, entity.text.size(), entity.text) == 0) {
        MarkAt(entity.text, entity.text, kEntityReference);
        m_i += entity.text.size();
        return true;
      }
    }
    return false;
  }

  // A character reference to CR anywhere, or to LF or TAB inside a tag, with its canonical form.
  bool MarkCharacterReference() {
    long value = 0;
    const size_t length = CharacterReferenceAt(std::string_view(m_text).substr(m_i), value);
    if (length == 0) {
      return false;
    }
    const bool inTag = m_state != kContent;
    std::string_view canonical;
    if (value == 13) {
      canonical = "&#xD;";
    } else if (value == 10 && inTag) {
      canonical = "&#xA;";
    } else if (value == 9 && inTag) {
      canonical = "&#x9;";
    } else {
      return false;
    }
    const std::string_view written = std::string_view(m_text).substr(m_i, length);
    if (written[2] == 'x') {
      // Recorded with its hexadecimal digits in upper case.
      MarkAt("&#x" + kz4::text::ToUpperAscii(written.substr(3)), canonical, kCharacterReference);
    } else {
      MarkAt(written, canonical, kCharacterReference);
    }
    m_i += length;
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
    CopyTo(m_i + 1);
  }

  // Copies the characters from the current one on that neither change the state nor may begin
  // a reference. Inside tags only while element recording is off: it looks at every character.
  void CopyPlainRun() {
    if (m_recording && m_state != kContent) {
      return;
    }
    static constexpr StopCharacters kStops[] = {StopCharacters("<&"), StopCharacters(">\"'&"),
                                                StopCharacters("\"&"), StopCharacters("'&")};
    const StopCharacters& stops = kStops[m_state];
    const char* const begin = m_text.data();
    CopyTo(static_cast<size_t>(stops.FirstStop(begin + m_i, begin + m_text.size()) - begin));
  }

  // A reference at the end of the output, seen by the tag bookkeeping as its "&", becomes a mark.
  void MarkAt(std::string_view replaced, std::string_view canonical, int32_t kind) {
    if (m_recording && m_state != kContent) {
      m_recorder.Character('&', m_state, m_out.size());
    }
    Replace(m_out.size(), replaced, canonical, kind);
  }

  // The output from outStart on becomes the next free mark, recorded with what it stands for.
  void Replace(size_t outStart, std::string_view replaced, std::string_view canonical,
               int32_t kind) {
    TakenNumbers& taken = kind == kCommentKind ? m_takenComments : m_takenReferences;
    m_number = taken.FirstFreeFrom(m_number);
    std::string mark = MarkText(m_number, kind == kCommentKind ? 1 : 0);
    if (m_writing) {
      m_out.resize(outStart);
      m_out += mark;
    }
    m_marks.push_back(CanonicalMark{m_number, std::string(replaced), std::move(mark),
                                    std::string(canonical), std::string(), kind});
    ++m_number;
    ++m_marksMade;
  }

  // Copies the text up to stop unchanged.
  void CopyTo(size_t stop) {
    if (m_writing) {
      m_out.append(m_text, m_i, stop - m_i);
    }
    m_i = stop;
  }

  const std::string& m_text;
  std::vector<CanonicalMark>& m_marks;
  std::string* m_doctype;
  bool m_recording;
  bool m_writing;
  TakenNumbers m_takenReferences;
  TakenNumbers m_takenComments;
  int32_t m_number = kFirstMarkNumber;
  std::string m_out;
  size_t m_i = 0;
  int m_state = kContent;
  bool m_beforeFirstElement = true;
  size_t m_commentStart = 0;     // position of the comment's "<" in the text
  size_t m_commentOutStart = 0;  // and in the output
  int32_t m_marksMade = 0;
  TagRecorder m_recorder;
};

}  // namespace

int32_t AppendCanonicalMarks(const std::string& text, std::vector<CanonicalMark>& marks) {
  return MarkingScan(text, marks, nullptr, false, MarkingScan::Output::kRecordsOnly).Run();
}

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
  MarkingScan scan(text, m_canonicalMarks, doctype, elementNames != nullptr,
                   MarkingScan::Output::kMarkedText);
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
        const size_t end = MarkupDeclarationEnd(text, i);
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
