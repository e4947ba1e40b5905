// The program's look: one font family for the main window, its pages, the dialogs and the menus,
// and a scale at which the main window fits the screen.
#pragma once

#include <QFont>
#include <QSize>
#include <memory>

class QApplication;

// Metric twin of the family the screens were laid out for; Debian ships it (fonts-liberation).
inline constexpr char kProgramFontFamily[] = "Liberation Sans";

// The program's font family at the application font's size.
void UseProgramFont();

// The program font at a pixel size; `narrow` gives the condensed form the section captions use.
QFont ProgramFont(int pixelSize, bool narrow = false);

// The factor by which the screen's device pixels per window pixel must shrink so a window of
// `window` pixels, with room for the window manager's frame, fits `available` device pixels at
// `devicePixelRatio`; 1 when it already fits (or nothing is known of the screen).
double ShrinkToFit(QSize window, QSize available, double devicePixelRatio);

// The program's application object: made once; when the main window would not fit the primary
// screen at the scale asked for (QT_SCALE_FACTOR and the screen's own), made again with the
// scale lowered just enough that it fits. The program font is in use.
std::unique_ptr<QApplication> MakeProgramApplication(int& argc, char** argv);
