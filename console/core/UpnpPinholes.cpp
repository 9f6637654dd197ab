#include "core/UpnpPinholes.h"

#include "core/Ipv6Route.h"
#include "core/LogLines.h"
#include "core/RouterHttp.h"
#include "core/UpnpControl.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace UpnpPinholes {

namespace {

// As for the router's other services: descriptions are a few KiB.
constexpr qsizetype kMaxDescriptionBytes = 64 * 1024;
constexpr int kExchangeMs = 4000;
constexpr int kMaxRouterText = 120;

QString RouterText(const QString& text) {
    return LogLines::Printable(text.left(kMaxRouterText).toStdString());
}

// Half a document is no answer: its values may have been cut anywhere.
UpnpAnswer Checked(UpnpAnswer answer) {
    if (!answer.wellFormed && !answer.fault) {
        answer.fault = true;
        answer.errorDescription = QStringLiteral("its answer is not a readable document");
    }
    return answer;
}

PinholeResult Failed(const UpnpAnswer& answer) {
    PinholeResult result;
    result.errorCode = answer.errorCode;
    result.error = ErrorText(answer);
    return result;
}

class UpnpFirewall final : public Ipv6Firewall {
public:
    UpnpFirewall(UpnpService service, QString address, QString interfaceName, const RouterCancel* cancel)
        : service_(std::move(service)), address_(std::move(address)),
          interfaceName_(std::move(interfaceName)), cancel_(cancel) {}

    QString Address() const override { return address_; }

    FirewallStatus Status() override {
        bool silent = false;
        FirewallStatus status = ReadFirewallStatus(Call(QStringLiteral("GetFirewallStatus"), {}, silent));
        status.noAnswer = !status.ok && silent;
        return status;
    }

    PinholeResult Open(int port, int leaseSeconds) override {
        bool silent = false;
        PinholeResult result = ReadAddPinhole(
            Call(QStringLiteral("AddPinhole"), AddPinholeArguments(address_, port, leaseSeconds), silent));
        result.noAnswer = !result.ok && silent;
        return result;
    }

    PinholeResult Update(int uniqueId, int leaseSeconds) override {
        bool silent = false;
        PinholeResult result =
            ReadUpdatePinhole(Call(QStringLiteral("UpdatePinhole"),
                                   {{QStringLiteral("UniqueID"), QString::number(uniqueId)},
                                    {QStringLiteral("NewLeaseTime"),
                                     QString::number(std::clamp(leaseSeconds, 1, kMaxLeaseSeconds))}},
                                   silent));
        if (result.ok) result.uniqueId = uniqueId;
        result.noAnswer = !result.ok && silent;
        return result;
    }

    bool Close(int uniqueId, QString& error) override {
        bool silent = false;
        const UpnpAnswer answer = Call(QStringLiteral("DeletePinhole"),
                                       {{QStringLiteral("UniqueID"), QString::number(uniqueId)}}, silent);
        if (!answer.fault) return true;
        error = ErrorText(answer);
        return false;
    }

private:
    UpnpAnswer Call(const QString& action, const QList<QPair<QString, QString>>& arguments, bool& silent) {
        RouterHttpRequest request;
        request.interfaceName = interfaceName_;
        request.sourceAddress = address_;
        return UpnpControlCall(service_, action, arguments, cancel_, &silent, request);
    }

    UpnpService service_;
    QString address_;
    QString interfaceName_;
    const RouterCancel* cancel_;
};

} // namespace

std::optional<int> ParseUniqueId(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const int value = text.toInt();
    if (value > 65535) return std::nullopt;
    return value;
}

