/*
 * Keeps a certificate from an ACME authority in memory and on disk and renews it. Load restores
 * the certificate and any pause at construction; AddressesKnown then supplies the addresses and
 * calls Look, which lets AcmeSchedule decide. An order goes to client_, whose signals end the
 * round in Obtained or Failed; both update the shared facts, failure count and pause, then arm the
 * timer for the next Look. Nothing is ordered before addresses are known.
 */
#include "core/AutomaticCertificate.h"

#include "core/ActivityLog.h"
#include "core/CertificateStore.h"
#include "core/LogLines.h"

#include <QFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kMaxCertificateFileBytes = 256 * 1024;
// The timer never waits longer than this before looking again (clock changes, sleep).
constexpr qint64 kLongestTimerMs = 60LL * 60 * 1000;

// A file that cannot be opened gives the same empty result as an empty one, so callers need no
// separate error path.
QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(kMaxCertificateFileBytes);
}

QString whenText(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

} // namespace

namespace AcmeDirectory {

namespace {
// Returns a reference to the one stored URL, so SetProduction can overwrite what Production and
// Resolve hand out.
QString& production() {
    static QString url = kProduction;
    return url;
}
} // namespace

QString Production() {
    return production();
}

void SetProduction(const QString& url) {
    production() = url.isEmpty() ? kProduction : url;
}

QString Resolve(const QString& choice) {
    if (choice.isEmpty() || choice == QLatin1String("production")) return Production();
    if (choice == QLatin1String("staging")) return kStaging;
    const QUrl url(choice, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) return choice;
    return {};
}

} // namespace AcmeDirectory

AutomaticCertificate::AutomaticCertificate(Settings settings, AcmeChallengeSolver& solver, ActivityLog& log,
                                           QObject* parent)
    : QObject(parent), settings_(std::move(settings)), log_(log),
      client_(
          [this] {
              // Reads settings_ because the parameter has already been moved from; settings_ must
              // therefore be declared before client_ in the class.
              AcmeClient::Settings s;
              s.accountKeyPath = settings_.folder + QStringLiteral("/AcmeAccount.key");
              s.roundTimeoutMs = settings_.roundTimeoutMs;
              return s;
          }(),
          solver),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &AutomaticCertificate::Look);
    connect(&client_, &AcmeClient::obtained, this, &AutomaticCertificate::Obtained);
    connect(&client_, &AcmeClient::failed, this, &AutomaticCertificate::Failed);
    connect(&client_, &AcmeClient::progress, this, [this](const QString& step) { Line(step); });
    Load();
}

AutomaticCertificate::~AutomaticCertificate() = default;

QString AutomaticCertificate::chainPath() const {
    return CertificateStore(settings_.folder).AutomaticCertificateFile();
}
QString AutomaticCertificate::keyPath() const {
    return CertificateStore(settings_.folder).AutomaticKeyFile();
}
// Holds the directory URL the stored certificate was obtained from, which ScheduleFacts compares
// with the current one.
QString AutomaticCertificate::sourcePath() const {
    return settings_.folder + QStringLiteral("/Automatic.source");
}
QString AutomaticCertificate::accountKeyPath() const {
    return settings_.folder + QStringLiteral("/AcmeAccount.key");
}

// An empty answer from the callback is passed on, not replaced by the production URL.
QString AutomaticCertificate::directoryUrl() const {
    return settings_.directoryUrl ? settings_.directoryUrl() : AcmeDirectory::Production();
}

QString AutomaticCertificate::pausePath() const {
    return settings_.folder + QStringLiteral("/Automatic.retry");
}

void AutomaticCertificate::Load() {
    // The pause after failed rounds outlasts the program, so restarting does not try again sooner.
    const QList<QByteArray> pause = readSmall(pausePath()).split('\n');
    // Failed writes three lines: the count, the time of the next try and the reason. A missing
    // file splits into a single empty part and is skipped here.
    if (pause.size() >= 3) {
        const QDateTime next = QDateTime::fromString(QString::fromLatin1(pause[1]), Qt::ISODate);
        const int failures = pause[0].toInt();
        // A count that is not a number becomes 0, so a damaged file sets no pause.
        if (next.isValid() && failures > 0) {
            failures_ = failures;
            nextTry_ = next.toUTC();
            lastFailure_ = AcmeMessages::Shown(QString::fromUtf8(pause[2]), 300);
        }
    }
    const QByteArray chain = readSmall(chainPath()), key = readSmall(keyPath());
    const AcmeCertificates::Facts facts = AcmeCertificates::Read(chain);
    // A chain without its matching key is useless to a server, so the members stay empty and the
    // schedule sees no certificate. An expired pair is still loaded; its dates are judged on use.
    if (!facts.valid || !AcmeCertificates::KeyMatches(chain, key)) return;
    chain_ = chain;
    key_ = key;
    facts_ = facts;
    source_ = QString::fromUtf8(readSmall(sourcePath())).trimmed();
}

