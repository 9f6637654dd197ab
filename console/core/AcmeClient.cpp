/*
 * Runs one certificate round as a chain of asynchronous steps: directory, account, order,
 * authorizations, finalizing, polling and download. Each step sends a request and starts the next
 * from its reply handler. Requests after the directory go through a common signing path that
 * supplies a nonce and repeats the request when the nonce is refused. A round ends in obtained,
 * failed or a silent cancel, all of which clean up through one method. A round counter lets
 * delayed callbacks notice that their round is over, and a single timer limits the whole round.
 */
#include "core/AcmeClient.h"

#include "core/AcmeCertificates.h"

#include <QTimer>

#include <algorithm>

namespace {

// The longest wait asked by a Retry-After that the round still honours while polling; a longer
// one ends the round (the caller's back-off takes over).
constexpr int kMaxPollWaitSeconds = 10;

// A transport failure is shown alone. Otherwise the text grows from what the body offers: status
// 429 with type rateLimited and detail "too many" reads "HTTP 429, rateLimited: too many".
QString statusWords(const AcmeReply& reply) {
    if (!reply.failure.isEmpty()) return AcmeMessages::Shown(reply.failure);
    const AcmeMessages::Problem problem = AcmeMessages::ReadProblem(reply.body);
    QString words = QStringLiteral("HTTP %1").arg(reply.status);
    if (!problem.type.isEmpty()) words += QStringLiteral(", ") + problem.type;
    if (!problem.detail.isEmpty()) words += QStringLiteral(": ") + problem.detail;
    return words;
}

} // namespace

// The solver is kept by reference and used until destruction, so it must outlive the client. The
// deadline covers the round as a whole, however many requests and waits it takes.
AcmeClient::AcmeClient(Settings settings, AcmeChallengeSolver& solver, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), solver_(solver), exchange_(new AcmeExchange(this)),
      deadline_(new QTimer(this)) {
    exchange_->SetExtraRoots(settings_.extraRoots);
    exchange_->SetLimits(settings_.exchangeTimeoutMs, settings_.maxReplyBytes);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("the certificate authority did not finish within %1 s")
                 .arg(settings_.roundTimeoutMs / 1000));
    });
}

void AcmeClient::SetExtraRoots(const QList<QSslCertificate>& roots) {
    settings_.extraRoots = roots;
    exchange_->SetExtraRoots(roots);
}

// Ends a running round without a signal, which also withdraws any answer still being shown.
// exchange_ and deadline_ are children of this object and still exist at this point.
AcmeClient::~AcmeClient() {
    Cancel();
}

// A call during a running round is ignored. State from an earlier round is cleared first; kid_ in
// particular must be empty, because the account request is signed before an account address is
// known.
void AcmeClient::Obtain(const QStringList& addresses) {
    if (busy_) return;
    busy_ = true;
    // The counter changes at the start and at the end of a round. A callback that captured the old
    // value then differs from round_ and does nothing, even if a new round has begun meanwhile.
    ++round_;
    addresses_ = addresses;
    kid_.clear();
    orderUrl_.clear();
    profile_.clear();
    deadline_->start(settings_.roundTimeoutMs);
    QString why;
    accountKey_ = AcmeKey::LoadOrCreate(settings_.accountKeyPath, why);
    if (accountKey_.isNull()) {
        // Reported on the next turn, so that Obtain() never signals before it returns.
        QTimer::singleShot(0, this, [this, why, round = round_] {
            if (round == round_) Fail(QStringLiteral("the account key: ") + why);
        });
        return;
    }
    // Starting on the next turn of the event loop lets the caller finish its own work before the
    // first progress signal.
    QTimer::singleShot(0, this, [this, round = round_] {
        if (round == round_) ReadDirectory();
    });
}

void AcmeClient::Cancel() {
    if (!busy_) return;
    Finish();
}

// Common end of every round. busy_ falls first, so a Fail reached from the clean-up below returns
// at once instead of reporting a second result. The certificate key is dropped here, so whoever
// still needs it must copy it beforehand.
void AcmeClient::Finish() {
    busy_ = false;
    ++round_;
    deadline_->stop();
    certificateKeyPem_.clear();
    exchange_->AbortAll();
    solver_.Withdraw();
}

