// What an access password must be for the server to start: long enough that strangers who guess,
// at the few guesses a minute the server allows them, do not find it. The window and brindle-share
// refuse a shorter one with the same words; the window offers a generated passphrase instead.
#pragma once

#include <QString>

namespace PasswordRule {

inline constexpr int kMinimumLength = 8;

// Empty when `password` may be used; otherwise why not, in plain words (the password is never
// repeated).
QString Refusal(const QString& password);

// A new random passphrase: four groups of five letters and digits that cannot be mistaken for
// one another, joined by hyphens ("k7mqa-2xwpe-..."), about 100 bits of chance.
QString GeneratedPassphrase();

} // namespace PasswordRule
