#pragma once

#include <QWidget>

class QPushButton;
class EffectLabel;
class HyperLinkEdit;

// "Online Help": two links to the maker's web site, the installer download and the page of
// frequently asked questions; a click opens them in the default web browser.
class THelpForm : public QWidget {
    Q_OBJECT
public:
    explicit THelpForm(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 304;
    static constexpr int DesignHeight = 257;
    static constexpr const char* StateSection = "Window - Help";

    EffectLabel* EffectLabel1;
    HyperLinkEdit* HyperLinkEdit1; // the installer download
    EffectLabel* EffectLabel2;
    HyperLinkEdit* HyperLinkEdit2; // the questions page
    QPushButton* BitBtn1;

    // BitBtn1's handler: closes (hides) the window.
    void BitBtn1Click(QObject* Sender);
};
