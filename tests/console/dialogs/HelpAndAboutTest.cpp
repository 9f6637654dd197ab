/*
 * Tests the link edit, the help dialog and the about box, following a click or key press through
 * to the address handed to the platform. UrlCatcher takes over http and https while it lives, so
 * no real browser starts and the opened addresses can be compared in order. The help form is shown
 * modelessly and reused after closing. The about box runs in exec(), so its input is sent from a
 * timer that fires inside that nested event loop.
 */
#include "BrindleVersion.h"
#include "DialogTestSupport.h"
#include "core/WebAddresses.h"
#include "ui/AboutBox.h"
#include "ui/EffectLabel.h"
#include "ui/HelpForm.h"
#include "ui/HyperLinkEdit.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the default web browser: keeps the addresses the platform was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        // QDesktopServices calls the handler by its name through the meta-object system, which is
        // why Open must be a slot, the class needs Q_OBJECT and the file includes its own moc
        // output at the end.
        QDesktopServices::setUrlHandler("https", this, "Open");
        QDesktopServices::setUrlHandler("http", this, "Open");
    }
    ~UrlCatcher() override {
        // Handlers are registered for the whole process, so they are taken out again to keep one
        // test from catching the addresses of the next.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

TEST(HyperLinkEditTest, ShowsTheAddressWithoutSchemeAndOpensItWhole) {
    UrlCatcher browser;
    HyperLinkEdit link;
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"https://www.corvale.example/", "www.corvale.example"},
        {"http://corvale.example/faq.html", "corvale.example/faq.html"},
        {"HTTPS://corvale.example/a/", "corvale.example/a"},
    };
    for (const auto& c : cases) {
        link.SetAddress(c.address);
        EXPECT_EQ(link.text(), c.shown);
        link.Activate();
        EXPECT_EQ(browser.opened.takeLast(), QUrl(c.address)) << c.address;
    }
}

TEST(HelpFormTest, ShowsItsDesignAndOpensItsLinks) {
    UrlCatcher browser;
    THelpForm form;
    EXPECT_EQ(form.windowTitle(), "Online Help");
    EXPECT_EQ(form.size(), QSize(304, 257));
    EXPECT_EQ(form.EffectLabel1->text(), "Download Demo of Full Version");
    EXPECT_EQ(form.EffectLabel2->text(), "F.A.Q.'s");
    EXPECT_EQ(form.EffectLabel1->font().pointSize(), 12);
    EXPECT_EQ(form.EffectLabel2->font().pointSize(), 14);
    EXPECT_EQ(form.HyperLinkEdit1->Address(), WebAddresses::InstallerDownload());
    EXPECT_EQ(form.HyperLinkEdit2->Address(), WebAddresses::QuestionsPage());
    EXPECT_TRUE(form.HyperLinkEdit1->isReadOnly());
    EXPECT_EQ(form.BitBtn1->text(), "&Close");

    ASSERT_TRUE(ShowActive(&form));
    // A click on each link and then Return on the second make three openings, so the questions
    // page is expected twice, in that order.
    QTest::mouseClick(form.HyperLinkEdit1, Qt::LeftButton);
    QTest::mouseClick(form.HyperLinkEdit2, Qt::LeftButton);
    form.HyperLinkEdit2->setFocus();
    QTest::keyClick(form.HyperLinkEdit2, Qt::Key_Return);
    EXPECT_EQ(browser.opened,
              (QList<QUrl>{QUrl(WebAddresses::InstallerDownload()), QUrl(WebAddresses::QuestionsPage()),
                           QUrl(WebAddresses::QuestionsPage())}));

    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    // Closing only hides: the same window opens again.
    ASSERT_TRUE(ShowActive(&form));
    EXPECT_EQ(form.HyperLinkEdit1->Address(), WebAddresses::InstallerDownload());
    form.hide();
}

TEST(AboutBoxTest, ShowsItsDesign) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About Corvale");
    EXPECT_EQ(box.size(), QSize(292, 223));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()); // a fixed dialog border
    EXPECT_EQ(box.ProductName->text(), WebAddresses::SiteName() + " Corvale File Sharing");
    // The project's version, as brindle-share --version shows it.
    EXPECT_EQ(box.Version->text(), "Version " BRINDLE_VERSION);
    EXPECT_EQ(box.Label1->text(), "Where all File Sharing is for Backup and Archival purposes only !");
    EXPECT_EQ(box.HyperLinkEdit1->Address(), WebAddresses::HomePage());
    EXPECT_FALSE(box.Copyright->text().isEmpty());
    EXPECT_EQ(box.ProgramIcon->size(), QSize(35, 35));
    EXPECT_EQ(box.OKButton->text(), "OK");
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(0, 0, 255));
    EXPECT_EQ(box.Panel1->palette().color(QPalette::Window), QColor(166, 202, 240));
}

TEST(AboutBoxTest, RunsModallyOpensItsLinkAndClosesWithOk) {
    UrlCatcher browser;
    TAboutBox box;
    bool sawModal = false;
    // exec() does not return until the box closes, so the input has to be queued beforehand; the
    // zero timer fires once the event loop of exec() is running.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeModalWidget() == &box; }));
        sawModal = true;
        // The link comes before OK because OK ends the modal run and hides the box.
        QTest::mouseClick(box.HyperLinkEdit1, Qt::LeftButton);
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(WebAddresses::HomePage())});
    EXPECT_FALSE(box.isVisible());
}

TEST(AboutBoxTest, EnterPressesOk) {
    TAboutBox box;
    QTimer::singleShot(0, [&] {
        // Being the modal widget is not enough for a key press: the wait also asks for the active
        // window, since keyboard focus follows activation.
        ASSERT_TRUE(
            PumpUntil([&] { return QApplication::activeModalWidget() == &box && box.isActiveWindow(); }));
        // The key goes to the focused child or, when there is none, to the dialog itself. A
        // QDialog answers a Return its child leaves unhandled by clicking the default button, here
        // OK.
        QTest::keyClick(box.focusWidget() ? box.focusWidget() : static_cast<QWidget*>(&box), Qt::Key_Return);
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

} // namespace

#include "HelpAndAboutTest.moc"
