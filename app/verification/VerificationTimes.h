// The verification page's times: the pickers show and take a moment in the computer's own zone,
// and say which; the run judges at that moment in UTC, read once from the pickers; a time before
// a signature's own time stamp is no time at which the signature existed.
#pragma once

#include <QString>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "SignatureNode.h"

class QDateEdit;
class QTimeEdit;

// The moment the pickers show, read in the computer's own zone.
std::time_t PickedMoment(const QDateEdit& date, const QTimeEdit& time);
// Shows the moment in the pickers, in the computer's own zone; read back unchanged, they give that
// moment even in the hour a change from summer time shows twice.
void ShowMomentInPickers(std::time_t moment, QDateEdit& date, QTimeEdit& time);
// The pickers' label: its text with the offset from UTC the pickers' clock is read with.
QString DateLabelText(const std::u16string& label, const QDateEdit& date, const QTimeEdit& time);

// For each ticked signature of the run (kMarked) whose own time stamp is later than the moment,
// a line saying that the moment is before it; those signatures lose their last results and
// their marks. Empty when there is none.
std::u16string SignaturesStampedAfter(std::vector<SignatureNode>& nodes, std::time_t moment);

// The latest time stamp of the signatures and countersignatures read, so that a run at it judges
// every stamped part after its own stamp; none when no part is stamped.
std::optional<std::time_t> LatestStampMoment(const std::vector<SignatureNode>& nodes);
