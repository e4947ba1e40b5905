// The findings of one verification run: the verdicts, names and texts the verification page,
// its details report and a printed document's footer show for one signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RevocationSource.h"

using TextList = std::vector<std::u16string>;

struct VerifyResult {
  // The Id attribute of the verified signature or countersignature; empty when it has none.
  std::u16string signatureId;
  // A countersignature's: the signature it countersigns, by its signer and Id; empty otherwise.
  std::u16string countersigned;
  std::u16string schemaLine;
  std::u16string signatureForm;
  std::u16string commitmentType;
  // The signature verdict and the policy lines, or the description of a failed check; the
  // revocation line when the signer's responder reported the certificate revoked.
  TextList resultLines;
  TextList localPaths;
  TextList referencedNames;
  TextList internalReferences;
  TextList signingTime;
  TextList certificateStatus;
  TextList signerSubject;
  TextList signerIssuer;
  TextList signerValidTo;
  TextList signerValidFrom;
  TextList qualified;
  // The revocation values that judged the signer's certificate; empty when none did.
  std::vector<RevocationSource> signerRevocationData;
  // The OCSP responder the signer's check asked; empty when none was asked.
  std::u16string ocspAddress;
  // 1 when the signature has a signature time stamp.
  int32_t timeStampFlag = 0;
  // One entry per time stamp in each list.
  TextList stampTime;
  TextList authorityStatus;
  TextList authoritySubject;
  TextList authorityIssuer;
  TextList authorityValidTo;
  TextList authorityValidFrom;
  TextList authorityQualified;
  std::vector<std::vector<RevocationSource>> authorityRevocationData;
  TextList stampVerdict;  // HTML fragment
  TextList stampNote;     // HTML fragment, empty when there is nothing to note
  // The line on validation data standing after the newest archive time stamp (so no archive
  // stamp protects it); empty otherwise.
  std::u16string validationDataNote;
  // The line on an archive time stamp in the XAdES 1.4.1 form, which the engine does not judge
  // (it is neither valid nor counted as an archive stamp); empty when the signature holds none.
  std::u16string laterFormStampNote;
  // The line on a certificate's status left open for want of revocation data at the verification
  // time, on a signature whose validation data judge it at the time of its time stamp (named by
  // the line); empty otherwise. It goes under the verdict, which it explains.
  std::u16string settlingTimeNote;
  // The lines naming a revocation that came only after the time judged (the signer's, then each
  // authority's whose stamp it leaves standing): the certificate was valid then. Empty otherwise.
  TextList laterRevocationNotes;
  // Whose revocation each of those lines names: kSignerNote for the signer, else the position of
  // the time-stamp authority (as in authorityStatus); the report puts each in its section.
  std::vector<int> laterRevocationOwners;
  static constexpr int kSignerNote = -1;
  // When the certificates are judged ("yyyy-mm-dd" with an optional " hh:mm:ss"; empty: now).
  std::u16string verificationDate;
  // The signature file the run read, as the page named it.
  std::u16string signatureFile;
  // The outcome flags as the page collected them.
  uint32_t flagsCopy = 0;

  // The notes that end the summary and the report, each a line of its own; they change no
  // verdict.
  TextList Notes() const {
    TextList notes = laterRevocationNotes;
    const TextList others = NotesOfTheSignature();
    notes.insert(notes.end(), others.begin(), others.end());
    return notes;
  }

  // The notes about the signature as a whole (not about one certificate's revocation).
  TextList NotesOfTheSignature() const {
    TextList notes;
    for (const std::u16string* note : {&laterFormStampNote, &validationDataNote}) {
      if (!note->empty()) {
        notes.push_back(*note);
      }
    }
    return notes;
  }

  // The later-revocation lines about one certificate (kSignerNote or an authority's position).
  TextList LaterRevocationNotesOf(int owner) const {
    TextList notes;
    for (size_t k = 0; k < laterRevocationNotes.size() && k < laterRevocationOwners.size(); ++k) {
      if (laterRevocationOwners[k] == owner) {
        notes.push_back(laterRevocationNotes[k]);
      }
    }
    return notes;
  }
};
