#include "CarriedCertificates.h"

#include <utility>

namespace kz4::http {
namespace {

// Each thread checks its own signature: a scope another thread opened, or closed out of the order
// of this thread's, is never this thread's current one.
thread_local const CarriedCertificates* t_current = nullptr;

}  // namespace

CarriedCertificates::CarriedCertificates(std::vector<Der> certificates)
    : m_certificates(std::move(certificates)), m_outer(t_current) {
  t_current = this;
}

CarriedCertificates::~CarriedCertificates() { t_current = m_outer; }

std::vector<CarriedCertificates::Der> CarriedCertificates::Current() {
  return t_current != nullptr ? t_current->m_certificates : std::vector<Der>();
}

}  // namespace kz4::http
