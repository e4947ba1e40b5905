// The program's start-up: the command-line table, the language from the executable's last byte,
// the start with conf.xml and text.dat, and the log switch ending only the user's "cmd.exe"
// processes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "CurrentScreenTexts.h"
#include "FrameFolders.h"
#include "KillProcessByName.h"
#include "KorvandelApp.h"
#include "KorvandelStartup.h"
#include "LanguageTextLists.h"
#include "LoadLanguageTexts.h"
#include "LocaleLanguage.h"
#include "ProgramValues.h"
#include "ProgramVersion.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "ScriptedDialogServices.h"
#include "TempDir.h"
#include "Utf.h"
#include "WaitDeadline.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kz4::text::ToUtf16;
using kz4::text::ToUtf8;

struct CommandLineCase {
  const char* name;
  std::u16string text;
  int mode;
  std::u16string path;
  bool log;
};

TEST(CommandLineTest, Table) {
  const CommandLineCase cases[] = {
      {"path with a blank and mode 3", u"C:\\a b.txt 3", 3, u"C:\\a b.txt", false},
      {"Linux path and mode 5", u"/home/u/uchwała.xml 5", 5, u"/home/u/uchwała.xml", false},
      {"quoted path", u"\"/tmp/a b.xades\"", 6, u"/tmp/a b.xades", false},
      {"quoted path and mode 1 keeps its quotes", u"\"/tmp/a b.pdf\" 1", 1, u"\"/tmp/a b.pdf\"", false},
      {"mode 6", u"/tmp/a.xades 6", 6, u"/tmp/a.xades", false},
      {"LOG", u"LOG", 0, u"LOG", true},
      {"log in lower case is a path", u"log", 6, u"log", false},
      {"two characters", u"ab", 0, u"", false},
      {"one character", u"a", 0, u"", false},
      {"blank and 7", u" 7", 0, u"", false},
      {"nothing", u"", 0, u"", false},
      {"path and 7 is no mode", u"/tmp/x 7", 6, u"/tmp/x 7", false},
      {"path and 0 is no mode", u"/tmp/x 0", 6, u"/tmp/x 0", false},
      {"digit without a blank", u"/tmp/x3", 6, u"/tmp/x3", false},
      {"one opening quote only", u"\"/tmp/x", 6, u"\"/tmp/x", false},
      {"three quotes", u"\"\"\"", 6, u"\"", false},
      {"LOG and a mode", u"LOG 2", 2, u"LOG", false},
  };
  for (const CommandLineCase& row : cases) {
    SCOPED_TRACE(row.name);
    const CommandLineRequest request = ParseCommandLine(row.text);
    EXPECT_EQ(request.shellMode, row.mode);
    EXPECT_EQ(request.path, row.path);
    EXPECT_EQ(request.logSwitch, row.log);
  }
}

TEST(CommandLineTest, ArgumentsAreJoinedByBlanks) {
  const char* const argv[] = {"Korvandel", "/tmp/a b.txt", "3"};
  EXPECT_EQ(CommandLineText(3, argv), u"/tmp/a b.txt 3");
  EXPECT_EQ(ParseCommandLine(CommandLineText(3, argv)).shellMode, 3);
  const char* const alone[] = {"Korvandel"};
  EXPECT_EQ(CommandLineText(1, alone), u"");
}

