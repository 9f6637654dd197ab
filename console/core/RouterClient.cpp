/*
 * Finds the router in front of this computer and returns one client object that asks it to forward
 * TCP ports. FindRouter tries UPnP discovery first and falls back to a NAT-PMP session with the
 * default gateway; whichever answers comes back behind the RouterClient interface, its addresses
 * read once and kept. The UPnP client sends requests to the control URL found at discovery, while
 * the NAT-PMP client keeps one socket open and passes each request through a shared
 * wait-and-resend loop.
 */
#include "core/RouterClient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
// Must come before natpmp.h, which declares strnatpmperr only when this is defined.
#define ENABLE_STRNATPMPERR 1 // the library is built with its error texts
#include <natpmp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>

QString RouterProtocolName(RouterProtocol protocol) {
    switch (protocol) {
    case RouterProtocol::Upnp:
        return QStringLiteral("UPnP-IGD");
    case RouterProtocol::NatPmp:
        return QStringLiteral("NAT-PMP");
    case RouterProtocol::None:
        break;
    }
    return QStringLiteral("none");
}

namespace {

// The description the router shows beside each mapping in its list.
const char* const kDescription = "Brindle";
// UPnP error 725: the router keeps only mappings without a lease time.
constexpr int kOnlyPermanentLeases = 725;
// UPnP error 718: the external port is forwarded to someone else already.
constexpr int kConflictInMappingEntry = 718;

QString upnpError(int code) {
    const char* text = strupnperror(code);
    return text ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(text)).arg(code)
                : QStringLiteral("UPnP error %1").arg(code);
}

class UpnpRouter final : public RouterClient {
public:
    // Takes over the strings inside urls: the copied struct shares its pointers with the caller's,
    // so the caller must not free them; the destructor does. The external address is asked for
    // once and stays empty if the router refuses.
    UpnpRouter(UPNPUrls urls, IGDdatas data, QString lanAddress)
        : urls_(urls), data_(data), lan_(std::move(lanAddress)) {
        char address[40] = {};
        if (UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, address) ==
            UPNPCOMMAND_SUCCESS)
            external_ = QString::fromLatin1(address);
    }
    ~UpnpRouter() override { FreeUPNPUrls(&urls_); }

    RouterProtocol protocol() const override { return RouterProtocol::Upnp; }
    QString externalAddress() const override { return external_; }
    QString localAddress() const override { return lan_; }

    RouterMapResult map(int internalPort, int externalPort, int leaseSeconds) override {
        RouterMapResult result;
        int code = add(internalPort, externalPort, leaseSeconds);
        // The retry also changes leaseSeconds, so the any-port request below and the result carry
        // 0. A request for 3600 seconds answered with 725 is sent again with 0 and, if accepted,
        // reported as 0.
        if (code == kOnlyPermanentLeases) {
            leaseSeconds = 0;
            code = add(internalPort, externalPort, 0);
        }
        if (code == kConflictInMappingEntry) {
            // Someone else holds that external port: let the router choose another (IGD v2).
            char reserved[8] = {};
            const QByteArray ext = QByteArray::number(externalPort), in = QByteArray::number(internalPort),
                             lease = QByteArray::number(leaseSeconds);
            const int any = UPNP_AddAnyPortMapping(urls_.controlURL, data_.first.servicetype, ext.constData(),
                                                   in.constData(), lan_.toLatin1().constData(), kDescription,
                                                   "TCP", nullptr, lease.constData(), reserved);
            // The port comes back as text: "62152" gives 62152, while an empty or zero answer
            // counts as no port. If this request fails, code still holds 718, so the conflict is
            // the error reported below.
            if (any == UPNPCOMMAND_SUCCESS && std::atoi(reserved) > 0) {
                result.ok = true;
                result.externalPort = std::atoi(reserved);
                result.leaseSeconds = leaseSeconds;
                return result;
            }
        }
        if (code != UPNPCOMMAND_SUCCESS) {
            result.error = upnpError(code);
            return result;
        }
        result.ok = true;
        result.externalPort = externalPort;
        result.leaseSeconds = leaseSeconds;
        return result;
    }

    bool unmap(int, int externalPort, QString& error) override {
        const QByteArray ext = QByteArray::number(externalPort);
        // UPnP finds a mapping by its external port and protocol, so the internal port is not
        // needed here.
        const int code = UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, ext.constData(),
                                                "TCP", nullptr);
        if (code == UPNPCOMMAND_SUCCESS) return true;
        error = upnpError(code);
        return false;
    }

private:
    int add(int internalPort, int externalPort, int leaseSeconds) {
        const QByteArray ext = QByteArray::number(externalPort), in = QByteArray::number(internalPort),
                         lease = QByteArray::number(leaseSeconds), lan = lan_.toLatin1();
        return UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, ext.constData(), in.constData(),
                                   lan.constData(), kDescription, "TCP", nullptr, lease.constData());
    }

    UPNPUrls urls_;
    IGDdatas data_;
    QString lan_;
    QString external_;
};

