// Entries of the shared texts (CommonMessages) that the frame shows around its pages: the window
// menu, the about box and the language chooser.
#pragma once

namespace frame_texts {

inline constexpr int kChooserCancel = 8;     // the language chooser's cancel button
inline constexpr int kChooserTitle = 10;     // its title and label; the menu's language item
inline constexpr int kMenuMove = 15;         // the window menu's move item
inline constexpr int kMenuClose = 16;        // its close item
inline constexpr int kMenuAbout = 17;        // its about item
inline constexpr int kAboutBoxVersion = 18;  // the about box's lead-in of the version number

}  // namespace frame_texts
