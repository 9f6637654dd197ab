// make-tutorial-pictures: makes the eighteen pictures of the tutorial and writes them as
// baseline JPEG files, one "<page name>.jpg" per page, into the folder given (normally
// resources/tutorial). Run it on the offscreen platform:
//
//   QT_QPA_PLATFORM=offscreen build/tutorial/tutorial-pictures/make-tutorial-pictures resources/tutorial
#include "BrindleGrabs.h"
#include "BrindleMockups.h"
#include "Chrome.h"
#include "FriendSide.h"
#include "JpegWriter.h"
#include "MainWindowGrabs.h"
#include "TutorialPages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Each entry joins a time, a sign, the user and the FTP text. The date is added at the end, so an
// entry must start with its time. Entries stand in log order, with replies below the command they
// answer: a login, a listing, two downloads, a refused upload and the goodbye. The last two PASV
// numbers give the port, which rises by one per transfer: 242 * 256 + 216 is 62168, then come
// 62169 and 62170.
QStringList busyLog() {
    const QString who = QStringLiteral("Bob@198.51.100.7");
    const QStringList lines = {
        "1:12:40 PM ! @198.51.100.7 connected",
        "1:12:40 PM < @198.51.100.7 USER Bob",
        "1:12:40 PM > " + who + " 331 Password required for Bob.",
        "1:12:40 PM < " + who + " PASS ********",
        "1:12:40 PM ! " + who + " User 'Bob' is authenticated",
        "1:12:40 PM > " + who + " 230 User Bob logged in.",
        "1:12:41 PM < " + who + " PWD ",
        "1:12:41 PM > " + who + " 257 \"/\" is current directory.",
        "1:12:41 PM < " + who + " TYPE A",
        "1:12:41 PM > " + who + " 200 Type set to ASCII.",
        "1:12:41 PM < " + who + " PASV ",
        "1:12:41 PM > " + who + " 227 Entering Passive Mode (10,0,0,5,242,216).",
        "1:12:41 PM < " + who + " LIST",
        "1:12:41 PM > " + who + " 150 Opening data connection for directory list.",
        "1:12:41 PM > " + who + " 226 File sent ok",
        "1:12:52 PM < " + who + " CWD /Holiday Photos/",
        "1:12:52 PM > " + who + " 250 CWD command successful. \"/Holiday Photos/\" is current directory.",
        "1:12:52 PM < " + who + " TYPE I",
        "1:12:52 PM > " + who + " 200 Type set to BINARY.",
        "1:12:52 PM < " + who + " PASV ",
        "1:12:52 PM > " + who + " 227 Entering Passive Mode (10,0,0,5,242,217).",
        "1:12:52 PM < " + who + " SIZE beach.jpg",
        "1:12:52 PM > " + who + " 213 1268344",
        "1:12:53 PM < " + who + " RETR beach.jpg",
        "1:12:53 PM > " + who + " 150 Opening data connection for beach.jpg.",
        "1:12:58 PM > " + who + " 226 File sent ok",
        "1:13:05 PM < " + who + " PASV ",
        "1:13:05 PM > " + who + " 227 Entering Passive Mode (10,0,0,5,242,218).",
        "1:13:05 PM < " + who + " RETR sunset.jpg",
        "1:13:05 PM > " + who + " 150 Opening data connection for sunset.jpg.",
        "1:13:09 PM > " + who + " 226 File sent ok",
        "1:13:15 PM < " + who + " STOR thank-you.txt",
        "1:13:15 PM > " + who + " 501 Permission Denied",
        "1:13:20 PM < " + who + " QUIT ",
        "1:13:20 PM > " + who + " 221 Goodbye.",
        "1:13:20 PM ! " + who + " disconnected",
    };
    // The same two entries as in runningState(), so the busy log reads as the continuation of a
    // freshly started one; change them together. They stay out of the loop because the first has
    // no date and the second brings its own.
    QStringList log = {QStringLiteral("Corvale FTP server starting, sharing your folder"),
                       QStringLiteral("12/14/2026 1:05:11 PM ! Server started")};
    for (const QString& line : lines)
        log.append(QStringLiteral("12/14/2026 ") + line);
    return log;
}