// "--help" alone prints the command-line forms and ends with 0 before any window: with no
// display to open one on, the program would fail instead.
TEST(CommandLineTest, HelpPrintsTheFormsAndEndsWithoutAWindow) {
  const char* const help[] = {"korvandel", "--help"};
  EXPECT_TRUE(IsHelpRequest(2, help));
  const char* const more[] = {"korvandel", "--help", "x"};
  EXPECT_FALSE(IsHelpRequest(3, more));
  const char* const file[] = {"korvandel", "/tmp/--help.xades"};
  EXPECT_FALSE(IsHelpRequest(2, file));
  for (const std::string_view form :
       {"korvandel FILE ", "korvandel FILE MODE", "korvandel LOG", "--help"}) {
    EXPECT_NE(CommandLineHelp().find(form), std::string_view::npos) << form;
  }
  // The help tells what the switches do here: where the log goes, nothing of another system.
  EXPECT_NE(CommandLineHelp().find("Korvandel/korvandel_YYYY_MM_DD_hh_mm.log"), std::string_view::npos);
  EXPECT_EQ(CommandLineHelp().find("cmd.exe"), std::string_view::npos);

  const kz4test::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  const kz4test::ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
  const kz4test::ScopedEnv noPlatform("QT_QPA_PLATFORM", std::nullopt);
  const kz4test::ProcessResult result = kz4test::RunProcess({KZ4_PROGRAM, "--help"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, CommandLineHelp());
  EXPECT_EQ(result.err, "");
  // The check above can fail: without --help the program wants a display and cannot start.
  const kz4test::ProcessResult start = kz4test::RunProcess({KZ4_PROGRAM, "/tmp/a.xades"});
  EXPECT_NE(start.exitCode, 0);
}

// The build date the about page and the log show is the day the program was built: the UTC day
// its file was written, or the day before for a build that ran across midnight (a build under
// SOURCE_DATE_EPOCH gives that day).
TEST(CommandLineTest, BuildDateIsTheDayOfTheBuild) {
  const std::string date(std::begin(kProgramBuildDate), std::end(kProgramBuildDate) - 1);
  std::tm parsed{};
  ASSERT_NE(::strptime(date.c_str(), "%Y-%m-%d", &parsed), nullptr) << date;
  const auto day = [](std::time_t at) {
    char text[16] = {};
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return std::string(text);
  };
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    EXPECT_EQ(date, day(static_cast<std::time_t>(std::stoll(epoch))));
    return;
  }
  struct stat program {};
  ASSERT_EQ(::stat(KZ4_PROGRAM, &program), 0);
  const std::time_t written = program.st_mtim.tv_sec;
  EXPECT_TRUE(date == day(written) || date == day(written - 24 * 60 * 60)) << date << " " << day(written);
}

// The argument vector: one argument is one file, taken whole; the menu's path and digit are two
// arguments; a name that is not UTF-8 hands nothing over rather than a look-alike name.
TEST(CommandLineTest, ArgumentVector) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int mode;
    std::u16string path;
    bool log;
    bool notUtf8;
  } cases[] = {
      {"nothing", {}, 0, u"", false, false},
      {"a name ending in a blank and a digit", {"/tmp/umowa.xml 1"}, 6, u"/tmp/umowa.xml 1", false, false},
      {"a name ending in a blank and 6", {"/tmp/umowa.xml 6"}, 6, u"/tmp/umowa.xml 6", false, false},
      {"the menu's path and digit", {"/tmp/umowa.xml", "1"}, 1, u"/tmp/umowa.xml", false, false},
      {"the menu's verification", {"/tmp/umowa.xml 1", "6"}, 6, u"/tmp/umowa.xml 1", false, false},
      {"quoted", {"\"/tmp/a b.xades\""}, 6, u"/tmp/a b.xades", false, false},
      {"LOG", {"LOG"}, 0, u"LOG", true, false},
      {"two characters", {"ab"}, 0, u"", false, false},
      {"a line split by a shell", {"/srv/My", "Files/a", "b.pdf", "3"}, 3, u"/srv/My Files/a b.pdf", false, false},
      {"a path and 7", {"/tmp/x", "7"}, 6, u"/tmp/x 7", false, false},
      {"a name that is not UTF-8", {"/tmp/umowa\xff.xml"}, 0, u"", false, true},
      {"a not UTF-8 name with a digit", {"/tmp/umowa\xc3.xml", "1"}, 0, u"", false, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> argv = {"korvandel"};
    for (const std::string& argument : row.arguments) {
      argv.push_back(argument.c_str());
    }
    const CommandLineRequest request = ParseArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.shellMode, row.mode);
    EXPECT_EQ(request.path, row.path);
    EXPECT_EQ(request.logSwitch, row.log);
    EXPECT_EQ(request.nameNotUtf8, row.notUtf8);
  }
}

