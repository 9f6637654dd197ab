/*
 * Builds the address dialog and keeps the address box and the main window's label in step with the
 * chosen mode. IPRadioGroupClick does all of that work: it runs on a click in the group, on each
 * showing that the program starts and whenever the window loses activation. The main window is
 * reached only through the two functions stored by ConnectMainWindow; until they are set,
 * automatic mode empties the box and no label is written.
 */
#include "ui/IPConfigForm.h"

#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"
#include "ui/RadioGroup.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

TIPConfigForm::TIPConfigForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("IPConfigForm"));
    setWindowTitle(QStringLiteral("IP Configuration"));
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(DesignWidth, DesignHeight);

    IPRadioGroup = new RadioGroup(
        {QStringLiteral("Auto Detect Direct Connections"), QStringLiteral("Manually Set Shared Router IP")},
        this);
    IPRadioGroup->setObjectName(QStringLiteral("IPRadioGroup"));
    // Selected before the handler is bound below, so building the form does not run
    // IPRadioGroupClick.
    IPRadioGroup->SetItemIndex(0);

    Label1 =
        new QLabel(QStringLiteral("This Software cannot auto-detect the IP address assigned by your Internet "
                                  "Service Provider to a Shared Network Router. Check your router "
                                  "documentation for help in locating the correct IP address and for "
                                  "information on routing FTP Traffic to your computer."),
                   this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMargin(6);
    FormLook::SetBackground(Label1, Colours::MoneyGreen());
    FormLook::SetTextColour(Label1, Colours::Red());

    Manual_IPBox = new QLineEdit(QStringLiteral("Manual_IPBox"), this);
    Manual_IPBox->setObjectName(QStringLiteral("Manual_IPBox"));
    FormLook::SetBaseColour(Manual_IPBox, Colours::White());

    Label2 = new QLabel(QStringLiteral("Manually Enter IP Address Above  "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(FormLook::FormFont(8, true));
    Label2->setAlignment(Qt::AlignCenter);
    FormLook::SetTextColour(Label2, Colours::Red());
    // The hint keeps its room in the layout while hidden, so switching modes does not shift the
    // controls around it.
    QSizePolicy keepPlace = Label2->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    Label2->setSizePolicy(keepPlace);

    BitBtn1 = FormLook::GlyphButton(QStyle::SP_DialogOkButton, QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(89, 33);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(IPRadioGroup);
    layout->addWidget(Label1);
    layout->addStretch(1);
    layout->addWidget(Manual_IPBox);
    layout->addWidget(Label2);
    layout->addStretch(1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    setTabOrder(IPRadioGroup->Item(0), IPRadioGroup->Item(1));
    setTabOrder(IPRadioGroup->Item(1), Manual_IPBox);
    setTabOrder(Manual_IPBox, BitBtn1);

    HandlerErrors::bind(IPRadioGroup, &RadioGroup::Clicked, this, &TIPConfigForm::IPRadioGroupClick);
    HandlerErrors::bind(BitBtn1, &QPushButton::clicked, this, &TIPConfigForm::BitBtn1Click);
}

void TIPConfigForm::ConnectMainWindow(std::function<QString()> lastListed,
                                      std::function<void(const QString&)> setLabel) {
    lastListedAddress_ = std::move(lastListed);
    setAddressLabel_ = std::move(setLabel);
}

// Any index other than 0 counts as manual. Manual mode leaves the box's text alone, while
// automatic mode overwrites it, so a typed address is lost from the box once the user switches to
// automatic.
void TIPConfigForm::IPRadioGroupClick(QObject*) {
    if (IPRadioGroup->ItemIndex() != 0) {
        Label2->setVisible(true);
        FormLook::SetBaseColour(Manual_IPBox, Colours::White());
        Manual_IPBox->setReadOnly(false);
    } else {
        Label2->setVisible(false);
        FormLook::SetBaseColour(Manual_IPBox, Colours::MedGray());
        Manual_IPBox->setText(lastListedAddress_ ? lastListedAddress_() : QString());
        Manual_IPBox->setReadOnly(true);
    }
    // Both modes end here, after the box has its final text; reading it earlier would send the
    // label the previous address in automatic mode.
    if (setAddressLabel_) setAddressLabel_(Manual_IPBox->text());
}

void TIPConfigForm::BitBtn1Click(QObject*) {
    close();
}

void TIPConfigForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        HandlerErrors::guarded(
            [this] { IPRadioGroupClick(this); }); // not when the window comes back from minimised
}

// Typing in the box has no handler of its own. Losing activation is what carries a typed address
// to the label, and in automatic mode it also fetches the last listed address again.
bool TIPConfigForm::event(QEvent* event) {
    // The base class handles the event first, and its result is returned unchanged, so this only
    // adds to the normal treatment.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowDeactivate)
        HandlerErrors::guarded([this] { IPRadioGroupClick(this); });
    return handled;
}
