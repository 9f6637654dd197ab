/*
 * Checks a chosen password's length and generates random passphrases with libsodium.
 */
#include "PasswordRule.h"

#include <sodium.h>

namespace PasswordRule {

QString Refusal(const QString& password) {
    if (password.isEmpty()) return QStringLiteral("the access password must not be empty");
    if (password.size() < kMinimumLength)
        return QStringLiteral(
                   "the access password is too short: it must have at least %1 characters, so that "
                   "strangers cannot guess it")
            .arg(kMinimumLength);
    return {};
}

QString GeneratedPassphrase() {
    // Without 0/o, 1/l/i: read aloud or copied by hand, no letter stands for another.
    static const char kSymbols[] = "abcdefghjkmnpqrstuvwxyz23456789";
    // Leaves out the terminating null: 31 symbols, so 20 draws give about 99 bits.
    constexpr uint32_t kCount = sizeof kSymbols - 1;
    // Callers must handle empty text, returned when libsodium cannot start.
    if (sodium_init() < 0) return {};
    QString text;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) text += QLatin1Char('-');
        // randombytes_uniform() avoids the bias a plain remainder would bring with 31 symbols.
        for (int i = 0; i < 5; ++i)
            text += QLatin1Char(kSymbols[randombytes_uniform(kCount)]);
    }
    return text;
}

} // namespace PasswordRule
