#include "VerificationTimes.h"

#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>
#include <optional>

#include "MomentTexts.h"
#include "QtText.h"
#include "RunVerdict.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

std::time_t PickedMoment(const QDateEdit& date, const QTimeEdit& time) {
  return static_cast<std::time_t>(QDateTime(date.date(), time.time(), Qt::LocalTime).toSecsSinceEpoch());
}

void ShowMomentInPickers(std::time_t moment, QDateEdit& date, QTimeEdit& time) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(moment), Qt::LocalTime);
  date.setDate(local.date());
  time.setTime(local.time());
}

QString DateLabelText(const std::u16string& label, std::time_t moment) {
  const std::u16string zone = FormatTexts(RevocationDataText(RevocationDataLine::kLocalZone), {LocalZoneText(moment)});
  return ToQString(label + u" (" + zone + u")");
}

std::u16string SignaturesStampedAfter(std::vector<SignatureNode>& nodes, std::time_t moment) {
  std::u16string lines;
  for (SignatureNode& node : nodes) {
    const std::optional<std::time_t> stamped = MomentOfDateText(NarrowFromWide(node.stampTime));
    if ((node.flags & nodeflag::kMarked) != 0 && !node.stampTime.empty() && stamped && *stamped > moment) {
      const std::u16string line =
          FormatTexts(RevocationDataText(RevocationDataLine::kBeforeTimeStamp),
                      {LocalMomentText(moment), RunVerdict::NameOf(node.shortName, node.id), LocalMomentText(*stamped)});
      node.flags &= ~(nodeflag::kMarked | nodeflag::kVerified);
      node.verifiedValid = false;
      node.resultLines = {line};
      lines += (lines.empty() ? u"" : u"\n") + line;
    }
    const std::u16string below = SignaturesStampedAfter(node.children, moment);
    lines += (lines.empty() || below.empty() ? u"" : u"\n") + below;
  }
  return lines;
}
