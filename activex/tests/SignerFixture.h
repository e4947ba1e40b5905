// A test with the test PKI and a store root of its own whose "MY" holds the test signer with its
// key; skipped when the PKI was not made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace activextest {

class SignerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_store = std::make_unique<kz4test::SignerStore>(m_pki);
  }

  std::filesystem::path m_pki;
  std::unique_ptr<kz4test::SignerStore> m_store;
  kz4test::TempDir m_dir;
};

}  // namespace activextest
