/*
 * Turns the stored findings of one signature node into a flat list of coloured lines. The list is
 * built top to bottom by one small collector, while a separate counter follows how many lines the
 * optional blocks add, so that blank lines can fill up a short list. The qualification flags shown
 * there can be replaced beforehand from the findings of a finished run, so that update has to come
 * before the lines are built.
 */
#include "NodeDetails.h"

#include "MomentTexts.h"
#include "SignatureNode.h"
#include "VerifyFindings.h"
#include "VerifyResult.h"
#include "VerifySummary.h"

namespace {

// Entries of the verification screen's table the details read.
enum Entry {
  kResultHeading = 76,
  kSigningTimeHeading = 77,
  kCommitmentHeading = 78,
  kObjectReferencesHeading = 79,
  kFileReferencesHeading = 80,
  kShortNameHeading = 81,
  kSubjectHeading = 82,
  kValidToHeading = 83,
  kHashHeading = 84,
  kQualified = 85,
  kNotQualified = 86,
  kIssuerHeading = 87,
  kStampTimeHeading = 88,
  kAuthorityHeading = 89,
  kAuthorityValidToHeading = 90,
  kAuthorityQualified = 91,
  kAuthorityNotQualified = 92,
};

// The lines every node shows, without the optional blocks: result heading, four headed values
// of the certificate, its qualification, the critical-extension line and the headed issuer.
constexpr int kFixedCountedLines = 13;
// Three headed values of two lines each and one qualification line: 3 * 2 + 1 = 7. A line added to
// the stamp block must be added here too, or the padding comes out wrong.
constexpr int kStampBlockLines = 7;

// The critical extensions in the order the list names them.
struct ExtensionName {
  uint32_t kind;
  const char16_t* name;
};
// The table order decides the order shown, not the bit values: kinds 0x0A (0x8 and 0x2) give
// "basicConsts" and then "extKeyUsage".
constexpr ExtensionName kExtensionNames[] = {
    {0x1, u"keyUsage"}, {0x8, u"basicConsts"}, {0x2, u"extKeyUsage"}, {0x10, u"qcStatement"}, {0x4, u"certPolicies"},
};

// Collects the lines in call order, so the order of the calls is the order on screen. Take moves
// the list out and therefore comes last.
class Lines {
 public:
  void Heading(int entry) { m_lines.push_back({VerifyText(entry), kDetailsHeadingColor}); }
  void Plain(const std::u16string& text) { m_lines.push_back({text, kDetailsHeadingColor}); }
  void Value(const std::u16string& text) { m_lines.push_back({text, kDetailsValueColor}); }
  void Result(const std::u16string& text, uint32_t color) { m_lines.push_back({text, color}); }
  void Headed(int entry, const std::u16string& value) {
    Heading(entry);
    Value(value);
  }
  // A heading and the references, the last stored first.
  void References(int entry, const std::vector<std::u16string>& references) {
    Heading(entry);
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
      Value(*it);
    }
  }
  std::vector<DetailsLine> Take() { return std::move(m_lines); }

 private:
  std::vector<DetailsLine> m_lines;
};

}  // namespace

std::vector<DetailsLine> NodeDetailsLines(const SignatureNode& node) {
  Lines lines;
  int counted = kFixedCountedLines;
  lines.Heading(kResultHeading);
  // Three cases: a node without the verified flag keeps the neutral colour whatever verifiedValid
  // holds; only a verified one is told apart as green or red.
  const uint32_t resultColor = (node.flags & nodeflag::kVerified) == 0 ? kDetailsHeadingColor
                               : node.verifiedValid                   ? kDetailsValidResultColor
                                                                      : kDetailsResultColor;
  // The line is recognised by its whole text, so the stored result line must have exactly the
  // wording this function returns, or it takes the colour of the other results.
  const std::u16string valueHeld = SignatureValueHeldLine();
  for (const std::u16string& line : node.resultLines) {
    lines.Result(line, line == valueHeld ? kDetailsHeadingColor : resultColor);
  }
  if (!node.countersigned.empty()) {
    lines.Plain(CountersignedHeading());
    lines.Value(node.countersigned);
    counted += 2;
  }
  if (!node.signingTime.empty()) {
    lines.Headed(kSigningTimeHeading, node.signingTime);
    counted += 2;
  }
  if (!node.commitmentType.empty()) {
    lines.Headed(kCommitmentHeading, node.commitmentType);
    counted += 2;
  }
  if (!node.objectReferences.empty()) {
    lines.References(kObjectReferencesHeading, node.objectReferences);
    // One line for each reference plus the heading: three references add 4.
    counted += static_cast<int>(node.objectReferences.size()) + 1;
  }
  if (!node.fileReferences.empty()) {
    lines.References(kFileReferencesHeading, node.fileReferences);
    counted += static_cast<int>(node.fileReferences.size()) + 1;
  }
  lines.Headed(kShortNameHeading, node.shortName);
  lines.Headed(kSubjectHeading, node.subject);
  lines.Headed(kValidToHeading, node.validTo);
  lines.Headed(kHashHeading, node.hash);
  lines.Value(VerifyText(node.qualified ? kQualified : kNotQualified));
  if (!node.qualified && node.qualifiedListOutdated) {
    lines.Value(RevocationDataText(RevocationDataLine::kListOutdatedNote));
    ++counted;
  }
  // The count chooses the heading and the kind bits choose the names. A critical extension whose
  // bit is not in the table still gives the heading, but no name below it.
  if (node.criticalExtensionCount != 0) {
    lines.Plain(VerifyText(verifytext::kCriticalExtensions));
    for (const ExtensionName& extension : kExtensionNames) {
      if ((node.criticalExtensionKinds & extension.kind) != 0) {
        lines.Value(extension.name);
      }
    }
  } else {
    lines.Plain(VerifyText(verifytext::kNoCriticalExtensions));
  }
  lines.Headed(kIssuerHeading, node.issuer);
  // The stamp block needs both the time and the authority's subject; with one of them missing the
  // whole block is left out and its 7 lines are not counted.
  if (!node.stampTime.empty() && !node.authoritySubject.empty()) {
    lines.Headed(kStampTimeHeading, ShownDateText(node.stampTime));
    lines.Headed(kAuthorityHeading, node.authoritySubject);
    lines.Headed(kAuthorityValidToHeading, node.authorityValidTo);
    lines.Value(VerifyText(node.authorityQualified ? kAuthorityQualified : kAuthorityNotQualified));
    counted += kStampBlockLines;
  }
  // Result lines and extension names are not in the count, so the list can be longer than 19. With
  // only a signing time added, 13 + 2 = 15 and four blank lines follow; with only the stamp block,
  // 13 + 7 = 20 and none do.
  for (; counted < kDetailsCountedLines; ++counted) {
    lines.Plain(u" ");
  }
  return lines.Take();
}

// An empty list in the result leaves the node's earlier flags as they were. The judgement is read
// by comparing texts, so the findings must carry the same wording as the current verification
// texts.
void TakeRunQualification(SignatureNode& node, const VerifyResult& result) {
  const std::u16string qualified = VerifyText(verifytext::kQualified);
  if (!result.qualified.empty()) {
    node.qualified = result.qualified.front() == qualified;
    node.qualifiedListOutdated =
        result.qualified.front() == RevocationDataText(RevocationDataLine::kListPastNextUpdate);
  }
  if (!result.authorityQualified.empty() && !result.authorityQualified.front().empty()) {
    node.authorityQualified = result.authorityQualified.front() == qualified;
  }
}
