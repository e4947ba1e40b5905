// Runs an action on a modal window once it is shown: the pictures of questions the program asks
// through the user's message boxes.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace verifytest {

// Runs `action` on the first modal window of type Dialog once it is shown.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
    auto* shown = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
    if (shown == nullptr || !shown->isVisible()) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    action(*shown);
  });
  timer->start();
}

}  // namespace verifytest
