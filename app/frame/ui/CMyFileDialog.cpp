/*
 * Holds the settings of a file choice and hands them to the current dialog services in DoModal;
 * the getters then read the path kept from the last successful run.
 */
#include "CMyFileDialog.h"

#include "DialogServices.h"

CMyFileDialog::CMyFileDialog(bool openFile, std::u16string defaultExtension, std::u16string fileName,
                             std::u16string filter)
    : m_openFile(openFile),
      m_defaultExtension(std::move(defaultExtension)),
      m_fileName(std::move(fileName)),
      m_filter(std::move(filter)) {}

void CMyFileDialog::SetCaption(const char16_t* text) {
  if (text != nullptr) {
    m_caption = text;
  }
}

bool CMyFileDialog::DoModal() {
  const FileChoice choice{m_caption.value_or(u""), m_defaultExtension, m_filter, m_fileName, nullptr};
  DialogServices& dialogs = CurrentDialogServices();
  const std::optional<std::u16string> chosen = m_openFile ? dialogs.ChooseOpenFile(choice) : dialogs.ChooseSaveFile(choice);
  // A run without a choice leaves m_chosen alone, so the getters still return an earlier path.
  if (!chosen) {
    return false;
  }
  m_chosen = *chosen;
  return true;
}

std::u16string CMyFileDialog::GetPathName() const { return m_chosen; }

std::u16string CMyFileDialog::GetFileName() const {
  const size_t slash = m_chosen.rfind(u'/');
  // For "/docs/a.xades" the last slash is at 5, giving "a.xades".
  return slash == std::u16string::npos ? m_chosen : m_chosen.substr(slash + 1);
}