// Cleans up before emitting, so a slot connected to failed finds the client idle and may call
// Obtain again. Only the first failure of a round is reported.
void AcmeClient::Fail(const QString& reason, int retryAfterSeconds) {
    if (!busy_) return;
    Finish();
    emit failed(reason, retryAfterSeconds);
}

// Returns true when the reply is not one of the wanted statuses, and by then the round has already
// been ended through Fail; the caller must simply return. A Retry-After in the reply is passed on,
// so that whoever hears failed can wait as long as asked.
bool AcmeClient::Refused(const AcmeReply& reply, const char* what, std::initializer_list<int> wanted) {
    if (reply.failure.isEmpty() && std::find(wanted.begin(), wanted.end(), reply.status) != wanted.end())
        return false;
    const AcmeMessages::Problem problem = AcmeMessages::ReadProblem(reply.body);
    QString reason = QStringLiteral("%1: %2").arg(QLatin1String(what), statusWords(reply));
    if (problem.type == QLatin1String("rateLimited"))
        reason = QStringLiteral("the certificate authority limits how often it issues (%1)")
                     .arg(statusWords(reply));
    Fail(reason, reply.retryAfterSeconds);
    return true;
}

void AcmeClient::ReadDirectory() {
    emit progress(QStringLiteral("asking %1").arg(AcmeMessages::Shown(settings_.directoryUrl)));
    exchange_->Get(settings_.directoryUrl, [this](const AcmeReply& reply) {
        if (Refused(reply, "the directory", {200})) return;
        directory_ = AcmeMessages::ReadDirectory(reply.body);
        if (!directory_.fault.isEmpty()) return Fail(directory_.fault);
        // The wanted profile is used only if the directory offers it. Otherwise profile_ stays
        // empty, the order is placed without one, and obtained reports the empty name.
        if (directory_.profiles.contains(settings_.profile)) profile_ = settings_.profile;
        NewAccount();
    });
}

// Runs next at once when a nonce is left over from an earlier reply, and otherwise fetches one
// first. So next may run before this method returns. If no nonce can be had, the round fails and
// next is never called.
void AcmeClient::WithNonce(std::function<void()> next) {
    if (!nonce_.isEmpty()) return next();
    exchange_->Head(directory_.newNonce, [this, next = std::move(next)](const AcmeReply& reply) {
        if (!reply.failure.isEmpty() || reply.nonce.isEmpty())
            return Fail(
                QStringLiteral("no nonce from the certificate authority (%1)").arg(statusWords(reply)));
        nonce_ = QString::fromLatin1(reply.nonce);
        next();
    });
}

// Sends a signed POST and hands the reply to next. An empty payload is ACME's way of reading a
// resource with a signed request. badNonces counts the refusals so far for this one request.
void AcmeClient::Signed(const QString& url, const QByteArray& payload, Step next, int badNonces) {
    WithNonce([this, url, payload, next = std::move(next), badNonces]() mutable {
        const QByteArray body = AcmeMessages::SignedRequest(accountKey_, url, nonce_, kid_, payload);
        nonce_.clear(); // a nonce is good for one request
        exchange_->Post(
            url, body, [this, url, payload, next = std::move(next), badNonces](const AcmeReply& reply) {
                // The nonce is taken from error replies too, and before the badNonce test, so a
                // repeated request can use the new one without a separate fetch.
                if (!reply.nonce.isEmpty()) nonce_ = QString::fromLatin1(reply.nonce);
                if (reply.failure.isEmpty() && reply.status == 400 &&
                    AcmeMessages::ReadProblem(reply.body).type == QLatin1String("badNonce")) {
                    // The first attempt carries 0, so a request is sent at most kBadNonceRetries +
                    // 1 times; if the constant were 2, the third refusal would end the round.
                    if (badNonces >= kBadNonceRetries)
                        return Fail(QStringLiteral("the certificate authority refused %1 nonces in a row")
                                        .arg(badNonces + 1));
                    emit progress(QStringLiteral("the certificate authority refused a nonce; asking again"));
                    return Signed(url, payload, next, badNonces + 1);
                }
                // Every other reply arrives here, including transport failures and error statuses,
                // so each next has to check it with Refused before reading the body.
                next(reply);
            });
    });
}

