// Driving the chooser window from a test: the chooser runs its own event loop inside the call
// under test, so the steps of a case run from a timer inside that loop, and modal boxes it opens
// (file dialog, message boxes) are answered by timers set up before the click that opens them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "WaitDeadline.h"

namespace kz4test {

// The main chooser window while it is shown, else null.
QWidget* VisibleChooser();
// The password window while it is shown, else null.
QWidget* VisiblePasswordWindow();

// Waits, pumping events, until `done` holds; false after the limit (which only bounds a hang).
bool WaitUntil(const std::function<bool()>& done, int limitMs = kWaitDeadlineMs);

// Waits until the chooser's worker has handled every click made so far, then lets the window take
// the updates the worker queued: what the lists show afterwards is the outcome of the last click.
// False when the worker is still busy at the deadline.
bool AwaitWorker(QWidget* chooser);

// Clicks the row of the list as a user would.
void ClickRow(QTreeWidget* list, int row);

// The texts of one column of a list, row by row.
QStringList ColumnTexts(const QTreeWidget* list, int column);

// Runs `steps` once the chooser window is shown, from inside its loop. Whatever the steps
// leave open is closed afterwards (so a failed case cannot hang the test); `*failure` gets
// the first failure's text, or stays empty.
void DriveChooser(std::function<void(QWidget* chooser, QString* failure)> steps, QString* failure);

// What a modal message box showed before it was answered with its first button.
struct SeenMessage {
  bool seen = false;
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};
// Answers the next message box that opens (within the limit) and records it in `*seen`.
void AnswerNextMessageBox(SeenMessage* seen);
// Gives the next file dialog that opens the file name and accepts it.
void AnswerNextFileDialog(const QString& path);

}  // namespace kz4test
