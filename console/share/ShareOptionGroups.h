// brindle-share's options, one group per concern. A group declares its options (in the order --help
// lists them) and reads them into ShareOptions; ParseShareOptions runs the groups in the order of
// kShareOptionGroups. A new option goes into its group's two functions; a new group is a Declare/Read
// pair (here or in a file of its own) and one row of the table.
#pragma once

#include "ShareOptions.h"

#include <QCommandLineParser>

namespace ShareOptionGroups {

// Reads an optional number option into value; returns what is wrong, or an empty text.
QString ReadNumber(const QCommandLineParser& parser, const QString& name, int low, int high, int& value);

void DeclareFolder(QCommandLineParser& parser);
QString ReadFolder(const QCommandLineParser& parser, ShareOptions& options);

void DeclareListening(QCommandLineParser& parser); // --port, --listen
QString ReadListening(const QCommandLineParser& parser, ShareOptions& options);

void DeclarePassiveRange(QCommandLineParser& parser); // --pasv-start, --pasv-size
QString ReadPassiveRange(const QCommandLineParser& parser, ShareOptions& options);

void DeclareLimits(QCommandLineParser& parser); // --max-clients, --max-per-address, --idle-timeout
QString ReadLimits(const QCommandLineParser& parser, ShareOptions& options);

void DeclareAnnouncedAddress(QCommandLineParser& parser); // --address
QString ReadAnnouncedAddress(const QCommandLineParser& parser, ShareOptions& options);

void DeclarePasswordFile(QCommandLineParser& parser); // --password-file
QString ReadPasswordFile(const QCommandLineParser& parser, ShareOptions& options);

void DeclareRights(QCommandLineParser& parser); // --allow-…
QString ReadRights(const QCommandLineParser& parser, ShareOptions& options);

void DeclareReachability(QCommandLineParser& parser); // --no-port-mapping, --check, --report-page
QString ReadReachability(const QCommandLineParser& parser, ShareOptions& options);

// --no-automatic-certificate, --acme-directory, --acme-ca-file (ShareCertificateOptions.cpp)
void DeclareAutomaticCertificate(QCommandLineParser& parser);
QString ReadAutomaticCertificate(const QCommandLineParser& parser, ShareOptions& options);
// --encryption, --tls-cert, --tls-key, --require-tls-session-reuse (ShareEncryptionOptions.cpp)
void DeclareEncryption(QCommandLineParser& parser);
QString ReadEncryption(const QCommandLineParser& parser, ShareOptions& options);
void DeclareWeb(QCommandLineParser& parser); // --web-port
QString ReadWeb(const QCommandLineParser& parser, ShareOptions& options);

} // namespace ShareOptionGroups

struct ShareOptionGroup {
    void (*declare)(QCommandLineParser& parser);
    QString (*read)(const QCommandLineParser& parser, ShareOptions& options); // empty: all is well
};

inline constexpr ShareOptionGroup kShareOptionGroups[] = {
    {ShareOptionGroups::DeclareFolder, ShareOptionGroups::ReadFolder},
    {ShareOptionGroups::DeclareListening, ShareOptionGroups::ReadListening},
    {ShareOptionGroups::DeclarePassiveRange, ShareOptionGroups::ReadPassiveRange},
    {ShareOptionGroups::DeclareLimits, ShareOptionGroups::ReadLimits},
    {ShareOptionGroups::DeclareAnnouncedAddress, ShareOptionGroups::ReadAnnouncedAddress},
    {ShareOptionGroups::DeclarePasswordFile, ShareOptionGroups::ReadPasswordFile},
    {ShareOptionGroups::DeclareRights, ShareOptionGroups::ReadRights},
    {ShareOptionGroups::DeclareReachability, ShareOptionGroups::ReadReachability},
    {ShareOptionGroups::DeclareAutomaticCertificate, ShareOptionGroups::ReadAutomaticCertificate},
    {ShareOptionGroups::DeclareEncryption, ShareOptionGroups::ReadEncryption},
    {ShareOptionGroups::DeclareWeb, ShareOptionGroups::ReadWeb},
};
