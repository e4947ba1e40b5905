#include "VerificationTimes.h"

#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>
#include <QVariant>
#include <optional>

#include "MomentTexts.h"
#include "QtText.h"
#include "RunVerdict.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

namespace {

// The moment the pickers were last set to show: in the hour a change from summer time shows twice,
// the clock alone cannot say which of the two it is.
constexpr char kShownMoment[] = "kz4ShownMoment";

QDateTime LocalClock(std::time_t moment) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(moment), Qt::LocalTime);
}

}  // namespace

std::time_t PickedMoment(const QDateEdit& date, const QTimeEdit& time) {
  const QVariant shown = time.property(kShownMoment);
  if (shown.isValid()) {
    const QDateTime clock = LocalClock(static_cast<std::time_t>(shown.toLongLong()));
    if (clock.date() == date.date() && clock.time() == time.time()) {
      return static_cast<std::time_t>(shown.toLongLong());
    }
  }
  return static_cast<std::time_t>(
      QDateTime(date.date(), time.time(), Qt::LocalTime).toSecsSinceEpoch());
}

void ShowMomentInPickers(std::time_t moment, QDateEdit& date, QTimeEdit& time) {
  const QDateTime local = LocalClock(moment);
  time.setProperty(kShownMoment, QVariant::fromValue(static_cast<qint64>(moment)));
  date.setDate(local.date());
  time.setTime(local.time());
}

QString DateLabelText(const std::u16string& label, const QDateEdit& date, const QTimeEdit& time) {
  // The offset the pickers' clock is read with, so that clock and offset name the moment judged;
  // a time the change to summer time skips is read with the offset before the change.
  const qint64 clockAsUtc = QDateTime(date.date(), time.time(), Qt::UTC).toSecsSinceEpoch();
  const long offset = static_cast<long>(clockAsUtc - static_cast<qint64>(PickedMoment(date, time)));
  const std::u16string zone =
      FormatTexts(RevocationDataText(RevocationDataLine::kLocalZone), {OffsetZoneText(offset)});
  return ToQString(label + u" (" + zone + u")");
}

std::u16string SignaturesStampedAfter(std::vector<SignatureNode>& nodes, std::time_t moment) {
  std::u16string lines;
  for (SignatureNode& node : nodes) {
    const std::optional<std::time_t> stamped = MomentOfDateText(NarrowFromWide(node.stampTime));
    if ((node.flags & nodeflag::kMarked) != 0 && !node.stampTime.empty() && stamped &&
        *stamped > moment) {
      const std::u16string line =
          FormatTexts(RevocationDataText(RevocationDataLine::kBeforeTimeStamp),
                      {MomentText(moment), RunVerdict::NameOf(node.shortName, node.id),
                       MomentText(*stamped)});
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

std::optional<std::time_t> LatestStampMoment(const std::vector<SignatureNode>& nodes) {
  std::optional<std::time_t> latest;
  const auto keepLater = [&latest](std::optional<std::time_t> moment) {
    if (moment && (!latest || *moment > *latest)) {
      latest = moment;
    }
  };
  for (const SignatureNode& node : nodes) {
    // An empty text reads as the present, which is no stamp.
    if (!node.stampTime.empty()) {
      keepLater(MomentOfDateText(NarrowFromWide(node.stampTime)));
    }
    keepLater(LatestStampMoment(node.children));
  }
  return latest;
}
