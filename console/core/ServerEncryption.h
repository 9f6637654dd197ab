// Encryption of one server: picks the certificate in force from the store when the server
// starts, gives the engine its TLS context, answers the engine's questions with the
// "Encryption" setting (read at each decision) and logs failed handshakes.
#pragma once

#include "core/CertificateStore.h"
#include "core/ConsoleSettings.h"
#include "core/EncryptionPolicy.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ActivityLog;
class TFtpServer;
class TlsContext;

class ServerEncryption {
public:
    ServerEncryption(TFtpServer& server, EncryptionSettings settings, ActivityLog& log);

    // Binds the engine's TLS events (once, with the console's other events).
    void Bind();
    // Reads the store (own, automatic or self-signed) and puts the certificate in force; the
    // server's context keeps its connections while the certificate changes. Called at each start.
    void Prepare();
    // Replaces the certificate in force by the automatic one just installed, or after a change.
    void Refresh() { Prepare(); }

    CertificateStore& store() { return store_; }
    const CertificateStore::InForce& inForce() const { return inForce_; }
    EncryptionMode mode() const;
    QString statusLine() const { return EncryptionPolicy::StatusLine(mode(), inForce_); }
    QString fingerprintLine() const { return EncryptionPolicy::FingerprintLine(inForce_); }
    QString invitationNote() const { return EncryptionPolicy::InvitationNote(mode(), inForce_); }

private:
    TFtpServer& server_;
    EncryptionSettings settings_;
    ActivityLog& log_;
    CertificateStore store_;
    CertificateStore::InForce inForce_;
    std::shared_ptr<TlsContext> context_;
};
