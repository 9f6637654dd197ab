#pragma once

#include <QString>

// The outside web addresses that Brindle shows or opens, kept in one place: the maker's site (shown
// in the invitation, the help and About windows) and the page that reports the address under which
// this computer is seen from the Internet ("What is My I.P.?").
//
// Each address has a built-in value. The address-report page's can be replaced for the rest of the
// run (tests point it at a server of their own).
namespace WebAddresses {

// The maker's web site name, as the About window's product line starts with it.
QString SiteName();
// The maker's home page (About window, closing sentence of the invitation).
QString HomePage();
// The program's installer on the maker's site (help window).
QString InstallerDownload();
// The maker's page of frequently asked questions (help window).
QString QuestionsPage();
// A public service that answers with the address the request came from.
QString AddressReportPage();

void SetAddressReportPage(const QString& url);

} // namespace WebAddresses
