// The verdict of a verification run over every signature it verified: valid only when each one
// is; otherwise how many are not valid and how many could not be settled, each of them named; and
// how many of the file's signatures the run verified when it left some of them out. What the
// page's summary field, its printing and the report's opening say about a run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "VerifySummary.h"

class RunVerdict {
 public:
  // A run starts over: no signature verified yet, not stopped, the file's count unknown.
  void Clear();
  // How many signatures and countersignatures the file holds: a run that verifies fewer says how
  // many of them it verified. 0 (unknown) says nothing.
  void SetFileSignatures(size_t count) { m_fileSignatures = count; }
  // The verdict of one signature of the run, under the name the page shows it by.
  void Add(const std::u16string& name, SignatureVerdict verdict);
  // The run was stopped while ticked signatures were still waiting: it is no verdict on them.
  void SetStopped() { m_stopped = true; }

  size_t Count() const { return m_verified.size(); }
  bool Stopped() const { return m_stopped; }
  // True when at least one signature was verified, every one is valid and the run was not
  // stopped: only then is the signed document printed as verified.
  bool AllValid() const;
  // The overall verdict, line by line: for one signature its verdict line; for several, that all
  // are valid, or the count of those not valid and of those not settled, each count followed by
  // the names; then how many of the file's signatures were verified when that is not all of them;
  // the stopped line last when the run was stopped.
  std::vector<std::u16string> Lines() const;
  // The lines joined by line breaks.
  std::u16string Text() const;
  // What the page's summary field says after the run: a run of one signature that was not
  // stopped keeps that signature's own summary (whose first line is its verdict), with the line of
  // how many of the file's signatures were verified under that verdict; any other run says
  // Text().
  std::u16string SummaryText(const std::u16string& onlySignatureSummary) const;

  // How the verdict names a signature: the signer as the tree shows it, and the signature's Id
  // when it has one (signatures of one signer differ only there).
  static std::u16string NameOf(const std::u16string& signer, const std::u16string& id);

 private:
  struct Verified {
    std::u16string name;
    SignatureVerdict verdict;
  };
  size_t CountOf(SignatureVerdict verdict) const;
  // The count line of one kind of verdict with the names of its signatures; nothing when none.
  void AddGroup(std::vector<std::u16string>& lines, SignatureVerdict verdict, int countEntry) const;
  // The line of how many of the file's signatures were verified; empty when the run verified all
  // or none.
  std::u16string FileCountLine() const;

  std::vector<Verified> m_verified;
  size_t m_fileSignatures = 0;
  bool m_stopped = false;
};
