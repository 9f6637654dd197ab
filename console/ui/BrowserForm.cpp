/*
 * Stacks a web view above a read-only note in a splitter and starts the page load from the show
 * event, not from the constructor. Creating the window at start-up therefore causes no network
 * traffic. The load passes through HandlerErrors::guarded, like the handlers of the other windows.
 */
#include "ui/BrowserForm.h"

#include "core/WebAddresses.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"

#include <QShowEvent>
#include <QSplitter>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

TBrowserForm::TBrowserForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("BrowserForm"));
    setWindowTitle(QStringLiteral("What is My I.P.?"));
    setFont(FormLook::FormFont());
    resize(DesignWidth, DesignHeight);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(SplitterHeight);
    // Keeps the user from dragging the border so far that the page or the note disappears.
    Splitter1->setChildrenCollapsible(false);

    WebBrowser1 = new QWebEngineView(Splitter1);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    Memo1 = new QTextEdit(Splitter1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->document()->setDocumentMargin(2);
    FormLook::SetBaseColour(Memo1, Colours::SkyBlue());
    Memo1->setPlainText(QStringLiteral(
        "If the I.P. Address reported above is different than the I.P. address reported on the \n"
        "other page then you must manually enter the above I.P. address under the 'Configue - \n"
        "I.P. Override' menu.\n"
        "\n"
        "You will also have to consult with your Network Administrator or the documentation for \n"
        "your Router / Firewall in order to forward FTP Traffic to your Local Machine."));
    {
        // Each text line is a block with its own alignment, so the whole document is selected and
        // changed at once. This must follow setPlainText(), which replaces the blocks.
        QTextCursor all(Memo1->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        all.mergeBlockFormat(centred);
    }

    Splitter1->addWidget(WebBrowser1);
    Splitter1->addWidget(Memo1);
    // Index 0 is the page and 1 the note, as added above. When the window grows, the page takes
    // the extra height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // At the design height the page gets 495 - 113 - 7 = 375 pixels and the note 113.
    Splitter1->setSizes({DesignHeight - MemoHeight - SplitterHeight, MemoHeight});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
}

void TBrowserForm::FormShow(QObject*) {
    WebBrowser1->load(QUrl(WebAddresses::AddressReportPage()));
}

void TBrowserForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        HandlerErrors::guarded([this] { FormShow(this); }); // not when the window comes back from minimised
}