TEST(CommandLineTest, RelativeNamesAreNamedFromTheStartFolder) {
  const struct {
    const char* name;
    std::u16string path;
    int mode;
    std::u16string folder;
    std::u16string expected;
  } cases[] = {
      {"a name to sign", u"umowa.pdf", 1, u"/home/jan/Dokumenty", u"/home/jan/Dokumenty/umowa.pdf"},
      {"a name to verify below the folder", u"a/umowa.pdf.xades", 6, u"/home/jan", u"/home/jan/a/umowa.pdf.xades"},
      {"a name above the folder", u"../umowa.xml", 2, u"/home/jan/", u"/home/jan/../umowa.xml"},
      {"a whole path", u"/tmp/umowa.pdf", 6, u"/home/jan", u"/tmp/umowa.pdf"},
      {"an address", u"file:///tmp/umowa.xades", 6, u"/home/jan", u"file:///tmp/umowa.xades"},
      {"LOG", u"LOG", 0, u"/home/jan", u"LOG"},
      {"no folder known", u"umowa.pdf", 1, u"", u"umowa.pdf"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    CommandLineRequest request;
    request.path = row.path;
    request.shellMode = row.mode;
    request.logSwitch = row.mode == 0;
    NameFileFromFolder(request, row.folder);
    EXPECT_EQ(request.path, row.expected);
  }
}

// The built program started offscreen as the desktop entry starts it, one file argument: the
// file the verification page reads is the one named, never a shorter name or a look-alike.
class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(m_watch, 0);
    ASSERT_GE(::inotify_add_watch(m_watch, m_dir.path().c_str(), IN_OPEN), 0);
  }
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (m_watch >= 0) {
      ::close(m_watch);
    }
    if (m_errors >= 0) {
      ::close(m_errors);
    }
  }

  fs::path Document(const std::string& name) {
    return m_dir.WriteFile(name, "<dokument>" + name + "</dokument>");
  }

  // Starts the program offscreen with the one argument, its error output on a pipe; the
  // openings so far (the test's own writing) are passed over.
  void Start(const std::string& argument) {
    OpenedSoFar();
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    m_errors = pipe[0];
    const std::string home = "HOME=" + (m_dir.path() / "home").string();
    fs::create_directories(m_dir.path() / "home");
    std::vector<std::string> environment = {home, "QT_QPA_PLATFORM=offscreen"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view entry(*variable);
      if (!entry.starts_with("HOME=") && !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("XDG_")) {
        environment.emplace_back(entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = KZ4_PROGRAM;
    std::string file = argument;
    char* const argv[] = {program.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    const int started = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    ASSERT_EQ(started, 0);
  }

  // The names of the folder's files opened since the last look, without waiting.
  std::set<std::string> OpenedSoFar() {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = ::read(m_watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          names.insert(event->name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

  // The first file of the folder the program opens, within a minute; empty when none.
  std::string FirstOpened() {
    const auto deadline = std::chrono::steady_clock::now() + kz4test::kWaitDeadline;
    alignas(inotify_event) char buffer[8192];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd wait{m_watch, POLLIN, 0};
      if (::poll(&wait, 1, 200) <= 0) {
        continue;
      }
      const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          return event->name;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return {};
  }

  // The program's error output up to the text, within a minute.
  std::string ErrorsUntil(std::string_view text) {
    std::string errors;
    const auto deadline = std::chrono::steady_clock::now() + kz4test::kWaitDeadline;
    while (errors.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{m_errors, POLLIN, 0};
      if (::poll(&wait, 1, 200) <= 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = ::read(m_errors, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      errors.append(buffer, static_cast<size_t>(got));
    }
    return errors;
  }

  kz4test::TempDir m_dir;
  int m_watch = -1;
  int m_errors = -1;
  pid_t m_pid = -1;
};

TEST_F(ProgramStartTest, ANameEndingInABlankAndADigitIsOneFile) {
  Document("umowa.xml");
  const fs::path whole = Document("umowa.xml 1");
  Start(whole.string());
  EXPECT_EQ(FirstOpened(), "umowa.xml 1");
}

// Typed in a terminal: a bare name is the file of the folder the program was started in.
TEST_F(ProgramStartTest, ABareNameIsTheFileOfTheStartFolder) {
  Document("umowa.xml");
  const fs::path started = fs::current_path();
  fs::current_path(m_dir.path());
  Start("umowa.xml");
  fs::current_path(started);
  EXPECT_EQ(FirstOpened(), "umowa.xml");
}

TEST_F(ProgramStartTest, ANameThatIsNotUtf8OpensNoLookAlike) {
  Document("umowa\xef\xbf\xbd.xml");  // the name with U+FFFD, as a lenient decoding makes it
  const fs::path named = Document("umowa\xff.xml");
  Start(named.string());
  const std::string errors = ErrorsUntil("a file name that is not UTF-8 is not opened");
  EXPECT_NE(errors.find("korvandel: a file name that is not UTF-8 is not opened\n"), std::string::npos) << errors;
  EXPECT_TRUE(OpenedSoFar().empty());
}

TEST(LocaleLanguageTest, Table) {
  const struct {
    const char* name;
    const char* language;  // null: not set
    const char* all;
    const char* messages;
    const char* lang;
    int expected;
  } cases[] = {
      {"Polish, UTF-8", nullptr, nullptr, nullptr, "pl_PL.UTF-8", 0},
      {"Russian, no codeset", nullptr, nullptr, nullptr, "ru_RU", 1},
      {"Austrian German", nullptr, nullptr, nullptr, "de_AT.UTF-8", 4},
      {"British English", nullptr, nullptr, nullptr, "en_GB.UTF-8", 2},
      {"Bulgarian with a modifier", nullptr, nullptr, nullptr, "bg_BG@latin", 5},
      {"a language alone", nullptr, nullptr, nullptr, "it", 6},
      {"Japanese is none of ours", nullptr, nullptr, nullptr, "ja_JP.UTF-8", -1},
      {"C", nullptr, nullptr, nullptr, "C", -1},
      {"C.UTF-8", nullptr, nullptr, nullptr, "C.UTF-8", -1},
      {"POSIX", nullptr, nullptr, nullptr, "POSIX", -1},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, -1},
      {"LC_ALL before LC_MESSAGES and LANG", nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8",
       3},
      {"LC_MESSAGES before LANG", nullptr, nullptr, "de_DE.UTF-8", "es_ES.UTF-8", 4},
      {"an empty LC_ALL counts as not set", nullptr, "", nullptr, "es_ES.UTF-8", 7},
      {"LANGUAGE before the locale", "ru:pl", nullptr, nullptr, "de_DE.UTF-8", 1},
      {"LANGUAGE entries in their order", "ja:sv:pl_PL:ru", nullptr, nullptr, "en_US.UTF-8", 0},
      {"LANGUAGE of none of ours gives the locale", "ja:zh_CN", nullptr, nullptr, "it_IT.UTF-8", 6},
      {"LANGUAGE with empty entries", "::es", nullptr, nullptr, "de_DE.UTF-8", 7},
      {"LANGUAGE is ignored under the C locale", "ru", nullptr, nullptr, "C", -1},
      {"LANGUAGE is ignored without a locale", "ru", nullptr, nullptr, nullptr, -1},
      {"LANGUAGE over LC_ALL", "bg", "fr_FR.UTF-8", nullptr, nullptr, 5},
      {"upper-case language part", nullptr, nullptr, nullptr, "PL_pl", 0},
      {"a longer language code is not a prefix match", nullptr, nullptr, nullptr, "plt_XX", -1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto environment = [&row](const char* name) -> const char* {
      const std::string_view variable(name);
      if (variable == "LANGUAGE") return row.language;
      if (variable == "LC_ALL") return row.all;
      if (variable == "LC_MESSAGES") return row.messages;
      if (variable == "LANG") return row.lang;
      return nullptr;
    };
    EXPECT_EQ(LanguageFromLocale(environment), row.expected);
  }
  // The codes and the locale names agree for all eight languages.
  for (int language = 0; language < 8; ++language) {
    EXPECT_EQ(LanguageOfLocaleName(LanguageCode(language)), language);
  }
  EXPECT_EQ(LanguageCode(2), "en");
  EXPECT_TRUE(LanguageCode(-1).empty());
  EXPECT_TRUE(LanguageCode(8).empty());
}

TEST(ExecutableLanguageTest, LastByte) {
  const frametest::FrameFolders folders;
  const struct {
    std::string bytes;
    int language;
  } cases[] = {{"ELF...0", 0}, {"ELF...1", 2}, {"ELF...2", 1}, {"ELF...3", 3}, {"ELF...7", 7},
               {"ELF...8", -1}, {"ELF.../", -1}, {"ELF...x", -1}, {"", -1}, {"5", 5}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.bytes);
    const fs::path exe = folders.program() / "Korvandel";
    frametest::WriteBytes(exe, row.bytes);
    EXPECT_EQ(LanguageFromExecutable(exe.string()), row.language);
  }
  EXPECT_EQ(LanguageFromExecutable((folders.program() / "missing").string()), -1);
}

class PrepareStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_folders.program());
    fs::copy_file(KZ4_TEXT_DAT, m_folders.program() / "text.dat");
  }

  // Writes conf.xml with the language, as the program saves it.
  void SaveLanguage(int language) {
    CKorvandelApp writer;
    g_nLanguage = language;
    ASSERT_EQ(writer.SaveSign(0), 0);
    ASSERT_TRUE(fs::exists(m_folders.settings() / "conf.xml"));
  }

  std::string Executable(char lastByte) {
    const fs::path exe = m_folders.program() / "Korvandel";
    frametest::WriteBytes(exe, std::string("\x7f" "ELF program bytes") + lastByte);
    return exe.string();
  }

  frametest::FrameFolders m_folders;
};

TEST_F(PrepareStartTest, LanguageFromConfOrExecutable) {
  const struct {
    const char* name;
    int confLanguage;  // -2: no conf.xml
    char lastByte;
    int language;
  } cases[] = {
      {"conf.xml says -1, last byte 2", -1, '2', 1},
      {"conf.xml says -1, last byte 1", -1, '1', 2},
      {"conf.xml says -1, last byte not a digit", -1, 'x', 0},
      {"conf.xml says 4", 4, '2', 4},
      {"no conf.xml", -2, '2', 0},
  };
  // A locale of none of the eight languages: the start without conf.xml is Polish.
  const kz4test::ScopedEnv noLanguage("LANGUAGE", std::nullopt);
  const kz4test::ScopedEnv locale("LC_ALL", std::string("C.UTF-8"));
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(m_folders.settings() / "conf.xml");
    if (row.confLanguage != -2) {
      SaveLanguage(row.confLanguage);
    }
    CKorvandelApp app;
    StartRequest start;
    ASSERT_TRUE(PrepareStart(app, ParseCommandLine(u"/tmp/umowa.pdf 2"), Executable(row.lastByte), start));
    EXPECT_EQ(g_nLanguage, row.language);
    EXPECT_EQ(&g_pScreenTexts[ScreenTextKind::MainWindow],
              &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, row.language));
    EXPECT_EQ(start.shellMode, 2);
    EXPECT_EQ(start.path, u"/tmp/umowa.pdf");
    EXPECT_EQ(g_szProgramDir, ToUtf16(m_folders.program().string()));
    EXPECT_EQ(g_bLogEnabled, 0);
  }
}

// A first start (no language saved) speaks the locale's language when it is one of ours, else
// Polish; a saved language, -1 included, wins over the locale.
TEST_F(PrepareStartTest, FirstStartFollowsTheLocale) {
  const struct {
    const char* name;
    int confLanguage;  // -2: no conf.xml; -3: conf.xml without a language
    const char* lang;
    int language;
  } cases[] = {
      {"no conf.xml, Russian locale", -2, "ru_RU.UTF-8", 1},
      {"no conf.xml, Austrian German locale", -2, "de_AT.UTF-8", 4},
      {"no conf.xml, Japanese locale", -2, "ja_JP.UTF-8", 0},
      {"no conf.xml, C locale", -2, "C.UTF-8", 0},
      {"conf.xml without a language, Spanish locale", -3, "es_ES.UTF-8", 7},
      {"conf.xml says 2, Russian locale", 2, "ru_RU.UTF-8", 2},
      {"conf.xml says 0, Russian locale", 0, "ru_RU.UTF-8", 0},
      {"conf.xml says -1, last byte 3, Russian locale", -1, "ru_RU.UTF-8", 3},
  };
  const kz4test::ScopedEnv noLanguage("LANGUAGE", std::nullopt);
  const kz4test::ScopedEnv noAll("LC_ALL", std::nullopt);
  const kz4test::ScopedEnv noMessages("LC_MESSAGES", std::nullopt);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const kz4test::ScopedEnv lang("LANG", std::string(row.lang));
    fs::remove(m_folders.settings() / "conf.xml");
    if (row.confLanguage >= -1) {
      SaveLanguage(row.confLanguage);
    } else if (row.confLanguage == -3) {
      SaveLanguage(3);
      std::string conf = frametest::ReadBytes(m_folders.settings() / "conf.xml");
      const size_t start = conf.find("<LANGUAGE>");
      ASSERT_NE(start, std::string::npos);
      conf.erase(start, conf.find("</LANGUAGE>") + std::string("</LANGUAGE>").size() - start);
      frametest::WriteBytes(m_folders.settings() / "conf.xml", conf);
    }
    g_nLanguage = 0;  // as the application object starts
    CKorvandelApp app;
    StartRequest start;
    ASSERT_TRUE(PrepareStart(app, ParseCommandLine(u""), Executable('3'), start));
    EXPECT_EQ(g_nLanguage, row.language);
    EXPECT_EQ(&g_pScreenTexts[ScreenTextKind::MainWindow],
              &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, row.language));
    EXPECT_EQ(app.m_bLanguageRead, row.confLanguage >= -1);
  }
}