// The authority answers 201 for a new account and 200 when this key already has one, so the same
// request serves the first round and later ones.
void AcmeClient::NewAccount() {
    Signed(directory_.newAccount, AcmeMessages::NewAccountPayload(), [this](const AcmeReply& reply) {
        if (Refused(reply, "the account", {200, 201})) return;
        // The prefix test also catches a reply without a Location header, whose text is empty.
        // Signing with an empty kid_ would present later requests as if no account existed.
        if (!reply.location.startsWith(QLatin1String("https://")))
            return Fail(QStringLiteral("the account: the certificate authority named no account address"));
        kid_ = reply.location;
        NewOrder();
    });
}

void AcmeClient::NewOrder() {
    emit progress(QStringLiteral("ordering a certificate for %1%2")
                      .arg(addresses_.join(QStringLiteral(", ")),
                           profile_.isEmpty() ? QString() : QStringLiteral(" (profile %1)").arg(profile_)));
    Signed(directory_.newOrder, AcmeMessages::NewOrderPayload(addresses_, profile_),
           [this](const AcmeReply& reply) {
               if (Refused(reply, "the order", {201})) return;
               order_ = AcmeMessages::ReadOrder(reply.body);
               if (!order_.fault.isEmpty()) return Fail(QStringLiteral("the order: ") + order_.fault);
               if (!reply.location.startsWith(QLatin1String("https://")))
                   return Fail(QStringLiteral("the order: the certificate authority named no order address"));
               // The order's own address comes only in the Location header, so it is kept here for
               // all later polling.
               orderUrl_ = reply.location;
               pendingAuthorizations_ = order_.authorizations;
               NextAuthorization();
           });
}

// Handles one authorization at a time, taking it off the pending list before asking about it. When
// the list is empty the order is polled until it leaves "pending", and only then finalized.
void AcmeClient::NextAuthorization() {
    if (pendingAuthorizations_.isEmpty()) {
        PollOrder([this](const AcmeMessages::Order&) { FinalizeOrder(); });
        return;
    }
    const QString url = pendingAuthorizations_.takeFirst();
    Signed(url, QByteArray(), [this, url](const AcmeReply& reply) {
        if (Refused(reply, "the authorization", {200})) return;
        const AcmeMessages::Authorization authorization = AcmeMessages::ReadAuthorization(reply.body);
        if (!authorization.fault.isEmpty())
            return Fail(QStringLiteral("the authorization: ") + authorization.fault);
        // Nothing has to be proved again for an address the authority already holds as valid, so
        // this one is passed over.
        if (authorization.status == QLatin1String("valid")) return NextAuthorization();
        if (authorization.status != QLatin1String("pending"))
            return Fail(QStringLiteral("the authorization for %1 is %2")
                            .arg(authorization.identifierValue, authorization.status));
        // Refuses to prove control of anything this round did not order. The comparison is by
        // text, so addresses_ must be written the way the authority writes them.
        if (authorization.identifierType != QLatin1String("ip") ||
            !addresses_.contains(authorization.identifierValue))
            return Fail(QStringLiteral("the authorization names %1, which was not ordered")
                            .arg(authorization.identifierValue));
        Answer(url, authorization, 0);
    });
}