// Looks at the dates alone. A certificate that ScheduleFacts no longer counts, because the
// authority setting changed, is still reported as in force.
bool AutomaticCertificate::inForce() const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return facts_.valid && facts_.notBefore <= now && now < facts_.notAfter;
}

void AutomaticCertificate::Line(const QString& text) {
    log_.add(LogLines::TimeStamp() + QStringLiteral("! Automatic certificate: ") + text);
}

AcmeSchedule::Facts AutomaticCertificate::ScheduleFacts() const {
    AcmeSchedule::Facts facts;
    // A certificate from another authority than the one set now does not count.
    facts.haveCertificate = facts_.valid && source_ == directoryUrl();
    facts.notBefore = facts_.notBefore;
    facts.notAfter = facts_.notAfter;
    facts.certificateAddresses = facts_.ipAddresses;
    facts.wantedAddresses = wanted_;
    facts.nextTry = nextTry_;
    return facts;
}

void AutomaticCertificate::AddressesKnown(const QStringList& addresses) {
    // Addresses that arrive while the feature is off are not remembered, so they must be given
    // again once it is on.
    if (settings_.enabled && !settings_.enabled()) return;
    // Compared before wanted_ is overwritten, so the log line below appears only when the
    // addresses change, not on every repeated report.
    const bool changed = !AcmeSchedule::Names(addresses, wanted_);
    wanted_ = addresses;
    if (changed && !wanted_.isEmpty() && facts_.valid && !AcmeSchedule::Names(facts_.ipAddresses, wanted_))
        Line(QStringLiteral("the certificate names %1, but friends now reach this computer at %2")
                 .arg(facts_.ipAddresses.join(QStringLiteral(", ")), wanted_.join(QStringLiteral(", "))));
    Look();
}

void AutomaticCertificate::Stop() {
    timer_->stop();
    client_.Cancel();
}

void AutomaticCertificate::Look() {
    if (settings_.enabled && !settings_.enabled()) return;
    // No timer is needed here: the round in progress ends in Obtained or Failed, and each
    // schedules the next look.
    if (client_.busy()) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const AcmeSchedule::Facts facts = ScheduleFacts();
    switch (AcmeSchedule::Decide(facts, now)) {
    case AcmeSchedule::Decision::Keep:
        Line(QStringLiteral("kept the certificate for %1, valid until %2; renewal from %3")
                 .arg(facts_.ipAddresses.join(QStringLiteral(", ")), whenText(facts_.notAfter),
                      whenText(AcmeSchedule::RenewalTime(facts_.notBefore, facts_.notAfter))));
        break;
    case AcmeSchedule::Decision::Wait:
        if (!wanted_.isEmpty() && nextTry_.isValid())
            Line(QStringLiteral("none asked for before %1, the pause after the last failure (%2)")
                     .arg(whenText(nextTry_), lastFailure_));
        break;
    case AcmeSchedule::Decision::Order: {
        const QString url = directoryUrl();
        if (url.isEmpty()) {
            Line(
                QStringLiteral("the certificate authority's address is not an https address; none is asked"));
            // Leaves the timer unarmed, so a new look needs a call from outside, for instance
            // through AddressesKnown.
            return;
        }
        // Set again for every round, because the setting may have changed since the last one.
        client_.SetDirectoryUrl(url);
        if (settings_.extraRoots) client_.SetExtraRoots(settings_.extraRoots());
        client_.Obtain(wanted_);
        return;
    }
    }
    ScheduleLook();
}

void AutomaticCertificate::ScheduleLook() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime next = AcmeSchedule::NextLook(ScheduleFacts(), now);
    // Only new addresses can change the decision now, and AddressesKnown calls Look itself.
    if (!next.isValid()) return;
    // A moment already past gives 0, and the upper limit keeps the value within int. With a
    // renewal three days off, the timer fires after an hour, Look decides Keep and the wait starts
    // again.
    const qint64 ms = std::clamp<qint64>(now.msecsTo(next), 0, kLongestTimerMs);
    timer_->start(static_cast<int>(ms) + 1);
}

