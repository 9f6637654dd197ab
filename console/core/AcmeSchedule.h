// When the automatic certificate is ordered: renewal at half its lifetime, a new order when the
// addresses it must name change, and a growing pause after each failed round, so the authority's
// limits (a handful of duplicate certificates a week, a few failed validations an hour) are never
// reached. Pure functions of the time and the facts, so tests give both.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace AcmeSchedule {

// Halfway between notBefore and notAfter.
QDateTime RenewalTime(const QDateTime& notBefore, const QDateTime& notAfter);

// True when the certificate names exactly `wanted` (order does not count).
bool Names(const QStringList& certificateAddresses, const QStringList& wanted);

// The pause after `failures` failed rounds in a row (1 for the first): base, 3×, 9×, … up to a
// day; never shorter than the authority's Retry-After (when given, -1 when not).
inline constexpr qint64 kBasePauseSeconds = 10 * 60;
inline constexpr qint64 kLongestPauseSeconds = 24 * 60 * 60;
qint64 PauseSeconds(int failures, int retryAfterSeconds, qint64 baseSeconds = kBasePauseSeconds);

enum class Decision { Keep, Order, Wait };
struct Facts {
    bool haveCertificate = false;
    QDateTime notBefore, notAfter;
    QStringList certificateAddresses;
    QStringList wantedAddresses; // empty: not known yet
    QDateTime nextTry;           // after a failure: not before then (invalid: no failure)
};
// What to do at `now`: keep the certificate in force, order one, or wait (for the addresses, or
// for the pause after a failure to end).
Decision Decide(const Facts& facts, const QDateTime& now);
// When to look again, for a Keep (the renewal time) or a Wait (the end of the pause); invalid
// when only an outside event (the addresses becoming known) can change the decision.
QDateTime NextLook(const Facts& facts, const QDateTime& now);

} // namespace AcmeSchedule
