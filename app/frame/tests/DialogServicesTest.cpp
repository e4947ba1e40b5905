// The dialog services: questions asked on a worker are answered on the user-interface thread and
// the answer reaches the worker; the real Qt message box answers with the button pressed; the
// filter text becomes Qt's name filters; installed services are put back.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "DialogServices.h"
#include "PrinterChoiceDialog.h"
#include "QtDialogServices.h"
#include "ScriptedDialogServices.h"
#include "WaitDeadline.h"

namespace {

// Runs `call` on a worker thread and waits, handling events, until the worker has its result.
template <class Result, class Call>
Result RunOnWorker(Call call) {
  // Set after the result is written, so a true flag means that the result is complete.
  std::atomic<bool> done{false};
  Result result{};
  std::thread worker([&] {
    result = call();
    done = true;
  });
  // Handles events while it waits. A bare join here would block the thread that has to answer the
  // worker's question, and neither side could go on.
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, kz4test::kWaitDeadlineMs);
  // The worker refers to this function's locals, so it must have ended before they go out of
  // scope.
  worker.join();
  if (!finished) {
    // The QtTest check macros return without a value, which a function returning Result cannot do,
    // so a timeout aborts the run instead.
    qFatal("worker did not finish");
  }
  return result;
}

// Gives null when no modal widget is up or when it is of another type, so a timer can poll it.
QMessageBox* ActiveMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

}  // namespace

class DialogServicesTest : public QObject {
  Q_OBJECT

 private slots:
  void workerQuestionsAreAnsweredOnTheUiThread_data() {
    // Both enums are stored as ints and cast back in the test, so they need no metatype.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("answer");
    QTest::newRow("yes of yes/no") << int(MessageButtons::YesNo) << int(MessageAnswer::Yes);
    QTest::newRow("no of yes/no/cancel") << int(MessageButtons::YesNoCancel) << int(MessageAnswer::No);
    QTest::newRow("cancel of ok/cancel") << int(MessageButtons::OkCancel) << int(MessageAnswer::Cancel);
    QTest::newRow("ok") << int(MessageButtons::Ok) << int(MessageAnswer::Ok);
  }

  void workerQuestionsAreAnsweredOnTheUiThread() {
    QFETCH(int, buttons);
    QFETCH(int, answer);
    ScriptedDialogServices scripted;
    scripted.AddMessageAnswer(static_cast<MessageAnswer>(answer));
    // Declared after the scripted services, so it is destroyed first and puts the former ones back
    // while these still exist.
    ScopedDialogServices installed(scripted);
    std::thread::id workerId;
    const MessageAnswer got = RunOnWorker<MessageAnswer>([&] {
      // Written on the worker and read here only after RunOnWorker has joined it, so it needs no
      // lock.
      workerId = std::this_thread::get_id();
      return CurrentDialogServices().Message(
          {u"Kontynuować?", u"Pytanie", static_cast<MessageButtons>(buttons), MessageIcon::Question});
    });
    QCOMPARE(int(got), answer);
    const auto asked = scripted.AskedSoFar();
    // Checked before asked[0] is used: a wrong count leaves the test here.
    QCOMPARE(asked.size(), size_t{1});
    QVERIFY(asked[0].kind == ScriptedDialogServices::Asked::Kind::Message);
    QVERIFY(asked[0].message.text == u"Kontynuować?");
    QVERIFY(asked[0].message.buttons == static_cast<MessageButtons>(buttons));
    QVERIFY(asked[0].answeredOn == std::this_thread::get_id());
    // Shows that the question really came from another thread, so that the check above is not met
    // by a call made and answered in one place.
    QVERIFY(asked[0].answeredOn != workerId);
  }

