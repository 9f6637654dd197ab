// UPnP-IGD, written out here instead of through a library: the router's search answer, its
// description and its control answers come from any device on the local network, so each is
// read with a bound on its size and on its time (RouterHttp), and every wait ends when the
// program does (RouterCancel).
#include "core/LogLines.h"
#include "core/RouterCancel.h"
#include "core/RouterClient.h"
#include "core/RouterHttp.h"
#include "core/UpnpControl.h"
#include "core/UpnpDescription.h"
#include "core/UpnpPinholes.h"

#include <QSet>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The description the router shows beside each mapping in its list.
const char* const kDescription = "Brindle";
// UPnP error 725: the router keeps only mappings without a lease time.
constexpr int kOnlyPermanentLeases = 725;
// UPnP error 718: the external port is forwarded to someone else already.
constexpr int kConflictInMappingEntry = 718;
// Routers' descriptions are a few KiB.
constexpr qsizetype kMaxDescriptionBytes = 64 * 1024;
// The whole of one exchange with the router, whatever it sends meanwhile.
constexpr int kExchangeMs = 4000;
// At most this many devices' descriptions are read for one search.
constexpr int kMaxDevices = 4;
// A router's own words in a log line or the report are cut to this length.
constexpr int kMaxRouterText = 120;

QString RouterText(const QString& text) {
    return LogLines::Printable(text.left(kMaxRouterText).toStdString());
}