// Tries the solver's types in order, starting at typeIndex, and skips those the authority did not
// offer. The loop ends at the first match, because its outcome arrives in a callback; a failure
// there calls Answer again with typeIndex + 1. With two types and the first one failing, the
// second call starts at 1, and if that fails too, a third at 2 finds nothing and ends the round.
void AcmeClient::Answer(const QString& url, const AcmeMessages::Authorization& authorization, int typeIndex) {
    const QStringList types = solver_.Types();
    for (; typeIndex < types.size(); ++typeIndex) {
        const auto found =
            std::find_if(authorization.challenges.begin(), authorization.challenges.end(),
                         [&](const AcmeMessages::Challenge& c) { return c.type == types[typeIndex]; });
        if (found == authorization.challenges.end()) continue;
        const AcmeMessages::Challenge challenge = *found;
        const QByteArray keyAuthorization = AcmeMessages::KeyAuthorization(challenge.token, accountKey_);
        solver_.Prepare(
            challenge.type, authorization.identifierValue, challenge.token, keyAuthorization,
            [this, url, authorization, typeIndex, challenge, round = round_](const QString& failure) {
                // Opening a port at the router can outlast the round; a late result must not send
                // requests for a round that has been cancelled or replaced.
                if (round != round_) return;
                if (!failure.isEmpty()) {
                    emit progress(QStringLiteral("%1 cannot be answered: %2").arg(challenge.type, failure));
                    return Answer(url, authorization, typeIndex + 1);
                }
                emit progress(
                    QStringLiteral("answering %1 for %2").arg(challenge.type, authorization.identifierValue));
                // The empty JSON object tells the authority to begin validating. It is sent only
                // after Prepare has succeeded, since the authority may connect immediately.
                Signed(challenge.url, QByteArrayLiteral("{}"), [this, url](const AcmeReply& reply) {
                    if (Refused(reply, "the challenge", {200})) return;
                    Later([this, url] { PollAuthorization(url); }, reply.retryAfterSeconds);
                });
            });
        return;
    }
    Fail(QStringLiteral("no challenge for %1 could be answered").arg(authorization.identifierValue));
}

// Runs next after a pause, unless the round has ended by then. Every repeated poll goes through
// here, so none can run without a delay.
void AcmeClient::Later(std::function<void()> next, int retryAfterSeconds) {
    if (retryAfterSeconds > kMaxPollWaitSeconds)
        return Fail(QStringLiteral("the certificate authority asked to wait %1 s").arg(retryAfterSeconds),
                    retryAfterSeconds);
    // The longer of the two waits counts: an interval of 2000 ms and a Retry-After of 5 give 5000
    // ms, while a value of -1 gives -1000 and leaves the interval in force. A Retry-After of 10 is
    // still waited for; 11 has already failed the round above.
    const int waitMs = std::max(settings_.pollIntervalMs, retryAfterSeconds * 1000);
    QTimer::singleShot(waitMs, this, [this, next = std::move(next), round = round_] {
        if (round == round_) next();
    });
}

// Repeats until the authority decides. "pending" and "processing" both mean it is still checking;
// any status other than these and "valid" is final and ends the round with the authority's own
// explanation if it gave one.
void AcmeClient::PollAuthorization(const QString& url) {
    Signed(url, QByteArray(), [this, url](const AcmeReply& reply) {
        if (Refused(reply, "the authorization", {200})) return;
        const AcmeMessages::Authorization authorization = AcmeMessages::ReadAuthorization(reply.body);
        if (!authorization.fault.isEmpty())
            return Fail(QStringLiteral("the authorization: ") + authorization.fault);
        if (authorization.status == QLatin1String("valid")) {
            emit progress(QStringLiteral("%1 is validated").arg(authorization.identifierValue));
            return NextAuthorization();
        }
        if (authorization.status == QLatin1String("pending") ||
            authorization.status == QLatin1String("processing"))
            return Later([this, url] { PollAuthorization(url); }, reply.retryAfterSeconds);
        QString reason = QStringLiteral("the certificate authority could not validate %1 (%2)")
                             .arg(authorization.identifierValue, authorization.status);
        if (!authorization.problem.isEmpty()) reason += QStringLiteral(": ") + authorization.problem;
        Fail(reason);
    });
}