  // Choosers follow the same path; unanswered questions cancel.
  void choosersFromAWorker() {
    ScriptedDialogServices scripted;
    scripted.AddFileAnswer(u"/tmp/a.xades");
    scripted.AddFolderAnswer(u"/tmp");
    ScopedDialogServices installed(scripted);
    using Answer = std::optional<std::u16string>;
    QVERIFY(RunOnWorker<Answer>([] { return CurrentDialogServices().ChooseSaveFile({u"", u"xades", u"", u"a", nullptr}); }) ==
            Answer(u"/tmp/a.xades"));
    QVERIFY(RunOnWorker<Answer>([] { return CurrentDialogServices().ChooseFolder({u"Folder", nullptr}); }) ==
            Answer(u"/tmp"));
    // The one file answer went to the save dialog, so this chooser finds none left and returns no
    // value.
    QVERIFY(!RunOnWorker<Answer>([] { return CurrentDialogServices().ChooseOpenFile({}); }));
    // Asked directly on the user-interface thread, without a worker; with no answer scripted, it
    // comes back as Cancel.
    QCOMPARE(int(CurrentDialogServices().Message({u"x", u"y"})), int(MessageAnswer::Cancel));
    const auto asked = scripted.AskedSoFar();
    // Questions without a scripted answer are recorded as well: save, folder, open and message
    // make four.
    QCOMPARE(asked.size(), size_t{4});
    QVERIFY(asked[0].kind == ScriptedDialogServices::Asked::Kind::SaveFile);
    QVERIFY(asked[0].file.defaultExtension == u"xades");
    QVERIFY(asked[1].kind == ScriptedDialogServices::Asked::Kind::Folder);
    QVERIFY(asked[2].kind == ScriptedDialogServices::Asked::Kind::OpenFile);
    for (const auto& question : asked) {
      QVERIFY(question.answeredOn == std::this_thread::get_id());
    }
  }

