// Entries of the shared texts (CommonMessages) that the frame shows around its pages: the window
// menu, the about box, the language chooser and the history page's word on a failed deletion.
#pragma once

namespace frame_texts {

inline constexpr int kChooserCancel = 8;     // the language chooser's cancel button
inline constexpr int kChooserTitle = 10;     // its title and label; the menu's language item
inline constexpr int kMenuMove = 15;         // the window menu's move item
inline constexpr int kMenuClose = 16;        // its close item
inline constexpr int kMenuAbout = 17;        // its about item
inline constexpr int kAboutBoxVersion = 18;  // the about box's lead-in of the version number

// The history page: a deletion left part of the history.
inline constexpr int kHistoryNotDeleted = 7;

}  // namespace frame_texts
