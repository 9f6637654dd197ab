/*
 * Holds the addresses in one lazily built object that lasts for the whole run; the getters return
 * copies of its fields, and SetAddressReportPage overwrites one of them.
 */
#include "core/WebAddresses.h"

namespace {

struct Addresses {
    QString siteName = QStringLiteral("Corvale.example");
    QString homePage = QStringLiteral("https://www.corvale.example/");
    QString installerDownload = QStringLiteral("https://www.corvale.example/setup.exe");
    QString questionsPage = QStringLiteral("https://www.corvale.example/faq.html");
    QString addressReportPage = QStringLiteral("https://api.ipify.org");
};

// The function-local static is built on first use, so the addresses are ready even if another
// file's static initialiser asks for them.
Addresses& current() {
    static Addresses addresses;
    return addresses;
}

} // namespace

namespace WebAddresses {

QString SiteName() {
    return current().siteName;
}
QString HomePage() {
    return current().homePage;
}
QString InstallerDownload() {
    return current().installerDownload;
}
QString QuestionsPage() {
    return current().questionsPage;
}
QString AddressReportPage() {
    return current().addressReportPage;
}

// Later calls of AddressReportPage see the new value; strings already handed out do not change.
void SetAddressReportPage(const QString& url) {
    current().addressReportPage = url;
}

} // namespace WebAddresses
