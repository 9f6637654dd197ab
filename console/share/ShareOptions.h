// The command line of brindle-share.
#pragma once

#include "core/EncryptionPolicy.h"

#include <QString>
#include <QStringList>
#include <optional>

inline constexpr int kDefaultMaxClients = 10;
inline constexpr int kDefaultIdleTimeoutSeconds = 600;
inline constexpr int kDefaultMaxPerAddress = 8;

struct ShareOptions {
    QString folder; // as given
    QString listenAddress = QStringLiteral("0.0.0.0");
    int port = 62151;  // 0: any free port
    int pasvStart = 0; // 0 with size 0: any free port for each passive connection
    int pasvSize = 0;
    int maxClients = kDefaultMaxClients;                 // simultaneous connections; 0: no limit
    int maxPerAddress = kDefaultMaxPerAddress;           // connections from one address; 0: no limit
    int idleTimeoutSeconds = kDefaultIdleTimeoutSeconds; // a logged-in client silent this long leaves
    QString announcedAddress; // in passive replies; empty: the address the client connected to
    QString passwordFile;
    bool allowCreateDirectories = false;
    bool allowDeleteDirectories = false;
    bool allowUpload = false;
    bool allowDeleteFiles = false;
    bool allowRename = false;
    bool portMapping = true;          // ask the router to forward the ports (off: --no-port-mapping)
    bool check = false;               // --check: report whether a friend can reach this computer, then end
    QString reportPage;               // --report-page: the page that tells the public address (for --check)
    bool automaticCertificate = true; // obtain a public certificate (off: --no-automatic-certificate)
    QString acmeDirectory;            // the certificate authority's directory (https URL)
    QString acmeCaFile;               // roots trusted for the authority's own https address
    EncryptionMode encryption = EncryptionMode::Automatic; // --encryption
    QString tlsCertificate;                                // --tls-cert: the user's own certificate
    QString tlsKey;                                        // --tls-key ("" : in the certificate's file)
    bool requireTlsSessionReuse = false;                   // --require-tls-session-reuse
    int webPort = -1; // --web-port: the web page for browsers on this port (0: any; -1: none)
};

struct ShareOptionsResult {
    std::optional<ShareOptions> options; // empty when the command only prints (help, version) or fails
    QString output;                      // text for standard output (help, version)
    QString error;                       // a bad option: what is wrong
};

// Reads the arguments (the program name first).
ShareOptionsResult ParseShareOptions(const QStringList& arguments);
