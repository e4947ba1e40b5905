/*
 * Shows one certificate as a list of fields, with the clicked value and the PEM text below. The
 * constructor builds the widgets, then FillFields adds eight fixed rows without labels, followed
 * by a row per extension, and SetLanguageTexts writes the labels into the first eight by position.
 * That order matters: labelling looks up rows that must already exist. Left clicks reach
 * OnClickField through the event filter on the list's viewport.
 */
#include "CertificateViewerDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppLog.h"
#include "CertificateDetails.h"
#include "CurrentScreenTexts.h"
#include "MyCertificate.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "TextConversions.h"

using kz4::certstore::CertificateDetails;
using kz4::certstore::CertificateExtension;

namespace {

// CommonMessages entries of the viewer: its caption, the serial number and chain labels.
constexpr int kSerialEntry = 5;
constexpr int kChainEntry = 6;

// Between the names of a chain, from its top down to the certificate shown.
constexpr char16_t kChainArrow[] = u" \u2192 ";

// Fields that the chooser also shows take their labels from the chooser's own entries, so both
// windows use the same words.
const std::u16string& ChooserText(int entry) { return g_pScreenTexts[ScreenTextKind::DialogSelectCert][entry].text; }
const std::u16string& CommonText(int entry) { return g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text; }

int RowIndex(CertViewerRow row) { return static_cast<int>(row); }

// The chain from its top down to the certificate, in short names as the chooser lists them;
// a top that is not self-issued is preceded by the name of its issuer.
std::u16string ChainText(const std::vector<std::vector<uint8_t>>& chain) {
  // The chain arrives with the certificate first and its top last, so it is walked backwards. For
  // a chain of "Leaf" and "Sub", where "Sub" was issued by "Root", the text is "Root → Sub →
  // Leaf"; a lone self-issued certificate gives just its name.
  std::u16string text;
  for (auto der = chain.rbegin(); der != chain.rend(); ++der) {
    MyCertificate certificate;
    certificate.SetCertificate(*der);
    if (der == chain.rbegin() && !CertificateDetails(*der).IsSelfIssued()) {
      text = certificate.GetShortIssuerName() + kChainArrow;
    }
    text += certificate.GetShortCertificateName();
    // The arrow goes between names only, so none follows the certificate shown.
    if (der + 1 != chain.rend()) {
      text += kChainArrow;
    }
  }
  return text;
}

}  // namespace

CertificateViewerDialog::CertificateViewerDialog(const std::vector<uint8_t>& der,
                                                 const std::vector<std::vector<uint8_t>>& chainCandidates,
                                                 QWidget* parent)
    : QDialog(parent), m_der(der) {
  WriteAppLog(u"start CertificateViewerDialog");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(760, 600);
  // The window is named after the certificate it shows, as the chooser names certificates.
  MyCertificate shown;
  // A certificate that cannot be read leaves the title unset.
  if (shown.SetCertificate(der)) {
    setWindowTitle(ToQString(shown.GetShortCertificateName()));
  }

  m_listFields = MakeNamed<QTreeWidget>(kCertViewerFields, this);
  m_listFields->setColumnCount(2);
  m_listFields->setRootIsDecorated(false);
  m_listFields->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_listFields->setSelectionMode(QAbstractItemView::SingleSelection);
  m_listFields->header()->setStretchLastSection(true);
  m_listFields->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_editValue = MakeNamed<QPlainTextEdit>(kCertViewerValue, this);
  m_editValue->setReadOnly(true);
  m_editValue->setFixedHeight(80);
  m_editPem = MakeNamed<QPlainTextEdit>(kCertViewerPem, this);
  m_editPem->setReadOnly(true);
  // Must come after setReadOnly, which replaces the interaction flags and would drop selection by
  // keyboard.
  m_editPem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_editPem->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Keeps the PEM lines as they are instead of breaking them at the edge of the box.
  m_editPem->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_buttons = MakeNamed<QDialogButtonBox>(kCertViewerButtons, this);
  m_buttons->setStandardButtons(QDialogButtonBox::Close);

  auto* column = new QVBoxLayout(this);
  // The list and the PEM box share spare height 3 to 2; the value box between them stays at its
  // fixed height.
  column->addWidget(m_listFields, 3);
  column->addWidget(m_editValue);
  column->addWidget(m_editPem, 2);
  column->addWidget(m_buttons);

  // The standard Close button has the reject role, so it arrives here as rejected.
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only mouse clicks show a field's value, as in the chooser.
  m_listFields->viewport()->installEventFilter(this);
  FillFields(chainCandidates);
  SetLanguageTexts();
  WriteAppLog(u"end CertificateViewerDialog");
}

