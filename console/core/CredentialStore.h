#pragma once

#include <QString>
#include <optional>

// The platform's credential store (Secret Service, KWallet, the macOS keychain, the Windows
// credential manager) under the service name "Brindle", asked synchronously with a time limit:
// a store that does not answer in time counts as absent. User input is held back meanwhile.
namespace CredentialStore {

enum class Outcome {
    Done,     // the store answered and did what was asked
    NotFound, // the store answered: there is no such entry
    NoAnswer, // no store, an error, or no answer in time
};

Outcome read(const QString& key, int timeoutMs, QString* value);
Outcome write(const QString& key, const QString& value, int timeoutMs);

} // namespace CredentialStore
