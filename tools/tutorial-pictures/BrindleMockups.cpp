/*
 * Rebuilds the main window from plain Qt widgets with fixed positions, so that it can be pictured
 * without the program's own form. buildMainWindow turns a MainWindowState into a widget tree;
 * mainWindow frames it as an image, and mainWindowControlRect builds the same tree to find where a
 * named control lies in such an image. Both must therefore be given the same outer size.
 */
#include "BrindleMockups.h"

#include "Chrome.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

using namespace Chrome;

namespace Mockups {

namespace {

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    // A plain child widget doesn't fill its own background, so the palette colour alone would not
    // show.
    w->setAutoFillBackground(true);
}

QLabel* label(QWidget* parent, const QString& text, QRect geometry, const QColor& colour = Qt::black,
              double points = 8, bool bold = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setFont(uiFont(points, bold));
    l->setAlignment(align);
    // Wraps when the text is not vertically centred or the box is taller than 30 pixels; a status
    // label 16 high stays on one line.
    l->setWordWrap(!(align & Qt::AlignVCenter) || geometry.height() > 30);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, QRect geometry, QStyle::StandardPixmap glyph = {},
                    bool withGlyph = false) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(geometry);
    b->setFont(uiFont(8));
    // The default glyph is value 0, which is itself a valid icon, so a separate flag has to say
    // whether one is wanted.
    if (withGlyph) b->setIcon(b->style()->standardIcon(glyph));
    return b;
}

QLineEdit* edit(QWidget* parent, const QString& text, QRect geometry) {
    auto* e = new QLineEdit(text, parent);
    e->setGeometry(geometry);
    e->setFont(uiFont(8));
    // Shows the start of a text too long for the box, not its end.
    e->setCursorPosition(0);
    return e;
}

// The 9 x 25 status light.
QLabel* light(QWidget* parent, bool green, QPoint at) {
    QImage image(9, 25, QImage::Format_RGB32);
    image.fill(QColor(48, 48, 48));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor on = green ? QColor(0, 220, 0) : QColor(235, 0, 0);
    const QColor off(70, 70, 70);
    p.setPen(Qt::NoPen);
    // Red is the top lamp, lit when stopped, and green the bottom one, lit when running; the
    // middle lamp stays dim in both states.
    p.setBrush(green ? off : on);
    p.drawEllipse(QRectF(1, 2, 7, 7));
    p.setBrush(QColor(90, 80, 0));
    p.drawEllipse(QRectF(1, 9, 7, 7));
    p.setBrush(green ? on : off);
    p.drawEllipse(QRectF(1, 16, 7, 7));
    // Painting must end before the image is turned into a pixmap.
    p.end();
    auto* l = new QLabel(parent);
    l->setPixmap(QPixmap::fromImage(image));
    l->setGeometry(QRect(at, QSize(9, 25)));
    return l;
}

QString statusText(const MainWindowState& s) {
    return s.running ? QStringLiteral("Server is Running @ ") : QStringLiteral("Server is Stopped @   ");
}

// The caller owns the window, and the window owns the rest: widgets created without a parent get
// one when they are added to its layout.
std::unique_ptr<QWidget> buildMainWindow(const MainWindowState& s) {
    auto window = std::make_unique<QWidget>();
    paintBackground(window.get(), kButtonFace);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* menu = new QMenuBar;
    menu->setFont(uiFont(8));
    for (const char* item : {"&Start", "&Tools", "&Configure", "&Help"})
        menu->addMenu(QString::fromLatin1(item));
    column->addWidget(menu);

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("Panel1"));
    // The controls inside sit at fixed coordinates, so the panel keeps its height and the log
    // below takes up any change in the window's.
    panel->setFixedHeight(149);
    paintBackground(panel, kSkyBlue);
    column->addWidget(panel);

    // The object names are what mainWindowControlRect searches for; renaming one makes its lookup
    // fall back to the whole client area.
    button(panel, QStringLiteral("Share Directory"), {16, 8, 89, 25})->setObjectName("ShareButton");
    edit(panel, s.folder, {120, 8, 253, 21})->setObjectName("eHomeDir");
    label(panel, QStringLiteral("Access Password"), {124, 52, 105, 21}, Qt::black, 8, true);
    auto* password = edit(panel, s.password, {232, 52, 141, 21});
    password->setEchoMode(QLineEdit::Password);
    password->setObjectName("ePassword");
    button(panel, QStringLiteral("Start Server"), {16, 48, 89, 25})->setObjectName("Startbutton");
    button(panel, QStringLiteral("Stop Server"), {16, 88, 89, 25})->setObjectName("StopButton");
    button(panel, QStringLiteral("Email Link"), {236, 88, 139, 25})->setObjectName("MailButton");
    light(panel, s.running, {16, 120});
    const QColor statusColour = s.running ? QColor(0, 128, 0) : QColor(255, 0, 0);
    const QString users = QStringLiteral("with %1 %2").arg(s.users).arg(s.users == 1 ? "user" : "users");
    // The three labels join without gaps: 52 + 124 = 176 starts the address and 176 + 124 = 300
    // the user count.
    label(panel, statusText(s), {52, 124, 124, 16}, statusColour, 9, true);
    label(panel, s.address, {176, 124, 124, 16}, statusColour, 9, true);
    label(panel, users, {300, 124, 110, 16}, statusColour, 9, true);

    auto* memo = new QPlainTextEdit;
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSize(8);
    memo->setFont(fixed);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(s.log.join(QLatin1Char('\n')));
    column->addWidget(memo, 1);
    return window;
}

} // namespace

QImage mainWindow(const MainWindowState& state, QSize outer) {
    auto window = buildMainWindow(state);
    return framedWindow(window.get(), outer, QStringLiteral("Corvale - Free Version"), Frame::Sizeable);
}

QRect mainWindowControlRect(const QString& name, QSize outer) {
    // An empty state will do, as it changes texts and colours but no control's place.
    auto window = buildMainWindow({});
    const QRect client = clientRect(outer, Frame::Sizeable);
    // The image is dropped; the call is there to lay the window out at the client size before
    // positions are read.
    render(window.get(), client.size());
    const QWidget* control = window->findChild<QWidget*>(name);
    if (!control) return client;
    // Adds the frame's offset to the position in the window: ShareButton lies 16 right of the
    // client's left edge, and the menu bar's height plus 8 below its top.
    return QRect(client.topLeft() + control->mapTo(window.get(), QPoint(0, 0)), control->size());
}

} // namespace Mockups
