// The program's file dialog: an open or save chooser with a default extension, an initial name,
// a filter in the "name|pattern|" form and optional captions, run through the dialog services.
#pragma once

#include <optional>
#include <string>

// Default extension and filter of signature files.
inline constexpr char16_t kXadesExtension[] = u"xades";
inline constexpr char16_t kXadesFilter[] = u"xades(*.xades)|*.xades|*.*|*.*|";

class CMyFileDialog {
 public:
  CMyFileDialog(bool openFile, std::u16string defaultExtension, std::u16string fileName, std::u16string filter);

  // The window caption; an absent text leaves it unset.
  void SetCaption(const char16_t* text);
  // Runs the chooser: true when a file was chosen.
  bool DoModal();
  // The chosen file's full path and its name part (name and extension).
  std::u16string GetPathName() const;
  std::u16string GetFileName() const;

 private:
  bool m_openFile;
  std::u16string m_defaultExtension;
  std::u16string m_fileName;
  std::u16string m_filter;
  std::optional<std::u16string> m_caption;
  std::u16string m_chosen;
};
