// What is sent to and read from a router's IPv6 firewall control (no network), and where this
// computer's IPv6 traffic goes (the kernel's routing table as text).
#include "core/UpnpPinholes.h"
#include "core/Ipv6Route.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

QByteArray Answer(const QByteArray& action, const QByteArray& arguments) {
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPv6FirewallControl:1\">" +
           arguments + "</u:" + action + "Response></s:Body></s:Envelope>";
}

QByteArray Fault(int code, const QByteArray& text) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
           "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           QByteArray::number(code) + "</errorCode><errorDescription>" + text +
           "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

TEST(UpnpPinholes, AUniqueIdIsANumberUpTo65535AndNothingElse) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0},    {"1", 1},      {"65535", 65535},
        {"007", 7},  {"65536", -1}, {"123456", -1},
        {"", -1},    {"-1", -1},    {"+5", -1},
        {" 7", -1},  {"7 ", -1},    {"0x10", -1},
        {"1e3", -1}, {"12abc", -1}, {"\u0663", -1} /* a digit of another script */,
    };
    for (const auto& [text, wanted] : cases) {
        SCOPED_TRACE(text);
        const auto id = UpnpPinholes::ParseUniqueId(QString::fromUtf8(text));
        EXPECT_EQ(id.value_or(-1), wanted);
    }
}

TEST(UpnpPinholes, EveryAnswerOfTheFirewallIsChecked) {
    struct Case {
        const char* name;
        QByteArray document;
        bool ok;
        bool enabled;
        bool allowed;
        const char* error; // a part of the reason when !ok
    };
    const Case cases[] = {
        {"open to pinholes",
         Answer("GetFirewallStatus",
                "<FirewallEnabled>1</FirewallEnabled><InboundPinholeAllowed>1</InboundPinholeAllowed>"),
         true, true, true, ""},
        {"no pinholes",
         Answer("GetFirewallStatus",
                "<FirewallEnabled>1</FirewallEnabled><InboundPinholeAllowed>0</InboundPinholeAllowed>"),
         true, true, false, ""},
        {"firewall off, in words",
         Answer(
             "GetFirewallStatus",
             "<FirewallEnabled>false</FirewallEnabled><InboundPinholeAllowed>true</InboundPinholeAllowed>"),
         true, false, true, ""},
        {"a value that is no boolean",
         Answer("GetFirewallStatus",
                "<FirewallEnabled>maybe</FirewallEnabled><InboundPinholeAllowed>1</InboundPinholeAllowed>"),
         false, true, false, "not readable"},
        {"a value missing", Answer("GetFirewallStatus", "<FirewallEnabled>1</FirewallEnabled>"), false, true,
         false, "not readable"},
        {"a fault with escapes",
         Fault(606, "Action \xc2\x9b"
                    "2J not authorized"),
         false, true, false, "Action ?2J not authorized (606)"},
        {"not a document", "<s:Envelope><s:Body>", false, true, false, "unreadable answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirewallStatus status = UpnpPinholes::ReadFirewallStatus(ParseUpnpAnswer(c.document));
        EXPECT_EQ(status.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(status.enabled, c.enabled);
            EXPECT_EQ(status.inboundAllowed, c.allowed);
        } else {
            EXPECT_TRUE(status.error.contains(QLatin1String(c.error))) << status.error.toStdString();
        }
    }
}

TEST(UpnpPinholes, APinholeCountsOnlyWithANumberOfItsOwn) {
    struct Case {
        const char* name;
        QByteArray document;
        int id; // -1: refused
        const char* error;
    };
    const Case cases[] = {
        {"a number", Answer("AddPinhole", "<UniqueID>17</UniqueID>"), 17, ""},
        {"a number too large", Answer("AddPinhole", "<UniqueID>70000</UniqueID>"), -1, "no pinhole number"},
        {"a text with an escape",
         Answer("AddPinhole", "<UniqueID>1\xc2\x9b"
                              "2J</UniqueID>"),
         -1, "\"1?2J\""},
        {"a document broken off after the number", Answer("AddPinhole", "<UniqueID>1\x1b[2J</UniqueID>"), -1,
         "not a readable document"},
        {"no number at all", Answer("AddPinhole", ""), -1, "named no pinhole"},
        {"a refusal", Fault(606, "Action not authorized"), -1, "Action not authorized (606)"},
        {"a refusal without words", Fault(701, ""), -1, "UPnP error 701"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PinholeResult result = UpnpPinholes::ReadAddPinhole(ParseUpnpAnswer(c.document));
        EXPECT_EQ(result.ok, c.id >= 0);
        if (c.id >= 0)
            EXPECT_EQ(result.uniqueId, c.id);
        else
            EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error))) << result.error.toStdString();
    }
}