TEST_F(PrepareStartTest, NoTextsStopsTheStartWithTheMessage) {
  if (g_pLanguageTexts.LanguageCount() > 0) {
    GTEST_SKIP() << "texts loaded by an earlier test of this process stay loaded (ctest runs each test alone)";
  }
  fs::remove(m_folders.program() / "text.dat");
  ScriptedDialogServices dialogs;
  ScopedDialogServices installed(dialogs);
  CKorvandelApp app;
  StartRequest start;
  EXPECT_FALSE(PrepareStart(app, ParseCommandLine(u""), Executable('0'), start));
  const auto asked = dialogs.AskedSoFar();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message.text, kNoLanguageTextsMessage);
  EXPECT_EQ(asked[0].message.icon, MessageIcon::Error);
}

// Starts a copy of `sleep` under the name given and waits until it runs under that name; with a
// user id the child takes that id first.
pid_t StartNamed(const fs::path& program, uid_t user = static_cast<uid_t>(-1)) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("1000"), nullptr};
  pid_t pid = -1;
  if (user == static_cast<uid_t>(-1)) {
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
      return -1;
    }
  } else {
    pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
        ::_exit(126);
      }
      ::execv(path.c_str(), argv);
      ::_exit(127);
    }
  }
  const fs::path exe = fs::path("/proc") / std::to_string(pid) / "exe";
  bool ended = false;
  const bool named = kz4test::PollUntil([&] {
    std::error_code error;
    if (fs::read_symlink(exe, error) == program) {
      return true;
    }
    int status = 0;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;  // it ended before it ran under its name
    return ended;
  });
  if (named && !ended) {
    return pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return -1;
}

