#include "core/CredentialStore.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>

namespace CredentialStore {
namespace {

const QString ServiceName = QStringLiteral("Brindle");

// Runs `job` (which deletes itself once finished) and waits for it at most `timeoutMs`.
// Returns false when it did not finish in time or finished with an error.
bool runJob(QKeychain::Job* job, int timeoutMs, std::function<void(QKeychain::Job*)> onSuccess) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    auto outcome = std::make_shared<int>(0); // 0 running, 1 succeeded, 2 failed
    QObject::connect(job, &QKeychain::Job::finished, &loop,
                     [&loop, outcome, onSuccess](QKeychain::Job* done) {
                         if (done->error() == QKeychain::NoError) {
                             *outcome = 1;
                             onSuccess(done);
                         } else {
                             *outcome = 2;
                         }
                         loop.quit();
                     });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (*outcome == 0) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *outcome == 1;
}

} // namespace

std::optional<QString> read(const QString& key, int timeoutMs) {
    auto* job = new QKeychain::ReadPasswordJob(ServiceName);
    job->setKey(key);
    std::optional<QString> value;
    if (!runJob(job, timeoutMs, [&value](QKeychain::Job* done) {
            value = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
        }))
        return std::nullopt;
    return value;
}

bool write(const QString& key, const QString& value, int timeoutMs) {
    auto* job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job, timeoutMs, [](QKeychain::Job*) {});
}

} // namespace CredentialStore
