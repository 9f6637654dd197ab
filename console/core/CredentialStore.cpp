/*
 * Turns the keychain library's asynchronous jobs into calls that return an Outcome. read and write
 * each build a job and give it to runJob, which starts it and runs a local event loop until the
 * job finishes or the time is up.
 */
#include "core/CredentialStore.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <qt6keychain/keychain.h>

namespace CredentialStore {
namespace {

const QString kServiceName = QStringLiteral("Brindle");

// Runs `job` (which deletes itself once finished) and waits for it at most `timeoutMs`.
Outcome runJob(QKeychain::Job* job, int timeoutMs, std::function<void(QKeychain::Job*)> onSuccess) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    // Empty means no answer yet; after a timeout value_or turns that into NoAnswer.
    auto outcome = std::make_shared<std::optional<Outcome>>();
    // The loop is the connection's context: once runJob returns, this handler is gone, so a late
    // answer cannot write through the caller's value pointer.
    QObject::connect(
        job, &QKeychain::Job::finished, &loop, [&loop, outcome, onSuccess](QKeychain::Job* done) {
            if (done->error() == QKeychain::NoError) {
                *outcome = Outcome::Done;
                onSuccess(done);
            } else {
                *outcome = done->error() == QKeychain::EntryNotFound ? Outcome::NotFound : Outcome::NoAnswer;
            }
            loop.quit();
        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // If the job finished inside start(), its quit() came before exec() and would not end it, so
    // the loop is not entered.
    if (!*outcome) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome->value_or(Outcome::NoAnswer);
}

} // namespace

Outcome read(const QString& key, int timeoutMs, QString* value) {
    auto* job = new QKeychain::ReadPasswordJob(kServiceName);
    job->setKey(key);
    return runJob(job, timeoutMs, [value](QKeychain::Job* done) {
        *value = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
}

Outcome write(const QString& key, const QString& value, int timeoutMs) {
    auto* job = new QKeychain::WritePasswordJob(kServiceName);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job, timeoutMs, [](QKeychain::Job*) {});
}

} // namespace CredentialStore
