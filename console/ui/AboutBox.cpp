#include "ui/AboutBox.h"

#include "BrindleVersion.h"
#include "core/WebAddresses.h"
#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HyperLinkEdit.h"
#include "ui/ProgramIcon.h"

#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace {

// A panel with a lowered outer bevel and a raised inner bevel.
class BevelPanel : public QFrame {
public:
    // The margin of 4 pixels is wider than the two bevels, which end 3 pixels in, so contents do
    // not cover them.
    explicit BevelPanel(QWidget* parent) : QFrame(parent) { setContentsMargins(4, 4, 4, 4); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first, so the bevels end up on top of whatever the frame draws.
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect outer = rect();
        qDrawShadePanel(&painter, outer, palette(), true, 1);
        // Each bevel is 1 pixel wide. The outer one takes pixel 0 and the inner one, moved in by
        // 2, takes pixel 2, which leaves a 1-pixel gap between them.
        qDrawShadePanel(&painter, outer.adjusted(2, 2, -2, -2), palette(), false, 1);
    }
};

// The object name lets a label be found by findChild or a style sheet; the parent owns the label.
QLabel* newNavyLabel(const QString& name, const QString& text, int pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(FormLook::FormFont(pointSize));
    FormLook::SetTextColour(label, Colours::Navy());
    return label;
}

// The program's 32-pixel icon, stretched to 35 pixels.
QPixmap programIcon() {
    return ProgramIcon::Icon().pixmap(32, 32).scaled(35, 35, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Corvale"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::Blue());
    setFixedSize(DesignWidth, DesignHeight);

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    FormLook::SetBackground(Panel1, Colours::SkyBlue());

    ProductName =
        newNavyLabel(QStringLiteral("ProductName"),
                     WebAddresses::SiteName() + QStringLiteral(" Corvale File Sharing"), 10, Panel1);
    ProductName->setAlignment(Qt::AlignCenter);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(35, 35);
    ProgramIcon->setPixmap(programIcon());
    ProgramIcon->setAlignment(Qt::AlignCenter);

    Version = newNavyLabel(QStringLiteral("Version"), QStringLiteral("Version " BRINDLE_VERSION), 8, Panel1);

    HyperLinkEdit1 = new HyperLinkEdit(Panel1);
    HyperLinkEdit1->setObjectName(QStringLiteral("HyperLinkEdit1"));
    QFont linkFont = FormLook::FormFont(14, true);
    linkFont.setUnderline(true);
    HyperLinkEdit1->setFont(linkFont);
    HyperLinkEdit1->SetLinkColour(Colours::Red());
    // The link field gets the panel's own colour, so it looks like text on the panel and not like
    // an input box.
    FormLook::SetBaseColour(HyperLinkEdit1, Colours::SkyBlue());
    HyperLinkEdit1->SetAddress(WebAddresses::HomePage());

    Label1 = newNavyLabel(QStringLiteral("Label1"),
                          QStringLiteral("Where all File Sharing is for Backup and Archival purposes only !"),
                          10, Panel1);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);

    // The closing year is taken from the system clock when the window is built, so it needs no
    // yearly edit.
    Copyright = newNavyLabel(QStringLiteral("Copyright"),
                             QStringLiteral("Copyright \u00A9 2002-%1 %2")
                                 .arg(QDate::currentDate().year())
                                 .arg(WebAddresses::SiteName()),
                             8, Panel1);

    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(10);
    iconRow->addWidget(ProgramIcon);
    // The stretch of 1 gives the version text the rest of the row, which keeps the icon at the
    // left.
    iconRow->addWidget(Version, 1);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(8, 6, 8, 6);
    panelLayout->setSpacing(3);
    panelLayout->addWidget(ProductName);
    panelLayout->addLayout(iconRow);
    panelLayout->addWidget(HyperLinkEdit1);
    panelLayout->addWidget(Label1);
    panelLayout->addWidget(Copyright);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK also answers the Enter key.
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setFixedSize(80, 25);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    // Only the panel has a stretch factor, so it takes all the height that the button row leaves
    // over.
    layout->addWidget(Panel1, 1);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);

    // The link was created before the button and would come first in the tab order; this puts OK
    // ahead of it.
    setTabOrder(OKButton, HyperLinkEdit1);
    OKButton->setFocus();

    // Centres the window on the part of the main screen not taken by task bars, by moving its
    // corner back half the design size from the centre. Without a screen the position is left to
    // the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(DesignWidth / 2, DesignHeight / 2));

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
