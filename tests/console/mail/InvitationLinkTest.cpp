#include "core/InvitationLink.h"

#include "MailtoMessage.h"

#include <gtest/gtest.h>

namespace {

InvitationFields Fields() {
    InvitationFields fields;
    fields.sender = QStringLiteral("Ann Smith");
    fields.nickname = QStringLiteral("bob");
    fields.password = QStringLiteral("secret");
    fields.hostAddress = QStringLiteral("10.0.0.5");
    fields.recipient = QStringLiteral("bob@example.org");
    fields.portText = QStringLiteral("21");
    fields.makerWebAddress = QStringLiteral("http://www.example.com");
    return fields;
}

TEST(InvitationLink, MessageReadsAsFiveLinesWithEmptyLinesBetween) {
    const MailtoMessage message = MailtoMessage::Read(InvitationLink::MailtoLink(Fields()));
    ASSERT_TRUE(message.valid);
    EXPECT_EQ(message.recipient, QStringLiteral("bob@example.org"));
    EXPECT_EQ(message.headerNames, (QStringList{QStringLiteral("Subject"), QStringLiteral("Body")}));
    EXPECT_EQ(message.subject, QStringLiteral("Corvale File Sharing Invitation"));
    const QStringList expected = {
        QStringLiteral("Ann Smith has sent this invitation in order to share files with you."),
        QString(),
        QStringLiteral("In order to access these files click on the link below."),
        QString(),
        QStringLiteral("ftp://bob:secret@10.0.0.5"),
        QString(),
        QStringLiteral("If you cannot connect then Ann Smith may no longer be online or may have changed the "
                       "password."),
        QString(),
        QStringLiteral(
            "To get your own Corvale Server or for additional support visit http://www.example.com"),
    };
    EXPECT_EQ(message.lines(), expected);
}

TEST(InvitationLink, WithAWebPageTheHttpsLinkLeadsAndTheFtpLinkFollows) {
    InvitationFields fields = Fields();
    fields.portText = QStringLiteral("62151");
    fields.webPortText = QStringLiteral("62162");
    fields.password = QStringLiteral("p@ss word");
    const MailtoMessage message = MailtoMessage::Read(InvitationLink::MailtoLink(fields));
    ASSERT_TRUE(message.valid);
    const QStringList lines = message.lines();
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[4], QStringLiteral("https://10.0.0.5:62162/"));
    EXPECT_TRUE(lines[6].contains(QStringLiteral("not into a search box")));
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral("the password: p@ss word")));
    EXPECT_EQ(lines[8], QStringLiteral("For an FTP program, use this link instead:"));
    EXPECT_EQ(lines[10], QStringLiteral("ftp://bob:p%40ss%20word@10.0.0.5:62151"));
    // The web link never carries the password; 443 needs no port; IPv6 in brackets.
    const struct {
        const char* host;
        const char* port;
        const char* link;
    } cases[] = {{"10.0.0.5", "443", "https://10.0.0.5/"},
                 {"2001:db8::5", "62162", "https://[2001:db8::5]:62162/"},
                 {"host.example.org", "8443", "https://host.example.org:8443/"}};
    for (const auto& c : cases) {
        fields.hostAddress = QString::fromLatin1(c.host);
        fields.webPortText = QString::fromLatin1(c.port);
        EXPECT_EQ(InvitationLink::WebLink(fields), QString::fromLatin1(c.link)) << c.host;
    }
}

TEST(InvitationLink, LinkIsPlainAsciiAndSurvivesAUrlRoundTrip) {
    InvitationFields fields = Fields();
    fields.sender = QStringLiteral("Zoë & Co #1 100% ?/+=");
    fields.recipient = QStringLiteral("odd?name#x%y&z@example.org");
    const QUrl link = InvitationLink::MailtoLink(fields);
    ASSERT_TRUE(link.isValid()) << link.errorString().toStdString();
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    const QByteArray encoded = link.toEncoded();
    for (const char c : encoded) {
        EXPECT_GT(c, ' ') << encoded.constData();
        EXPECT_LT(c, 127) << encoded.constData();
    }
    EXPECT_EQ(QUrl::fromEncoded(encoded, QUrl::StrictMode).toEncoded(), encoded);

    const MailtoMessage message = MailtoMessage::Read(link);
    EXPECT_EQ(message.recipient, fields.recipient);
    EXPECT_EQ(message.headerNames, (QStringList{QStringLiteral("Subject"), QStringLiteral("Body")}));
    EXPECT_TRUE(message.body.startsWith(fields.sender + QStringLiteral(" has sent")));
    EXPECT_EQ(message.lines().value(6),
              QStringLiteral("If you cannot connect then ") + fields.sender +
                  QStringLiteral(" may no longer be online or may have changed the password."));
}

struct FtpLinkCase {
    const char* name;
    const char* portText;
    const char* nickname;
    const char* password;
    const char* hostAddress;
    const char* expected;
};

