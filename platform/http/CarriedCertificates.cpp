#include "CarriedCertificates.h"

#include <mutex>
#include <utility>

namespace kz4::http {
namespace {

std::mutex g_mutex;
const CarriedCertificates* g_current = nullptr;

}  // namespace

CarriedCertificates::CarriedCertificates(std::vector<Der> certificates) : m_certificates(std::move(certificates)) {
  std::lock_guard lock(g_mutex);
  m_outer = g_current;
  g_current = this;
}

CarriedCertificates::~CarriedCertificates() {
  std::lock_guard lock(g_mutex);
  if (g_current == this) {
    g_current = m_outer;
  }
}

std::vector<CarriedCertificates::Der> CarriedCertificates::Current() {
  std::lock_guard lock(g_mutex);
  return g_current != nullptr ? g_current->m_certificates : std::vector<Der>();
}

}  // namespace kz4::http
