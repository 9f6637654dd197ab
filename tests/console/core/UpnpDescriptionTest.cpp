// What is read from a UPnP-IGD router's description and control answers (no network).
#include "core/UpnpDescription.h"

#include <gtest/gtest.h>

namespace {

QByteArray Description(const QByteArray& services, const QByteArray& base = {}) {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
           (base.isEmpty() ? QByteArray() : "<URLBase>" + base + "</URLBase>") +
           "<device><deviceList><device><serviceList>" + services +
           "</serviceList></device></deviceList></device></root>";
}

QByteArray Service(const QByteArray& type, const QByteArray& control) {
    return "<service><serviceType>" + type + "</serviceType><controlURL>" + control +
           "</controlURL></service>";
}

TEST(UpnpDescription, TheConnectionServiceOnTheDeviceItself) {
    const QUrl location(QStringLiteral("http://192.168.1.1:5000/rootDesc.xml"));
    struct Case {
        const char* name;
        QByteArray document;
        const char* service; // empty: none is taken
        const char* control;
    };
    const QByteArray v1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const QByteArray v2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
    const QByteArray ppp = "urn:schemas-upnp-org:service:WANPPPConnection:1";
    const Case cases[] = {
        {"a relative control address", Description(Service(v1, "/ctl/IPConn")), "WANIPConnection:1",
         "http://192.168.1.1:5000/ctl/IPConn"},
        {"version 2 before version 1", Description(Service(v1, "/v1") + Service(v2, "/v2")),
         "WANIPConnection:2", "http://192.168.1.1:5000/v2"},
        {"a PPP connection", Description(Service(ppp, "/ppp")), "WANPPPConnection:1",
         "http://192.168.1.1:5000/ppp"},
        {"the URLBase of the device", Description(Service(v1, "ctl"), "http://192.168.1.1:5000/upnp/"),
         "WANIPConnection:1", "http://192.168.1.1:5000/upnp/ctl"},
        {"a control address on another host", Description(Service(v1, "http://203.0.113.9:80/ctl")), "", ""},
        {"a URLBase on another host", Description(Service(v1, "/ctl"), "http://192.168.1.2:5000/"), "", ""},
        {"a control address on another port", Description(Service(v1, "http://192.168.1.1:22/ctl")), "", ""},
        {"no connection service",
         Description(Service("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f")), "", ""},
        {"not a document", "<root><device>", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto service = ParseUpnpDescription(c.document, location, error);
        if (!*c.service) {
            EXPECT_FALSE(service.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(service.has_value()) << error.toStdString();
        EXPECT_TRUE(service->serviceType.endsWith(QLatin1String(c.service)));
        EXPECT_EQ(service->controlUrl.toString(), QLatin1String(c.control));
    }
}

TEST(UpnpDescription, AnswersAndFaults) {
    const UpnpAnswer ok = ParseUpnpAnswer(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetSpecificPortMappingEntryResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
        "<NewInternalPort>2121</NewInternalPort><NewInternalClient>192.168.1.20</NewInternalClient>"
        "</u:GetSpecificPortMappingEntryResponse></s:Body></s:Envelope>");
    EXPECT_FALSE(ok.fault);
    EXPECT_EQ(ok.arguments.value(QStringLiteral("NewInternalPort")), QStringLiteral("2121"));
    EXPECT_EQ(ok.arguments.value(QStringLiteral("NewInternalClient")), QStringLiteral("192.168.1.20"));

    const UpnpAnswer fault = ParseUpnpAnswer(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
        "<errorCode>718</errorCode><errorDescription>ConflictInMappingEntry</errorDescription></UPnPError>"
        "</detail></s:Fault></s:Body></s:Envelope>");
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(fault.errorCode, 718);
    EXPECT_EQ(fault.errorDescription, QStringLiteral("ConflictInMappingEntry"));

    EXPECT_TRUE(ParseUpnpAnswer("not xml at all").fault);

    // A request's values are escaped: nothing in them can add an element.
    const QByteArray body = UpnpRequestBody(
        QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1"), QStringLiteral("AddPortMapping"),
        {{QStringLiteral("NewPortMappingDescription"), QStringLiteral("a</x><y>")}});
    EXPECT_FALSE(body.contains("</x>")) << body.toStdString();
    EXPECT_TRUE(body.contains("a&lt;/x")) << body.toStdString();
}

} // namespace
