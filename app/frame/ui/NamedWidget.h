// Makes a child control with the object name tests find it by (none for controls no test
// drives).
#pragma once

#include <QString>
#include <QWidget>

template <class T>
T* MakeNamed(const char* name, QWidget* parent) {
  auto* widget = new T(parent);
  if (name != nullptr) {
    widget->setObjectName(QString::fromLatin1(name));
  }
  return widget;
}
