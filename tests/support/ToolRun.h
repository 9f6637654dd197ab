// Real client programs (curl, lftp, Python) run from a test while its event loop serves them.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

struct ToolRun {
    bool finished = false; // ended within the time; false also when it did not start
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program while the event loop keeps the server going; bounded by timeoutMs, after which
// the program is killed.
ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000);
