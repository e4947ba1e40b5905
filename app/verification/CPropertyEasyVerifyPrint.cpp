// Printing of the signed document from the verification page: printing comes in its own change.
#include "AppLog.h"
#include "CPropertyEasyVerify.h"

void CPropertyEasyVerify::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyEasyVerify::OnBnClickedButton3 1.1 ");
  WriteAppLog(u"end CPropertyEasyVerify::OnBnClickedButton3 1.2 ");
}

void CPropertyEasyVerify::OnPrintInBrowser() {
  WriteAppLog(u"start CPropertyEasyVerify::OnPrintInBrowser 1.1 ");
  WriteAppLog(u"end CPropertyEasyVerify::OnPrintInBrowser 1.2 ");
}
