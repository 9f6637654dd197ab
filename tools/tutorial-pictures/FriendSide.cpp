#include "FriendSide.h"

#include "Chrome.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Chrome;

namespace FriendSide {

namespace {

const QString kSender = QStringLiteral("Ann");
const QString kFriendAddress = QStringLiteral("bob@mail.example");
const QString kLink = QStringLiteral("ftp://Bob:sunflower@10.0.0.5:62151");
const QString kSubject = QStringLiteral("Corvale File Sharing Invitation");

// The message body exactly as the invitation builds it.
QString invitationHtml() {
    const QStringList paragraphs = {
        kSender.toHtmlEscaped() +
            QStringLiteral(" has sent this invitation in order to share files with you."),
        QStringLiteral("In order to access these files click on the link below."),
        QStringLiteral("<a href=\"%1\">%1</a>").arg(kLink),
        QStringLiteral("If you cannot connect then ") + kSender.toHtmlEscaped() +
            QStringLiteral(" may no longer be online or may have changed the password."),
        QStringLiteral("To get your own Corvale Server or for additional support visit "
                       "<a href=\"http://www.corvale.example\">www.corvale.example</a>"),
    };
    return QStringLiteral("<div style=\"font-family: Arial; font-size: 10pt\"><p>") +
           paragraphs.join(QStringLiteral("</p><p>")) + QStringLiteral("</p></div>");
}

void paintBackground(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

QToolButton* toolButton(const QString& text, QStyle::StandardPixmap icon, QWidget* styleSource) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setIcon(styleSource->style()->standardIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFont(uiFont(8));
    return b;
}

QMenuBar* menuBar(std::initializer_list<const char*> items) {
    auto* menu = new QMenuBar;
    menu->setFont(uiFont(8));
    for (const char* item : items)
        menu->addMenu(QString::fromLatin1(item));
    return menu;
}

QWidget* headerRow(QGridLayout* grid, int row, const QString& name, const QString& value, bool editable) {
    auto* l = new QLabel(name);
    l->setFont(uiFont(8, !editable));
    grid->addWidget(l, row, 0);
    QWidget* field = nullptr;
    if (editable) {
        auto* e = new QLineEdit(value);
        e->setFont(uiFont(9));
        e->setCursorPosition(0);
        field = e;
    } else {
        auto* v = new QLabel(value);
        v->setFont(uiFont(9));
        field = v;
    }
    grid->addWidget(field, row, 1);
    return field;
}

QTextBrowser* messageBody() {
    auto* body = new QTextBrowser;
    body->setHtml(invitationHtml());
    body->setFrameShape(QFrame::StyledPanel);
    return body;
}

} // namespace

QImage composedInvitation(QSize outer) {
    QWidget window;
    paintBackground(&window, kButtonFace);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(
        menuBar({"&File", "&Edit", "&View", "&Insert", "F&ormat", "&Tools", "&Message", "&Help"}));
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(4, 0, 4, 0);
    tools->addWidget(toolButton(QStringLiteral("Send"), QStyle::SP_ArrowForward, &window));
    tools->addWidget(toolButton(QStringLiteral("Save"), QStyle::SP_DialogSaveButton, &window));
    tools->addWidget(toolButton(QStringLiteral("Attach"), QStyle::SP_FileIcon, &window));
    tools->addWidget(toolButton(QStringLiteral("Check"), QStyle::SP_DialogApplyButton, &window));
    tools->addWidget(toolButton(QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton, &window));
    tools->addStretch();
    column->addLayout(tools);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 4, 8, 4);
    headerRow(grid, 0, QStringLiteral("To:"), kFriendAddress, true);
    headerRow(grid, 1, QStringLiteral("Cc:"), QString(), true);
    headerRow(grid, 2, QStringLiteral("Subject:"), kSubject, true);
    column->addLayout(grid);
    column->addWidget(messageBody(), 1);
    return framedWindow(&window, outer, kSubject, Frame::Sizeable);
}

QImage receivedInvitation(QSize outer) {
    QWidget window;
    paintBackground(&window, kButtonFace);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(menuBar({"&File", "&Edit", "&View", "&Tools", "&Message", "&Help"}));
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(4, 0, 4, 0);
    tools->addWidget(toolButton(QStringLiteral("Reply"), QStyle::SP_ArrowBack, &window));
    tools->addWidget(toolButton(QStringLiteral("Forward"), QStyle::SP_ArrowForward, &window));
    tools->addWidget(toolButton(QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView, &window));
    tools->addWidget(toolButton(QStringLiteral("Delete"), QStyle::SP_TrashIcon, &window));
    tools->addWidget(toolButton(QStringLiteral("Previous"), QStyle::SP_ArrowUp, &window));
    tools->addWidget(toolButton(QStringLiteral("Next"), QStyle::SP_ArrowDown, &window));
    tools->addStretch();
    column->addLayout(tools);
    auto* header = new QWidget;
    paintBackground(header, QColor(236, 233, 216));
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(8, 6, 8, 6);
    headerRow(grid, 0, QStringLiteral("From:"), kSender + QStringLiteral(" <ann@mail.example>"), false);
    headerRow(grid, 1, QStringLiteral("Date:"), QStringLiteral("Monday, December 14, 2026 1:12 PM"), false);
    headerRow(grid, 2, QStringLiteral("To:"), kFriendAddress, false);
    headerRow(grid, 3, QStringLiteral("Subject:"), kSubject, false);
    column->addWidget(header);
    column->addWidget(messageBody(), 1);
    return framedWindow(&window, outer, kSubject, Frame::Sizeable);
}

QImage loginBox(QSize outer) {
    QWidget dialog;
    paintBackground(&dialog, kButtonFace);
    auto* grid = new QGridLayout(&dialog);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setVerticalSpacing(8);
    auto* key = new QLabel;
    key->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(40, 40));
    grid->addWidget(key, 0, 0, Qt::AlignTop);
    auto* why = new QLabel(QStringLiteral(
        "Either the server does not allow anonymous logins or the e-mail address was not accepted.\n\n"
        "FTP server:\t10.0.0.5"));
    why->setWordWrap(true);
    why->setFont(uiFont(8));
    grid->addWidget(why, 0, 1, 1, 2);
    auto field = [&](int row, const QString& name, const QString& value, bool secret) {
        auto* l = new QLabel(name);
        l->setFont(uiFont(8));
        grid->addWidget(l, row, 1);
        auto* e = new QLineEdit(value);
        e->setFont(uiFont(9));
        if (secret) e->setEchoMode(QLineEdit::Password);
        grid->addWidget(e, row, 2);
    };
    field(1, QStringLiteral("User name:"), QStringLiteral("Bob"), false);
    field(2, QStringLiteral("Password:"), QStringLiteral("sunflower"), true);
    auto* note = new QLabel(QStringLiteral(
        "After you log on, you can add this server to your Favorites and return to it easily."));
    note->setWordWrap(true);
    note->setFont(uiFont(8));
    grid->addWidget(note, 3, 1, 1, 2);
    auto* anonymous = new QCheckBox(QStringLiteral("Log on anonymously"));
    auto* save = new QCheckBox(QStringLiteral("Save password"));
    for (QCheckBox* c : {anonymous, save})
        c->setFont(uiFont(8));
    grid->addWidget(anonymous, 4, 1, 1, 2);
    grid->addWidget(save, 5, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* logOn = new QPushButton(QStringLiteral("Log On"));
    logOn->setDefault(true);
    buttons->addWidget(logOn);
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    grid->addLayout(buttons, 6, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    return framedWindow(&dialog, outer, QStringLiteral("Log On As"), Frame::Dialog);
}

QImage sharedFolderInBrowser(QSize outer) {
    QWidget window;
    paintBackground(&window, kButtonFace);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(menuBar({"&File", "&Edit", "&View", "F&avorites", "&Tools", "&Help"}));
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(4, 0, 4, 0);
    tools->addWidget(toolButton(QStringLiteral("Back"), QStyle::SP_ArrowBack, &window));
    tools->addWidget(toolButton(QStringLiteral("Forward"), QStyle::SP_ArrowForward, &window));
    tools->addWidget(toolButton(QStringLiteral("Up"), QStyle::SP_FileDialogToParent, &window));
    tools->addWidget(toolButton(QStringLiteral("Folders"), QStyle::SP_DirOpenIcon, &window));
    tools->addWidget(toolButton(QStringLiteral("Views"), QStyle::SP_FileDialogDetailedView, &window));
    tools->addStretch();
    column->addLayout(tools);
    auto* addressRow = new QHBoxLayout;
    addressRow->setContentsMargins(6, 0, 6, 0);
    auto* addressLabel = new QLabel(QStringLiteral("Address"));
    addressLabel->setFont(uiFont(8));
    addressRow->addWidget(addressLabel);
    auto* address = new QLineEdit(QStringLiteral("ftp://Bob@10.0.0.5:62151/"));
    address->setFont(uiFont(9));
    addressRow->addWidget(address, 1);
    auto* go = new QPushButton(QStringLiteral("Go"));
    go->setFont(uiFont(8));
    addressRow->addWidget(go);
    column->addLayout(addressRow);

    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified")});
    list->setFont(uiFont(8));
    const QIcon folder = window.style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon file = window.style()->standardIcon(QStyle::SP_FileIcon);
    struct Entry {
        const char* name;
        const char* size;
        const char* type;
        const char* modified;
    };
    const Entry entries[] = {
        {"Holiday Photos", "", "File Folder", "12/02/2026 6:40 PM"},
        {"Music", "", "File Folder", "11/21/2026 9:15 AM"},
        {"Project Plans", "", "File Folder", "12/10/2026 4:02 PM"},
        {"budget-2027.xls", "48.5 KB", "Spreadsheet", "12/11/2026 10:26 AM"},
        {"garden.jpg", "1.21 MB", "JPEG Image", "08/30/2026 7:51 PM"},
        {"meeting-notes.txt", "3.12 KB", "Text Document", "12/14/2026 8:03 AM"},
        {"presentation.pdf", "2.40 MB", "PDF Document", "12/09/2026 2:47 PM"},
        {"recipes.doc", "86.0 KB", "Document", "10/05/2026 5:30 PM"},
        {"road-trip.mp3", "4.85 MB", "Sound", "07/19/2026 12:12 PM"},
        {"setup-notes.rtf", "12.7 KB", "Rich Text Document", "12/01/2026 11:48 AM"},
    };
    for (const Entry& e : entries) {
        auto* item =
            new QTreeWidgetItem(list, {QString::fromLatin1(e.name), QString::fromLatin1(e.size),
                                       QString::fromLatin1(e.type), QString::fromLatin1(e.modified)});
        item->setIcon(0, QString::fromLatin1(e.type) == QLatin1String("File Folder") ? folder : file);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    list->setCurrentItem(list->topLevelItem(2));
    list->header()->resizeSection(0, 200);
    list->header()->resizeSection(1, 80);
    list->header()->resizeSection(2, 130);
    column->addWidget(list, 1);
    auto* status = new QLabel(QStringLiteral("  User: Bob\t\t10 objects\t\tInternet"));
    status->setFont(uiFont(8));
    status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    column->addWidget(status);
    return framedWindow(&window, outer, QStringLiteral("ftp://10.0.0.5/ - Web Browser"), Frame::Sizeable);
}

QImage largerEdition(QSize outer) {
    QWidget window;
    paintBackground(&window, kButtonFace);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(menuBar({"&Start", "&Users", "&Tools", "&Configure", "&Help"}));
    auto* panel = new QWidget;
    paintBackground(panel, kSkyBlue);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(8, 6, 8, 6);
    for (const char* caption : {"Add Friend", "Remove Friend", "Start Server", "Stop Server", "Email Link"}) {
        auto* b = new QPushButton(QString::fromLatin1(caption));
        b->setFont(uiFont(8));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    column->addWidget(panel);
    auto* status = new QLabel(QStringLiteral("  Server is Running @ 10.0.0.5 with 3 users"));
    status->setFont(uiFont(9, true));
    QPalette green = status->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    green.setColor(QPalette::Window, kSkyBlue);
    status->setPalette(green);
    status->setAutoFillBackground(true);
    status->setFixedHeight(22);
    column->addWidget(status);

    auto* split = new QSplitter(Qt::Vertical);
    auto* users = new QTreeWidget;
    users->setRootIsDecorated(false);
    users->setFont(uiFont(8));
    users->setHeaderLabels({QStringLiteral("Friend"), QStringLiteral("Shared Folder"),
                            QStringLiteral("Rights"), QStringLiteral("Status")});
    const QIcon person = window.style()->standardIcon(QStyle::SP_DirHomeIcon);
    const char* rows[][4] = {
        {"Bob", "/home/ann/Shared/Bob", "Copy only", "Connected from 198.51.100.7"},
        {"Carla", "/home/ann/Shared/Carla", "Copy, Upload", "Connected from 203.0.113.20"},
        {"Dev Team", "/home/ann/Projects", "Full Access", "Connected from 192.0.2.44"},
        {"Grandma", "/home/ann/Pictures/Family", "Copy only", "Offline"},
    };
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem(users, {QString::fromLatin1(r[0]), QString::fromLatin1(r[1]),
                                                 QString::fromLatin1(r[2]), QString::fromLatin1(r[3])});
        item->setIcon(0, person);
    }
    users->header()->resizeSection(0, 100);
    users->header()->resizeSection(1, 190);
    users->header()->resizeSection(2, 100);
    split->addWidget(users);

    auto* downloads = new QTreeWidget;
    downloads->setRootIsDecorated(false);
    downloads->setFont(uiFont(8));
    downloads->setHeaderLabels(
        {QStringLiteral("Friend"), QStringLiteral("File"), QStringLiteral("Progress")});
    const struct {
        const char* who;
        const char* file;
        int percent;
    } transfers[] = {{"Bob", "garden.jpg", 100},
                     {"Carla", "road-trip.mp3", 64},
                     {"Dev Team", "release-notes.pdf", 27},
                     {"Dev Team", "prototype.zip", 8}};
    for (const auto& t : transfers) {
        auto* item =
            new QTreeWidgetItem(downloads, {QString::fromLatin1(t.who), QString::fromLatin1(t.file)});
        auto* bar = new QProgressBar;
        bar->setValue(t.percent);
        bar->setFont(uiFont(7));
        downloads->setItemWidget(item, 2, bar);
    }
    downloads->header()->resizeSection(0, 100);
    downloads->header()->resizeSection(1, 190);
    split->addWidget(downloads);

    auto* log = new QPlainTextEdit;
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSize(8);
    log->setFont(fixed);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setPlainText(
        QStringLiteral("12/14/2026 1:20:04 PM ! Carla@203.0.113.20 User 'Carla' is authenticated\n"
                       "12/14/2026 1:20:09 PM < Carla@203.0.113.20 RETR road-trip.mp3\n"
                       "12/14/2026 1:20:11 PM < Dev Team@192.0.2.44 RETR release-notes.pdf\n"
                       "12/14/2026 1:20:15 PM < Dev Team@192.0.2.44 RETR prototype.zip"));
    split->addWidget(log);
    split->setSizes({120, 130, 70});
    column->addWidget(split, 1);
    return framedWindow(&window, outer, QStringLiteral("Corvale Pro - Full Version"), Frame::Sizeable);
}

} // namespace FriendSide
