/*
 * Keeps one check for the whole process: constructing the object installs it, destroying the
 * object clears it, and Allows puts a certificate to it.
 */
#include "CertificateAddressRule.h"

#include "ProcessWideCheck.h"

namespace kz4::http {
namespace {

ProcessWideCheck<std::span<const unsigned char>> g_rule;

}  // namespace

CertificateAddressRule::CertificateAddressRule(Check check) { g_rule.Set(std::move(check)); }

CertificateAddressRule::~CertificateAddressRule() { g_rule.Clear(); }

bool CertificateAddressRule::Allows(std::span<const unsigned char> certificate) { return g_rule.Allows(certificate); }

}  // namespace kz4::http
