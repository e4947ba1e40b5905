// What the signing tests share: the signer's key in a store of the test's own, the test's own
// user folders and program log, the built language texts, boxes answered by script, and the
// independent checks of a written signature (xmlsec1, xadesjs, the engine).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "DialogServices.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KZ4XMLSignTestSupport.h"
#include "KorvandelApp.h"
#include "LanguageTextLists.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "RunProcess.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TextConversions.h"

namespace signingtest {

namespace fs = std::filesystem;

inline constexpr int kXadesjsMissing = 77;

// Makes language `language` current from the text.dat the build generated.
inline void UseBuiltLanguage(int language) {
  if (g_pLanguageTexts.LanguageCount() == 0) {
    const std::u16string program = g_szProgramDir;
    g_szProgramDir = WideFromNarrow(fs::path(KZ4_TEXT_DAT).parent_path().string());
    LoadLanguageTexts();
    g_szProgramDir = program;
  }
  g_nLanguage = language;
  g_nLastLanguage = -1;
  SelectLanguage();
}

// A unique tag for the loopback servers' routes, so that runs at once never mix their logs.
inline std::string UniqueTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// Whether the loopback time-stamp authority's request log names the path.
inline bool TsaLogMentions(const std::string& path) {
  const auto env = kz4test::TestEnvDir();
  return env && frametest::ReadBytes(*env / "servers" / "tsa.log").find(path) != std::string::npos;
}

inline std::string TsaUrl(int port, const std::string& tag) {
  return "http://127.0.0.1:" + std::to_string(port) + "/tsa/" + tag;
}

// The Id attributes of the document's Signature elements (any prefix), in document order.
inline std::vector<std::string> SignatureIds(const std::string& document) {
  static const std::regex kSignature(R"re(<(?:[A-Za-z0-9_]+:)?Signature\s[^>]*\bId="([^"]+)")re");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), kSignature);
       it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

// xadesjs's verdict on every signature of the file: 0 all valid, 77 xadesjs cannot be installed.
inline kz4test::ProcessResult XadesjsVerify(const fs::path& file) {
  return kz4test::RunProcess(
      {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
}

// The signer in a store of the test's own, the test's folders, the built texts in Polish, boxes
// answered by script and one application object.
class SigningTest : public signtest::SignerStoreTest {
 protected:
  void SetUp() override {
    SignerStoreTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_folders = std::make_unique<frametest::FrameFolders>();
    UseBuiltLanguage(0);
    m_app = std::make_unique<CKorvandelApp>();
    m_services = std::make_unique<ScopedDialogServices>(m_dialogs);
  }

  void TearDown() override {
    m_services.reset();
    m_app.reset();
    m_folders.reset();
  }

  // What xadesjs is asked to judge: it resolves no reference to a SignatureValue (so a
  // countersignature is xmlsec1's to check) and reads no SigPolicyQualifier (so an explicit
  // policy is xmlsec1's and the engine's).
  enum class XadesjsScope { All, FirstSignature, None };

  // Writes the signed text to a file and checks each of its signatures with xmlsec1 (by Id) and
  // with xadesjs as far as the scope says.
  void ExpectIndependentlyValid(const std::string& document, const std::string& name,
                                XadesjsScope scope = XadesjsScope::All) {
    const fs::path file = m_dir.WriteFile(name, document);
    const std::vector<std::string> ids = SignatureIds(document);
    ASSERT_FALSE(ids.empty()) << document;
    for (const std::string& id : ids) {
      const kz4test::ProcessResult checked = signtest::XmlsecVerify(
          m_pki, file, id, {"--id-attr:Id", std::string(signtest::kDsigNs) + ":SignatureValue"});
      EXPECT_EQ(checked.exitCode, 0) << id << ": " << checked.out << checked.err;
    }
    if (scope == XadesjsScope::None) {
      return;
    }
    const kz4test::ProcessResult xadesjs = XadesjsVerify(file);
    if (xadesjs.exitCode == kXadesjsMissing) {
      return;
    }
    if (scope == XadesjsScope::All) {
      EXPECT_EQ(xadesjs.exitCode, 0) << xadesjs.out << xadesjs.err;
    } else {
      EXPECT_NE(xadesjs.out.find(ids.front() + " valid\n"), std::string::npos)
          << xadesjs.out << xadesjs.err;
    }
  }

  // The facade's boxes asked so far.
  std::vector<MessageRequest> Boxes() const {
    std::vector<MessageRequest> boxes;
    for (const ScriptedDialogServices::Asked& asked : m_dialogs.AskedSoFar()) {
      if (asked.kind == ScriptedDialogServices::Asked::Kind::Message) {
        boxes.push_back(asked.message);
      }
    }
    return boxes;
  }

  kz4test::TempDir m_dir;
  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
  ScriptedDialogServices m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_services;
};

}  // namespace signingtest