std::optional<bool> ParseBoolean(const QString& text) {
    const QString word = text.toLower();
    if (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes"))
        return true;
    if (word == QLatin1String("0") || word == QLatin1String("false") || word == QLatin1String("no"))
        return false;
    return std::nullopt;
}

QString ErrorText(const UpnpAnswer& answer) {
    if (answer.errorCode == 0)
        return answer.errorDescription.isEmpty() ? QStringLiteral("no reason given")
                                                 : RouterText(answer.errorDescription);
    return answer.errorDescription.isEmpty()
               ? QStringLiteral("UPnP error %1").arg(answer.errorCode)
               : QStringLiteral("%1 (%2)").arg(RouterText(answer.errorDescription)).arg(answer.errorCode);
}

FirewallStatus ReadFirewallStatus(const UpnpAnswer& given) {
    const UpnpAnswer answer = Checked(given);
    FirewallStatus status;
    if (answer.fault) {
        status.error = ErrorText(answer);
        return status;
    }
    const auto enabled = ParseBoolean(answer.arguments.value(QStringLiteral("FirewallEnabled")));
    const auto allowed = ParseBoolean(answer.arguments.value(QStringLiteral("InboundPinholeAllowed")));
    if (!enabled || !allowed) {
        status.error = QStringLiteral("its firewall status is not readable");
        return status;
    }
    status.ok = true;
    status.enabled = *enabled;
    status.inboundAllowed = *allowed;
    return status;
}

PinholeResult ReadAddPinhole(const UpnpAnswer& given) {
    const UpnpAnswer answer = Checked(given);
    if (answer.fault) return Failed(answer);
    PinholeResult result;
    const QString id = answer.arguments.value(QStringLiteral("UniqueID"));
    const auto parsed = ParseUniqueId(id);
    if (!parsed) {
        result.error = id.isEmpty()
                           ? QStringLiteral("the router named no pinhole")
                           : QStringLiteral("the router named the pinhole \"%1\", which is no pinhole number")
                                 .arg(RouterText(id));
        return result;
    }
    result.ok = true;
    result.uniqueId = *parsed;
    return result;
}

PinholeResult ReadUpdatePinhole(const UpnpAnswer& given) {
    const UpnpAnswer answer = Checked(given);
    if (answer.fault) return Failed(answer);
    PinholeResult result;
    result.ok = true;
    return result;
}

QList<QPair<QString, QString>> AddPinholeArguments(const QString& address, int port, int leaseSeconds) {
    return {{QStringLiteral("RemoteHost"), QString()},
            {QStringLiteral("RemotePort"), QStringLiteral("0")},
            {QStringLiteral("InternalClient"), address},
            {QStringLiteral("InternalPort"), QString::number(port)},
            {QStringLiteral("Protocol"), QString::number(kTcp)},
            {QStringLiteral("LeaseTime"), QString::number(std::clamp(leaseSeconds, 1, kMaxLeaseSeconds))}};
}

std::unique_ptr<Ipv6Firewall> Find(const QUrl& location, const RouterCancel* cancel,
                                   PinholeOutcome::State& why, QString& detail) {
    why = PinholeOutcome::State::NoAddress;
    const auto gateway = DefaultIpv6Gateway();
    if (!gateway) {
        detail = QStringLiteral("this computer has no IPv6 route to the Internet");
        return nullptr;
    }
    const QString address = GlobalIpv6AddressOn(gateway->interfaceName);
    if (address.isEmpty()) {
        detail = QStringLiteral("this computer has no global IPv6 address");
        return nullptr;
    }
    why = PinholeOutcome::State::NoService;
    QUrl at = location;
    at.setHost(gateway->address);
    RouterHttpRequest request;
    request.url = at;
    const bool linkLocal = QHostAddress(gateway->address).isLinkLocal();
    if (linkLocal) request.interfaceName = gateway->interfaceName;
    request.sourceAddress = address;
    const RouterHttpAnswer http = RouterHttpExchange(request, {kMaxDescriptionBytes, kExchangeMs}, cancel);
    if (!http.ok || http.status != 200) {
        detail = QStringLiteral("the router gave no description over IPv6 (%1)")
                     .arg(http.ok ? QStringLiteral("HTTP status %1").arg(http.status) : http.error);
        return nullptr;
    }
    QString error;
    const auto service = FindUpnpService(http.body, at, {kFirewallService}, error);
    if (!service) {
        detail = error.isEmpty() ? QStringLiteral("the router offers no IPv6 firewall control (UPnP-IGD 2)")
                                 : QStringLiteral("its IPv6 firewall control is not usable: %1").arg(error);
        return nullptr;
    }
    detail.clear();
    return std::make_unique<UpnpFirewall>(*service, address, linkLocal ? gateway->interfaceName : QString(),
                                          cancel);
}

} // namespace UpnpPinholes
