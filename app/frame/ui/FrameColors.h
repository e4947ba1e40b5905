// Colours the program's windows share.
#pragma once

#include <QColor>

// The grey of panels, strips and disabled edit boxes.
inline QColor PanelColor() { return QColor(212, 208, 200); }
