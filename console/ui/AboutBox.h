#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class HyperLinkEdit;

// "About Corvale": the product line, the version, a link to the maker's home page, the statement of
// purpose and the copyright line. Shown modally with exec(); OK closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 292;
    static constexpr int DesignHeight = 223;
    static constexpr const char* StateSection = "Window - About"; // kept in Corvale.ini

    QFrame* Panel1;
    QLabel* ProductName;
    QLabel* ProgramIcon;
    QLabel* Version;
    HyperLinkEdit* HyperLinkEdit1; // the maker's home page
    QLabel* Label1;
    QLabel* Copyright;
    QPushButton* OKButton;
};
