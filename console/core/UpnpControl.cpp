#include "core/UpnpControl.h"

namespace {

// Control answers are less than a KiB.
constexpr qsizetype kMaxAnswerBytes = 16 * 1024;
// The whole of one exchange with the router, whatever it sends meanwhile.
constexpr int kExchangeMs = 4000;

} // namespace

UpnpAnswer UpnpControlCall(const UpnpService& service, const QString& action,
                           const QList<QPair<QString, QString>>& arguments, const RouterCancel* cancel,
                           bool* silent, RouterHttpRequest request) {
    request.method = "POST";
    request.url = service.controlUrl;
    request.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                       {"SOAPAction", '"' + service.serviceType.toLatin1() + '#' + action.toLatin1() + '"'}};
    request.body = UpnpRequestBody(service.serviceType, action, arguments);
    const RouterHttpAnswer http = RouterHttpExchange(request, {kMaxAnswerBytes, kExchangeMs}, cancel);
    if (silent) *silent = http.noAnswer;
    if (!http.ok) {
        UpnpAnswer failed;
        failed.fault = true;
        failed.errorDescription = QStringLiteral("the router's answer failed: %1").arg(http.error);
        return failed;
    }
    UpnpAnswer answer = ParseUpnpAnswer(http.body);
    if (http.status != 200 && !answer.fault) {
        answer.fault = true;
        answer.errorDescription = QStringLiteral("HTTP status %1").arg(http.status);
    }
    return answer;
}