class NatPmpRouter final : public RouterClient {
public:
    // Opens the session with the default gateway; false when there is none to ask.
    bool open(int waitMs, QString& error) {
        // Kept for the whole session: each later map or unmap may wait this long as well.
        waitMs_ = waitMs;
        const int code = initnatpmp(&natpmp_, 0, 0);
        if (code < 0) {
            error = QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(code)));
            return false;
        }
        // Set before the first exchange, so the destructor closes the socket even when the gateway
        // never answers and open returns false.
        open_ = true;
        natpmpresp_t response{};
        if (!exchange(sendpublicaddressrequest(&natpmp_), response, error)) return false;
        // inet_ntoa returns a shared static buffer, so its text is copied into a QString before
        // the next call overwrites it.
        external_ = QString::fromLatin1(inet_ntoa(response.pnu.publicaddress.addr));
        sockaddr_in self{};
        socklen_t length = sizeof self;
        // The library connects its socket to the gateway, so the socket's own address is the one
        // this computer uses on that route. A failure leaves local_ empty without failing the
        // session.
        if (getsockname(natpmp_.s, reinterpret_cast<sockaddr*>(&self), &length) == 0)
            local_ = QString::fromLatin1(inet_ntoa(self.sin_addr));
        return true;
    }
    ~NatPmpRouter() override {
        if (open_) closenatpmp(&natpmp_);
    }

    RouterProtocol protocol() const override { return RouterProtocol::NatPmp; }
    QString externalAddress() const override { return external_; }
    QString localAddress() const override { return local_; }

    RouterMapResult map(int internalPort, int externalPort, int leaseSeconds) override {
        RouterMapResult result;
        natpmpresp_t response{};
        const int sent = sendnewportmappingrequest(
            &natpmp_, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(internalPort),
            static_cast<uint16_t>(externalPort), static_cast<uint32_t>(leaseSeconds));
        if (!exchange(sent, response, result.error)) return result;
        result.ok = true;
        // The gateway may grant another port or lifetime than asked, so both are taken from its
        // answer.
        result.externalPort = response.pnu.newportmapping.mappedpublicport;
        result.leaseSeconds = static_cast<int>(response.pnu.newportmapping.lifetime);
        return result;
    }

    bool unmap(int internalPort, int, QString& error) override {
        natpmpresp_t response{};
        // NAT-PMP deletes by internal port: external port 0 with lifetime 0 removes the mapping,
        // so the external port argument is unused.
        const int sent = sendnewportmappingrequest(&natpmp_, NATPMP_PROTOCOL_TCP,
                                                   static_cast<uint16_t>(internalPort), 0, 0);
        return exchange(sent, response, error);
    }

private:
    // Waits for the answer to the request just sent, resending as the library says, at most waitMs_.
    bool exchange(int sent, natpmpresp_t& response, QString& error) {
        if (sent < 0) {
            error = QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(sent)));
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
        int code = NATPMP_TRYAGAIN;
        while (code == NATPMP_TRYAGAIN) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeval timeout{};
            getnatpmprequesttimeout(&natpmp_, &timeout);
            // Sleeps until the next resend is due or the deadline, whichever is nearer. With 300
            // ms left and a resend due in 1 s, wait is 300000 microseconds, split into tv_sec 0
            // and tv_usec 300000.
            const long long wait = std::min<long long>(
                left.count(), static_cast<long long>(timeout.tv_sec) * 1000000 + timeout.tv_usec);
            timeout.tv_sec = static_cast<time_t>(wait / 1000000);
            timeout.tv_usec = static_cast<suseconds_t>(wait % 1000000);
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(natpmp_.s, &readable);
            if (select(natpmp_.s + 1, &readable, nullptr, nullptr, &timeout) < 0 && errno != EINTR) break;
            // Called after a timeout or an interrupted select too, since this call is what resends
            // an overdue request. It returns NATPMP_TRYAGAIN while there is no answer yet, which
            // keeps the loop going.
            code = readnatpmpresponseorretry(&natpmp_, &response);
        }
        if (code == 0) return true;
        error = code == NATPMP_TRYAGAIN
                    ? QStringLiteral("no NAT-PMP answer from the gateway")
                    : QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(code)));
        return false;
    }

    natpmp_t natpmp_{};
    bool open_ = false;
    int waitMs_ = 2000;
    QString external_;
    QString local_;
};

std::unique_ptr<RouterClient> findUpnp(int waitMs, QString& error) {
    int discoverError = 0;
    UPNPDev* devices = upnpDiscover(waitMs, nullptr, nullptr, 0, 0, 2, &discoverError);
    if (!devices) {
        error = QStringLiteral("no UPnP-IGD answer");
        return nullptr;
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
    const int found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    // The list can go now, since urls and data hold their own copies of what was found.
    freeUPNPDevlist(devices);
    // Only 1 is accepted as a connected gateway, and its urls pass to UpnpRouter, which frees
    // them. Other nonzero results have filled urls too, so those are freed here.
    if (found == 1) return std::make_unique<UpnpRouter>(urls, data, QString::fromLatin1(lan));
    if (found != 0) FreeUPNPUrls(&urls);
    error = found == 0 ? QStringLiteral("no UPnP-IGD answer")
                       : QStringLiteral("the UPnP device found is not a connected Internet gateway");
    return nullptr;
}

} // namespace

std::unique_ptr<RouterClient> FindRouter(int waitMs, QString& error) {
    QString upnpWhy;
    if (auto router = findUpnp(waitMs, upnpWhy)) return router;
    auto natpmp = std::make_unique<NatPmpRouter>();
    QString natpmpWhy;
    // A session that fails to open is closed when natpmp goes out of scope. The joined error then
    // reads, for example, "no UPnP-IGD answer; no NAT-PMP answer from the gateway"; it is left
    // untouched when a router is found.
    if (natpmp->open(waitMs, natpmpWhy)) return natpmp;
    error = upnpWhy + QStringLiteral("; ") + natpmpWhy;
    return nullptr;
}
