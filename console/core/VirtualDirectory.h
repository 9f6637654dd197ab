// The built-in virtual directory: a folder "VIRTUAL" at the root of drive C whose listing and
// files are generated in memory. A client served from it has UserData 1 and a DataStream that
// this class created and frees.
#pragma once

#include "FtpTypes.h"

#include <QByteArray>

class TFtpCtrlSocket;
class ActivityLog;

class VirtualDirectory {
public:
    static constexpr const char* kRoot = "C:\\";
    static constexpr const char* kFolder = "C:\\VIRTUAL\\";
    static constexpr const char* kForbiddenPrefix = "C:\\VIRTUAL\\FORBIDEN";
    static constexpr const char* kRefusal = "Access prohibed !";

    static QByteArray RootEntry();
    static QByteArray DetailedListing();
    static QByteArray NameListing();
    static QByteArray GeneratedFile(const TFtpString& filePath);

    explicit VirtualDirectory(ActivityLog& log);

    // OnAlterDirectory: a detailed listing made in C:\ gets the VIRTUAL entry appended.
    void AlterDirectory(TFtpCtrlSocket& client, bool detailed);
    // OnBuildDirectory: in C:\VIRTUAL\ the listing comes from memory.
    void BuildDirectory(TFtpCtrlSocket& client, bool detailed);
    // OnRetrSessionConnected with error 0: a file below C:\VIRTUAL\ comes from memory, one whose
    // path begins with the forbidden prefix is refused (raises FtpServerException).
    void RetrSessionConnected(TFtpCtrlSocket& client);
    // OnRetrSessionClosed, and a client leaving: frees the stream this class gave the client.
    void ReleaseStream(TFtpCtrlSocket& client);

private:
    void GiveStream(TFtpCtrlSocket& client, const QByteArray& content);

    ActivityLog& log_;
};
