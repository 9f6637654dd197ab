#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

// The eighteen pages of the tutorial: what each one says and which picture it shows.

enum class PageTextKind {
    Heading, // one red line, left-aligned
    TextBox  // red lines on navy, each line centred
};

struct TutorialPage {
    QString name; // the sheet's name; also the picture's file name without ".jpg"
    PageTextKind kind;
    int textHeight;    // pixels
    bool navyHeading;  // a heading on navy; otherwise on the page's own background
    int pointSize;     // text size
    QStringList lines; // the text, line by line, blanks kept
    QSize pictureSize; // the picture's size in pixels
};

// The maker's web address, shown on the first page.
QString makerWebAddress();

// The pages in the order they are shown.
const std::vector<TutorialPage>& tutorialPages();
