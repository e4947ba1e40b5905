// The program's pictures, drawn in code: the banner with its flag strip, the section images
// (active and inactive), the about picture and the program icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

enum class Section { Signing = 0, Verification, Extension, Settings, About };
inline constexpr int kSectionCount = 5;

inline constexpr QSize kBannerSize(775, 112);
inline constexpr QSize kSectionImageSize(136, 64);

// Whether the banner shows the language flags: only a window whose flags switch the language
// (the main window) shows them.
enum class BannerFlags { kShown, kLeftOut };
QPixmap BannerPicture(BannerFlags flags = BannerFlags::kShown);
QPixmap SectionPicture(Section section, bool active);
QPixmap AboutPicture(QSize size);
QIcon ProgramIcon();
