/*
 * Builds a window that shows one page at a time from tutorialPages(), each a strip of text above a
 * JPEG picture, over a bar with three buttons. The constructor registers the resources, creates
 * the page stack and the bar, and then fills the stack, so stack indexes follow the order of the
 * page list. Back and Next go through setActivePageIndex(), which also accepts an index outside
 * the list and then shows no page; noPageShown_ records that, because the stack itself keeps its
 * current index. The buttons are in no layout: they are placed again on show and on resize.
 */
#include "Tutorial.h"

#include "JpegDecoder.h"
#include "TutorialPages.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE declares a function and cannot be
// used inside one. The explicit call matters when the resources are linked from a static library,
// where they may otherwise not be registered.
static void initTutorialResources() {
    Q_INIT_RESOURCE(tutorial);
}

namespace {

const QColor kNavy(0, 0, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

const QSize kDesignSize(725, 737);
// Holds the 8 pixels above the buttons and their height of 40, which leaves 9 below.
constexpr int kButtonBarHeight = 57;
constexpr int kButtonTop = 8;
const QSize kButtonSize(100, 40);

// The window's typeface, with look-alikes for systems that do not have it.
QFont windowFont(int pointSize, bool bold = false) {
    QFont font;
    // Tried in this order; the first family installed is used.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Both roles are set because plain widgets paint their background with Window and text boxes with
// Base. Without autoFillBackground a child widget would let its parent show through.
void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QWidget* makeHeading(const TutorialPage& page, const QColor& pageColour) {
    // Joined without a separator, so any space needed between two parts has to be in the page's
    // lines.
    auto* label = new QLabel(page.lines.join(QString()));
    label->setObjectName(QStringLiteral("Heading"));
    label->setFont(windowFont(page.pointSize));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Otherwise QLabel guesses the format and could take text that looks like markup for rich
    // text.
    label->setTextFormat(Qt::PlainText);
    setBackground(label, page.navyHeading ? kNavy : pageColour);
    // Fetched after setBackground(), so that the background set there is kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kRed);
    label->setPalette(palette);
    // One line: a text wider than the page is cut at the right, it does not widen the window.
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

QWidget* makeTextBox(const TutorialPage& page) {
    auto* box = new QTextEdit;
    box->setObjectName(QStringLiteral("TextBox"));
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::NoTextInteraction);
    box->setFocusPolicy(Qt::NoFocus);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setFont(windowFont(page.pointSize));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, kNavy);
    palette.setColor(QPalette::Text, kRed);
    box->setPalette(palette);
    // Counts towards the strip's height: with a font of 22 pixels the line height set below is 23
    // (22 * 1.05 = 23.1), and three lines plus 2 pixels above and below make 69 + 4 = 73.
    box->document()->setDocumentMargin(2);
    // The text goes in before the block format is merged, because the format is applied to the
    // blocks that exist then. The font is set earlier still, since the line height is computed
    // from it.
    box->setPlainText(page.lines.join(QLatin1Char('\n')));
    QTextCursor all(box->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Lines set as tightly as the window's own typeface sets them, whatever leading a stand-in
    // font brings: the boxes' heights are made for that (three lines in 73 pixels).
    centred.setLineHeight(qRound(QFontInfo(box->font()).pixelSize() * 1.05), QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(centred);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return box;
}

// The picture, drawn at its own size in the middle of the space left; cut at the edges when
// the space is smaller. A picture that cannot be decoded leaves the space empty.
QWidget* makePicture(const QString& file) {
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("Picture"));
    picture->setAlignment(Qt::AlignCenter);
    // Ignored in both directions, so a large picture does not force a minimum size on the window.
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFile in(file);
    QString error;
    // A file that cannot be opened and one that cannot be decoded both give a null image; the
    // warning below takes the file's own error first and the decoder's message otherwise.
    const QImage image = in.open(QIODevice::ReadOnly) ? decodeJpeg(in.readAll(), &error) : QImage();
    if (!image.isNull())
        picture->setPixmap(QPixmap::fromImage(image));
    else
        qWarning("Tutorial picture %s not shown: %s", qPrintable(file),
                 qPrintable(in.error() != QFileDevice::NoError ? in.errorString() : error));
    return picture;
}

QPushButton* makeButton(QWidget* bar, const char* name, const QString& caption, const QColor& colour) {
    auto* button = new QPushButton(caption, bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(windowFont(16, true));
    // arg() replaces each %1 with the same colour, for example #ff0000 for kRed.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black;"
                                         " border: 2px outset %1; }"
                                         "QPushButton:pressed { border-style: inset; }"
                                         "QPushButton:focus { border-color: white; }")
                              .arg(colour.name()));
    // The x of 0 is provisional; placeButtons() sets the real one.
    button->setGeometry(QRect(QPoint(0, kButtonTop), kButtonSize));
    return button;
}

// The program icon, in the sizes built into the program.
QIcon programIcon() {
    QIcon icon;
    // Size 16 loads brindle-16.png, and so on; QIcon picks the fitting one when it is drawn.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/tutorial/icons/brindle-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

// Halves a width, and a half left over goes to the even neighbour: 725 gives 362, 727 gives 364,
// and -3 gives -2. Even widths are halved exactly, so 726 gives 363.
int halfRoundedToEven(int width) {
    int half = width / 2;
    if (width % 2 != 0 && half % 2 != 0) half += width > 0 ? 1 : -1;
    return half;
}

TTutorial::TTutorial(const QString& pictureFolder, QWidget* parent) : QWidget(parent) {
    initTutorialResources();
    setObjectName(QStringLiteral("Tutorial"));
    setWindowTitle(QStringLiteral("Free Corvale File Sharing Tutorial"));
    setWindowIcon(programIcon());
    setFont(windowFont(8));
    setBackground(this, kNavy);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl = new QStackedWidget;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // The stretch of 1 gives extra height to the pages; the bar keeps its fixed height.
    layout->addWidget(PageControl, 1);
    layout->addWidget(buildButtonBar());
    buildPages(pictureFolder);

    // Restored, the window has its design size in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kDesignSize, screen->availableGeometry()));
    else
        resize(kDesignSize);
}

void TTutorial::buildPages(const QString& pictureFolder) {
    // Around the pictures a page keeps the platform's own colour for pages.
    const QColor pageColour = QGuiApplication::palette().color(QPalette::Button);
    for (const TutorialPage& page : tutorialPages()) {
        auto* sheet = new QWidget;
        sheet->setObjectName(page.name);
        setBackground(sheet, pageColour);
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QWidget* text =
            page.kind == PageTextKind::Heading ? makeHeading(page, pageColour) : makeTextBox(page);
        // The strip is fixed and the picture takes the rest: at the design size, a strip of 73
        // leaves 737 - 57 - 73 = 607 pixels.
        text->setFixedHeight(page.textHeight);
        column->addWidget(text);
        column->addWidget(makePicture(pictureFolder + QLatin1Char('/') + page.name + QStringLiteral(".jpg")),
                          1);
        PageControl->addWidget(sheet);
    }
    PageControl->setCurrentIndex(0);
}

QWidget* TTutorial::buildButtonBar() {
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kButtonBarHeight);
    setBackground(Panel1, kNavy);
    BackButton = makeButton(Panel1, "BackButton", QStringLiteral("Back"), kRed);
    NextButton = makeButton(Panel1, "NextButton", QStringLiteral("Next"), kGreen);
    ExitButton = makeButton(Panel1, "ExitButton", QStringLiteral("Exit"), kRed);
    connect(BackButton, &QPushButton::clicked, this, &TTutorial::BackButtonClick);
    connect(NextButton, &QPushButton::clicked, this, &TTutorial::NextButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &TTutorial::ExitButtonClick);
    return Panel1;
}

// Returns -1 while no page is shown, whatever index the stack still holds.
int TTutorial::activePageIndex() const {
    return noPageShown_ ? -1 : PageControl->currentIndex();
}

// Back on the first page asks for -1 and hides it; Next then computes -1 + 1 = 0 and brings the
// first page back. Another Back asks for -2, which changes nothing more.
void TTutorial::setActivePageIndex(int index) {
    if (index < 0 || index >= PageControl->count()) {
        // No page at all: the area between the title and the buttons stays empty.
        noPageShown_ = true;
        PageControl->currentWidget()->hide();
        return;
    }
    noPageShown_ = false;
    PageControl->setCurrentIndex(index);
    // Needed after a hidden page: setCurrentIndex() does nothing when the index is already the
    // current one, so it would not show that page again.
    PageControl->currentWidget()->show();
}

// On the last page Next closes the window, so it does not step past the end.
void TTutorial::NextButtonClick() {
    if (activePageIndex() == PageControl->count() - 1)
        close();
    else
        setActivePageIndex(activePageIndex() + 1);
}

void TTutorial::BackButtonClick() {
    setActivePageIndex(activePageIndex() - 1);
}

void TTutorial::ExitButtonClick() {
    close();
}

// Next is centred and the gaps are as wide as a button: an outer width of 725 gives a half of 362
// and puts the buttons at 112, 312 and 512.
void TTutorial::placeButtons() {
    // The outer width, frame included, as the window manager reports it.
    const int half = halfRoundedToEven(frameGeometry().width());
    BackButton->move(half - 250, kButtonTop);
    NextButton->move(half - 50, kButtonTop);
    ExitButton->move(half + 150, kButtonTop);
}

// Placed again here because the frame's width may not be known before the window is shown.
void TTutorial::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeButtons();
}

void TTutorial::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}
