/*
 * Builds a small stack of two headed links and a close button on one sky-blue background. The
 * constructor does nearly all the work: the two helpers make and style the controls, then layout,
 * tab order and screen position are set, and the button is bound last. Clicks on a link are
 * handled inside HyperLinkEdit, so this form has no code for them.
 */
#include "ui/HelpForm.h"

#include "core/WebAddresses.h"
#include "ui/Colours.h"
#include "ui/EffectLabel.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"
#include "ui/HyperLinkEdit.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

EffectLabel* newEffectLabel(const QString& name, const QString& text, int pointSize, QWidget* parent) {
    auto* label = new EffectLabel(text, parent);
    label->setObjectName(name);
    label->setFont(FormLook::FormFont(pointSize, true));
    label->setAlignment(Qt::AlignCenter);
    FormLook::SetTextColour(label, Colours::Red());
    return label;
}

HyperLinkEdit* newLink(const QString& name, const QString& address, int pointSize, QWidget* parent) {
    auto* link = new HyperLinkEdit(parent);
    link->setObjectName(name);
    // The setFont call below replaces the font given in HyperLinkEdit's constructor, so the
    // underline has to be set again here.
    QFont font = FormLook::FormFont(pointSize, true);
    font.setUnderline(true);
    link->setFont(font);
    link->SetAddress(address);
    // The base has the form's own colour, so the frameless box blends into the window.
    FormLook::SetBaseColour(link, Colours::SkyBlue());
    return link;
}

} // namespace

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Online Help"));
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(DesignWidth, DesignHeight);

    EffectLabel1 = newEffectLabel(QStringLiteral("EffectLabel1"),
                                  QStringLiteral("Download Demo of Full Version"), 12, this);
    HyperLinkEdit1 = newLink(QStringLiteral("HyperLinkEdit1"), WebAddresses::InstallerDownload(), 8, this);
    EffectLabel2 = newEffectLabel(QStringLiteral("EffectLabel2"), QStringLiteral("F.A.Q.'s"), 14, this);
    HyperLinkEdit2 = newLink(QStringLiteral("HyperLinkEdit2"), WebAddresses::QuestionsPage(), 10, this);
    BitBtn1 = FormLook::GlyphButton(QStyle::SP_DialogCloseButton, QStringLiteral("&Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(89, 33);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 16, 6, 12);
    layout->setSpacing(6);
    layout->addWidget(EffectLabel1);
    layout->addWidget(HyperLinkEdit1);
    layout->addStretch(1);
    layout->addWidget(EffectLabel2);
    layout->addWidget(HyperLinkEdit2);
    layout->addStretch(1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    setTabOrder(HyperLinkEdit1, HyperLinkEdit2);
    setTabOrder(HyperLinkEdit2, BitBtn1);

    // Centres the design size on the primary screen: 304 by 257 gives an offset of (152, 128), so
    // a centre at (960, 520) puts the corner at (808, 392). Without a screen the window's place is
    // not set here.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(DesignWidth / 2, DesignHeight / 2));

    HandlerErrors::bind(BitBtn1, &QPushButton::clicked, this, &THelpForm::BitBtn1Click);
}

void THelpForm::BitBtn1Click(QObject*) {
    close();
}