TEST(UpnpPinholes, TheRequestAsksForTcpFromAnywhereToOurAddressAndPort) {
    // (lease asked, lease sent): the service takes 1 s to a day.
    for (const auto& [lease, sent] : {std::pair{3600, "3600"}, {0, "1"}, {100000, "86400"}}) {
        SCOPED_TRACE(lease);
        const QByteArray body =
            UpnpRequestBody(UpnpPinholes::kFirewallService, QStringLiteral("AddPinhole"),
                            UpnpPinholes::AddPinholeArguments(QStringLiteral("2001:db8::2"), 62151, lease));
        QXmlStreamReader xml(body);
        QStringList seen;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri().isEmpty())
                seen << xml.name().toString() + QLatin1Char('=') + xml.readElementText();
        EXPECT_FALSE(xml.hasError());
        EXPECT_EQ(seen, (QStringList{QStringLiteral("RemoteHost="), QStringLiteral("RemotePort=0"),
                                     QStringLiteral("InternalClient=2001:db8::2"),
                                     QStringLiteral("InternalPort=62151"), QStringLiteral("Protocol=6"),
                                     QStringLiteral("LeaseTime=") + QLatin1String(sent)}));
    }
}

TEST(UpnpPinholes, TheFirewallServiceMustBeOnTheGatewayItself) {
    const QUrl location(QStringLiteral("http://[fe80::1]:5000/rootDesc.xml"));
    auto description = [](const QByteArray& services) {
        return "<?xml version=\"1.0\"?><root "
               "xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><serviceList>" +
               services + "</serviceList></device></root>";
    };
    auto service = [](const QByteArray& type, const QByteArray& control) {
        return "<service><serviceType>" + type + "</serviceType><controlURL>" + control +
               "</controlURL></service>";
    };
    const QByteArray firewall = UpnpPinholes::kFirewallService.toLatin1();
    struct Case {
        const char* name;
        QByteArray document;
        const char* control; // empty: none
        bool error;          // a reason beyond "not offered"
    };
    const Case cases[] = {
        {"on the gateway",
         description(service("urn:schemas-upnp-org:service:WANIPConnection:2", "/ctl/IPConn") +
                     service(firewall, "/ctl/IP6FCtl")),
         "http://[fe80::1]:5000/ctl/IP6FCtl", false},
        {"at another host", description(service(firewall, "http://[2001:db8::66]:5000/ctl")), "", true},
        {"not offered", description(service("urn:schemas-upnp-org:service:WANIPConnection:2", "/ctl")), "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto found = FindUpnpService(c.document, location, {UpnpPinholes::kFirewallService}, error);
        EXPECT_EQ(found ? found->controlUrl.toString() : QString(), QLatin1String(c.control));
        EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
    }
}

TEST(Ipv6Route, TheDefaultRouteThroughAGatewayOfLowestMetric) {
    const QByteArray local =
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";
    const QByteArray viaLink =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000010 00000000 00000003     eth0\n";
    const QByteArray viaWlan =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe80000000000000000000000000abcd 00000200 00000010 00000000 00000003    wlan0\n";
    // The kernel's own "unreachable" default on loopback, with no gateway.
    const QByteArray unreachable =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray noGatewayFlag =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000100 00000010 00000000 00000001     eth1\n";
    struct Case {
        const char* name;
        QByteArray table;
        const char* gateway; // empty: none
        const char* device;
    };
    const Case cases[] = {
        {"one default route", local + viaLink, "fe80::1", "eth0"},
        {"the lower metric wins", local + viaLink + viaWlan, "fe80::abcd", "wlan0"},
        {"no route through a gateway", local + unreachable + noGatewayFlag, "", ""},
        {"a line cut short", viaLink.left(60), "", ""},
        {"a next hop that is no address",
         QByteArray(viaLink).replace("fe800000000000000000000000000001", "zz"), "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gateway = ParseDefaultIpv6Route(c.table);
        EXPECT_EQ(gateway ? gateway->address : QString(), QLatin1String(c.gateway));
        EXPECT_EQ(gateway ? gateway->interfaceName : QString(), QLatin1String(c.device));
    }
}

} // namespace
