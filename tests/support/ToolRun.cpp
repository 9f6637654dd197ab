/*
 * Starts an external program, keeps this thread's event loop turning until it ends or its time is
 * up, and collects its exit code and output.
 */
#include "ToolRun.h"

#include "EventPump.h"

#include <QProcess>

ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs) {
    ToolRun run;
    QProcess p;
    p.start(program, args);
    // This wait blocks without turning the caller's event loop; on failure the result keeps
    // exitCode -1 and finished false.
    if (!p.waitForStarted(10000)) {
        run.err = "did not start";
        return run;
    }
    // `finished` says that the program ended in time, not that it succeeded; the exit code tells
    // that.
    run.finished = PumpUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        p.kill();
        // Waits for the killed process to be gone, so that its remaining output can be read and
        // QProcess is not destroyed while it still runs.
        p.waitForFinished(5000);
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}
