// CertificateChooser::DetailThread: the worker that fills the certificate list and the detail
// list. It never touches a widget: every update is a call queued to the window's thread, and
// none is queued once the window has asked the worker to stop.
#include <QMetaObject>
#include <QString>
#include <chrono>
#include <functional>
#include <thread>

#include "CertificateChooser.h"
#include "ChooserWindow.h"

namespace kz4::core {

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;

constexpr auto kPollInterval = std::chrono::milliseconds(10);

class DetailWorker {
 public:
  DetailWorker(ChooserShared& shared, ChooserWindow* window) : m_shared(shared), m_window(window) {}

  int Run() {
    for (size_t i = 0; i < m_shared.encoded.size(); ++i) {
      Post([i, subject = QString::fromStdString(m_shared.subjectNames[i]),
            issuer = QString::fromStdString(m_shared.issuerNames[i]),
            expiry = QString::fromStdString(m_shared.expiryTexts[i])](ChooserWindow& w) {
        w.InsertCertificateRow(static_cast<int>(i), subject, issuer, expiry);
      });
    }
    m_shared.workerState.store(kChooserIdle);
    for (;;) {
      std::this_thread::sleep_for(kPollInterval);
      int32_t command = m_shared.command.load();
      if (command == kChooserStop) {
        break;
      }
      if (command == kChooserIdle) {
        continue;
      }
      // Busy is stated before the command is taken: an empty command word read before an idle
      // worker state then means that every update for the commands so far has been queued.
      m_shared.workerState.store(command);
      if (!m_shared.command.compare_exchange_strong(command, 0)) {
        m_shared.workerState.store(kChooserIdle);
        continue;  // the window wrote a newer command meanwhile
      }
      if (command == kChooserCertificateSelection) {
        CertificateSelected();
      } else if (command == kChooserDetailSelection) {
        DetailSelected();
      }
      m_shared.workerState.store(kChooserIdle);
    }
    m_shared.workerState.store(kWorkerEnded);
    // The one call queued after the stop: it tells the window that it may finish closing.
    ChooserWindow* window = m_window;
    QMetaObject::invokeMethod(
        window, [window] { window->WorkerEnded(); }, Qt::QueuedConnection);
    return 1;
  }

 private:
  bool Stopped() const { return m_shared.command.load() < 0; }

  // Queues an update for the window; skipped once the window is closing, and skipped again on
  // arrival when the window began to close after it was queued.
  void Post(std::function<void(ChooserWindow&)> update) {
    if (Stopped()) {
      return;
    }
    ChooserWindow* window = m_window;
    ChooserShared* shared = &m_shared;
    QMetaObject::invokeMethod(
        window,
        [window, shared, update = std::move(update)] {
          if (shared->command.load() >= 0) {
            update(*window);
          }
        },
        Qt::QueuedConnection);
  }

  void CertificateSelected() {
    const int row = m_shared.selectedRow.load();
    if (row < 0) {
      Post([](ChooserWindow& w) { w.SetOkEnabled(false); });
      m_shared.chosenIndex.store(-1);
      Post([](ChooserWindow& w) {
        w.ClearDetails();
        w.ClearValue();
      });
      return;
    }
    // A fill that a click cut short is done again when the user comes back to its row: the quick
    // clicks of a user who ends on the row shown half-filled must still show all of its details.
    if (row == m_shared.chosenIndex.load() && m_detailsComplete) {
      return;
    }
    m_shared.chosenIndex.store(row);
    m_detailsComplete = false;
    Post([](ChooserWindow& w) {
      w.SetCancelEnabled(false);
      w.ClearDetails();
      w.ClearValue();
    });
    if (Stopped()) {
      return;
    }
    Post([](ChooserWindow& w) {
      w.SetOkEnabled(true);
      w.SetCancelEnabled(true);
    });
    m_detailsComplete = FillDetails(static_cast<size_t>(row));
  }

  // True when every row and the issuer search were done; false when a command cut the fill short.
  bool FillDetails(size_t row) {
    if (row >= m_shared.encoded.size()) {
      return true;
    }
    const CertContextPtr cert = CertContext::FromDer(m_shared.encoded[row]);
    // A certificate that does not decode still gets its rows, with empty values.
    std::string algorithm;
    std::string hash = CertificateChooser::FormatHash(1, cert.get());
    if (!hash.empty()) {
      algorithm = "SHA1";
    } else {
      hash = CertificateChooser::FormatHash(0, cert.get());
      algorithm = hash.empty() ? "" : "MD5";
    }
    const struct {
      const char* name;
      std::string value;
    } rows[] = {
        {"Nazwa", CertificateChooser::FormatName(cert.get())},
        {"Wystawca", ""},  // filled in last, after the issuer search
        {"Data wystawienia", cert ? CertificateChooser::ValidityText(*cert, true) : ""},
        {"Data wygaśnięcia", m_shared.expiryTexts[row]},
        {"Algorytm skrótu", algorithm},
        {"Skrót", hash},
    };
    for (int i = 0; i < 6; ++i) {
      Post([i, name = QString::fromUtf8(rows[i].name),
            value = QString::fromStdString(rows[i].value)](ChooserWindow& w) {
        w.InsertDetailRow(i, name, value);
      });
      // A new click or a close request ends the fill; the rows written so far stay.
      if (m_shared.command.load() != kChooserIdle) {
        return false;
      }
    }
    const CertContextPtr issuer =
        CertificateChooser::FindIssuerCertificate(cert.get(), m_shared.command);
    if (issuer) {
      Post([name = QString::fromStdString(CertificateChooser::FormatName(issuer.get()))](
               ChooserWindow& w) { w.SetDetailValue(1, name); });
    }
    // The search ends early on a new command; an issuer it did not reach stays unwritten.
    return m_shared.command.load() == kChooserIdle;
  }

  void DetailSelected() {
    const int row = m_shared.selectedDetailRow.load();
    if (row < 0) {
      Post([](ChooserWindow& w) { w.ClearValue(); });
      return;
    }
    Post([row](ChooserWindow& w) { w.ShowDetailValue(row); });
  }

  ChooserShared& m_shared;
  ChooserWindow* m_window;
  bool m_detailsComplete = false;  // the rows of the chosen index were all written
};

}  // namespace

int CertificateChooser::DetailThread(ChooserShared& shared, ChooserWindow* window) {
  return DetailWorker(shared, window).Run();
}

}  // namespace kz4::core