  // The print dialog: scripted answers, and the real printer choice opened with the offered
  // printers and the default chosen, giving the printer the user picks.
  void printerChoice() {
    ScriptedDialogServices scripted;
    scripted.AddPrinterAnswer(u"Archiwum");
    // An empty answer stands for the user cancelling, and the second call below must return no
    // value.
    scripted.AddPrinterAnswer(std::nullopt);
    {
      // The inner scope takes the scripted services out again before the Qt ones are installed.
      ScopedDialogServices installed(scripted);
      const PrinterChoice choice{{u"Biuro", u"Archiwum"}, u"Biuro", nullptr};
      QVERIFY(CurrentDialogServices().ChoosePrinter(choice) == std::u16string(u"Archiwum"));
      QVERIFY(!CurrentDialogServices().ChoosePrinter(choice));
      const auto asked = scripted.AskedSoFar();
      QCOMPARE(asked.size(), size_t{2});
      QVERIFY(asked[0].kind == ScriptedDialogServices::Asked::Kind::Printer);
      QVERIFY(asked[0].printer.preselected == u"Biuro");
      QVERIFY(asked[0].printer.printers.size() == 2);
    }
    QtDialogServices qtDialogs;
    ScopedDialogServices installed(qtDialogs);
    QStringList offered;
    QString preselected;
    // Queued before the dialog opens. ChoosePrinter blocks in the dialog's own event loop, and
    // that loop is what runs this function.
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<PrinterChoiceDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      auto* list = dialog->findChild<QComboBox*>(QString::fromLatin1(kPrinterChoiceList));
      for (int i = 0; i < list->count(); ++i) {
        offered << list->itemText(i);
      }
      // Read before the index is changed, or the default would be lost.
      preselected = list->currentText();
      // Index 2 is "Piwnica" and the default is "Archiwum" at index 1, so the result can only come
      // from this pick and not from the preselection.
      list->setCurrentIndex(2);
      dialog->accept();
    });
    const auto chosen = CurrentDialogServices().ChoosePrinter({{u"Biuro", u"Archiwum", u"Piwnica"}, u"Archiwum", nullptr});
    QCOMPARE(offered, QStringList({"Biuro", "Archiwum", "Piwnica"}));
    QCOMPARE(preselected, QString("Archiwum"));
    QVERIFY(chosen == std::u16string(u"Piwnica"));
  }

  // The real message box, raised from a worker, shows on the user-interface thread with its text
  // and buttons; the button pressed is the worker's answer.
  void qtMessageBoxFromAWorker() {
    QtDialogServices qtDialogs;
    ScopedDialogServices installed(qtDialogs);
    std::atomic<bool> done{false};
    std::atomic<int> answer{0};
    // The box runs its own event loop on this thread; a timer acts on it from inside that loop.
    QString text;
    QString title;
    QMessageBox::StandardButtons buttons;
    // Starts as true, so the check at the end fails as well if the box was never seen.
    bool doneWhileShown = true;
    QTimer answerer;
    // Repeats, because it is not known when the worker's question will bring up the box; ticks
    // before that find no box and do nothing.
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&] {
      if (QMessageBox* box = ActiveMessageBox()) {
        // Stopped before the click, so that no later tick acts on the box again.
        answerer.stop();
        text = box->text();
        title = box->windowTitle();
        buttons = box->standardButtons();
        // Taken before the button is pressed: the worker must still be waiting while the box is
        // open.
        doneWhileShown = done;
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
      }
    });
    answerer.start();
    std::thread worker([&] {
      answer = int(CurrentDialogServices().Message(
          {u"Zapisać zmiany?", u"Korvandel", MessageButtons::YesNoCancel, MessageIcon::Question}));
      done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, kz4test::kWaitDeadlineMs);
    // Joined before any check, since a failing QVERIFY returns at once and destroying a thread
    // that is still joinable terminates the program.
    worker.join();
    QVERIFY(finished);
    QCOMPARE(text, QStringLiteral("Zapisać zmiany?"));
    QCOMPARE(title, QStringLiteral("Korvandel"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QVERIFY(!doneWhileShown);
    QCOMPARE(answer.load(), int(MessageAnswer::No));
  }

  void installedServicesArePutBack() {
    DialogServices& before = CurrentDialogServices();
    ScriptedDialogServices outer;
    ScriptedDialogServices inner;
    {
      ScopedDialogServices first(outer);
      // The cast gives both sides the same pointer type for QCOMPARE; what is compared is the
      // identity of the object.
      QCOMPARE(&CurrentDialogServices(), static_cast<DialogServices*>(&outer));
      {
        ScopedDialogServices second(inner);
        QCOMPARE(&CurrentDialogServices(), static_cast<DialogServices*>(&inner));
      }
      // Scopes nest like a stack: leaving the inner one brings back the outer services, not the
      // ones in place at the start.
      QCOMPARE(&CurrentDialogServices(), static_cast<DialogServices*>(&outer));
    }
    QCOMPARE(&CurrentDialogServices(), &before);
    // With nothing installed by a test, the current services are the real Qt ones.
    QVERIFY(dynamic_cast<QtDialogServices*>(&before) != nullptr);
  }

  void nameFilters_data() {
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("filters");
    // The text alternates label and pattern, split at the bars. A pattern already in the label is
    // not repeated, "*.*" becomes Qt's "*", and the pairs are joined with ";;".
    QTest::newRow("signature files") << "xades(*.xades)|*.xades|*.*|*.*|" << "xades (*.xades);;*.* (*)";
    // Several patterns of one filter are parted by semicolons in the input and by spaces in Qt's
    // form.
    QTest::newRow("several patterns") << "Certificates|*.cer;*.crt|" << "Certificates (*.cer *.crt)";
    QTest::newRow("no final bar") << "Text|*.txt" << "Text (*.txt)";
    QTest::newRow("empty") << "" << "";
  }

  void nameFilters() {
    QFETCH(QString, pairs);
    QFETCH(QString, filters);
    QCOMPARE(QtNameFilters(pairs.toStdU16String()), filters);
  }
};

// The QApplication made here also carries the modal dialogs that the Qt cases open.
QTEST_MAIN(DialogServicesTest)
#include "DialogServicesTest.moc"
