#include "ScreenTextKinds.h"

#include <array>

namespace kz4::texts {
namespace {

// Simple signing page: labels, hints, captions, its questions and messages (entry 49: a worker
// that could not be started; entry 0: Sign pressed without a file); in the free triples after the
// kind, the advanced page's refusal of an EPES policy field and its caption (53, 54).
constexpr int kSimpleSigningRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                      19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                      37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54};
// Advanced signing page: its captions, messages and row modes, and (63, in the free triple after
// the kind) the confirmation of a saved signature; the commitment box and the six commitment
// labels are read by the simple page too, the stop caption, the stopped run and the two stage
// lines (51, 53 to 55) by the simple and extension pages; the six commitment names (27 to 32) are
// also those of the verification and the extension page. The EPES box's two policy choices and
// its description label are entries 0, 39 and (in the next free triple) 64.
constexpr int kAdvancedSigningRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                        36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
                                        54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
// Main window: section captions (even entries) and section headers (odd entries); in the free
// triples after the kind, the file manager menu's signing title and verify item (10, 11), which
// the menu module takes from the text source when it is built.
constexpr int kMainWindowRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Time-stamp settings page: list caption, buttons, column headings, the no-selection message,
// the deletion question, the save outcome (also that of conf.xml), the question on leaving and
// its caption. Entry 0, which the page does not use, tells the signing and extension pages'
// certificate revoked before the signature's time; in the free triple after the kind, the
// verification page's line on validation data that do not settle a certificate's status at the
// verification time, naming the time stamp's time (14).
constexpr int kTimeStampSettingsRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// About page: title, help link, description; in the free triples after the kind, the main
// window's hint for the language key (3) and the engine reason of a failure without words of its
// own (4).
constexpr int kAboutRead[] = {0, 1, 2, 3, 4};
// Signing settings page: captions, validity line and its format, buttons, the save question; in
// the free triple after the kind, the simple signing page's word that the file was not signed
// when the user did not keep incomplete validation data (15; that page's kind has no room left).
// Entry 0, which the page does not use, holds the line that opens a verification run's verdict
// when the run verified fewer signatures than the file holds.
constexpr int kSigningSettingsRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Time-stamp server dialog: title, captions, buttons and its two refusals; in the free triples
// after the kind, two engine reasons (11, 12; see EngineReasonText.cpp).
constexpr int kTimeStampServerRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// History settings page: check box, button captions, column headings, the deletion question; in
// the free triples after the kind, two engine reasons (9, 10; see EngineReasonText.cpp). Entry 0,
// which the page does not use, tells the signing and extension pages' certificate revoked after
// the signature's time.
constexpr int kHistorySettingsRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Verification settings page: the trusted-list caption and choices, captions, buttons, column headings, lock words, the question on
// leaving, the list messages, the save messages, the entry dialog's titles, the selection and
// deletion messages; in the free triple after the kind, the verification page's status of a run
// over several signatures (30).
constexpr int kVerifySettingsRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
// Extension page: labels, boxes and buttons, its messages, questions and captions, the
// validation-data note and the countersignature form; in the free triples after the kind, the
// confirmation of added validation data and the stopped run (46, 47). Its commitment types are
// the advanced page's names; 44 and 45 say why a signature cannot be archived (no validation
// data, a signed file not found beside the signature file). Entries 40 to 43 hold texts of
// screens whose kinds had no room left: the verification page's line on validation data added
// after the newest archive stamp (40), the certificate chooser's critical-extensions row (41, 42),
// the verification page's line on an archive stamp in the XAdES 1.4.1 form, not judged (43).
// The note's revocation lines judge CRLs and OCSP answers together (35, 36); 37 and 38 name the
// certificates without revocation data and ask whether to keep such data (the signing page
// reads them too); entry 0 tells why the editor is off for values an archive stamp covers.
constexpr int kExtensionPageRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                      18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                      35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
// Signing facade: the failure and success texts of its stages and countersignature; in the free
// triples after the kind, the captions of its failure boxes (6: a stage's, with the form's name;
// 7: the countersignature's).
constexpr int kSignMessagesRead[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Verification page and worker: the page's label, buttons, messages and questions; printing's
// messages and captions (14 to 21); the worker's certificate verdicts, schema lines, signature
// verdict, form names, commitment types and time-stamp verdicts; the page's result, CRL
// questions, summary lines, status texts and details headings; printing's footers (74, 75).
// Also the verdicts on changed signed data (12, 13), an untrusted root (30) and a missing
// revocation list (51), printing's refusals (26, 27) and the report button (28). The worker's
// commitment types are the advanced page's names; their entries hold the worker's EPES lines
// (42 to 46) and the details' critical-extension heading (47). The date label (0), and in the
// free triples after the kind the line of a certificate without critical extensions (94) and the
// button that inserts the current date (95).
constexpr int kVerificationRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                     40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
                                     60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
                                     80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95};
// CRL address question: title and buttons; in the free triples after the kind, the engine reasons
// of a certificate that is not valid (3) and of one revoked or on hold (4).
constexpr int kGetCrlRead[] = {0, 1, 2, 3, 4};
// File choice before printing: title, prompt, buttons and the message without a choice; in the
// free triples after the kind, two engine reasons (5, 6; see EngineReasonText.cpp).
constexpr int kSelectFileRead[] = {0, 1, 2, 3, 4, 5, 6};
// Signature analysis: the schema questions and their caption, the OCSP messages, the question
// before signing with a qualified certificate and the missing-file text; in the free triples
// after the kind, the title and the text of the dialog that asks for the missing signed files
// (10, 11).
constexpr int kAnalizeSignMessagesRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// CRL and OCSP server entry dialog: captions, buttons and its messages; in the free triples after
// the kind, two engine reasons (23, 24; see EngineReasonText.cpp); entry 2 is the validation-data
// editor's question before it deletes a row's data (its own kind has no room left). Entry 0,
// which the dialog does not use, is the signing and extension pages' line on a revocation list
// that ended before the signature's time.
constexpr int kServerEntryRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// Certificate chooser: caption, buttons, column headings and field labels; in the free triples
// after the kind, two engine reasons (12, 13; see EngineReasonText.cpp).
constexpr int kCertificateChooserRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// Report window: title, close button, its print and PDF buttons and their failure, the report's
// headings (16: a signer certificate's) and its words for missing data; the run's verdict over
// every signature it verified, which opens the report and ends a run on the verification page
// (5, 6, 25); in the free triples after
// the kind, the verification page's answer to the report asked for before any verification (39)
// and the confirmation of a report saved as PDF (40).
constexpr int kReportWindowRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                     38, 39, 40};
// Certificate store box, missing-files columns, folder chooser error and title, about box line,
// version and build-date lead-ins; the certificate chooser's word on how to add a certificate
// when it has none to offer; the certificate viewer's serial number and chain labels; the language chooser's cancel button and title (also the window
// menu's language item), the window menu's move, close and about items, the about box's version
// lead-in; the history page's word on a deletion that left part of the history. The language
// chooser's cancel button (8) is also the missing-files dialog's.
constexpr int kCommonRead[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
// Validation-data editor: title, captions, column headings, cell texts and the no-selection
// message; in the free triples after the kind, the roles of the signer's and of a time-stamp
// authority's certificate (22, 23).
constexpr int kValidationDataEditorRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
// Its CRL dialog: title, captions and messages; in the free triples after the kind, two engine
// reasons (25, 26; see EngineReasonText.cpp).
constexpr int kCrlItemDialogRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
// Its OCSP dialog: title, captions and messages; in the free triples after the kind, the editor's
// confirmation of saved validation data (23) and the verification verdict's name for changed
// signed properties (24).
constexpr int kOcspItemDialogRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                       13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// Its certificate dialog: title, captions and messages; entry 5 is the editor's question before
// Save drops revocation values that no certificate is left for; in the free triples after the
// kind, the editor's roles of an intermediate and of a root certificate (25, 26).
constexpr int kCertificateItemDialogRead[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                              14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

using K = ScreenTextKind;
constexpr std::array<ScreenTextKindInfo, kScreenTextKindCount> kKinds = {{
    {K::MainWindow, "MainWindow", 12, 4, kMainWindowRead},
    {K::PropertyEasy, "PropertyEasy", 55, 16, kSimpleSigningRead},
    {K::PropertyAdvSign, "PropertyAdvSign", 65, 71, kAdvancedSigningRead},
    {K::SignMessages, "SignMessages", 8, 136, kSignMessagesRead},
    {K::PropertyEasyVerify, "PropertyEasyVerify", 96, 144, kVerificationRead},
    {K::PropertyEasyAppend, "PropertyEasyAppend", 48, 240, kExtensionPageRead},
    {K::AnalizeSignMessages, "AnalizeSignMessages", 12, 288, kAnalizeSignMessagesRead},
    {K::PropageConfSign, "PropageConfSign", 16, 300, kSigningSettingsRead},
    {K::PropageConfVerify, "PropageConfVerify", 31, 316, kVerifySettingsRead},
    {K::PropageConfTSA, "PropageConfTSA", 15, 347, kTimeStampSettingsRead},
    {K::PropageConfHistry, "PropageConfHistry", 11, 362, kHistorySettingsRead},
    {K::PropertyAbout, "PropertyAbout", 5, 373, kAboutRead},
    {K::DialogAddCrl, "DialogAddCrl", 25, 378, kServerEntryRead},
    {K::DialogAddTSA, "DialogAddTSA", 13, 403, kTimeStampServerRead},
    {K::DialogEditXL, "DialogEditXL", 24, 416, kValidationDataEditorRead},
    {K::DialogEditXLCrl, "DialogEditXLCrl", 27, 440, kCrlItemDialogRead},
    {K::DialogEditXLOcsp, "DialogEditXLOcsp", 25, 467, kOcspItemDialogRead},
    {K::DialogEditXL2, "DialogEditXL2", 27, 492, kCertificateItemDialogRead},
    {K::DialogSelectCert, "DialogSelectCert", 14, 519, kCertificateChooserRead},
    {K::SelectFile, "SelectFile", 7, 533, kSelectFileRead},
    {K::DialogGetCrl, "DialogGetCrl", 5, 540, kGetCrlRead},
    {K::DialogDesc, "DialogDesc", 41, 545, kReportWindowRead},
    {K::CommonMessages, "CommonMessages", 19, 586, kCommonRead},
}};

}  // namespace

std::span<const ScreenTextKindInfo> ScreenTextKinds() { return kKinds; }

const ScreenTextKindInfo& KindInfo(ScreenTextKind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::optional<ScreenTextKind> KindByName(std::string_view name) {
  for (const ScreenTextKindInfo& info : kKinds) {
    if (info.name == name) {
      return info.kind;
    }
  }
  return std::nullopt;
}

std::optional<KindPosition> KindAtPosition(int position) {
  for (const ScreenTextKindInfo& info : kKinds) {
    const int offset = position - info.FirstPosition();
    if (offset >= 0 && offset < info.PositionCount()) {
      return KindPosition{info.kind, offset};
    }
  }
  return std::nullopt;
}

}  // namespace kz4::texts