// Fields not set here keep the defaults of MainWindowState; for a busy shot drawnMainWindow() then
// replaces the log and the user count.
Mockups::MainWindowState runningState() {
    Mockups::MainWindowState s;
    s.folder = QStringLiteral("/home/ann/Shared");
    s.password = QStringLiteral("sunflower");
    s.running = true;
    s.log = {QStringLiteral("Corvale FTP server starting, sharing your folder"),
             QStringLiteral("12/14/2026 1:05:11 PM ! Server started")};
    return s;
}

// The drawn main window, with the pointer or the step marks of the shot.
QImage drawnMainWindow(const MainWindowGrabs::Shot& shot, QSize size) {
    Mockups::MainWindowState state;
    if (shot.running) state = runningState();
    // busy does not imply running here: a busy shot has to set both flags, as the one for
    // TabSheet13 does.
    if (shot.busy) {
        state.users = 1;
        state.log = busyLog();
    }
    // The control rectangles below are asked for with this same size; with another one the pointer
    // and the marks would land beside their controls.
    QImage picture = Mockups::mainWindow(state, size);
    QPainter p(&picture);
    if (!shot.pointAt.isEmpty())
        Chrome::drawPointer(p, Mockups::mainWindowControlRect(shot.pointAt, size).center() + QPoint(4, 2));
    if (shot.stepMarks) {
        // The position in this array gives the number drawn: ShareButton gets 1, MailButton gets
        // 4. The loop bound has to follow the array's length.
        const char* steps[] = {"ShareButton", "ePassword", "Startbutton", "MailButton"};
        for (int i = 0; i < 4; ++i) {
            const QRect control = Mockups::mainWindowControlRect(QString::fromLatin1(steps[i]), size);
            // The folder box follows "Share Directory": its mark goes on the button's left.
            const int x = i == 0 ? control.left() - 10 : control.right() + 10;
            Chrome::drawNumberMark(p, QPoint(x, control.center().y()), i + 1);
        }
    }
    return picture;
}

// Pictures of the main window that had to be drawn: the real one could not be put in that state.
QStringList drawnMainWindows;

// The real main window in the shot's state, or a drawing of it when that cannot be had.
std::function<QImage(QSize)> mainWindowPicture(const char* page, MainWindowGrabs::Shot shot) {
    // Nothing is grabbed while the map is being built, only when main() calls the function. shot
    // is copied into it, but page is kept as a bare pointer, so it has to be a string literal or
    // something else that outlives the map.
    return [page, shot](QSize size) {
        QImage picture = MainWindowGrabs::grab(shot, size);
        if (!picture.isNull()) return picture;
        // Remembered for the closing report in main(); falling back to a drawing does not count as
        // a failure.
        drawnMainWindows.append(QString::fromLatin1(page));
        return drawnMainWindow(shot, size);
    };
}

