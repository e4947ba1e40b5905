#include "AnalizeSign.h"

#include "AnalizeSignLog.h"
#include "CurrentScreenTexts.h"
#include "EngineReasonText.h"
#include "KZ4XAdES.h"
#include "TextConversions.h"

namespace {

constexpr uint32_t kEngineSuccess = 0x20000000;
// Entry of the analysis object's language texts shown when a referenced file was not found.
constexpr int kMissingReferenceText = 9;

}  // namespace

AnalizeSign::AnalizeSign() { LogAnalizeStart(u"AnalizeSign()", u"1.103"); }

AnalizeSign::AnalizeSign(int mode, const std::u16string& source) : AnalizeSign() {
  SetSign(mode, source);
}

AnalizeSign::~AnalizeSign() {
  Clear();
  LogAnalizeEnd(u"~AnalizeSign()", u"1.109");
}

void AnalizeSign::Clear() {
  m_nMode = -1;
  m_strSource.clear();
  m_strCrlAddress.clear();
  m_fileAddresses.clear();
  m_fileNames.clear();
  m_internalRefs.clear();
  m_coversItsDocument = false;
  // A reloaded object never compares with the previous document's signer.
  m_signerCert.clear();
  m_tsaCert.clear();
  m_certificates.clear();
  m_crls.clear();
  m_ocsps.clear();
  m_carriedFinding = {};
  m_refusedIssuer.clear();
  m_refusal = {};
  m_pXades.reset();
}

int AnalizeSign::SetSign(int mode, const std::u16string& source) {
  LogAnalizeStart(u"SetSign", u"1.144", LogNumber(mode));
  m_nMode = mode;
  m_strSource = source;
  // The old engine object goes completely before the new one resets the process-wide hash
  // choice.
  m_pXades.reset();
  m_pXades = std::make_unique<KZ4XAdES>();
  const std::string text = NarrowFromWide(source);
  if (!m_pXades->SetSignatureFile(mode, text.c_str())) {
    LogAnalizeEnd(u"SetSign", u"1.157", u"-1");
    return -1;
  }
  LogAnalizeEnd(u"SetSign", u"1.160", u"0");
  return 0;
}

std::u16string AnalizeSign::ReasonText(uint32_t code, const std::u16string& libraryText) {
  return libraryText == kUrlResolverFailure
             ? g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][kMissingReferenceText].text
             : EngineReasonText(code);
}

uint32_t AnalizeSign::GetErrorDesc(ErrorDescription& out) {
  LogAnalizeStart(u"GetErrorDesc", u"1.601");
  out = ErrorDescription();
  // Before any load there is no engine and so no error.
  const uint32_t code = m_pXades ? m_pXades->GetLastError() : kEngineSuccess;
  if (code == kEngineSuccess) {
    LogAnalizeEnd(u"GetErrorDesc", u"1.605", u"0");
    return 0;
  }
  std::u16string libraryText;
  uint32_t size = 0;
  if (m_pXades->GetLastErrorDescription(&size, nullptr) == 1 && size > 0) {
    std::string buffer(size, '\0');
    m_pXades->GetLastErrorDescription(&size, buffer.data());
    libraryText = WideFromNarrow(buffer);
  }
  const std::u16string resolverText =
      g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][kMissingReferenceText].text;
  out = DescribeError(code, libraryText, resolverText);
  out.reasonText = ReasonText(code, libraryText);
  LogAnalizeEnd(u"GetErrorDesc", u"1.622", out.hexCode);
  return code;
}
