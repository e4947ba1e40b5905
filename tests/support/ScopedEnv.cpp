#include "ScopedEnv.h"

#include <cstdlib>

#include <QByteArray>

namespace kz4test {

// Written through Qt's environment calls: Qt Test's watchdog thread reads the environment at
// every test function, and only Qt's lock keeps a write from moving the table under that read.

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)) {
  if (const char* old = std::getenv(m_name.c_str())) {
    m_saved = old;
  }
  if (value) {
    qputenv(m_name.c_str(), QByteArray(value->c_str()));
  } else {
    qunsetenv(m_name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (m_saved) {
    qputenv(m_name.c_str(), QByteArray(m_saved->c_str()));
  } else {
    qunsetenv(m_name.c_str());
  }
}

}  // namespace kz4test
