/*
 * Decides from dates, addresses and the failure count whether a certificate is kept, ordered or
 * waited for, and when to ask again. NextLook runs Decide on the facts it is given, so both agree
 * for the same time. No state is held between calls.
 */
#include "core/AcmeSchedule.h"

#include <algorithm>

namespace AcmeSchedule {

QDateTime RenewalTime(const QDateTime& notBefore, const QDateTime& notAfter) {
    return notBefore.addSecs(notBefore.secsTo(notAfter) / 2);
}

bool Names(const QStringList& certificateAddresses, const QStringList& wanted) {
    QStringList a = certificateAddresses, b = wanted;
    a.sort();
    b.sort();
    a.removeDuplicates();
    b.removeDuplicates();
    return a == b;
}

// With the base of 600 seconds, failures 1 to 5 give 600, 1800, 5400, 16200 and 48600; the sixth
// reaches 145800 and is cut to 86400. The loop stops at the limit, so a large count cannot
// overflow.
qint64 PauseSeconds(int failures, int retryAfterSeconds, qint64 baseSeconds) {
    qint64 pause = baseSeconds;
    for (int i = 1; i < failures && pause < kLongestPauseSeconds; ++i)
        pause *= 3;
    pause = std::min(pause, kLongestPauseSeconds);
    // Applied after the cap, so a Retry-After longer than a day is honoured.
    return std::max<qint64>(pause, retryAfterSeconds);
}

namespace {

bool inForce(const Facts& facts, const QDateTime& now) {
    return facts.haveCertificate && facts.notBefore <= now && now < facts.notAfter;
}

bool fitting(const Facts& facts, const QDateTime& now) {
    return inForce(facts, now) &&
           (facts.wantedAddresses.isEmpty() || Names(facts.certificateAddresses, facts.wantedAddresses));
}

} // namespace

Decision Decide(const Facts& facts, const QDateTime& now) {
    const bool fits = fitting(facts, now);
    if (fits && now < RenewalTime(facts.notBefore, facts.notAfter)) return Decision::Keep;
    // Without addresses nothing can be ordered, so a certificate past its renewal time is kept
    // until it expires.
    if (facts.wantedAddresses.isEmpty()) return fits ? Decision::Keep : Decision::Wait;
    if (facts.nextTry.isValid() && now < facts.nextTry) return fits ? Decision::Keep : Decision::Wait;
    return Decision::Order;
}

QDateTime NextLook(const Facts& facts, const QDateTime& now) {
    switch (Decide(facts, now)) {
    case Decision::Order:
        return now;
    case Decision::Keep: {
        QDateTime renewal = RenewalTime(facts.notBefore, facts.notAfter);
        if (renewal <= now) renewal = facts.nextTry.isValid() ? facts.nextTry : facts.notAfter;
        return renewal;
    }
    case Decision::Wait:
        return facts.wantedAddresses.isEmpty() ? QDateTime() : facts.nextTry;
    }
    return {};
}

} // namespace AcmeSchedule
