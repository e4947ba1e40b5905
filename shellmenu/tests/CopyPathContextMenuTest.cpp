// The menu handler over a registry in a temporary root and a starter that records what it
// would start: which selections get entries, the entries themselves, the verb table, the search
// for the installation folder and what is started; and one real start through posix_spawn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "CCopyPathContextMenu.h"
#include "MenuTestSupport.h"
#include "SpawnProgramStarter.h"

namespace {

namespace fs = std::filesystem;
using menutest::PathSelection;
using menutest::RecordingMenu;
using menutest::RecordingStarter;

// Each test gets its own registry root and an empty starter. The files the tests create lie in the
// same temporary folder as that registry.
class CopyPathContextMenuTest : public ::testing::Test {
 protected:
  // An existing file of that name in the test's folder.
  std::string File(const std::string& name) {
    // The name may hold subfolders, as "srv/My Files/a b.pdf" does. They are created first because
    // ofstream makes no folders. A second call with the same name rewrites the file and answers
    // the same path, which the selection table relies on.
    const fs::path path = m_registry.folder() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
    return path.string();
  }

  // A handler initialised with the one file; the answer of Initialize must be S_OK.
  std::unique_ptr<CCopyPathContextMenu> Initialised(const std::string& path) {
    // English is chosen outright, so the expected labels do not depend on the locale the tests run
    // in.
    auto menu = std::make_unique<CCopyPathContextMenu>(MenuTextsFor(MenuLanguage::English), m_starter);
    // The selection ends with this method, while the handler is used after it. The handler
    // therefore has to take its paths during Initialize.
    const PathSelection selection({path});
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // method that returns one.
    EXPECT_EQ(menu->Initialize(&selection), S_OK);
    return menu;
  }

