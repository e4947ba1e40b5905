// Texts built from findings, each kept as it reads in every loaded language, so that a screen
// shows the findings in whichever language the window has when it shows them, not in the one
// they were found in.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TextsInEveryLanguage {
 public:
  // Builds the text in the current language and keeps it as `build` makes it in every loaded
  // language. `build` must read only what stays as it is while it runs (it runs once per
  // language).
  std::u16string Keep(const std::function<std::u16string()>& build);
  // The text as it reads in `language` when it was kept (in whichever language), else the text
  // itself: data such as names or times are the same in every language.
  std::u16string InLanguage(const std::u16string& text, int language) const;
  // The same for each text of a list, in place.
  void PutInLanguage(std::vector<std::u16string>& texts, int language) const;
  void PutInLanguage(std::u16string& text, int language) const;

 private:
  // One kept text per row, in every loaded language in language order.
  std::vector<std::vector<std::u16string>> m_kept;
};
