/*
 * Finds the chooser's windows among Qt's top-level widgets and works them from timers, so that a
 * test can act while the call under test is blocked in its event loop. DriveChooser queues the
 * steps, and these can click rows, wait for the worker and read the lists. The two AnswerNext
 * functions share one polling helper, which hands each shown modal window to a handler until one
 * accepts it.
 */
#include "ChooserDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "ChooserWindow.h"
#include "WaitDeadline.h"

namespace kz4test {

namespace {

const QString kChooserTitle = QString::fromUtf8("ZOLM ver.1.0   Wybierz certyfikat");

// The chooser and password windows are looked up with the same object name prefix, so the title
// tells them apart. Hidden windows are skipped, so one that is closed but not yet deleted is not
// returned.
QWidget* VisibleTopLevel(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName().startsWith(QStringLiteral("ZOLMSelectCertificate")) &&
        w->windowTitle() == title) {
      return w;
    }
  }
  return nullptr;
}

// Calls `handle` with each shown modal window every few milliseconds until it returns true or
// the limit passes.
void WhenModal(std::function<bool(QWidget*)> handle) {
  // The timer has no parent and frees itself below. It uses deleteLater because its own callback
  // is still running at that point.
  auto* timer = new QTimer;
  // The limit counts from this call, not from the click that opens the box.
  auto deadline = std::make_shared<QDeadlineTimer>(kWaitDeadlineMs);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, handle = std::move(handle)] {
    bool handled = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Testing `handled` first keeps the loop from touching widgets that the handler may have
      // destroyed, and makes one call answer one window.
      if (!handled && w->isVisible() && w->isModal()) {
        handled = handle(w);
      }
    }
    // Expiry is silent: a message box that never came shows only as `seen` still being false.
    if (handled || deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(20);
}

}  // namespace

QWidget* VisibleChooser() { return VisibleTopLevel(kChooserTitle); }

QWidget* VisiblePasswordWindow() { return VisibleTopLevel(QString::fromUtf8("Podaj hasło")); }

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
  return QTest::qWaitFor(done, limitMs);
}

bool AwaitWorker(QWidget* chooser) {
  const auto* window = dynamic_cast<kz4::core::ChooserWindow*>(chooser);
  if (window == nullptr || !WaitUntil([window] { return window->WorkerIdle(); })) {
    return false;
  }
  QCoreApplication::processEvents();  // the updates queued before the worker went idle
  return true;
}

void ClickRow(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  if (item == nullptr) {
    return;
  }
  // The click position comes from the item's place in the viewport, so a row scrolled out of view
  // would be missed.
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QStringList ColumnTexts(const QTreeWidget* list, int column) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    texts << list->topLevelItem(i)->text(column);
  }
  return texts;
}

void DriveChooser(std::function<void(QWidget* chooser, QString* failure)> steps, QString* failure) {
  // The lambda runs later, from the event loop, so `failure` must stay valid until then.
  QTimer::singleShot(0, [steps = std::move(steps), failure] {
    if (!WaitUntil([] { return VisibleChooser() != nullptr; })) {
      *failure = QStringLiteral("the chooser window did not show");
      return;
    }
    steps(VisibleChooser(), failure);
    // Leave nothing open: a case that failed half-way must not hang the test.
    if (QWidget* password = VisiblePasswordWindow()) {
      password->close();
    }
    if (QWidget* chooser = VisibleChooser()) {
      // A failure reported by the steps is kept; the open window is reported only when there is
      // none.
      if (failure->isEmpty()) {
        *failure = QStringLiteral("the chooser window was still open after the steps");
      }
      chooser->close();
    }
  });
}

void AnswerNextMessageBox(SeenMessage* seen) {
  WhenModal([seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      return false;
    }
    // Everything is read before the click, which ends the box.
    seen->seen = true;
    seen->text = box->text();
    seen->title = box->windowTitle();
    seen->icon = box->icon();
    box->buttons().first()->click();
    return true;
  });
}

void AnswerNextFileDialog(const QString& path) {
  WhenModal([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      return false;
    }
    // Typed into the name box, as a user would: selectFile() leaves the selection to the
    // folder model, which fills in later.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
      return false;
    }
    name->setText(path);
    // The override is protected in QFileDialog, so it is reached through the public QDialog slot.
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which checks the name
    return true;
  });
}

}  // namespace kz4test
