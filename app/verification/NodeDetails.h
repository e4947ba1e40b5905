// The details list of one signature or countersignature of the verification page: headings,
// values and result lines, each line with its colour, padded to a fixed number of counted lines
// so that the list keeps its look from one node to the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SignatureNode;
struct VerifyResult;

// Colours of the lines (COLORREF, 0x00BBGGRR): headings in the list's own colour (0), values in
// blue, result lines in red; the result lines of a positive verification in green, those of a
// node not verified yet, and the line that tells the signature value held, in the headings'
// colour.
inline constexpr uint32_t kDetailsHeadingColor = 0;
inline constexpr uint32_t kDetailsValueColor = 0x00FF0000;
inline constexpr uint32_t kDetailsResultColor = 0x000000FF;
inline constexpr uint32_t kDetailsValidResultColor = 0x00008000;

// The counted lines the list shows at least; shorter lists get lines of one blank.
inline constexpr int kDetailsCountedLines = 19;

struct DetailsLine {
  std::u16string text;
  uint32_t color = kDetailsHeadingColor;
};

std::vector<DetailsLine> NodeDetailsLines(const SignatureNode& node);

// After a run the details say what the run's findings say of the certificates' qualification
// (the one judgement, at the run's date): the signer's and the first time stamp's.
void TakeRunQualification(SignatureNode& node, const VerifyResult& result);