void AutomaticCertificate::Obtained(const QByteArray& chain, const QByteArray& key, const QString& profile) {
    QString error;
    const AcmeCertificates::Facts facts = AcmeCertificates::Read(chain);
    // The source is written only if the installation succeeded. A failure of either is just
    // logged: the certificate is still used from memory for this run.
    if (!CertificateStore(settings_.folder)
             .InstallAutomatic(chain.toStdString(), key.toStdString(), &error) ||
        !WriteOwnerOnly(sourcePath(), directoryUrl().toUtf8(), error))
        Line(QStringLiteral("the certificate could not be kept for the next start: ") + error);
    chain_ = chain;
    key_ = key;
    facts_ = facts;
    source_ = directoryUrl();
    failures_ = 0;
    lastFailure_.clear();
    nextTry_ = QDateTime();
    // Without this, Load would bring the old pause back at the next start.
    QFile::remove(pausePath());
    Line(QStringLiteral("obtained a certificate for %1 from %2%3, valid until %4; renewal from %5")
             .arg(facts.ipAddresses.join(QStringLiteral(", ")), AcmeMessages::Shown(facts.issuer, 80),
                  profile.isEmpty() ? QString() : QStringLiteral(" (profile %1)").arg(profile),
                  whenText(facts.notAfter),
                  whenText(AcmeSchedule::RenewalTime(facts.notBefore, facts.notAfter))));
    // Sent after the members are replaced, so a receiver that asks for the status sees the new
    // certificate.
    emit certificateChanged();
    emit settled();
    ScheduleLook();
}

void AutomaticCertificate::Failed(const QString& reason, int retryAfterSeconds) {
    // Counted first, since PauseSeconds expects 1 for the first failure. With a base of 600, a
    // second failure and a Retry-After of 3600, the pause is the larger of 1800 and 3600.
    ++failures_;
    const qint64 pause = AcmeSchedule::PauseSeconds(failures_, retryAfterSeconds, settings_.basePauseSeconds);
    nextTry_ = QDateTime::currentDateTimeUtc().addSecs(pause);
    lastFailure_ = reason;
    QString ignored;
    // A failed write is ignored because nextTry_ still holds the pause in memory; only its
    // survival across a restart is lost.
    WriteOwnerOnly(pausePath(),
                   QByteArray::number(failures_) + '\n' + nextTry_.toString(Qt::ISODate).toLatin1() + '\n' +
                       reason.toUtf8(),
                   ignored);
    const QString kept = inForce() ? QStringLiteral("the certificate obtained before stays in force until %1")
                                         .arg(whenText(facts_.notAfter))
                                   : QStringLiteral("friends are shown the self-signed certificate");
    Line(QStringLiteral("none obtained: %1; %2; next try at %3").arg(reason, kept, whenText(nextTry_)));
    emit settled();
    ScheduleLook();
}

// A certificate in force is reported first, even when the feature is switched off or a renewal has
// failed. Otherwise the first reason that applies is given: off, busy, last failure, none yet.
QString AutomaticCertificate::StatusText() const {
    if (inForce())
        return QStringLiteral(
                   "Certificate: automatic public certificate for %1 from %2, valid until %3; friends' "
                   "programs trust it without a warning.")
            .arg(facts_.ipAddresses.join(QStringLiteral(", ")), AcmeMessages::Shown(facts_.issuer, 80),
                 whenText(facts_.notAfter));
    QString why;
    if (settings_.enabled && !settings_.enabled())
        why = QStringLiteral("the automatic certificate is switched off");
    else if (client_.busy())
        why = QStringLiteral("an automatic public certificate is being obtained now");
    else if (!lastFailure_.isEmpty())
        why = QStringLiteral("no automatic public certificate: %1; next try at %2")
                  .arg(lastFailure_, whenText(nextTry_));
    else
        why = QStringLiteral("no automatic public certificate yet");
    return QStringLiteral("Certificate: self-signed (%1); browsers warn that the connection is not private, "
                          "and lftp and curl refuse it unless they are told its fingerprint.")
        .arg(why);
}

// The bytes 0x0A and 0x9F become "0A:9F". The cast to unsigned char matters where char is signed:
// 0x9F would otherwise be formatted as a negative number.
QString AutomaticCertificate::FingerprintText(const QByteArray& sha256) {
    QStringList pairs;
    for (const char byte : sha256)
        pairs
            << QStringLiteral("%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(':'));
}
