#include "ProgramLook.h"

#include <QApplication>
#include <QByteArray>
#include <QScreen>
#include <algorithm>

#include "MainWindowLayout.h"

namespace {

// Room left for a window manager's frame and title bar, in device pixels.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;
// The condensed stretch that stands in for the narrow face of the family.
constexpr int kNarrowStretch = 82;

}  // namespace

void UseProgramFont() {
  QFont font = QApplication::font();
  font.setFamily(QString::fromLatin1(kProgramFontFamily));
  font.setStyleHint(QFont::SansSerif);
  // Without a class name the class fonts of the platform theme (menus among them) go too.
  QApplication::setFont(font);
}

QFont ProgramFont(int pixelSize, bool narrow) {
  QFont font(QString::fromLatin1(kProgramFontFamily));
  font.setPixelSize(pixelSize);
  if (narrow) {
    font.setStretch(kNarrowStretch);
  }
  return font;
}

double ShrinkToFit(QSize window, QSize available, double devicePixelRatio) {
  if (window.isEmpty() || available.width() <= kFrameWidth || available.height() <= kFrameHeight ||
      devicePixelRatio <= 0) {
    return 1.0;
  }
  const double fitting = std::min(static_cast<double>(available.width() - kFrameWidth) / window.width(),
                                  static_cast<double>(available.height() - kFrameHeight) / window.height());
  return fitting < devicePixelRatio ? fitting / devicePixelRatio : 1.0;
}

std::unique_ptr<QApplication> MakeProgramApplication(int& argc, char** argv) {
  auto application = std::make_unique<QApplication>(argc, argv);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const double ratio = screen->devicePixelRatio();
    const QSize available = screen->availableGeometry().size() * ratio;
    const double shrink = ShrinkToFit(layout::kWindowSize, available, ratio);
    if (shrink < 1.0) {
      // Qt takes its scale once, when the application is made: make it again at the lower scale
      // and give the user's setting back to the processes the program starts.
      const QByteArray asked = qgetenv("QT_SCALE_FACTOR");
      bool given = false;
      double factor = asked.toDouble(&given);
      if (!given || factor <= 0) {
        factor = 1.0;
      }
      application.reset();
      qputenv("QT_SCALE_FACTOR", QByteArray::number(factor * shrink, 'f', 4));
      application = std::make_unique<QApplication>(argc, argv);
      if (asked.isNull()) {
        qunsetenv("QT_SCALE_FACTOR");
      } else {
        qputenv("QT_SCALE_FACTOR", asked);
      }
    }
  }
  UseProgramFont();
  return application;
}