// Reads the order again and again while it is "pending" or "processing", fails on "invalid", and
// passes any other status to ready. The callback therefore still has to tell "ready" from "valid".
// order_ is refreshed on each pass, which is what FinalizeOrder reads.
void AcmeClient::PollOrder(std::function<void(const AcmeMessages::Order&)> ready) {
    Signed(orderUrl_, QByteArray(), [this, ready = std::move(ready)](const AcmeReply& reply) mutable {
        if (Refused(reply, "the order", {200})) return;
        const AcmeMessages::Order order = AcmeMessages::ReadOrder(reply.body);
        if (!order.fault.isEmpty()) return Fail(QStringLiteral("the order: ") + order.fault);
        order_ = order;
        const bool waitingForIssue = order.status == QLatin1String("processing");
        const bool waitingForChallenges = order.status == QLatin1String("pending");
        if (order.status == QLatin1String("invalid")) {
            QString reason = QStringLiteral("the certificate authority refused the order");
            if (!order.problem.isEmpty()) reason += QStringLiteral(": ") + order.problem;
            return Fail(reason);
        }
        if (waitingForIssue || waitingForChallenges)
            return Later([this, ready = std::move(ready)]() mutable { PollOrder(std::move(ready)); },
                         reply.retryAfterSeconds);
        ready(order);
    });
}

void AcmeClient::FinalizeOrder() {
    if (order_.status == QLatin1String("valid")) return DownloadChain(order_.certificate);
    if (order_.status != QLatin1String("ready"))
        return Fail(QStringLiteral("the order is %1, not ready to finalize").arg(order_.status));
    // Each certificate gets a new key, separate from the account key that signs the requests. Its
    // PEM travels in the callback and reaches certificateKeyPem_ only once the authority has
    // accepted the request.
    const AcmeKey certificateKey = AcmeKey::Generate();
    const QByteArray request = AcmeCertificates::RequestDer(certificateKey, addresses_);
    if (request.isEmpty()) return Fail(QStringLiteral("the certificate request could not be made"));
    const QByteArray keyPem = certificateKey.PrivatePem();
    Signed(order_.finalize, AcmeMessages::FinalizePayload(request), [this, keyPem](const AcmeReply& reply) {
        if (Refused(reply, "finalizing the order", {200})) return;
        certificateKeyPem_ = keyPem;
        PollForCertificate(reply.retryAfterSeconds);
    });
}

// Waits before the first look, using the delay the finalize reply asked for. PollOrder does the
// waiting for "processing" itself; "ready" comes through to the callback, which starts another
// wait with -1, meaning the plain interval.
void AcmeClient::PollForCertificate(int retryAfterSeconds) {
    Later(
        [this] {
            PollOrder([this](const AcmeMessages::Order& order) {
                // "ready" still: the authority has not begun to issue yet.
                if (order.status != QLatin1String("valid")) return PollForCertificate(-1);
                if (order.certificate.isEmpty())
                    return Fail(QStringLiteral("the order is valid but names no certificate"));
                DownloadChain(order.certificate);
            });
        },
        retryAfterSeconds);
}

// Accepts the chain only if its first certificate can be read, names every ordered address and
// belongs to the key made in this round. Addresses are compared as text with what QHostAddress
// prints, so an IPv6 address must have been ordered in that shortened form.
void AcmeClient::DownloadChain(const QString& url) {
    Signed(url, QByteArray(), [this](const AcmeReply& reply) {
        if (Refused(reply, "the certificate", {200})) return;
        const AcmeCertificates::Facts facts = AcmeCertificates::Read(reply.body);
        if (!facts.valid)
            return Fail(QStringLiteral("the certificate authority sent no readable certificate"));
        for (const QString& address : std::as_const(addresses_))
            if (!facts.ipAddresses.contains(address))
                return Fail(QStringLiteral("the certificate sent does not name %1").arg(address));
        if (!AcmeCertificates::KeyMatches(reply.body, certificateKeyPem_))
            return Fail(QStringLiteral("the certificate sent is not for the key this program made"));
        // Copied before Finish, which clears the key, and before the signal, whose slot may start
        // a new round and overwrite the members.
        const QByteArray chain = reply.body, key = certificateKeyPem_;
        const QString profile = profile_;
        certificateKeyPem_.clear();
        Finish();
        emit obtained(chain, key, profile);
    });
}
