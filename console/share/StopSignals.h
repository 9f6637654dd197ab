// Turns SIGINT and SIGTERM into a Qt signal on the event loop's thread (through a pipe that the
// signal handler writes to and a QSocketNotifier that watches it).
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    bool ok() const { return notifier_ != nullptr; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};