  menutest::TemporaryRegistry m_registry;
  RecordingStarter m_starter;
};

TEST_F(CopyPathContextMenuTest, SelectionsThatGetEntries) {
  const std::string folder = (m_registry.folder() / "folder").string();
  fs::create_directories(folder);
  // This file is never created. The expected result treats it as a folder: the call fails and the
  // path is kept with "/" added.
  const std::string missing = (m_registry.folder() / "missing.xades").string();
  // Three folders of 100 characters, their separators and "x.sig" make 308 characters below the
  // test's folder, well past 260. The length is spread over folders because common file systems
  // limit a single name to 255 bytes.
  const std::string folderName(100, 'a');
  const std::string longName = File(folderName + "/" + folderName + "/" + folderName + "/x.sig");
  const struct {
    const char* name;
    std::vector<std::string> paths;
    // What GetPaths answers. With false the list is still filled in, so that row shows that the
    // answer decides and not the paths.
    bool available;
    HRESULT result;
    // The paths held after Initialize, also when it fails: a single folder is kept with exactly
    // one "/" at its end, while two files leave nothing.
    std::vector<std::string> stored;
    // Decided by the whole extension without regard to case: "A.SiGn" counts, "file.xadesx" does
    // not, although it begins like ".xades".
    bool signature;
  } cases[] = {
      {"report.xades", {File("report.xades")}, true, S_OK, {File("report.xades")}, true},
      {"A.SiGn", {File("A.SiGn")}, true, S_OK, {File("A.SiGn")}, true},
      {"x.xml", {File("x.xml")}, true, S_OK, {File("x.xml")}, true},
      {"y.Sig", {File("y.Sig")}, true, S_OK, {File("y.Sig")}, true},
      {"file.xadesx", {File("file.xadesx")}, true, S_OK, {File("file.xadesx")}, false},
      {"notes.txt", {File("notes.txt")}, true, S_OK, {File("notes.txt")}, false},
      {"a name longer than 260 characters stays whole", {longName}, true, S_OK, {longName}, true},
      {"two files", {File("a.xml"), File("b.xml")}, true, E_FAIL, {}, false},
      {"no file", {}, true, E_FAIL, {}, false},
      {"items without local paths", {File("c.xml")}, false, E_FAIL, {}, false},
      {"a folder is kept with its separator", {folder}, true, E_FAIL, {folder + "/"}, false},
      {"a folder ending in its separator", {folder + "/"}, true, E_FAIL, {folder + "/"}, false},
      {"a path that cannot be examined", {missing}, true, E_FAIL, {missing + "/"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A new handler for each row, so no path or flag of an earlier selection can satisfy the
    // checks.
    CCopyPathContextMenu menu(MenuTextsFor(MenuLanguage::English), m_starter);
    const PathSelection selection(row.paths, row.available);
    EXPECT_EQ(menu.Initialize(&selection), row.result);
    EXPECT_EQ(menu.SelectedPaths(), row.stored);
    EXPECT_EQ(menu.IsSignatureFile(), row.signature);
  }
  CCopyPathContextMenu menu(MenuTextsFor(MenuLanguage::English), m_starter);
  EXPECT_EQ(menu.Initialize(nullptr), E_FAIL);
}

// The submenu at the position with the five items, identifiers from the first one on; the
// verify item after it only for a signature file.
TEST_F(CopyPathContextMenuTest, EntriesOfTheMenu) {
  for (const bool signature : {true, false}) {
    SCOPED_TRACE(signature ? "signature file" : "other file");
    auto menu = Initialised(File(signature ? "s.xades" : "s.pdf"));
    RecordingMenu recorded;
    // The result is the number of identifiers used: five signing items, plus one for verify. The
    // submenu's own entry takes none, so a signature file uses 100 to 105 and the next free
    // identifier is 106.
    EXPECT_EQ(menu->QueryContextMenu(recorded, 3, 100), signature ? 6 : 5);
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(recorded.entries.size(), signature ? 2u : 1u);
    const menutest::InsertedEntry& submenu = recorded.entries[0];
    EXPECT_TRUE(submenu.submenu);
    EXPECT_EQ(submenu.position, 3u);
    EXPECT_EQ(submenu.title, "Korvandel - Sign");
    EXPECT_EQ(submenu.icon, "korvandel");
    const std::vector<std::pair<unsigned, std::string>> items = {
        {100, "Any file"}, {101, "Contract / invoice"}, {102, "Tax declaration"}, {103, "Official decision"},
        {104, "Normative act"}};
    EXPECT_EQ(submenu.commands, items);
    if (signature) {
      const menutest::InsertedEntry& verify = recorded.entries[1];
      EXPECT_FALSE(verify.submenu);
      // The submenu takes one position however many items it holds, so verify follows at 3 + 1.
      EXPECT_EQ(verify.position, 4u);
      EXPECT_EQ(verify.commands, (std::vector<std::pair<unsigned, std::string>>{{105, "Korvandel - Verify"}}));
      EXPECT_EQ(verify.icon, "korvandel");
    }
  }
}

TEST_F(CopyPathContextMenuTest, VerbQueries) {
  const struct {
    unsigned offset;
    unsigned type;
    HRESULT result;
    // The command remembered by the query: the offset plus one, or 0 for none. Offset 0 is chosen
    // through GCS_VERBW and offsets 1 to 5 through GCS_VERBA; the other form is refused. Help text
    // and validation queries at offset 0 succeed but choose nothing.
    int chosen;
  } cases[] = {
      {0, GCS_VERBW, S_OK, 1},         {0, GCS_HELPTEXTA, S_OK, 0},   {0, GCS_HELPTEXTW, S_OK, 0},
      {0, GCS_VALIDATEW, S_OK, 0},     {0, GCS_VERBA, E_INVALIDARG, 0}, {0, GCS_VALIDATEA, E_INVALIDARG, 0},
      {0, 7, E_INVALIDARG, 0},         {1, GCS_VERBA, S_OK, 2},       {3, GCS_VERBA, S_OK, 4},
      {5, GCS_VERBA, S_OK, 6},         {1, GCS_VERBW, E_INVALIDARG, 0}, {5, GCS_HELPTEXTW, E_INVALIDARG, 0},
      {6, GCS_VERBA, E_INVALIDARG, 0}, {6, GCS_VERBW, E_INVALIDARG, 0}, {1000, GCS_VERBA, E_INVALIDARG, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + ", type " + std::to_string(row.type));
    // The remembered command lives in the handler, so a shared one would carry the choice of one
    // row into the next.
    CCopyPathContextMenu menu(MenuTextsFor(MenuLanguage::English), m_starter);
    EXPECT_EQ(menu.GetCommandString(row.offset, row.type), row.result);
    EXPECT_EQ(menu.ChosenCommand(), row.chosen);
  }
}

// The verb query the file manager makes for an item: UTF-16 first, ANSI when that fails.
void AskVerb(CCopyPathContextMenu& menu, unsigned offset) {
  // Offset 0 is settled by this first query. Offsets 1 to 5 fail it and are chosen by the second.
  if (menu.GetCommandString(offset, GCS_VERBW) != S_OK) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(menu.GetCommandString(offset, GCS_VERBA), S_OK);
  }
}

TEST_F(CopyPathContextMenuTest, SignatureWithTimestampStartsTheProgram) {
  // The value with the 100-character name and 300-character text must neither stop nor disturb the
  // search for InstallDirectory in the same key.
  m_registry.WriteInstallValues({{std::string(100, 'n'), std::string(300, 'd')},
                                 {"Version", "3.8"},
                                 {"InstallDirectory", "/opt/korvandel/"}});
  const std::string path = File("srv/My Files/a b.pdf");
  auto menu = Initialised(path);
  AskVerb(*menu, 1);
  EXPECT_EQ(menu->InvokeCommand({1}), S_OK);
  ASSERT_EQ(m_starter.starts.size(), 1u);
  // The stored folder ends in "/", yet the program path gets no double separator and the working
  // folder loses its last one.
  EXPECT_EQ(m_starter.starts[0].program, "/opt/korvandel/Korvandel");
  // Offset 1 becomes the argument "2". The path stays one argument in spite of its spaces.
  EXPECT_EQ(m_starter.starts[0].arguments, (std::vector<std::string>{path, "2"}));
  EXPECT_EQ(m_starter.starts[0].folder, "/opt/korvandel");
}

TEST_F(CopyPathContextMenuTest, InstallationFolderAndWhatStarts) {
  const std::string file = File("zażółć ĄĘ.xades");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;  // none: no installation key
    bool askVerb;
    unsigned invoked;
    // S_OK does not mean that something was started: without a verb query, or with a folder that
    // is not absolute, the call succeeds and the starter stays untouched. A missing key or value
    // name gives E_FAIL.
    HRESULT result;
    std::vector<std::string> arguments;  // empty: nothing started
  } cases[] = {
      {"no installation key", {}, true, 0, E_FAIL, {}},
      {"the value's name in another case", {{"installdirectory", "/opt/k"}}, true, 0, E_FAIL, {}},
      {"no verb asked", {{"InstallDirectory", "/opt/k"}}, false, 0, S_OK, {}},
      {"basic signature, UTF-8 path unchanged", {{"InstallDirectory", "/opt/k"}}, true, 0, S_OK, {file, "1"}},
      {"verify", {{"InstallDirectory", "/opt/k"}}, true, 5, S_OK, {file, "6"}},
      {"a folder that is not absolute starts nothing", {{"InstallDirectory", "opt/k"}}, true, 0, S_OK, {}},
      {"an offset past the commands", {{"InstallDirectory", "/opt/k"}}, true, 6, E_INVALIDARG, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // WriteInstallValues only adds values, so each row needs an empty registry; otherwise an
    // InstallDirectory from another row could be found.
    menutest::TemporaryRegistry registry;
    if (!row.values.empty()) {
      registry.WriteInstallValues(row.values);
    }
    // The starter is shared by the rows, so the starts of the row before are dropped.
    m_starter.starts.clear();
    auto menu = Initialised(file);
    if (row.askVerb) {
      // Offset 6 has no verb, and asking for it would fail in AskVerb. That row asks for 5
      // instead, so the refusal comes from the invoked offset and not from a missing choice.
      AskVerb(*menu, std::min(row.invoked, 5u));
    }
    EXPECT_EQ(menu->InvokeCommand({row.invoked}), row.result);
    if (row.arguments.empty()) {
      EXPECT_TRUE(m_starter.starts.empty());
    } else {
      ASSERT_EQ(m_starter.starts.size(), 1u);
      EXPECT_EQ(m_starter.starts[0].arguments, row.arguments);
      EXPECT_EQ(m_starter.starts[0].program, "/opt/k/Korvandel");
    }
  }
}

// The file manager may ask the verbs of several items (while it builds or shows the menu); the
// item that is picked is the one started.
TEST_F(CopyPathContextMenuTest, ThePickedItemIsStarted) {
  m_registry.WriteInstallValues({{"InstallDirectory", "/opt/k"}});
  const std::string path = File("contract.pdf");
  auto menu = Initialised(path);
  AskVerb(*menu, 4);
  AskVerb(*menu, 0);
  // The last query wins: 4 was asked first, then 0, which leaves 0 + 1. The start below still
  // follows the invoked offset 2 and passes "3".
  EXPECT_EQ(menu->ChosenCommand(), 1);
  EXPECT_EQ(menu->InvokeCommand({2}), S_OK);
  ASSERT_EQ(m_starter.starts.size(), 1u);
  EXPECT_EQ(m_starter.starts[0].arguments, (std::vector<std::string>{path, "3"}));
}

TEST_F(CopyPathContextMenuTest, NothingSelectedNothingStarted) {
  m_registry.WriteInstallValues({{"InstallDirectory", "/opt/k"}});
  CCopyPathContextMenu menu(MenuTextsFor(MenuLanguage::English), m_starter);
  const PathSelection two({File("a.xml"), File("b.xml")});
  EXPECT_EQ(menu.Initialize(&two), E_FAIL);
  // With the folder installed and a verb asked, the empty selection is the one thing left that can
  // make InvokeCommand fail.
  AskVerb(menu, 0);
  EXPECT_EQ(menu.InvokeCommand({0}), E_FAIL);
  EXPECT_TRUE(m_starter.starts.empty());
}

// A real start: the program by its absolute path, the path and digit as one argument, in the
// installation folder.
TEST_F(CopyPathContextMenuTest, RealStartThroughPosixSpawn) {
  const fs::path installed = m_registry.folder() / "install dir";
  fs::create_directories(installed);
  // The copy keeps the permission bits, so the recorder stays executable under the program's name.
  fs::copy_file(KZ4_ARGV_RECORDER, installed / "Korvandel");
  m_registry.WriteInstallValues({{"InstallDirectory", installed.string()}});
  pid_t child = -1;
  // The starter hands out the process number through this callback, which lets the test wait for
  // the child itself.
  SpawnProgramStarter starter([&child](pid_t pid) { child = pid; });
  CCopyPathContextMenu menu(MenuTextsFor(MenuLanguage::English), starter);
  // A shell would split this name or expand parts of it. It has to reach the program byte for
  // byte.
  const std::string path = File("My Files/a b; $(echo x) \"q\".pdf");
  const PathSelection selection({path});
  ASSERT_EQ(menu.Initialize(&selection), S_OK);
  AskVerb(menu, 1);
  ASSERT_EQ(menu.InvokeCommand({1}), S_OK);
  // The number is still -1 if the callback never ran, and waitpid would take -1 as any child.
  ASSERT_GT(child, 0);
  int status = 0;
  // The recorder renames its file into place before it exits, so started.txt is complete once the
  // wait returns.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The count 3 covers the program path, the file path and the digit, which arrive as separate
  // arguments. The last line is the child's working folder.
  EXPECT_EQ(menutest::ReadText(installed / "started.txt"),
            "3\n" + (installed / "Korvandel").string() + "\n" + path + "\n2\n" + installed.string() + "\n");

  // A program path that is not absolute is never looked up.
  EXPECT_FALSE(starter.Start({"Korvandel", {"x"}, installed.string()}));
  // A folder that is not there fails the start.
  EXPECT_FALSE(starter.Start({(installed / "Korvandel").string(), {"x"}, (installed / "missing").string()}));
}

// The desktop's locale names, most wanted first, choose the menu's language: the first that names
// one of the program's languages, else English.
TEST(MenuLanguage, FromTheDesktopsLocaleNames) {
  // A name is matched by its whole language part: "de_AT.UTF-8" gives German, but "plx_PL" does
  // not give Polish. "sr" is no menu language, so the search moves on to the next name.
  const struct {
    std::vector<std::string> names;
    MenuLanguage language;
  } rows[] = {
      {{"pl_PL.UTF-8", "pl_PL", "pl.UTF-8", "pl", "C"}, MenuLanguage::Polish},
      {{"ru_RU.UTF-8", "ru_RU", "ru", "C"}, MenuLanguage::Russian},
      {{"en_US.UTF-8", "en_US", "en", "C"}, MenuLanguage::English},
      {{"sr_RS@latin", "sr", "de_AT.UTF-8", "de", "C"}, MenuLanguage::German},  // LANGUAGE=sr:de
      {{"bg", "C"}, MenuLanguage::Bulgarian},
      {{"ja_JP.UTF-8", "ja", "C"}, MenuLanguage::English},
      {{"C"}, MenuLanguage::English},
      {{}, MenuLanguage::English},
      {{"plx_PL", "C"}, MenuLanguage::English},
  };
  for (const auto& row : rows) {
    // The row without names has no front element to show.
    SCOPED_TRACE(row.names.empty() ? std::string("none") : row.names.front());
    EXPECT_EQ(MenuLanguageFromLocales(row.names), row.language);
  }
}

// Every language's menu has all its texts, and the signing items are the program's document
// kinds: Polish as the menu has always read.
TEST(MenuLanguage, EveryLanguageHasItsTexts) {
  for (const char* code : {"pl", "ru", "en", "fr", "de", "bg", "it", "es"}) {
    SCOPED_TRACE(code);
    const std::optional<MenuLanguage> language = MenuLanguageFromCode(code);
    // Fatal, because the optional is dereferenced next.
    ASSERT_TRUE(language.has_value());
    const MenuTexts& texts = MenuTextsFor(*language);
    // "Korvandel - " is 12 bytes long. A shorter text would fail the comparison and not throw,
    // since substr starts at 0.
    EXPECT_EQ(texts.title.substr(0, 12), "Korvandel - ");
    EXPECT_EQ(texts.verify.substr(0, 12), "Korvandel - ");
    for (const std::string_view item : texts.items) {
      EXPECT_FALSE(item.empty());
    }
  }
  // Only the Polish wording is compared in full here; for the other languages the loop checks the
  // prefixes and that no item is empty.
  const MenuTexts& polish = MenuTextsFor(MenuLanguage::Polish);
  EXPECT_EQ(polish.title, "Korvandel - złóż podpis");
  EXPECT_EQ(polish.items, (std::array<std::string_view, 5>{"Dowolny plik", "Umowa / faktura", "Deklaracja skarbowa",
                                                           "Decyzja urzędowa", "Akt normatywny"}));
  EXPECT_EQ(polish.verify, "Korvandel - weryfikuj podpis");
  // An unknown code gives no value, unlike the locale search, which falls back to English.
  EXPECT_FALSE(MenuLanguageFromCode("xx").has_value());
}

}  // namespace
