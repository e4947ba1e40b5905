// The user guide as the build lays it into the program folder's help: a page for every language
// it is written in, all with the same sections; every picture and link of a page found beside it,
// a page's pictures those of its own language, nothing fetched from elsewhere and no script; and
// every label a page quotes one of the program's own texts in that page's language.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>

#include "BuiltTexts.h"
#include "SettingsHeadingStrip.h"

namespace {

struct GuideLanguage {
  const char* code;
  int language;    // the program's language number (g_nLanguage)
  int textColumn;  // the column of its texts in KorvandelTexts.tsv
};

// The languages the guide is written in; the others are shown the English page.
constexpr GuideLanguage kGuideLanguages[] = {{"pl", 0, 4}, {"ru", 1, 6}, {"en", 2, 8}};

// What the tests look for in a page's text.
constexpr char kPicturePattern[] = "<img [^>]*src=\"([^\"]+)\"";
constexpr char kSectionPattern[] = "\\bid=\"([^\"]+)\"";
constexpr char kLinkPattern[] = "\\bhref=\"([^\"]+)\"";
constexpr char kRemotePattern[] = "\\b(src|href)=\"[a-z]+:";
constexpr char kLabelPattern[] = "<q class=\"ui\">([^<]*)</q>";

QString HelpFolder() { return ToQString(frametest::BuiltProgramFolder()) + QStringLiteral("/help"); }

QString GuidePath(const GuideLanguage& guide) {
  return HelpFolder() + QStringLiteral("/korvandel-%1.html").arg(QLatin1String(guide.code));
}

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first group of every match of the pattern in the text.
QStringList Captured(const QString& text, const char* pattern) {
  QStringList found;
  QRegularExpressionMatchIterator match = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text);
  while (match.hasNext()) {
    found << match.next().captured(1);
  }
  return found;
}

QStringList Pictures(const QString& page) { return Captured(page, kPicturePattern); }

// The pictures of a page without their language ending: the same in every language.
QStringList PictureNames(const QString& page, const char* code) {
  QStringList names = Pictures(page);
  names.replaceInStrings(QStringLiteral("-%1.png").arg(QLatin1String(code)), QString());
  return names;
}

QSet<QString> SectionIds(const QString& page) {
  const QStringList ids = Captured(page, kSectionPattern);
  return {ids.begin(), ids.end()};
}

// Every text of one language of the program's texts as the program shows it: blanks simplified,
// each line of a text of several lines also on its own, and the window's section captions in
// capitals.
QSet<QString> ProgramTexts(int column) {
  QSet<QString> texts;
  const QStringList rows = ReadText(QString::fromUtf8(KZ4_TEXTS_TSV)).split(QLatin1Char('\n'));
  for (const QString& row : rows) {
    const QStringList cells = row.split(QLatin1Char('\t'));
    if (row.startsWith(QLatin1Char('#')) || cells.size() <= column) {
      continue;
    }
    const QStringList lines = cells[column].split(QStringLiteral("\\r\\n"));
    if (cells[2].startsWith(QStringLiteral("section caption"))) {
      texts.insert(cells[column].toUpper().simplified());
      continue;
    }
    texts.insert(lines.join(QLatin1Char(' ')).simplified());
    for (const QString& line : lines) {
      texts.insert(line.simplified());
    }
  }
  return texts;
}

}  // namespace

class HelpGuideTest : public QObject {
  Q_OBJECT

 private slots:
  // Each page has a section for every task, the same in every language, and its table of
  // contents leads to them.
  void everyLanguageHasTheSameSections() {
    const QSet<QString> english = SectionIds(ReadText(GuidePath(kGuideLanguages[2])));
    for (const char* section : {"certificate", "time-stamps", "crl", "signing", "verifying", "extending",
                                "file-manager", "web"}) {
      QVERIFY2(english.contains(QLatin1String(section)), section);
    }
    for (const GuideLanguage& guide : kGuideLanguages) {
      const QString page = ReadText(GuidePath(guide));
      QVERIFY2(!page.isEmpty(), qPrintable(GuidePath(guide)));
      QCOMPARE(SectionIds(page), english);
    }
  }

  // Every picture a page shows lies in the help folder and is an image, in the page's language;
  // every link leads to a section of the page or a file beside it; no script, nothing remote.
  void picturesAndLinksResolve() {
    const QDir help(HelpFolder());
    const QStringList englishPictures = PictureNames(ReadText(GuidePath(kGuideLanguages[2])), "en");
    for (const GuideLanguage& guide : kGuideLanguages) {
      const QString page = ReadText(GuidePath(guide));
      const QString where = QLatin1String(guide.code) + QStringLiteral(": ");
      QVERIFY2(!page.contains(QStringLiteral("<script"), Qt::CaseInsensitive), qPrintable(where));
      QVERIFY2(!page.contains(QRegularExpression(QString::fromLatin1(kRemotePattern))), qPrintable(where));
      const QStringList pictures = Pictures(page);
      QVERIFY2(!pictures.isEmpty(), qPrintable(where));
      QCOMPARE(PictureNames(page, guide.code), englishPictures);
      for (const QString& picture : pictures) {
        QVERIFY2(picture.endsWith(QStringLiteral("-%1.png").arg(QLatin1String(guide.code))), qPrintable(where + picture));
        QVERIFY2(!QImage(help.filePath(picture)).isNull(), qPrintable(where + help.filePath(picture)));
      }
      const QSet<QString> sections = SectionIds(page);
      const QStringList links = Captured(page, kLinkPattern);
      for (const QString& link : links) {
        const bool found = link.startsWith(QLatin1Char('#')) ? sections.contains(link.mid(1))
                                                             : QFileInfo::exists(help.filePath(link));
        QVERIFY2(found, qPrintable(where + link));
      }
    }
  }

  // A label the guide quotes is written as the program shows it in that language: one of its
  // texts, or a heading of the settings pages.
  void quotedLabelsAreTheProgramsTexts() {
    for (const GuideLanguage& guide : kGuideLanguages) {
      QSet<QString> known = ProgramTexts(guide.textColumn);
      QVERIFY(!known.isEmpty());
      for (int heading = kHeadingSigning; heading <= kHeadingHistory; ++heading) {
        known.insert(SettingsHeadingWord(guide.language, heading));
      }
      const QStringList labels = Captured(ReadText(GuidePath(guide)), kLabelPattern);
      QVERIFY(!labels.isEmpty());
      for (const QString& label : labels) {
        QVERIFY2(known.contains(label.simplified()), qPrintable(QLatin1String(guide.code) + QStringLiteral(": ") + label));
      }
    }
  }

  // Russian calls a time stamp "штамп времени" everywhere: no text of the program and no line of
  // the Russian guide calls it a "метка".
  void oneRussianTermForTimeStamps() {
    const QRegularExpression other(QStringLiteral("\\b(м|М)ет(ка|ки|ке|ку|кой|ок|кам|ками|ках)\\b"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    constexpr int kRussianColumn = 6;
    QStringList found;
    for (const QString& text : ProgramTexts(kRussianColumn)) {
      if (text.contains(other)) {
        found << text;
      }
    }
    const QStringList guide = ReadText(GuidePath(kGuideLanguages[1])).split(QLatin1Char('\n'));
    QVERIFY(guide.size() > 1);
    for (const QString& line : guide) {
      if (line.contains(other)) {
        found << line;
      }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    QVERIFY(ProgramTexts(kRussianColumn).contains(QStringLiteral("Сервер штампов времени")));
  }
};

QTEST_MAIN(HelpGuideTest)
#include "HelpGuideTest.moc"