void PrintTo(const FtpLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class FtpLinkTable : public testing::TestWithParam<FtpLinkCase> {};

TEST_P(FtpLinkTable, BodyCarriesTheLink) {
    const FtpLinkCase& c = GetParam();
    InvitationFields fields = Fields();
    fields.portText = QString::fromUtf8(c.portText);
    fields.nickname = QString::fromUtf8(c.nickname);
    fields.password = QString::fromUtf8(c.password);
    fields.hostAddress = QString::fromUtf8(c.hostAddress);
    EXPECT_EQ(InvitationLink::FtpLink(fields), QString::fromUtf8(c.expected));
    const MailtoMessage message = MailtoMessage::Read(InvitationLink::MailtoLink(fields));
    EXPECT_EQ(message.lines().value(4), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpLinkTable,
    testing::Values(
        FtpLinkCase{"Port21HasNoPortPart", "21", "bob", "pw", "10.0.0.5", "ftp://bob:pw@10.0.0.5"},
        FtpLinkCase{"Port21WithLeadingZeros", "00021", "bob", "pw", "10.0.0.5", "ftp://bob:pw@10.0.0.5"},
        FtpLinkCase{"OtherPort", "62151", "bob", "pw", "10.0.0.5", "ftp://bob:pw@10.0.0.5:62151"},
        FtpLinkCase{"LeadingZerosDropped", "00080", "bob", "pw", "10.0.0.5", "ftp://bob:pw@10.0.0.5:80"},
        FtpLinkCase{"NoPortKnown", "", "bob", "pw", "10.0.0.5", "ftp://bob:pw@10.0.0.5"},
        FtpLinkCase{"BlanksKeptAsTyped", "21", " b o b ", " p w ", " 10.0.0.5 ",
                    "ftp://%20b%20o%20b%20:%20p%20w%20@10.0.0.5"},
        FtpLinkCase{"AddressLabelNotYetFilled", "21", "bob", "pw", "IP Address", "ftp://bob:pw@IPAddress"},
        FtpLinkCase{"EmptyFieldsGoInUnchecked", "21", "", "", "", "ftp://:@"},
        FtpLinkCase{"Ampersand", "21", "bob", "a&b", "h", "ftp://bob:a&b@h"},
        FtpLinkCase{"Hash", "21", "bob", "a#b", "h", "ftp://bob:a%23b@h"},
        FtpLinkCase{"Percent", "21", "bob", "a%41b", "h", "ftp://bob:a%2541b@h"},
        FtpLinkCase{"Question", "21", "bob", "a?b", "h", "ftp://bob:a%3Fb@h"},
        FtpLinkCase{"At", "21", "b@b", "a@b", "h", "ftp://b%40b:a%40b@h"},
        FtpLinkCase{"Colon", "21", "b:b", "a:b", "h", "ftp://b%3Ab:a%3Ab@h"},
        FtpLinkCase{"Slash", "21", "b/b", "a/b", "h", "ftp://b%2Fb:a%2Fb@h"},
        FtpLinkCase{"NonAscii", "21", "zoë", "p", "h", "ftp://zo%C3%AB:p@h"},
        FtpLinkCase{"IPv6InBrackets", "2121", "bob", "pw", "2001:db8::5", "ftp://bob:pw@[2001:db8::5]:2121"},
        FtpLinkCase{"IPv6Port21", "21", "bob", "pw", "2001:db8::5", "ftp://bob:pw@[2001:db8::5]"},
        FtpLinkCase{"IPv6ShortFormAndBlanks", "62151", "bob", "pw", " 2001:DB8:0:0:0:0:0:5 ",
                    "ftp://bob:pw@[2001:db8::5]:62151"},
        FtpLinkCase{"IPv6ZoneDropped", "62151", "bob", "pw", "fe80::1%eth0", "ftp://bob:pw@[fe80::1]:62151"},
        FtpLinkCase{"IPv4InIPv6Form", "21", "bob", "pw", "::ffff:10.0.0.5", "ftp://bob:pw@[::ffff:10.0.0.5]"},
        FtpLinkCase{"IPv6AlreadyInBrackets", "21", "bob", "pw", "[2001:db8::5]",
                    "ftp://bob:pw@[2001:db8::5]"},
        FtpLinkCase{"HostName", "62151", "bob", "pw", "friend.example.org",
                    "ftp://bob:pw@friend.example.org:62151"}),
    [](const testing::TestParamInfo<FtpLinkCase>& info) { return std::string(info.param.name); });

TEST(InvitationLink, IPv6LinkReadsBackAsItsParts) {
    // What a client makes of the link: the address inside the brackets, the port after them.
    const struct {
        const char* address;
        const char* port;
        const char* host;
        int expectedPort;
    } cases[] = {
        {"2001:db8::5", "2121", "2001:db8::5", 2121},
        {"2a01:4f8:c0c:1234::2", "62151", "2a01:4f8:c0c:1234::2", 62151},
        {"2001:db8::5", "21", "2001:db8::5", -1},
    };
    for (const auto& c : cases) {
        InvitationFields fields = Fields();
        fields.nickname = QStringLiteral("b:b@");
        fields.hostAddress = QString::fromUtf8(c.address);
        fields.portText = QString::fromUtf8(c.port);
        const QUrl url(InvitationLink::FtpLink(fields), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << c.address << ": " << url.errorString().toStdString();
        EXPECT_EQ(url.host(), QString::fromUtf8(c.host)) << c.address;
        EXPECT_EQ(url.port(), c.expectedPort) << c.address;
        EXPECT_EQ(url.userName(), fields.nickname) << c.address;
        EXPECT_EQ(url.password(), fields.password) << c.address;
    }
}

} // namespace
