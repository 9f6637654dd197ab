#include "ui/BrowserForm.h"
#include "DescriptorCheck.h"
#include "DialogTestSupport.h"
#include "core/WebAddresses.h"

#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

// The web engine library (not built by us) frees one of its objects through a base of another
// size, which AddressSanitizer reports as a new/delete type mismatch; that one check is off in this
// program. Read by AddressSanitizer only; ASAN_OPTIONS can still override it.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace {

// A tiny address-report service on 127.0.0.1: answers every GET with a page that names the caller's
// address, and counts the requests.
class AddressReportServer : public QObject {
public:
    AddressReportServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n")) return;
                    if (request_.startsWith("GET / ")) ++pageRequests;
                    request_.clear();
                    const QByteArray body =
                        "<html><head><title>Your address</title></head><body>Your address is " +
                        socket->peerAddress().toString().toUtf8() + "</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

    int pageRequests = 0;

private:
    QTcpServer server_;
    QByteArray request_;
};

QString PageText(QWebEngineView* view) {
    QString text;
    bool done = false;
    // The engine delivers the text later through the callback, so events are pumped until it has
    // run; if the wait ends first, the result is an empty string.
    view->page()->toPlainText([&](const QString& result) {
        text = result;
        done = true;
    });
    PumpUntil([&] { return done; }, 10000);
    return text;
}

TEST(BrowserFormTest, ShowsItsDesign) {
    ExemptFromDescriptorCheck(
        "the web engine opens its own descriptors on first use and keeps them for the whole run");
    TBrowserForm form;
    EXPECT_EQ(form.windowTitle(), "What is My I.P.?");
    EXPECT_EQ(form.size(), QSize(424, 495));
    EXPECT_EQ(form.Splitter1->orientation(), Qt::Vertical);
    EXPECT_EQ(form.Splitter1->handleWidth(), 7);
    EXPECT_EQ(form.Splitter1->indexOf(form.WebBrowser1), 0);
    EXPECT_EQ(form.Splitter1->indexOf(form.Memo1), 1);
    EXPECT_TRUE(form.Memo1->isReadOnly());
    const QStringList lines = form.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[1],
              "other page then you must manually enter the above I.P. address under the 'Configue - ");
    EXPECT_EQ(lines[3], "");
}

TEST(BrowserFormTest, EveryShowingLoadsTheAddressReportPage) {
    ExemptFromDescriptorCheck(
        "the web engine opens its own descriptors on first use and keeps them for the whole run");
    AddressReportServer service;
    WebAddresses::SetAddressReportPage(service.Url());
    TBrowserForm form;
    bool loaded = false;
    QObject::connect(form.WebBrowser1, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });

    form.show();
    ASSERT_TRUE(PumpUntil([&] { return loaded; }, 60000));
    EXPECT_EQ(form.Memo1->height(), 113);
    EXPECT_EQ(service.pageRequests, 1);
    EXPECT_EQ(form.WebBrowser1->url(), QUrl(service.Url()));
    EXPECT_EQ(PageText(form.WebBrowser1), "Your address is 127.0.0.1");

    form.close();
    loaded = false;
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return loaded; }, 60000));
    EXPECT_EQ(service.pageRequests, 2);
    form.close();
}

} // namespace
