// NAT-PMP through libnatpmp, whose calls never block: the waits for the gateway's answers are
// ours, bounded and cut short by the search's RouterCancel.
#include "core/RouterCancel.h"
#include "core/RouterClient.h"

#define ENABLE_STRNATPMPERR 1 // the library is built with its error texts
#include <natpmp.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

class NatPmpRouter final : public RouterClient {
public:
    explicit NatPmpRouter(const RouterSearch& search) : waitMs_(search.waitMs), cancel_(search.cancel) {}
    ~NatPmpRouter() override {
        if (open_) closenatpmp(&natpmp_);
    }

    // Opens the session with the default gateway and asks its external address; false when there
    // is no gateway or it does not answer.
    bool Open(QString& error) {
        const int code = initnatpmp(&natpmp_, 0, 0);
        if (code < 0) {
            error = QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(code)));
            return false;
        }
        open_ = true;
        natpmpresp_t response{};
        bool silent = false;
        if (!Exchange(sendpublicaddressrequest(&natpmp_), response, error, silent)) return false;
        external_ = QString::fromLatin1(inet_ntoa(response.pnu.publicaddress.addr));
        sockaddr_in self{};
        socklen_t length = sizeof self;
        if (getsockname(natpmp_.s, reinterpret_cast<sockaddr*>(&self), &length) == 0)
            local_ = QString::fromLatin1(inet_ntoa(self.sin_addr));
        return true;
    }

    RouterProtocol Protocol() const override { return RouterProtocol::NatPmp; }
    QString ExternalAddress() const override { return external_; }
    QString LocalAddress() const override { return local_; }

    RouterMapResult Map(int internalPort, int externalPort, int leaseSeconds) override {
        RouterMapResult result;
        // The library resends a request it has no answer to yet, and the gateway answers each
        // copy: an answer left over from the previous request is dropped, and the request asked
        // again, so that no port is taken for another's answer.
        for (int attempt = 0; attempt < kStaleAnswersSkipped; ++attempt) {
            DropWaitingAnswers();
            natpmpresp_t response{};
            const int sent = sendnewportmappingrequest(
                &natpmp_, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(internalPort),
                static_cast<uint16_t>(externalPort), static_cast<uint32_t>(leaseSeconds));
            result.error.clear();
            if (!Exchange(sent, response, result.error, result.noAnswer)) return result;
            if (response.type != NATPMP_RESPTYPE_TCPPORTMAPPING ||
                (response.pnu.newportmapping.privateport != internalPort &&
                 attempt + 1 < kStaleAnswersSkipped))
                continue;
            result.ok = true;
            result.externalPort = response.pnu.newportmapping.mappedpublicport;
            result.internalPort = response.pnu.newportmapping.privateport;
            result.leaseSeconds =
                static_cast<int>(std::min<uint32_t>(response.pnu.newportmapping.lifetime, INT32_MAX));
            return result;
        }
        result.error = QStringLiteral("the gateway's answers were for other requests");
        return result;
    }

    bool Unmap(int internalPort, int, QString& error) override {
        natpmpresp_t response{};
        bool silent = false;
        const int sent = sendnewportmappingrequest(&natpmp_, NATPMP_PROTOCOL_TCP,
                                                   static_cast<uint16_t>(internalPort), 0, 0);
        return Exchange(sent, response, error, silent);
    }

private:
    static constexpr int kStaleAnswersSkipped = 3;

    // Reads and drops the answers already waiting (to copies of earlier requests).
    void DropWaitingAnswers() {
        char buffer[64];
        while (recv(natpmp_.s, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
        }
    }

    // Waits for the answer to the request just sent, resending as the library says, at most waitMs_.
    bool Exchange(int sent, natpmpresp_t& response, QString& error, bool& silent) {
        if (sent < 0) {
            error = QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(sent)));
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
        int code = NATPMP_TRYAGAIN;
        while (code == NATPMP_TRYAGAIN) {
            if (cancel_ && cancel_->Cancelled()) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            timeval timeout{};
            getnatpmprequesttimeout(&natpmp_, &timeout);
            const long long retryMs = static_cast<long long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
            pollfd fds[2] = {{natpmp_.s, POLLIN, 0}, {cancel_ ? cancel_->Fd() : -1, POLLIN, 0}};
            if (poll(fds, 2,
                     static_cast<int>(std::clamp<long long>(std::min<long long>(left, retryMs), 1, left))) <
                    0 &&
                errno != EINTR)
                break;
            code = readnatpmpresponseorretry(&natpmp_, &response);
        }
        if (code == 0) return true;
        silent = code == NATPMP_TRYAGAIN;
        error = silent ? QStringLiteral("no NAT-PMP answer from the gateway")
                       : QStringLiteral("NAT-PMP: %1").arg(QString::fromLatin1(strnatpmperr(code)));
        return false;
    }

    natpmp_t natpmp_{};
    bool open_ = false;
    int waitMs_;
    const RouterCancel* cancel_;
    QString external_;
    QString local_;
};

} // namespace

std::unique_ptr<RouterClient> FindNatPmpRouter(const RouterSearch& search, QString& error) {
    auto router = std::make_unique<NatPmpRouter>(search);
    if (!router->Open(error)) return nullptr;
    return router;
}