void CertificateViewerDialog::FillFields(const std::vector<std::vector<uint8_t>>& chainCandidates) {
  MyCertificate certificate;
  const CertDescription description = certificate.GetCertificate(m_der);
  const CertificateDetails details(m_der);
  // The order must match CertViewerRow and the labels in SetLanguageTexts, since only the position
  // ties a value to its label: index 2 is the serial number in all three. An unreadable
  // certificate gives empty description texts, but the rows are still added.
  const std::u16string values[] = {description.subject,   description.issuer,        details.SerialNumber(),
                                   description.validFrom, description.validTo,       description.hashAlgorithm,
                                   description.hash,      ChainText(details.ChainUp(chainCandidates))};
  for (const std::u16string& value : values) {
    // Constructing an item with the list as parent appends it and hands it over to the list.
    new QTreeWidgetItem(m_listFields, {QString(), ToQString(value)});
  }
  for (const CertificateExtension& extension : details.Extensions()) {
    // A value of several lines makes its row taller; the box below shows it whole too.
    auto* item = new QTreeWidgetItem(m_listFields, {ToQString(extension.name), ToQString(extension.value)});
    item->setToolTip(1, ToQString(extension.value));
  }
  m_editPem->setPlainText(ToQString(details.Pem()));
  // Selected and focused after the text is set, so the copy key takes the whole PEM text as soon
  // as the window opens.
  m_editPem->selectAll();
  m_editPem->setFocus();
}

void CertificateViewerDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The language may have changed between construction and showing; if not, this call returns at
  // once.
  SetLanguageTexts();
}

void CertificateViewerDialog::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  m_listFields->setHeaderLabels({ToQString(ChooserText(7)), ToQString(ChooserText(8))});
  const std::u16string labels[] = {ChooserText(4), ChooserText(5),  CommonText(kSerialEntry), ChooserText(9),
                                   ChooserText(6), LineOfText(ChooserText(10), 0), ChooserText(11), CommonText(kChainEntry)};
  // Stops before FirstExtension, so extension rows keep the names FillFields gave them in any
  // language.
  for (int row = 0; row < RowIndex(CertViewerRow::FirstExtension); ++row) {
    m_listFields->topLevelItem(row)->setText(0, ToQString(labels[row]));
  }
  // Labels and extension headings whole; the values take the rest.
  m_listFields->resizeColumnToContents(0);
}

bool CertificateViewerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_listFields->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      // The event comes from the viewport, so its position is already in the coordinates indexAt
      // expects. The items have no children, so the index row is also the top-level row.
      const QModelIndex index = m_listFields->indexAt(mouse->position().toPoint());
      OnClickField(index.isValid() ? index.row() : -1);
    }
  }
  // The event is passed on, so the list still handles the click itself.
  return QDialog::eventFilter(watched, event);
}

void CertificateViewerDialog::OnClickField(int row) {
  WriteAppLog(u"start CertificateViewerDialog::OnClickField");
  // A click below the rows, given as -1, empties the value box.
  const bool inside = row >= 0 && row < m_listFields->topLevelItemCount();
  m_editValue->setPlainText(inside ? m_listFields->topLevelItem(row)->text(1) : QString());
  WriteAppLog(u"end CertificateViewerDialog::OnClickField");
}
