#include "VerifyFindings.h"

#include "CurrentScreenTexts.h"
#include "VerifyJob.h"

std::u16string VerifyText(int n) {
  return g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][n].text;
}

std::u16string SignatureFormText(int form) {
  switch (form) {
    case 2:
      return u"XML-DSig";
    case 3:
      return u"XAdES-BES";
    case 4:
      return u"XAdES-T";
    case 0x13:
      return VerifyText(33);
    case 0x14:
      return VerifyText(34);
    case 0x103:
      return VerifyText(35);
    case 0x104:
      return VerifyText(36);
    case 0x113:
      return VerifyText(37);
    case 0x114:
      return VerifyText(38);
    default:
      return {};
  }
}

std::u16string SchemaLine(int parseResult, uint32_t& outFlags) {
  if (parseResult == 0) {
    return VerifyText(verifytext::kSchemaValid);
  }
  outFlags |= verifyflag::kSchemaFailed;
  if (parseResult > 0) {
    return VerifyText(verifytext::kSchemaErrors);
  }
  return VerifyText(parseResult == -1 ? verifytext::kSchemaNoSignature
                                      : verifytext::kSchemaNotLoaded);
}

namespace {

// The policy sentences are the program's own, the same in every interface language.
struct EpesRow {
  int code;
  uint32_t flag;
  const char16_t* line;
};
constexpr EpesRow kEpesRows[] = {
    {1, verifyflag::kEpesImplied,
     u"Zweryfikowany prawidłowo podpis typu XAdES-EPES domyślny (implied)"},
    {2, verifyflag::kEpesExplicit,
     u"Zweryfikowany prawidłowo podpis typu XAdES-EPES wskazany (not implied)"},
    {3, verifyflag::kEpesNoHashText,
     u"W podpisie typu XAdES-EPES wskazany (not implied) brak stałej tekstowej elementu "
     u"SigPolicyHash"},
    {4, verifyflag::kEpesHashWrong,
     u"W podpisie typu XAdES-EPES wskazany (not implied) niepoprawna wertość tekstowa elementu "
     u"SigPolicyHash(1)"},
    {5, verifyflag::kEpesUriUnreadable,
     u"W podpisie typu XAdES-EPES wskazany (not implied) błąd odczytu URL elementu SPURI"},
    {6, verifyflag::kEpesHashWrongSecond,
     u"W podpisie typu XAdES-EPES wskazany (not implied) niepoprawna wertość tekstowa elementu "
     u"SigPolicyHash(2)"},
};

}  // namespace

EpesFindings EpesOutcome(int epesCode) {
  EpesFindings findings;
  if (epesCode < 3) {
    findings.lines.push_back(VerifyText(verifytext::kSignatureValid));
  } else {
    findings.flags |= verifyflag::kSignatureInvalid;
  }
  for (const EpesRow& row : kEpesRows) {
    if (row.code == epesCode) {
      findings.flags |= row.flag;
      findings.lines.emplace_back(row.line);
    }
  }
  return findings;
}

std::u16string EpesSentence(uint32_t flag) {
  for (const EpesRow& row : kEpesRows) {
    if (row.flag == flag) {
      return row.line;
    }
  }
  return {};
}

std::u16string CommitmentText(int commitmentCode) {
  if (commitmentCode < 1 || commitmentCode > 6) {
    return {};
  }
  return VerifyText(verifytext::kFirstCommitment + commitmentCode - 1);
}

std::u16string VerdictLine(const std::u16string& text) {
  return u"<font size=\"2\">" + text + u"</font>";
}

std::u16string ErrorLine(const std::u16string& text) {
  return u"<font color='#FF0000' size=\"2\">" + text + u"</font>";
}

std::u16string StampVerdict(int tokenCheck) {
  if (tokenCheck >= -4 && tokenCheck <= -1) {
    return ErrorLine(VerifyText(verifytext::kStampInvalid));
  }
  return VerdictLine(VerifyText(verifytext::kStampValid));
}

bool StampMakesSignatureInvalid(int tokenCheck) { return tokenCheck >= -5 && tokenCheck <= -1; }

std::u16string StampNote(int tokenCheck) {
  return tokenCheck == -5 ? ErrorLine(VerifyText(verifytext::kStampNotOverValue))
                          : std::u16string();
}
