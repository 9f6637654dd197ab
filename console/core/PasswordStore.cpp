/*
 * Seals a password into one line of text and opens it again, with one secret key kept across runs.
 * Both directions get the key from findKey(), which tries memory, then the credential store, then
 * the key file. Only seal() creates a key, and it stores that key before encrypting, so no sealed
 * text is returned whose key could not be kept. Opening reports each failure it detects as empty
 * text, while a failure to start libsodium throws.
 */
#include "core/PasswordStore.h"

#include "core/CredentialStore.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <sodium.h>
#include <stdexcept>

namespace {

constexpr const char* kCredentialKeyName = "settings-password-key";
bool credentialStoreOn = true;

void initSodium() {
    if (sodium_init() < 0) throw std::runtime_error("The encryption library could not be initialised.");
}

QByteArray decodeKey(const QByteArray& text) {
    // Trimming removes the newline that keepNewKey() writes. Damaged base64 or a wrong length
    // counts as no key, so callers can rely on the exact size libsodium needs.
    const QByteArray key = QByteArray::fromBase64(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return key.size() == crypto_secretbox_KEYBYTES ? key : QByteArray();
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

PasswordStore::PasswordStore(QString keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

void PasswordStore::setCredentialStoreEnabled(bool enabled) {
    credentialStoreOn = enabled;
}

bool PasswordStore::askCredentialStore() const {
    return credentialStoreOn && !credentialStoreSilent_;
}

QByteArray PasswordStore::findKey() {
    if (!key_.isEmpty()) return key_;
    if (askCredentialStore()) {
        QString text;
        const auto outcome =
            CredentialStore::read(QLatin1String(kCredentialKeyName), CredentialStoreTimeoutMs, &text);
        if (outcome == CredentialStore::Outcome::Done) key_ = decodeKey(text.toLatin1());
        // Only a missing answer silences the store; a store that answers without a key is still
        // offered the new one in keepNewKey().
        credentialStoreSilent_ = outcome == CredentialStore::Outcome::NoAnswer;
    }
    if (key_.isEmpty()) {
        QFile file(keyFilePath_);
        if (file.open(QIODevice::ReadOnly)) key_ = decodeKey(file.read(1024));
    }
    return key_;
}

void PasswordStore::keepNewKey(const QByteArray& key) {
    const QByteArray text = key.toBase64();
    if (askCredentialStore()) {
        const auto outcome = CredentialStore::write(QLatin1String(kCredentialKeyName),
                                                    QString::fromLatin1(text), CredentialStoreTimeoutMs);
        if (outcome == CredentialStore::Outcome::Done) {
            key_ = key;
            return;
        }
        // After any failed write the key goes to the file, and this object stops asking the store.
        credentialStoreSilent_ = true;
    }
    QSaveFile file(keyFilePath_);
    bool ok = file.open(QIODevice::WriteOnly);
    // Permissions are narrowed before the key is written, and commit() puts the file in place only
    // once complete.
    ok = ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ok = ok && file.write(text + '\n') == text.size() + 1;
    ok = ok && file.commit();
    if (!ok)
        throw std::runtime_error(QStringLiteral("Unable to write to %1").arg(keyFilePath_).toStdString());
    // Reached only once the key is on disk; after a throw, key_ stays empty.
    key_ = key;
}

QString PasswordStore::seal(const QString& password) {
    if (password.isEmpty()) return {};
    initSodium();
    QByteArray key = findKey();
    if (key.isEmpty()) {
        key.resize(crypto_secretbox_KEYBYTES);
        crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
        keepNewKey(key);
    }
    const QByteArray plain = password.toUtf8();
    // The layout is nonce (24 bytes), then authentication tag (16) and ciphertext. An 8-byte
    // password gives 48 bytes, which is 64 base64 characters after the prefix.
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not repeat under the same key, so each seal draws a new one; the same password
    // therefore gives different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytes(plain),
                          static_cast<unsigned long long>(plain.size()), nonce, bytes(key));
    return QLatin1String(SealedPrefix) + QString::fromLatin1(sealed.toBase64());
}

QString PasswordStore::open(const QString& stored) {
    if (!isSealed(stored)) return {};
    const QByteArray sealed = QByteArray::fromBase64(
        stored.mid(qsizetype(std::strlen(SealedPrefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Guarantees that the sizes computed below cannot become negative.
    if (sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return {};
    initSodium();
    const QByteArray key = findKey();
    if (key.isEmpty()) return {};
    const unsigned char* nonce = bytes(sealed);
    const qsizetype cipherSize = sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    // The tag is checked before decryption, so a wrong key or altered text ends here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce, bytes(key)) != 0)
        return {};
    return QString::fromUtf8(plain);
}
