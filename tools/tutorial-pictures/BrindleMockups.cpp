#include "BrindleMockups.h"

#include "Chrome.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace chrome;

namespace mockups {

namespace {

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

QLabel* label(QWidget* parent, const QString& text, QRect geometry, const QColor& colour = Qt::black,
              double points = 8, bool bold = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setFont(uiFont(points, bold));
    l->setAlignment(align);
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
    if (withGlyph) b->setIcon(b->style()->standardIcon(glyph));
    return b;
}

QLineEdit* edit(QWidget* parent, const QString& text, QRect geometry) {
    auto* e = new QLineEdit(text, parent);
    e->setGeometry(geometry);
    e->setFont(uiFont(8));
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
    p.setBrush(green ? off : on);
    p.drawEllipse(QRectF(1, 2, 7, 7));
    p.setBrush(QColor(90, 80, 0));
    p.drawEllipse(QRectF(1, 9, 7, 7));
    p.setBrush(green ? on : off);
    p.drawEllipse(QRectF(1, 16, 7, 7));
    p.end();
    auto* l = new QLabel(parent);
    l->setPixmap(QPixmap::fromImage(image));
    l->setGeometry(QRect(at, QSize(9, 25)));
    return l;
}

QString statusText(const MainWindowState& s) {
    return s.running ? QStringLiteral("Server is Running @ ") : QStringLiteral("Server is Stopped @   ");
}

std::unique_ptr<QWidget> buildMainWindow(const MainWindowState& s) {
    auto window = std::make_unique<QWidget>();
    paintBackground(window.get(), buttonFace);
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
    panel->setFixedHeight(149);
    paintBackground(panel, skyBlue);
    column->addWidget(panel);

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
    auto window = buildMainWindow({});
    const QRect client = clientRect(outer, Frame::Sizeable);
    render(window.get(), client.size());
    const QWidget* control = window->findChild<QWidget*>(name);
    if (!control) return client;
    return QRect(client.topLeft() + control->mapTo(window.get(), QPoint(0, 0)), control->size());
}

QImage aboutBox(QSize outer) {
    QWidget box;
    paintBackground(&box, QColor(0, 0, 255));
    const QRect client = clientRect(outer, Frame::Dialog);
    auto* panel = new QLabel(&box);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(8, 8, client.width() - 16, client.height() - 50);
    paintBackground(panel, skyBlue);
    const int w = panel->width();
    label(panel, QStringLiteral("Corvale.example Corvale File Sharing"), {6, 6, w - 12, 18}, navy, 10, false,
          Qt::AlignCenter);
    auto* icon = new QLabel(panel);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(35, 35));
    icon->setGeometry(10, 28, 35, 35);
    label(panel, QStringLiteral("Version 3.12.0000"), {56, 36, 150, 16}, navy);
    label(panel, QStringLiteral("<u>www.corvale.example</u>"), {6, 66, w - 12, 26}, Qt::red, 14, true,
          Qt::AlignCenter);
    label(panel, QStringLiteral("Where all File Sharing is for Backup and Archival purposes only !"),
          {12, 96, w - 24, 40}, navy, 10, false, Qt::AlignCenter);
    label(panel, QStringLiteral("Copyright \u00a9 2002-2026 Corvale Software"), {12, 140, w - 24, 16}, navy);
    auto* ok = button(&box, QStringLiteral("OK"), {client.width() / 2 - 37, client.height() - 35, 75, 25});
    ok->setDefault(true);
    return framedWindow(&box, outer, QStringLiteral("About Corvale"), Frame::Dialog);
}

QImage folderDialog(QSize outer) {
    QWidget dialog;
    paintBackground(&dialog, buttonFace);
    const QRect client = clientRect(outer, Frame::Dialog);
    label(&dialog, QStringLiteral("Select the folder to share:"), {10, 6, client.width() - 20, 18});
    auto* tree = new QTreeWidget(&dialog);
    tree->setGeometry(10, 26, client.width() - 20, client.height() - 70);
    tree->setHeaderHidden(true);
    tree->setFont(uiFont(8));
    const QIcon folderIcon = dialog.style()->standardIcon(QStyle::SP_DirIcon);
    auto add = [&](QTreeWidgetItem* parent, const QString& name) {
        auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(tree, {name});
        item->setIcon(0, folderIcon);
        return item;
    };
    auto* root = add(nullptr, QStringLiteral("/"));
    auto* home = add(root, QStringLiteral("home"));
    auto* ann = add(home, QStringLiteral("ann"));
    add(ann, QStringLiteral("Desktop"));
    add(ann, QStringLiteral("Documents"));
    add(ann, QStringLiteral("Music"));
    add(ann, QStringLiteral("Pictures"));
    auto* shared = add(ann, QStringLiteral("Shared"));
    add(ann, QStringLiteral("Videos"));
    add(root, QStringLiteral("media"));
    add(root, QStringLiteral("tmp"));
    tree->expandAll();
    tree->setCurrentItem(shared);
    shared->setSelected(true);
    tree->scrollToItem(shared);
    const int y = client.height() - 36;
    button(&dialog, QStringLiteral("Make New Folder"), {10, y, 110, 25});
    button(&dialog, QStringLiteral("OK"), {client.width() - 170, y, 75, 25})->setDefault(true);
    button(&dialog, QStringLiteral("Cancel"), {client.width() - 87, y, 75, 25});
    return framedWindow(&dialog, outer, QStringLiteral("Browse for Folder"), Frame::Dialog);
}

QImage accessRights(QSize outer) {
    QWidget dialog;
    paintBackground(&dialog, skyBlue);
    const QRect client = clientRect(outer, Frame::Dialog);
    const char* rights[] = {"Allow Friend to Create Directories", "Allow Friend to Delete Directories",
                            "Allow Friend to Upload Files to You", "Allow Friend to Delete Your Files",
                            "Allow Friend to Rename Files / Dirs."};
    int y = 10;
    for (const char* right : rights) {
        auto* box = new QCheckBox(QString::fromLatin1(right), &dialog);
        box->setFont(uiFont(10, true));
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, navy);
        box->setPalette(palette);
        box->setGeometry(24, y, client.width() - 40, 22);
        y += 26;
    }
    const int by = client.height() - 36;
    button(&dialog, QStringLiteral("Select All"), {14, by, 85, 27});
    button(&dialog, QStringLiteral("OK"), {client.width() / 2 - 40, by, 80, 27}, QStyle::SP_DialogOkButton,
           true);
    button(&dialog, QStringLiteral("Clear All"), {client.width() - 99, by, 85, 27});
    return framedWindow(&dialog, outer, QStringLiteral("Access Rights"), Frame::Dialog);
}

