#pragma once

#include <QWidget>

class QSplitter;
class QTextEdit;
class QWebEngineView;

// "What is My I.P.?": shows the address-report page, a web service that answers with the address
// under which this computer is seen from the Internet, above a note on what to do when it differs
// from the address label. Every showing loads the page again.
class TBrowserForm : public QWidget {
    Q_OBJECT
public:
    explicit TBrowserForm(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 424;
    static constexpr int DesignHeight = 495;
    static constexpr int MemoHeight = 113;
    static constexpr int SplitterHeight = 7;
    static constexpr const char* StateSection = "Window - Browser";

    QWebEngineView* WebBrowser1;
    QSplitter* Splitter1; // holds WebBrowser1 above Memo1; its handle moves the border
    QTextEdit* Memo1;

    // The show event's handler: sends WebBrowser1 to the address-report page.
    void FormShow(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
};