class UdpSocket {
public:
    UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~UdpSocket() {
        if (fd_ >= 0) close(fd_);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// The LOCATION header of a search answer.
QUrl LocationOf(const QByteArray& answer) {
    for (const QByteArray& line : answer.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        if (line.left(colon).trimmed().toLower() == "location")
            return QUrl(QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }
    return {};
}

// Asks the local network for Internet gateways (SSDP) and collects the description addresses of
// those that answered within `waitMs`. An answer counts only when its description lies on the
// device that sent it.
QList<QUrl> SearchGateways(const RouterSearch& search, QString& error) {
    UdpSocket socket;
    if (socket.Fd() < 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return {};
    }
    unsigned char ttl = 2;
    setsockopt(socket.Fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    for (const char* target : {"urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                               "urn:schemas-upnp-org:device:InternetGatewayDevice:1"}) {
        const QByteArray request = QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                              "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ") +
                                   target + "\r\n\r\n";
        sendto(socket.Fd(), request.constData(), static_cast<size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&group), sizeof group);
    }
    QList<QUrl> found;
    QSet<QString> seen;
    const auto deadline = Clock::now() + std::chrono::milliseconds(search.waitMs);
    while (found.size() < kMaxDevices) {
        if (search.cancel && search.cancel->Cancelled()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fds[2] = {{socket.Fd(), POLLIN, 0}, {search.cancel ? search.cancel->Fd() : -1, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) <= 0 || !(fds[0].revents & POLLIN)) continue;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(socket.Fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        const QUrl location = LocationOf(QByteArray(buffer, static_cast<qsizetype>(n)));
        if (location.scheme() != QLatin1String("http") || location.host() != QLatin1String(sender)) continue;
        if (seen.contains(location.toString())) continue;
        seen.insert(location.toString());
        found.append(location);
    }
    if (found.isEmpty()) error = QStringLiteral("no UPnP-IGD answer");
    return found;
}

class UpnpRouter final : public RouterClient {
public:
    UpnpRouter(UpnpService service, QString local, const RouterCancel* cancel)
        : service_(std::move(service)), local_(std::move(local)), cancel_(cancel) {
        const UpnpAnswer answer = Call(QStringLiteral("GetExternalIPAddress"), {}, nullptr);
        if (!answer.fault)
            external_ = RouterText(answer.arguments.value(QStringLiteral("NewExternalIPAddress")));
    }

    RouterProtocol Protocol() const override { return RouterProtocol::Upnp; }
    QString ExternalAddress() const override { return external_; }
    QString LocalAddress() const override { return local_; }
    bool CanLookUp() const override { return true; }

    RouterMapResult Map(int internalPort, int externalPort, int leaseSeconds) override {
        RouterMapResult result;
        bool silent = false;
        UpnpAnswer answer =
            Add(QStringLiteral("AddPortMapping"), internalPort, externalPort, leaseSeconds, &silent);
        if (answer.fault && answer.errorCode == kOnlyPermanentLeases) {
            leaseSeconds = 0;
            answer = Add(QStringLiteral("AddPortMapping"), internalPort, externalPort, 0, &silent);
        }
        int mappedPort = externalPort;
        if (answer.fault && answer.errorCode == kConflictInMappingEntry) {
            // Someone else holds that external port: let the router choose another (IGD v2).
            const UpnpAnswer any =
                Add(QStringLiteral("AddAnyPortMapping"), internalPort, externalPort, leaseSeconds, &silent);
            if (!any.fault) {
                answer = any;
                mappedPort = any.arguments.value(QStringLiteral("NewReservedPort")).toInt();
            }
        }
        if (answer.fault) {
            result.noAnswer = silent;
            result.error = ErrorText(answer);
            return result;
        }
        result.ok = true;
        result.externalPort = mappedPort;
        result.leaseSeconds = leaseSeconds;
        return result;
    }

    RouterLookup Lookup(int externalPort) override {
        RouterLookup lookup;
        const UpnpAnswer answer = Call(QStringLiteral("GetSpecificPortMappingEntry"),
                                       {{QStringLiteral("NewRemoteHost"), QString()},
                                        {QStringLiteral("NewExternalPort"), QString::number(externalPort)},
                                        {QStringLiteral("NewProtocol"), QStringLiteral("TCP")}},
                                       nullptr);
        if (answer.fault) {
            lookup.error = ErrorText(answer);
            return lookup;
        }
        lookup.ok = true;
        lookup.internalClient = RouterText(answer.arguments.value(QStringLiteral("NewInternalClient")));
        lookup.internalPort = answer.arguments.value(QStringLiteral("NewInternalPort")).toInt();
        return lookup;
    }

    bool Unmap(int, int externalPort, QString& error) override {
        const UpnpAnswer answer = Call(QStringLiteral("DeletePortMapping"),
                                       {{QStringLiteral("NewRemoteHost"), QString()},
                                        {QStringLiteral("NewExternalPort"), QString::number(externalPort)},
                                        {QStringLiteral("NewProtocol"), QStringLiteral("TCP")}},
                                       nullptr);
        if (!answer.fault) return true;
        error = ErrorText(answer);
        return false;
    }

    Ipv6Firewall* Firewall() override { return firewall_.get(); }
    QPair<PinholeOutcome::State, QString> FirewallMissing() const override { return firewallMissing_; }
    void LookForFirewall(const QUrl& location) {
        firewall_ = UpnpPinholes::Find(location, cancel_, firewallMissing_.first, firewallMissing_.second);
    }

private:
    static QString ErrorText(const UpnpAnswer& answer) {
        if (answer.errorCode == 0) return RouterText(answer.errorDescription);
        return answer.errorDescription.isEmpty()
                   ? QStringLiteral("UPnP error %1").arg(answer.errorCode)
                   : QStringLiteral("%1 (%2)").arg(RouterText(answer.errorDescription)).arg(answer.errorCode);
    }

    UpnpAnswer Add(const QString& action, int internalPort, int externalPort, int leaseSeconds,
                   bool* silent) {
        return Call(action,
                    {{QStringLiteral("NewRemoteHost"), QString()},
                     {QStringLiteral("NewExternalPort"), QString::number(externalPort)},
                     {QStringLiteral("NewProtocol"), QStringLiteral("TCP")},
                     {QStringLiteral("NewInternalPort"), QString::number(internalPort)},
                     {QStringLiteral("NewInternalClient"), local_},
                     {QStringLiteral("NewEnabled"), QStringLiteral("1")},
                     {QStringLiteral("NewPortMappingDescription"), QString::fromLatin1(kDescription)},
                     {QStringLiteral("NewLeaseDuration"), QString::number(leaseSeconds)}},
                    silent);
    }

    UpnpAnswer Call(const QString& action, const QList<QPair<QString, QString>>& arguments, bool* silent) {
        return UpnpControlCall(service_, action, arguments, cancel_, silent);
    }

    UpnpService service_;
    QString local_;
    QString external_;
    const RouterCancel* cancel_;
    std::unique_ptr<Ipv6Firewall> firewall_;
    QPair<PinholeOutcome::State, QString> firewallMissing_;
};

} // namespace

std::unique_ptr<RouterClient> FindUpnpRouter(const RouterSearch& search, QString& error) {
    const QList<QUrl> locations = SearchGateways(search, error);
    for (const QUrl& location : locations) {
        if (search.cancel && search.cancel->Cancelled()) break;
        RouterHttpRequest request;
        request.url = location;
        const RouterHttpAnswer http =
            RouterHttpExchange(request, {kMaxDescriptionBytes, kExchangeMs}, search.cancel);
        if (!http.ok || http.status != 200) {
            error = QStringLiteral("the UPnP device at %1 gave no description (%2)")
                        .arg(location.host(),
                             http.ok ? QStringLiteral("HTTP status %1").arg(http.status) : http.error);
            continue;
        }
        QString why;
        const auto service = ParseUpnpDescription(http.body, location, why);
        if (!service) {
            error =
                QStringLiteral("the UPnP device at %1 is no Internet gateway: %2").arg(location.host(), why);
            continue;
        }
        auto router = std::make_unique<UpnpRouter>(*service, http.localAddress, search.cancel);
        router->LookForFirewall(location);
        return router;
    }
    return nullptr;
}