QImage ipConfiguration(QSize outer) {
    QWidget dialog;
    paintBackground(&dialog, skyBlue);
    const QRect client = clientRect(outer, Frame::Dialog);
    const int w = client.width();
    auto* automatic = new QRadioButton(QStringLiteral("Auto Detect Direct Connections"), &dialog);
    automatic->setGeometry(20, 8, w - 30, 20);
    auto* manual = new QRadioButton(QStringLiteral("Manually Set Shared Router IP"), &dialog);
    manual->setGeometry(20, 28, w - 30, 20);
    manual->setChecked(true);
    for (QRadioButton* r : {automatic, manual})
        r->setFont(uiFont(8));
    auto* explanation = label(
        &dialog,
        QStringLiteral("This Software cannot auto-detect the IP address assigned by your Internet Service "
                       "Provider to a Shared Network Router. Check your router documentation for help in "
                       "locating the correct IP address and for information on routing FTP Traffic to your "
                       "computer."),
        {10, 54, w - 20, 88}, Qt::red, 8, false, Qt::AlignCenter);
    paintBackground(explanation, moneyGreen);
    edit(&dialog, QStringLiteral("203.0.113.45"), {60, 150, w - 120, 21});
    label(&dialog, QStringLiteral("Manually Enter IP Address Above  "), {10, 174, w - 20, 16}, Qt::red, 8,
          true, Qt::AlignCenter);
    button(&dialog, QStringLiteral("OK"), {w / 2 - 40, client.height() - 36, 80, 27},
           QStyle::SP_DialogOkButton, true);
    return framedWindow(&dialog, outer, QStringLiteral("IP Configuration"), Frame::Dialog);
}

QImage portConfiguration(QSize outer) {
    QWidget dialog;
    paintBackground(&dialog, skyBlue);
    const QRect client = clientRect(outer, Frame::Dialog);
    const int w = client.width();
    auto* standard = new QRadioButton(QStringLiteral("Use Default FTP Port (21)"), &dialog);
    standard->setGeometry(16, 4, w - 24, 18);
    auto* manual = new QRadioButton(QStringLiteral("Manually Configure FTP Port"), &dialog);
    manual->setGeometry(16, 21, w - 24, 18);
    manual->setChecked(true);
    for (QRadioButton* r : {standard, manual})
        r->setFont(uiFont(8));
    label(&dialog,
          QStringLiteral(
              "Changing the FTP Port Increases Security by not using the \"Standard\" Port. As well, "
              "some Cable ISP's block traffic on the Standard FTP Port. If the server is running and "
              "someone still cannot connect, try changing this setting."),
          {6, 40, w - 12, 50}, Qt::black, 6.5, false, Qt::AlignCenter);
    auto row = [&](int y, const QString& name, const QString& value, int boxWidth, const QString& example) {
        label(&dialog, name, {10, y, 120, 19}, Qt::black, 8, true);
        edit(&dialog, value, {134, y, boxWidth, 19});
        label(&dialog, example, {140 + boxWidth, y, 80, 19});
    };
    row(92, QStringLiteral("Maximum # Clients"), QStringLiteral("02"), 28, QStringLiteral("(ie: 02)"));
    row(113, QStringLiteral("FTP Port"), QStringLiteral("62151"), 46, QStringLiteral("(ie 62151)"));
    label(&dialog, QStringLiteral("Valid Range = 00000 to 65535"), {10, 133, w - 20, 14}, Qt::red, 8, true,
          Qt::AlignCenter);
    row(149, QStringLiteral("PASV Port Range Size"), QStringLiteral("010"), 34, QStringLiteral("(ie: 005)"));
    label(
        &dialog,
        QStringLiteral("The PASV Port Range required is at least one for each person connected to you. Set "
                       "your router to forward all ports starting from the  FTP Port plus the range selected "
                       "to your local machine running Corvale (ie ports 62151 through port 62156 inclusive)"),
        {6, 169, w - 12, 37}, Qt::black, 6, false, Qt::AlignCenter);
    button(&dialog, QStringLiteral("OK"), {w / 2 - 37, client.height() - 28, 74, 25},
           QStyle::SP_DialogOkButton, true);
    return framedWindow(&dialog, outer, QStringLiteral("FTP Port Configuration"), Frame::Dialog);
}

} // namespace mockups
