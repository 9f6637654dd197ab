#pragma once

#include <QByteArray>
#include <QString>

// Keeps the access password out of the settings file in clear. The password is sealed with a
// secret key (libsodium's crypto_secretbox: XSalsa20 and Poly1305) into one line of text,
// "sb1:" followed by the base64 of nonce and ciphertext, that fits a profile value. The key
// lives in the platform's credential store where one answers within a short time, otherwise
// in an owner-only key file beside the settings.
class PasswordStore {
public:
    static constexpr int CredentialStoreTimeoutMs = 2500;
    static constexpr const char* SealedPrefix = "sb1:";

    explicit PasswordStore(QString keyFilePath);

    // Whether the platform's credential store is asked at all (program-wide; tests turn it off).
    static void setCredentialStoreEnabled(bool enabled);

    // The stored form of `password`; an empty password is stored as empty text. Creates and
    // keeps a key when there is none yet; throws std::runtime_error when it cannot be kept.
    QString seal(const QString& password);
    // The password that `stored` holds, or empty text when it cannot be opened (no key, another
    // key, damaged or foreign text).
    QString open(const QString& stored);

    static bool isSealed(const QString& stored) { return stored.startsWith(QLatin1String(SealedPrefix)); }

private:
    // The key from the credential store or the key file; empty when there is none.
    QByteArray findKey();
    void keepNewKey(const QByteArray& key);
    bool askCredentialStore() const;

    QString keyFilePath_;
    QByteArray key_;                     // found or created during this run
    bool credentialStoreSilent_ = false; // did not answer once: not asked again this run
};
