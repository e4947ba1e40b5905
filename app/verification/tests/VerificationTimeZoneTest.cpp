// The verification page's times in the computer's own zone, under the offscreen platform, with
// the test PKI's signer in a store of the test's own. The signature time stamp is made ten hours
// back, by XadesTSign running under a clock set back that far (StampedBack.h) and the loopback
// authority dating its token then; the X-L values the signature carries are the chain's certificates,
// the root's CRL, a "good" answer of the issuing CA about the authority and an answer of the
// issuing CA about the signer made for each row. Each row runs under its own TZ (the process's
// zone is set for it and put back after it): the pickers show the stamp's time and the present in
// that zone and name it, the run judges the moment they show in UTC, a time before the stamp is
// told instead of a verdict, and the report heads with the time in that zone. Run with the
// argument "screenshotTimeZones" under xvfb-run, it writes pictures in Polish, English and
// Russian, west and east of UTC, into the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <openssl/ocsp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "CPropertyEasyVerify.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "MomentTexts.h"
#include "ProgramLook.h"
#include "QtText.h"
#include "RevocationValueMaker.h"
#include "ScopedEnv.h"
#include "ScriptedDialogServices.h"
#include "StampedBack.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "VerificationTimes.h"
#include "VerificationPageSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "WaitDeadline.h"
#include "common/Base64Text.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using kz4test::kRunDeadlineMs;
using revocationtest::Bytes;
using revocationtest::OcspStatus;

constexpr long kHour = 60 * 60;
constexpr long kDay = 24 * kHour;
constexpr long kStampHoursBack = 10;
constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";
// The verification page's verdict lines.
constexpr int kValidLine = 57;
constexpr int kOpenLine = 58;
constexpr int kNotValidLine = 59;

std::u16string T(int entry) { return VerifyText(entry); }

std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

using verifypagetest::ScopedZone;

// The moment as the computer's clock in the current zone reads it, by the C library.
std::tm LocalCalendar(std::time_t moment) {
  std::tm calendar{};
  localtime_r(&moment, &calendar);
  return calendar;
}

QString LocalClockText(std::time_t moment) {
  const std::tm local = LocalCalendar(moment);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return QString::fromLatin1(text);
}

// Sets the pickers as a user types the moment on the computer's clock.
void TypeMoment(CPropertyEasyVerify& page, std::time_t moment) {
  const std::tm local = LocalCalendar(moment);
  Child<QDateEdit>(&page, kVerifyDate)->setDate(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  Child<QTimeEdit>(&page, kVerifyTime)->setTime(QTime(local.tm_hour, local.tm_min, local.tm_sec));
}

QString PickersText(CPropertyEasyVerify& page) {
  return Child<QDateEdit>(&page, kVerifyDate)->text() + ' ' + Child<QTimeEdit>(&page, kVerifyTime)->text();
}

// How the verification time is chosen.
enum class Chosen { Button, Typed, StampTime, TypedStampTime, BeforeStamp };
// What the signature's answer of the issuing CA says of its signer.
enum class Answer { Revoked, Unknown, GoodByNonResponder };

struct Zone {
  const char* tz;
  // Its offsets from UTC in winter and in summer, as the page names them.
  const char* winter;
  const char* summer;
};
constexpr Zone kZones[] = {
    {"America/New_York", "UTC-05:00", "UTC-04:00"},
    {"Asia/Tokyo", "UTC+09:00", "UTC+09:00"},
    {"Europe/Warsaw", "UTC+01:00", "UTC+02:00"},
    {"UTC", "UTC)", "UTC)"},
};

}  // namespace

Q_DECLARE_METATYPE(Chosen)
Q_DECLARE_METATYPE(Answer)

class VerificationTimeZoneTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    verifypagetest::CopySchemas(m_fixture->Folders().program());
    // The carried CA list; no CRL in any store: only the signature's own data are at hand.
    m_host->app.m_nTslMode = 2;
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void judgedAtTheMomentShown_data() {
    QTest::addColumn<int>("zone");
    QTest::addColumn<long>("revokedFromNow");
    QTest::addColumn<Chosen>("chosen");
    QTest::addColumn<bool>("valid");
    const struct {
      const char* name;
      long revokedFromNow;
      Chosen chosen;
      bool valid;
    } rows[] = {
        // Revoked in the last hours: after the stamp, before the present.
        {"revoked 3 h ago, the current-date button", -3 * kHour, Chosen::Button, false},
        {"revoked 3 h ago, typed an hour ago", -3 * kHour, Chosen::Typed, false},
        {"revoked 3 h ago, the stamp's time", -3 * kHour, Chosen::StampTime, true},
        {"revoked 3 h ago, typed the stamp's very second", -3 * kHour, Chosen::TypedStampTime, true},
        // Revoked in the next hours.
        {"revoked in 3 h, the current-date button", 3 * kHour, Chosen::Button, true},
        {"revoked in 3 h, typed an hour ago", 3 * kHour, Chosen::Typed, true},
        {"revoked in 3 h, the stamp's time", 3 * kHour, Chosen::StampTime, true},
        {"typed an hour before the stamp", -3 * kHour, Chosen::BeforeStamp, false},
    };
    for (size_t zone = 0; zone < std::size(kZones); ++zone) {
      for (const auto& row : rows) {
        QTest::addRow("%s, %s", kZones[zone].tz, row.name)
            << static_cast<int>(zone) << row.revokedFromNow << row.chosen << row.valid;
      }
    }
  }

  // The pickers show the stamp's time on the computer's clock and name the zone; the run judges
  // the moment they show (the stamp's, the present, a typed one) against the carried revocation,
  // the page telling the revocation, its time and the answer; the report heads with the time on
  // the computer's clock. A time before the stamp is told instead of a verdict, and nothing runs.
  void judgedAtTheMomentShown() {
    QFETCH(int, zone);
    QFETCH(long, revokedFromNow);
    QFETCH(Chosen, chosen);
    QFETCH(bool, valid);
    const Zone& z = kZones[zone];
    const ScopedZone inZone(z.tz);
    const std::time_t revokedAt = std::time(nullptr) + revokedFromNow;
    const std::optional<fs::path> file = WriteSignature(Answer::Revoked, revokedAt, RandomTag("strefa"));
    QVERIFY(file.has_value());
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(kz4::text::ToUtf16(file->string())));
    const std::optional<std::time_t> stamp = MomentOfDateText(NarrowFromWide(page->Nodes()[0].stampTime));
    QVERIFY(stamp.has_value());
    QCOMPARE(PickersText(*page), LocalClockText(*stamp));
    const QString label = Child<QLabel>(page.get(), kVerifyDateLabel)->text();
    QVERIFY2(label.contains(QLatin1String(z.winter)) || label.contains(QLatin1String(z.summer)), qPrintable(label));

    std::time_t before = std::time(nullptr);
    if (chosen == Chosen::Button) {
      QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
    } else if (chosen == Chosen::Typed) {
      before -= kHour;
      TypeMoment(*page, before);
    } else if (chosen == Chosen::TypedStampTime) {
      // Typed over another time: the pickers shown the stamp's time are no choice yet.
      QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
      TypeMoment(*page, *stamp);
    } else if (chosen == Chosen::BeforeStamp) {
      TypeMoment(*page, *stamp - kHour);
    }
    Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    page->OnVerify();
    QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning() && m_host->navigation, kRunDeadlineMs);
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();

    if (chosen == Chosen::BeforeStamp) {
      const std::u16string told =
          FormatTexts(RevocationDataText(RevocationDataLine::kBeforeTimeStamp),
                      {MomentText(*stamp - kHour), page->Nodes()[0].shortName, MomentText(*stamp)});
      QCOMPARE(summary, Q(told));
      QVERIFY2(summary.contains(LocalClockText(*stamp)), qPrintable(summary));
      QVERIFY(page->RunFindings().empty());
      QCOMPARE(page->Verdict().Count(), size_t{0});
      QVERIFY(!page->Verdict().AllValid());
      QCOMPARE(page->Nodes()[0].resultLines, std::vector<std::u16string>{told});
      // Another language tells the same in its words, on the page and in the signature's lines.
      frametest::UseLanguage(2);
      page->SetLanguageTexts();
      const std::u16string toldInEnglish =
          FormatTexts(RevocationDataText(RevocationDataLine::kBeforeTimeStamp),
                      {MomentText(*stamp - kHour), page->Nodes()[0].shortName, MomentText(*stamp)});
      frametest::UseLanguage(0);
      QVERIFY(toldInEnglish != told);
      QCOMPARE(Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText(), Q(toldInEnglish));
      QCOMPARE(page->Nodes()[0].resultLines, std::vector<std::u16string>{toldInEnglish});
      page->close();
      return;
    }
    QCOMPARE(page->RunFindings().size(), size_t{1});
    const std::optional<std::time_t> judged =
        MomentOfDateText(NarrowFromWide(page->RunFindings()[0]->verificationDate));
    QVERIFY(judged.has_value());
    if (chosen == Chosen::StampTime || chosen == Chosen::TypedStampTime) {
      QCOMPARE(*judged, *stamp);
    } else {
      // The clock shown, read once in the computer's zone: the present, or the hour typed.
      QVERIFY2(*judged >= before - 1 && *judged <= before + 60, qPrintable(Q(page->RunFindings()[0]->verificationDate)));
    }
    QCOMPARE(page->Verdict().AllValid(), valid);
    const QStringList lines = summary.split('\n');
    QCOMPARE(lines[0], Q(T(valid ? kValidLine : kNotValidLine)));
    if (!valid) {
      // The page tells the revocation, its time and the answer, as the report does.
      QVERIFY2(summary.contains(Q(MomentText(revokedAt))) && summary.contains(Q(MomentText(*judged))),
               qPrintable(summary));
      QVERIFY2(page->RunFindings()[0]->certificateStatus.size() == 1 &&
                   summary.contains(Q(page->RunFindings()[0]->certificateStatus[0])),
               qPrintable(summary));
    }
    const QString report = verifypagetest::RunReportHtml(*page);
    const auto headed = [&](const char* offset) {
      return report.contains(LocalClockText(*judged) + ' ' + QString::fromLatin1(offset).remove(')'));
    };
    QVERIFY2(headed(z.winter) || headed(z.summer), qPrintable(report));
    page->close();
  }

  void carriedAnswersTold_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("line");
    QTest::newRow("unknown") << Answer::Unknown << static_cast<int>(RevocationDataLine::kCarriedAnswerUnknown);
    QTest::newRow("good, signed by a certificate without the OCSP purpose")
        << Answer::GoodByNonResponder << static_cast<int>(RevocationDataLine::kCarriedAnswerNotAllowed);
  }

  // A carried answer that settles nothing is told on the page as why the signer stays open,
  // before what the responder (out of reach) and the lack of a CRL tell; the report says the same.
  void carriedAnswersTold() {
    QFETCH(Answer, answer);
    QFETCH(int, line);
    const std::optional<fs::path> file = WriteSignature(answer, 0, RandomTag("odpowiedz"));
    QVERIFY(file.has_value());
    auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
    page->show();
    QVERIFY(page->LoadSignatureFile(kz4::text::ToUtf16(file->string())));
    Child<QTreeWidget>(page.get(), kVerifyTree)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // The responders and the CRL's server are out of reach; the question for a list is cancelled.
    const verifypagetest::CrlQuestionCanceller canceller;
    page->OnVerify();
    QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning() && m_host->navigation, kRunDeadlineMs);
    const QString summary = Child<QPlainTextEdit>(page.get(), kVerifySummary)->toPlainText();
    QVERIFY2(summary.startsWith(Q(T(kOpenLine))), qPrintable(summary));
    const QString why = Q(RevocationDataText(static_cast<RevocationDataLine>(line)));
    QVERIFY2(summary.contains(why), qPrintable(summary));
    QVERIFY2(summary.contains(Q(VerifyText(verifytext::kNoRevocationList))), qPrintable(summary));
    QCOMPARE(page->RunFindings().size(), size_t{1});
    QVERIFY2(Q(page->RunFindings()[0]->certificateStatus.at(0)).startsWith(why),
             qPrintable(Q(page->RunFindings()[0]->certificateStatus.at(0))));
    QVERIFY(verifypagetest::RunReportHtml(*page).contains(why.toHtmlEscaped()));
    page->close();
  }

  void pickersReadAsTheyShow_data() {
    QTest::addColumn<QString>("tz");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("shownUtc");
    QTest::addColumn<QString>("readUtc");
    QTest::addColumn<QString>("zone");
    // A row with a moment shown puts it in the pickers as the page does; one without types the
    // clock.
    QTest::newRow("New York, 01:30 before the change from summer time") << "America/New_York"
                                                                        << "2026-11-01 01:30:00"
                                                                        << "2026-11-01 05:30:00"
                                                                        << "2026-11-01 05:30:00"
                                                                        << "UTC-04:00";
    QTest::newRow("New York, 01:30 after the change from summer time") << "America/New_York"
                                                                       << "2026-11-01 01:30:00"
                                                                       << "2026-11-01 06:30:00"
                                                                       << "2026-11-01 06:30:00"
                                                                       << "UTC-05:00";
    QTest::newRow("Warsaw, 02:30 after the change from summer time") << "Europe/Warsaw"
                                                                     << "2026-10-25 02:30:00"
                                                                     << "2026-10-25 01:30:00"
                                                                     << "2026-10-25 01:30:00"
                                                                     << "UTC+01:00";
    QTest::newRow("New York, typed 02:30 the change to summer time skips") << "America/New_York"
                                                                           << "2026-03-08 02:30:00"
                                                                           << ""
                                                                           << "2026-03-08 07:30:00"
                                                                           << "UTC-05:00";
    QTest::newRow("Warsaw, typed 02:30 the change to summer time skips") << "Europe/Warsaw"
                                                                         << "2026-03-29 02:30:00"
                                                                         << ""
                                                                         << "2026-03-29 01:30:00"
                                                                         << "UTC+01:00";
    QTest::newRow("Kolkata, typed") << "Asia/Kolkata"
                                    << "2026-12-17 10:00:00"
                                    << ""
                                    << "2026-12-17 04:30:00"
                                    << "UTC+05:30";
    QTest::newRow("Kiritimati, typed") << "Pacific/Kiritimati"
                                       << "2026-12-18 12:00:00"
                                       << ""
                                       << "2026-12-17 22:00:00"
                                       << "UTC+14:00";
    QTest::newRow("UTC, typed") << "UTC"
                                << "2026-12-17 10:00:00"
                                << ""
                                << "2026-12-17 10:00:00"
                                << "UTC";
  }

  // The pickers read back the moment they were set to show, also in the hour shown twice, and
  // their label names the offset their clock is read with: clock and offset name the moment judged.
  void pickersReadAsTheyShow() {
    QFETCH(QString, tz);
    QFETCH(QString, clock);
    QFETCH(QString, shownUtc);
    QFETCH(QString, readUtc);
    QFETCH(QString, zone);
    const ScopedZone inZone(tz.toLatin1().constData());
    QDateEdit date;
    QTimeEdit time;
    time.setDisplayFormat(QString::fromLatin1(kVerifyTimeFormat));
    if (!shownUtc.isEmpty()) {
      ShowMomentInPickers(*MomentOfDateText(shownUtc.toStdString()), date, time);
    } else {
      date.setDate(QDate::fromString(clock.left(10), "yyyy-MM-dd"));
      time.setTime(QTime::fromString(clock.mid(11), "HH:mm:ss"));
    }
    QCOMPARE(date.date().toString("yyyy-MM-dd") + ' ' + time.time().toString("HH:mm:ss"), clock);
    QCOMPARE(QString::fromStdString(DateTextOfMoment(PickedMoment(date, time))), readUtc);
    const QString label = DateLabelText(T(verifytext::kDateLabel), date, time);
    QVERIFY2(label.endsWith(zone + ')'), qPrintable(label));
  }

  // In Polish, English and Russian, west and east of UTC: the page after a run at the present
  // that the carried revocation makes not valid, its report, and the page told that a time typed
  // before the stamp is no time the signature existed.
  void screenshotTimeZones() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QDir().mkpath(folder);
    UseProgramFont();
    for (const char* tz : {"America/New_York", "Asia/Tokyo"}) {
      const ScopedZone inZone(tz);
      const QString where = QString::fromLatin1(tz).section('/', 1).toLower();
      for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
        frametest::UseLanguage(language);
        const std::optional<fs::path> file =
            WriteSignature(Answer::Revoked, std::time(nullptr) - 3 * kHour, RandomTag("obraz"));
        QVERIFY(file.has_value());
        auto page = std::make_unique<CPropertyEasyVerify>(*m_host, nullptr);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get(), kz4test::kWaitDeadlineMs));
        QVERIFY(page->LoadSignatureFile(kz4::text::ToUtf16(file->string())));
        auto* tree = Child<QTreeWidget>(page.get(), kVerifyTree);
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(Child<QPushButton>(page.get(), kVerifyNow), Qt::LeftButton);
        page->OnVerify();
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning() && m_host->navigation, kRunDeadlineMs);
        tree->setCurrentItem(tree->topLevelItem(0));
        page->OnNMClickTree2(tree->topLevelItem(0));
        const QString stem = QStringLiteral("%1/verification-zone-%2").arg(folder, where);
        QVERIFY(page->grab().save(QStringLiteral("%1-revoked-%2.png").arg(stem, QLatin1String(suffix))));
        QVERIFY(verifypagetest::SaveRunReportPicture(
            *page, QStringLiteral("%1-report-%2.png").arg(stem, QLatin1String(suffix))));
        const std::optional<std::time_t> stamp = MomentOfDateText(NarrowFromWide(page->Nodes()[0].stampTime));
        QVERIFY(stamp.has_value());
        TypeMoment(*page, *stamp - kHour);
        page->OnVerify();
        QVERIFY(!page->WorkerRunning());
        QVERIFY(page->grab().save(QStringLiteral("%1-before-stamp-%2.png").arg(stem, QLatin1String(suffix))));
        page->close();
      }
    }
    frametest::UseLanguage(0);
  }

 private:
  // The signer's signature over "umowa.txt" in a folder of its own, stamped ten hours back, with
  // the X-L values: the answer about the signer says what the row asks (revoked at revokedAt).
  std::optional<fs::path> WriteSignature(Answer answer, std::time_t revokedAt, const std::string& folderName) const {
    const fs::path folder = m_work->path() / folderName;
    fs::create_directories(folder);
    const fs::path document = folder / "umowa.txt";
    frametest::WriteBytes(document, "Umowa nr 8/2026\n");
    const std::string address = "file://" + document.string();
    const std::string values = ValidationValues(answer, revokedAt);
    if (values.empty()) {
      return std::nullopt;
    }
    KZ4XAdES signing;
    if (!signing.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, KZ4XADES_HASH_SHA256) ||
        !signing.SetFileToSign(5, "umowa.txt", address.c_str()) ||
        !signing.SetCertificateSHA1_2(NarrowFromWide(verifypagetest::SignerThumbprint(*m_fixture)).c_str()) ||
        !signing.SignEx(0, "", "", 1, 0, 2)) {
      return std::nullopt;
    }
    // The time stamp is added by its member running ten hours back.
    const std::optional<std::string> stamped = stampedback::StampedAt(
        't', engtest::Signed(signing), std::time(nullptr) - kStampHoursBack * kHour, RandomTag("t"), folder);
    if (!stamped) {
      return std::nullopt;
    }
    const fs::path file = folder / "umowa.txt.xades";
    frametest::WriteBytes(file, engtest::ReplaceFirst(*stamped, kUnsignedEnd, values + kUnsignedEnd));
    return file;
  }

  // The chain's certificates, the root's CRL, the issuing CA's "good" answer about the authority
  // and its answer about the signer; empty when one cannot be made.
  std::string ValidationValues(Answer answer, std::time_t revokedAt) const {
    const fs::path& pki = m_fixture->Pki();
    const auto signer = revocationtest::ReadCertificate(pki / "signer.crt");
    const auto tsa = revocationtest::ReadCertificate(pki / "tsa.crt");
    const auto tsaKey = revocationtest::ReadKey(pki / "tsa.key");
    const auto intermediate = revocationtest::ReadCertificate(pki / "intermediate.crt");
    const auto intermediateKey = revocationtest::ReadKey(pki / "intermediate.key");
    const auto root = revocationtest::ReadCertificate(pki / "root.crt");
    const auto rootKey = revocationtest::ReadKey(pki / "root.key");
    if (!signer || !tsa || !tsaKey || !intermediate || !intermediateKey || !root || !rootKey) {
      return {};
    }
    const std::time_t now = std::time(nullptr);
    const std::time_t from = now - (kStampHoursBack + 1) * kHour;
    const Bytes rootCrl = revocationtest::MakeCrl(root.get(), rootKey.get(), from, now + kDay);
    const Bytes aboutTsa = revocationtest::MakeOcspAnswer(tsa.get(), intermediate.get(), intermediateKey.get(),
                                                          OcspStatus{V_OCSP_CERTSTATUS_GOOD, from, now + kDay, 0});
    Bytes aboutSigner;
    switch (answer) {
      case Answer::Revoked:
        aboutSigner = revocationtest::MakeOcspAnswer(
            signer.get(), intermediate.get(), intermediateKey.get(),
            OcspStatus{V_OCSP_CERTSTATUS_REVOKED, from, now + kDay, revokedAt});
        break;
      case Answer::Unknown:
        aboutSigner = revocationtest::MakeOcspAnswer(signer.get(), intermediate.get(), intermediateKey.get(),
                                                     OcspStatus{V_OCSP_CERTSTATUS_UNKNOWN, from, now + kDay, 0});
        break;
      case Answer::GoodByNonResponder:
        // The authority's certificate, issued by the same CA for time-stamping alone.
        aboutSigner = revocationtest::MakeOcspAnswer(signer.get(), intermediate.get(), tsa.get(), tsaKey.get(),
                                                     OcspStatus{V_OCSP_CERTSTATUS_GOOD, from, now + kDay, 0});
        break;
    }
    if (rootCrl.empty() || aboutTsa.empty() || aboutSigner.empty()) {
      return {};
    }
    const auto base64 = [](const Bytes& der) { return BytesToBase64Text(der); };
    std::string certificates;
    for (const char* name : {"signer.der", "intermediate.der", "root.der", "tsa.der"}) {
      certificates += "<xades:EncapsulatedX509Certificate>" +
                      BytesToBase64Text(frametest::Bytes(frametest::ReadFile(pki / name))) +
                      "</xades:EncapsulatedX509Certificate>";
    }
    return "<xades:CertificateValues>" + certificates +
           "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" +
           base64(rootCrl) + "</xades:EncapsulatedCRLValue></xades:CRLValues><xades:OCSPValues>" +
           "<xades:EncapsulatedOCSPValue>" + base64(aboutSigner) + "</xades:EncapsulatedOCSPValue>" +
           "<xades:EncapsulatedOCSPValue>" + base64(aboutTsa) + "</xades:EncapsulatedOCSPValue>" +
           "</xades:OCSPValues></xades:RevocationValues>";
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
};

QTEST_MAIN(VerificationTimeZoneTest)
#include "VerificationTimeZoneTest.moc"