bool EndedByKill(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool StillRunning(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

void EndAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// "LOG" switches the log on and ends the user's processes named cmd.exe in any letter case, one
// after another until none is left; processes of other names, and another user's cmd.exe, live.
TEST_F(PrepareStartTest, LogSwitchEndsOnlyTheUsersCmdExe) {
  // A folder everyone may enter, so that another user can run the copies.
  const fs::path folder = m_folders.root() / "programs";
  fs::create_directories(folder);
  for (fs::path part = folder; part != part.root_path() && part.has_relative_path(); part = part.parent_path()) {
    fs::permissions(part, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    if (part == m_folders.root().parent_path()) {
      break;
    }
  }
  const fs::path sleep = "/bin/sleep";
  const char* const names[] = {"cmd.exe", "CMD.EXE", "cmd.exe.bak", "xcmd.exe", "other.exe"};
  for (const char* name : names) {
    fs::copy_file(sleep, folder / name);
  }
  const pid_t lower = StartNamed(folder / "cmd.exe");
  const pid_t upper = StartNamed(folder / "CMD.EXE");
  const pid_t longer = StartNamed(folder / "cmd.exe.bak");
  const pid_t prefixed = StartNamed(folder / "xcmd.exe");
  const pid_t other = StartNamed(folder / "other.exe");
  ASSERT_GT(lower, 0);
  ASSERT_GT(upper, 0);
  ASSERT_GT(longer, 0);
  ASSERT_GT(prefixed, 0);
  ASSERT_GT(other, 0);
  pid_t foreign = -1;
  if (::getuid() == 0) {
    foreign = StartNamed(folder / "cmd.exe", 65534);
    ASSERT_GT(foreign, 0);
  }

  CKorvandelApp app;
  StartRequest start;
  ASSERT_TRUE(PrepareStart(app, ParseCommandLine(u"LOG"), Executable('0'), start));
  EXPECT_EQ(g_bLogEnabled, 1);
  EXPECT_EQ(start.shellMode, 0);
  EXPECT_TRUE(EndedByKill(lower));
  EXPECT_TRUE(EndedByKill(upper));
  EXPECT_TRUE(StillRunning(longer));
  EXPECT_TRUE(StillRunning(prefixed));
  EXPECT_TRUE(StillRunning(other));
  if (foreign > 0) {
    EXPECT_TRUE(StillRunning(foreign));
  }
  // None is left: the next call finds nothing (the test that starts cmd.exe processes is the
  // only one that asks, so no other test can race it).
  EXPECT_EQ(KillProcessByName(), kKillNoneRunning);
  for (pid_t pid : {longer, prefixed, other, foreign}) {
    if (pid > 0) {
      EndAndReap(pid);
    }
  }
  // The log holds the start line with the version and build date.
  std::string log;
  for (const auto& entry : fs::recursive_directory_iterator(m_folders.documents())) {
    if (entry.is_regular_file()) {
      log += frametest::ReadBytes(entry.path());
    }
  }
  const std::string startLine = "start Korvandel ver. 3.8.0, compilation date: " +
                                std::string(std::begin(kProgramBuildDate), std::end(kProgramBuildDate) - 1) + "\r\n";
  EXPECT_NE(log.find(startLine), std::string::npos) << log;
  g_bLogEnabled = 0;
}

}  // namespace