// The keys have to equal the names in tutorialPages(): main() looks pages up by name and counts
// one without an entry as a failure. The braces fill a Shot in field order (running, busy,
// pointAt, stepMarks), so {true, false, QString(), true} means a running server, no visit, no
// pointer and numbered steps.
std::map<QString, std::function<QImage(QSize)>> generators() {
    using namespace Mockups;
    return {
        {"TabSheet1", [](QSize s) { return Grabs::aboutBox(s); }},
        {"TabSheet2", mainWindowPicture("TabSheet2", {false, false, QStringLiteral("ShareButton"), false})},
        {"TabSheet3", [](QSize s) { return Grabs::folderDialog(s); }},
        {"TabSheet4", mainWindowPicture("TabSheet4", {true, false, QString(), false})},
        {"TabSheet5", [](QSize s) { return Grabs::accessRights(s); }},
        {"TabSheet6", mainWindowPicture("TabSheet6", {true, false, QStringLiteral("MailButton"), false})},
        {"TabSheet7", [](QSize s) { return Grabs::mailWizard(0, s); }},
        {"TabSheet7a", [](QSize s) { return Grabs::mailWizard(1, s); }},
        {"TabSheet8", [](QSize s) { return Grabs::mailWizard(2, s); }},
        {"TabSheet9", [](QSize s) { return FriendSide::composedInvitation(s); }},
        {"TabSheet10", [](QSize s) { return FriendSide::receivedInvitation(s); }},
        {"TabSheet11", [](QSize s) { return FriendSide::loginBox(s); }},
        {"TabSheet12", [](QSize s) { return FriendSide::sharedFolderInBrowser(s); }},
        {"TabSheet13", mainWindowPicture("TabSheet13", {true, true, QString(), false})},
        {"TabSheet14", [](QSize s) { return Grabs::ipConfiguration(s); }},
        {"TabSheet14a", [](QSize s) { return Grabs::portConfiguration(s); }},
        {"TabSheet15", mainWindowPicture("TabSheet15", {true, false, QString(), true})},
        {"TabSheet16", [](QSize s) { return FriendSide::largerEdition(s); }},
    };
}

} // namespace

// The exit status is 2 for a wrong command line, 1 when a folder cannot be created or a failure
// was counted, and 0 otherwise. A page that fails does not stop the run: it is reported and the
// next one is made.
int main(int argc, char* argv[]) {
    // Brindle's windows read and write their settings: keep the user's own out of reach.
    QTemporaryDir settings;
    if (!settings.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    // Set before the application and its windows exist, because settings code reads this variable
    // to find its folder. The temporary folder is declared ahead of app and so is removed only
    // after app is gone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // Brindle's web page window
    QApplication app(argc, argv);
    // Fusion is drawn by Qt itself, so the pictures do not depend on the desktop's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Read after QApplication has taken out the options Qt handles itself, such as -platform. The
    // program name and the folder must remain, hence the size of 2.
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make-tutorial-pictures OUTPUT-FOLDER\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const auto make = generators();
    int failures = 0;
    for (const TutorialPage& page : tutorialPages()) {
        const auto found = make.find(page.name);
        if (found == make.end()) {
            std::fprintf(stderr, "%s: no picture maker\n", qPrintable(page.name));
            ++failures;
            continue;
        }
        const QImage picture = found->second(page.pictureSize);
        // TTutorial::buildPages() puts its file names together the same way, for example
        // TabSheet7a.jpg, so a change here is needed there too.
        const QString path = out.filePath(page.name + QStringLiteral(".jpg"));
        QString error;
        // Checked before writing, so a picture of the wrong size does not replace an existing
        // file. A null image ends up here as well, reported as made 0x0.
        if (picture.size() != page.pictureSize) {
            std::fprintf(stderr, "%s: made %dx%d, wanted %dx%d\n", qPrintable(page.name), picture.width(),
                         picture.height(), page.pictureSize.width(), page.pictureSize.height());
            ++failures;
        } else if (!writeBaselineJpeg(picture, path, 90, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
            ++failures;
        } else {
            std::printf("%s %dx%d\n", qPrintable(path), picture.width(), picture.height());
        }
    }
    // Has to come after the last grab and while app still exists, since closing windows needs it.
    MainWindowGrabs::finish();
    // Read once the pictures are made. A problem counts as a failure even if the page's file has
    // been written.
    for (const QString& problem : Grabs::problems()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        ++failures;
    }
    for (const QString& page : drawnMainWindows)
        std::printf("%s: the main window could not be grabbed in that state; drawn instead\n",
                    qPrintable(page));
    // The count itself is not returned: Unix keeps only the low eight bits of an exit status, so
    // 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
