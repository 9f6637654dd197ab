// The folder brindle-share is asked to share: it must exist, be a folder and be one the access
// policy can share.
#pragma once

#include <QString>

struct SharedFolderCheck {
    QString path;  // absolute and clean, when the folder can be shared
    QString error; // else what is wrong
};

SharedFolderCheck CheckSharedFolder(const QString& given);
