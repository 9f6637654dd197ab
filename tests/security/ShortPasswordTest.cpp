// A short access password is refused before the server starts, in plain words and without
// repeating it; the generated passphrase offered instead is long and new each time.
#include "core/PasswordRule.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

namespace {

TEST(SecurityShortPassword, ShorterThanEightIsRefusedAndTheOfferedPassphraseIsLong) {
    const struct {
        const char* password;
        bool refused;
    } cases[] = {{"", true}, {"S", true}, {"Secret1", true}, {"Secret12", false}, {"correct horse", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const QString refusal = PasswordRule::Refusal(QString::fromUtf8(c.password));
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << refusal.toStdString();
        if (*c.password) {
            EXPECT_FALSE(refusal.contains(QString::fromUtf8(c.password)));
        }
    }
    EXPECT_EQ(
        PasswordRule::Refusal(QStringLiteral("abc")),
        "the access password is too short: it must have at least 8 characters, so that strangers cannot "
        "guess it");
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString phrase = PasswordRule::GeneratedPassphrase();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-km-np-z2-9]{5}(-[a-km-np-z2-9]{5}){3}$"))
                        .match(phrase)
                        .hasMatch())
            << phrase.toStdString();
        EXPECT_TRUE(PasswordRule::Refusal(phrase).isEmpty());
        seen.insert(phrase);
    }
    EXPECT_EQ(seen.size(), 20u);
}

} // namespace
