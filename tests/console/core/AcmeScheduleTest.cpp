// When the automatic certificate is ordered: at half its life, when the addresses change, and
// never while the pause after a failure lasts.
#include "core/AcmeSchedule.h"
#include "core/AcmeExchange.h"

#include <gtest/gtest.h>

using AcmeSchedule::Decision;

// Walks a table through AcmeSchedule::Decide: each row fills a Facts value, sets the clock to
// whole hours after issue, and compares the one decision that comes back. Keep and Wait both mean
// that nothing is ordered; they differ in whether the certificate in force still serves.
TEST(AcmeSchedule, DecidesFromTheCertificateTheAddressesAndThePause) {
    const QDateTime issued = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime expires = issued.addSecs(160 * 3600); // half life: 80 hours
    const QStringList here{QStringLiteral("203.0.113.5")};
    const QStringList moved{QStringLiteral("203.0.113.9")};
    const struct {
        const char* name;
        bool have;
        QStringList certificate;
        QStringList wanted;
        qint64 nowHours;
        qint64 nextTryHours; // -1: no failure
        Decision decision;
    } cases[] = {
        {"nothing yet, address known", false, {}, here, 0, -1, Decision::Order},
        {"nothing yet, address not known", false, {}, {}, 0, -1, Decision::Wait},
        {"fits, before half life", true, here, here, 79, -1, Decision::Keep},
        {"fits, at half life", true, here, here, 80, -1, Decision::Order},
        {"address changed", true, here, moved, 1, -1, Decision::Order},
        {"address not known yet", true, here, {}, 1, -1, Decision::Keep},
        {"expired", true, here, here, 161, -1, Decision::Order},
        {"after a failure, still valid", true, here, here, 90, 95, Decision::Keep},
        {"after a failure, pause over", true, here, here, 96, 95, Decision::Order},
        {"after a failure, nothing in force", false, {}, here, 1, 2, Decision::Wait},
        {"address changed during the pause", true, here, moved, 1, 2, Decision::Wait},
    };
    // The rows at 79 and 80 hours pin the boundary: half of 160 hours is 80, and exactly 80
    // already gives Order. The rows at 90 and 96 show the pause overruling this: with the next try
    // at hour 95, hour 90 is past half life and still gives Keep.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcmeSchedule::Facts facts;
        facts.haveCertificate = c.have;
        // The dates are filled in even for rows without a certificate, so there haveCertificate
        // alone has to keep Decide from trusting them.
        facts.notBefore = issued;
        facts.notAfter = expires;
        facts.certificateAddresses = c.certificate;
        facts.wantedAddresses = c.wanted;
        // With -1 the field stays as Facts constructs it, which stands for no failure; 0 or more
        // becomes a moment, for example 95 gives issue plus 342000 seconds.
        if (c.nextTryHours >= 0) facts.nextTry = issued.addSecs(c.nextTryHours * 3600);
        EXPECT_EQ(AcmeSchedule::Decide(facts, issued.addSecs(c.nowHours * 3600)), c.decision);
    }
}

TEST(AcmeSchedule, NextLookIsTheRenewalOrTheEndOfThePause) {
    const QDateTime issued = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    AcmeSchedule::Facts facts;
    facts.haveCertificate = true;
    facts.notBefore = issued;
    facts.notAfter = issued.addSecs(100);
    facts.certificateAddresses = facts.wantedAddresses = {QStringLiteral("203.0.113.5")};
    // Half of the 100 seconds counts from notBefore, not from the moment of asking: asked at
    // second 10, the answer is second 50.
    EXPECT_EQ(AcmeSchedule::NextLook(facts, issued.addSecs(10)), issued.addSecs(50));
    facts.haveCertificate = false;
    // Without a certificate there is no renewal to wait for, so the end of the pause is the next
    // moment, although the old dates are still in the facts.
    facts.nextTry = issued.addSecs(700);
    EXPECT_EQ(AcmeSchedule::NextLook(facts, issued.addSecs(10)), issued.addSecs(700));
    facts.wantedAddresses.clear(); // only the router's answer can start a round now
    EXPECT_FALSE(AcmeSchedule::NextLook(facts, issued.addSecs(10)).isValid());
}

TEST(AcmeSchedule, PauseGrowsAfterEachFailureAndHonoursRetryAfter) {
    // The pause starts at 600 seconds and triples: 600, 1800, 5400, then 48600 at the fifth
    // failure. The sixth would be 145800 and is held at 86400. Forty failures check that the
    // growth cannot overflow past that cap. A retryAfter of -1 means the server named none;
    // otherwise the longer wait wins, so 7200 replaces 600 but 60 does not shorten 5400.
    const struct {
        int failures;
        int retryAfter;
        qint64 pause;
    } cases[] = {
        {1, -1, 600},   {2, -1, 1800},   {3, -1, 5400},   {5, -1, 48600},
        {6, -1, 86400}, {40, -1, 86400}, {1, 7200, 7200}, {3, 60, 5400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(AcmeSchedule::PauseSeconds(c.failures, c.retryAfter), c.pause);
    }
}

TEST(AcmeExchange, RetryAfterIsSecondsOrADate) {
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds("120"), 120);
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds(" 0 "), 0);
    // Unusable text gives -1, the same value PauseSeconds takes for no wish from the server, while
    // 0 is a real answer.
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds(""), -1);
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds("soon"), -1);
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds("-5"), -1);
    // The number does not fit in 32 bits; it is held at one year, 31536000 seconds, instead of
    // wrapping or being rejected.
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds("99999999999"), 365 * 24 * 3600);
    const QByteArray inAnHour =
        QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::RFC2822Date).toLatin1();
    // The date carries whole seconds and the clock moves on between the two calls, so the result
    // may be slightly under 3600.
    EXPECT_NEAR(AcmeExchange::RetryAfterSeconds(inAnHour), 3600, 5);
    // A date in the past means no wait, so it gives 0 and not a negative number that could be
    // taken for -1.
    EXPECT_EQ(AcmeExchange::RetryAfterSeconds("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
}
