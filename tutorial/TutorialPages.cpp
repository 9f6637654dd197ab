/*
 * Holds the tutorial's content as a table built in code, apart from the widgets that display it.
 * Two helpers turn the few values that differ between pages into full TutorialPage entries, one
 * for single-line headings and one for boxes of several lines. makePages() lists the entries in
 * showing order, and tutorialPages() runs it once and hands out the same vector from then on. The
 * window reads that vector when it is built, using an entry's name both for the sheet and to find
 * its picture.
 */
#include "TutorialPages.h"

// The first and the last page both quote this address, so a change here reaches both.
QString makerWebAddress() {
    return QStringLiteral("www.corvale.example");
}

namespace {

// The braces fill TutorialPage by position, so this function and textBox() must follow any change
// in the order of its fields. The text height and the point size are both int, and swapping those
// two in the struct would still compile. The text becomes a list of one item, which the window
// joins back into the same string.
TutorialPage heading(const char* name, int height, bool navy, const QString& text, QSize picture) {
    return {QString::fromLatin1(name), PageTextKind::Heading, height, navy, 16, {text}, picture};
}

// Each item of lines is shown as its own line, with empty items as blank ones. The heading flag is
// false because it has no effect here: the window paints every text box navy. The list is taken by
// value and moved into the page, which saves a second copy. Only the last page passes a point
// size, 15, to fit its longer text.
TutorialPage textBox(const char* name, int height, QStringList lines, QSize picture, int pointSize = 16) {
    return {QString::fromLatin1(name),
            PageTextKind::TextBox,
            height,
            false,
            pointSize,
            std::move(lines),
            picture};
}

// The position in this list is the page index; the number in a name is not. TabSheet7a and
// TabSheet14a are extra entries, so TabSheet15 is at index 16. The heights are chosen by hand, and
// the boxes have no scroll bars, so text that needs more room is cut. With 22-pixel lines and 4
// pixels of margin, the five lines of TabSheet5 take 114 of its 131 pixels. A line added to a page
// may need a larger height, and a renamed page needs its picture renamed too.
std::vector<TutorialPage> makePages() {
    return {
        heading("TabSheet1", 39, false, "Support and F.A.Q.s available Online at " + makerWebAddress(),
                {298, 248}),
        heading("TabSheet2", 53, true, "Sharing Files is as Simple as clicking on \"Share Directory\"",
                {421, 402}),
        textBox("TabSheet3", 71,
                {"Browse your computer and select which folder you wish to share. Your friends or ",
                 "coworkers will be able to view your files in this folder or any sub-folders."},
                {430, 287}),
        textBox("TabSheet4", 89,
                {"Make sure that you enter a Password in order to Limit Access and then click on ",
                 "\"Start Server\" in order to start sharing your selected files. You can stop sharing ",
                 "files at any time by clicking on \"Stop Server\""},
                {413, 381}),
        textBox("TabSheet5", 131,
                {"After you click on \"Start Server\" you can set the access rights in order to control ",
                 "what your friends or coworkers can do with your files. The most security is offered ",
                 "by selecting \"Clear All\". This will allow them only to view and copy your files. They ",
                 "cannot delete, rename or add files. Additional Access Rights should be selected ",
                 "with caution and only for friends and coworkers you trust."},
                {307, 220}),
        heading("TabSheet6", 53, true,
                "Finally click on \"Email Link\" to invite your Friend or Coworker to share your files",
                {406, 378}),
        heading("TabSheet7", 53, true, "Enter your name so that they know who is sending them an email",
                {308, 230}),
        heading("TabSheet7a", 53, true,
                "Enter a Nickname for your friend. This will be their login username.", {308, 230}),
        heading("TabSheet8", 53, true, "Enter the email address of your friend or coworker and ....",
                {308, 230}),
        textBox("TabSheet9", 115,
                {"Your default Email Program opens and this standard email is created with all the ",
                 "required information. You can customize it and add your own message, but ",
                 "make sure that the ftp://address and password remain in the message. Click on ",
                 "\"Send\" to send the file sharing invitation."},
                {610, 537}),
        textBox("TabSheet10", 87,
                {"This is what the email looks like when received by your friend or coworker. All ",
                 "they have to do to access your files is click on the ftp://address link."},
                {599, 730}),
        textBox("TabSheet11", 115,
                {"The username and password are built into the link so your friend will not usually",
                 "even see this login box. But they could also enter the username and password ",
                 "into any FTP Client in order to gain access.  You maintain control by being able",
                 "to change the password on your end at any time in order to prevent futher access."},
                {486, 341}),
        textBox("TabSheet12", 115,
                {"Once access is granted your friend or coworker views your files using the familiar ",
                 "Internet Explorer. They can copy and paste or drag and drop files to a folder on ",
                 "their local machine. If you have allowed them access they can also copy files ",
                 "onto your computer."},
                {633, 612}),
        textBox("TabSheet13", 73,
                {"All actions and requests are logged on your end and you can cut off access at ",
                 "ANY time by clicking on \"Stop Server\" "},
                {638, 600}),
        textBox("TabSheet14", 73,
                {"If you used a share router on a local area network you may require advanced",
                 "configuration. You can manually set the I.P. address that will be emailed to your",
                 "friend. Consult your router documentation or your network administrator."},
                {311, 264}),
        textBox("TabSheet14a", 113,
                {"You can also manually select which port the FTP Server runs on. This is useful",
                 "if your network or internet service provider does not allow traffic on the standard",
                 "FTP Port #21. This can also increase security since hackers could search for",
                 "FTP Servers running on the standard port and attempt to gain access."},
                {321, 261}),
        textBox("TabSheet15", 161,
                {"Remember.... Sharing files is Easy", "", "1)  Share Directory...", "2)  Enter Password...",
                 "3)  Start Server.........", "4)  Email Invitation...."},
                {413, 381}),
        textBox("TabSheet16", 153,
                {"Happy Peer to Peer Files Sharing", "AND",
                 "Download the demonstration of Corvale Pro, the larger edition:",
                 "a list of the users connected to you, a separate folder",
                 "for each friend and progress bars for their downloads.", "Get it at " + makerWebAddress(),
                 "", ""},
                {662, 466}, 15),
    };
}

} // namespace

const std::vector<TutorialPage>& tutorialPages() {
    // Built at the first call and kept until the program ends, so callers may hold the reference.
    // The language makes this initialisation happen once even if several threads arrive together.
    static const std::vector<TutorialPage> pages = makePages();
    return pages;
}
