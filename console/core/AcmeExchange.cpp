/*
 * Turns a GET, HEAD or POST into one AcmeReply, handed to the caller's Done from the event loop.
 * The three verbs build their request through requestFor and meet in Send, which ties the reply to
 * a timer and a size check. Both end an exchange by storing a reason and aborting, so the finished
 * handler is the one place where an answer is put together. AbortAll cuts that path by removing a
 * mark from the reply.
 */
#include "core/AcmeExchange.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

namespace {

const char* const kExchangeProperty = "acmeExchange";

} // namespace

AcmeExchange::AcmeExchange(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

// A date already past gives 0, which stays distinct from the -1 of a missing or unreadable value;
// "120" gives 120 and "-5" gives -1.
int AcmeExchange::RetryAfterSeconds(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return -1;
    bool number = false;
    const long long seconds = text.toLongLong(&number);
    // The cap of 365 days, 31536000 seconds, comes before the cast because a larger number might
    // not fit an int.
    if (number) return seconds < 0 ? -1 : static_cast<int>(std::min<long long>(seconds, 365LL * 24 * 3600));
    // An HTTP date ("Thu, 01 Jan 1970 00:00:00 GMT") is RFC 2822's form with the zone as a name.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return -1;
    return static_cast<int>(
        std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, 365LL * 24 * 3600));
}

namespace {

QNetworkRequest requestFor(const QString& url, const QList<QSslCertificate>& extraRoots) {
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A cached reply could bring back a nonce that was already used.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Brindle"));
    if (!extraRoots.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to a copy of the default configuration, so the system's roots still count and
        // other requests are not affected.
        tls.addCaCertificates(extraRoots);
        request.setSslConfiguration(tls);
    }
    return request;
}

} // namespace

void AcmeExchange::Get(const QString& url, Done done) {
    Send(network_->get(requestFor(url, extraRoots_)), std::move(done));
}

void AcmeExchange::Head(const QString& url, Done done) {
    Send(network_->head(requestFor(url, extraRoots_)), std::move(done));
}

void AcmeExchange::Post(const QString& url, const QByteArray& body, Done done) {
    QNetworkRequest request = requestFor(url, extraRoots_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/jose+json"));
    Send(network_->post(request, body), std::move(done));
}

void AcmeExchange::AbortAll() {
    const auto replies = findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->setProperty(kExchangeProperty, QVariant()); // its Done is not wanted any more
        reply->disconnect(this);
        // abort() emits finished(), so the mark and the connections have to be gone by now.
        reply->abort();
        reply->deleteLater();
    }
}

void AcmeExchange::Send(QNetworkReply* reply, Done done) {
    // Replies are made children of the manager; reparent them so AbortAll() finds them.
    reply->setParent(this);
    reply->setProperty(kExchangeProperty, true);
    // Shared by the timer, the size check and the finished handler; empty means neither limit was
    // hit. It is set before abort(), since finished() can run inside that call.
    auto failure = std::make_shared<QString>();
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, failure, ms = timeoutMs_] {
        *failure = QStringLiteral("no whole reply within %1 s").arg(ms / 1000.0);
        reply->abort();
    });
    timer->start(timeoutMs_);
    const qint64 limit = maxReplyBytes_;
    auto tooLarge = [reply, failure, limit](qint64 received) {
        // With a limit of 262144 bytes, 262144 pass and 262145 end the exchange. The first reason
        // stored is kept.
        if (received <= limit || !failure->isEmpty()) return;
        *failure = QStringLiteral("the reply is larger than %1 KiB").arg(limit / 1024);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        // A declared length over the limit ends the exchange before the body is read; without one,
        // the running count below does it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) tooLarge(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [tooLarge](qint64 received, qint64) { tooLarge(received); });
    connect(reply, &QNetworkReply::finished, this, [reply, failure, done = std::move(done)] {
        reply->deleteLater();
        if (!reply->property(kExchangeProperty).isValid()) return;
        AcmeReply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.nonce = reply->rawHeader("Replay-Nonce");
        answer.location = QString::fromLatin1(reply->rawHeader("Location"));
        answer.contentType = reply->rawHeader("Content-Type");
        answer.retryAfterSeconds = RetryAfterSeconds(reply->rawHeader("Retry-After"));
        // The status may be set even though the body was cut off, so a caller has to look at
        // failure first.
        if (!failure->isEmpty()) {
            answer.failure = *failure;
        } else {
            answer.body = reply->readAll();
            // An error status still carries its problem document; only a failed transport counts.
            if (answer.status == 0) answer.failure = reply->errorString();
        }
        done(answer);
    });
}
