#include "ui/PortConfigForm.h"

#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"
#include "ui/MaskEdit.h"
#include "ui/MessageBoxes.h"
#include "ui/RadioGroup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLabel* newLabel(const QString& name, const QString& text, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(FormLook::FormFont(8, bold));
    return label;
}

// The text must have exactly as many digits as the box has places, or the box starts out
// incomplete. The width leaves room for two extra digits plus 12 pixels: a five-place box is as
// wide as seven zeros and 12 pixels.
MaskEdit* newDigitBox(const QString& name, int digits, const QString& text, QWidget* parent) {
    auto* box = new MaskEdit(digits, parent);
    box->setObjectName(name);
    box->setText(text);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QString(digits + 2, QLatin1Char('0'))) + 12);
    FormLook::SetBaseColour(box, Colours::White());
    return box;
}

} // namespace

TPortConfigForm::TPortConfigForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("PortConfigForm"));
    setWindowTitle(QStringLiteral("FTP Port Configuration"));
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(DesignWidth, DesignHeight);

    CreateNotes();
    CreatePortRows();
    CreateMappingControls();
    LayOutControls();
    ChainTabOrder();
    BindHandlers();
}

void TPortConfigForm::CreateNotes() {
    FTPRadioGroup = new RadioGroup(
        {QStringLiteral("Use Default FTP Port (21)"), QStringLiteral("Manually Configure FTP Port")}, this);
    FTPRadioGroup->setObjectName(QStringLiteral("FTPRadioGroup"));
    // The port box starts at 62151, a port chosen by hand, and the mode says so.
    FTPRadioGroup->SetItemIndex(1);

    PortInUseNote = newLabel(QStringLiteral("PortInUseNote"), QString(), true, this);
    PortInUseNote->setAlignment(Qt::AlignCenter);
    PortInUseNote->setWordWrap(true);
    FormLook::SetTextColour(PortInUseNote, Colours::Navy());

    PrivilegedPortNote = newLabel(QStringLiteral("PrivilegedPortNote"), PrivilegedPortText(), false, this);
    PrivilegedPortNote->setWordWrap(true);
    PrivilegedPortNote->setAlignment(Qt::AlignCenter);
    FormLook::SetTextColour(PrivilegedPortNote, Colours::Red());

    Label1 = newLabel(
        QStringLiteral("Label1"),
        QStringLiteral("Changing the FTP Port Increases Security by not using the \"Standard\" Port. "
                       "As well, some Cable ISP's block traffic on the Standard FTP Port. If the "
                       "server is running and someone still cannot connect, try changing this "
                       "setting."),
        false, this);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    FormLook::SetTextColour(Label1, Colours::Black());
}

void TPortConfigForm::CreatePortRows() {
    Label5 = newLabel(QStringLiteral("Label5"), QStringLiteral("Maximum # Clients"), true, this);
    MaxClientsBox = newDigitBox(QStringLiteral("MaxClientsBox"), 2, QStringLiteral("02"), this);
    Label7 = newLabel(QStringLiteral("Label7"), QStringLiteral("(ie: 02)"), false, this);

    Label3 = newLabel(QStringLiteral("Label3"), QStringLiteral("FTP Port"), true, this);
    FTPPortBox = newDigitBox(QStringLiteral("FTPPortBox"), 5, QStringLiteral("62151"), this);
    Label8 = newLabel(QStringLiteral("Label8"), QStringLiteral("(ie 62151)"), false, this);

    Label2 = newLabel(QStringLiteral("Label2"), QStringLiteral("Valid Range = 00000 to 65535"), true, this);
    FormLook::SetTextColour(Label2, Colours::Red());
    Label2->setAlignment(Qt::AlignCenter);
    QSizePolicy keepPlace = Label2->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    Label2->setSizePolicy(keepPlace);

    Label4 = newLabel(QStringLiteral("Label4"), QStringLiteral("PASV Port Range Size"), true, this);
    PASVRangeBox = newDigitBox(QStringLiteral("PASVRangeBox"), 3, QStringLiteral("010"), this);
    Label9 = newLabel(QStringLiteral("Label9"), QStringLiteral("(ie: 005)"), false, this);

    WebPortLabel = newLabel(QStringLiteral("WebPortLabel"), QStringLiteral("Web Page Port"), true, this);
    WebPortBox = newDigitBox(QStringLiteral("WebPortBox"), 5, QStringLiteral("62162"), this);
    // As short as the other rows' examples, so that the column keeps their width.
    WebPortExample = newLabel(QStringLiteral("WebPortExample"), QStringLiteral("(0: none)"), false, this);
}

void TPortConfigForm::CreateMappingControls() {
    PortMappingBox = new QCheckBox(PortMappingCaption(), this);
    PortMappingBox->setObjectName(QStringLiteral("PortMappingBox"));
    PortMappingBox->setFont(FormLook::FormFont(8, false));
    PortMappingBox->setChecked(true);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::ClickFocus);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FormLook::SetBaseColour(Memo1, Colours::SkyBlue());
    Memo1->setMinimumHeight(Memo1->fontMetrics().lineSpacing() * 5 + 8);

    BitBtn1 = FormLook::GlyphButton(QStyle::SP_DialogOkButton, QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(89, 33);
}

void TPortConfigForm::LayOutControls() {
    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(10);
    rows->setVerticalSpacing(8);
    rows->setColumnStretch(0, 1);
    rows->setColumnStretch(4, 1);
    const auto addRow = [rows](int row, QWidget* title, QWidget* box, QWidget* example) {
        rows->addWidget(title, row, 1, Qt::AlignRight);
        rows->addWidget(box, row, 2);
        rows->addWidget(example, row, 3, Qt::AlignLeft);
    };
    addRow(0, Label5, MaxClientsBox, Label7);
    addRow(1, Label3, FTPPortBox, Label8);
    rows->addWidget(Label2, 2, 1, 1, 3, Qt::AlignCenter);
    addRow(3, Label4, PASVRangeBox, Label9);
    addRow(4, WebPortLabel, WebPortBox, WebPortExample);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(FTPRadioGroup);
    layout->addWidget(PortInUseNote);
    layout->addWidget(PrivilegedPortNote);
    layout->addWidget(Label1);
    layout->addLayout(rows);
    layout->addWidget(PortMappingBox, 0, Qt::AlignHCenter);
    layout->addWidget(Memo1, 1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
}

void TPortConfigForm::ChainTabOrder() {
    setTabOrder(FTPRadioGroup->Item(0), FTPRadioGroup->Item(1));
    setTabOrder(FTPRadioGroup->Item(1), MaxClientsBox);
    setTabOrder(MaxClientsBox, FTPPortBox);
    setTabOrder(FTPPortBox, PASVRangeBox);
    setTabOrder(PASVRangeBox, WebPortBox);
    setTabOrder(WebPortBox, PortMappingBox);
    setTabOrder(PortMappingBox, BitBtn1);
}

void TPortConfigForm::BindHandlers() {
    HandlerErrors::bind(FTPRadioGroup, &RadioGroup::Clicked, this, &TPortConfigForm::FTPRadioGroupClick);
    HandlerErrors::bind(FTPPortBox, &MaskEdit::Exited, this, &TPortConfigForm::FTPPortBoxExit);
    HandlerErrors::bind(BitBtn1, &QPushButton::clicked, this, &TPortConfigForm::BitBtn1Click);
    // The note and the memo's example follow the boxes as they are typed.
    for (MaskEdit* box : {FTPPortBox, PASVRangeBox})
        connect(box, &QLineEdit::textChanged, this, &TPortConfigForm::ShowPortsInUse);
    ShowPortsInUse();
}

int TPortConfigForm::PortNumber(const QString& text) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok ? number : -1;
}

void TPortConfigForm::ShowPortsInUse() {
    const int port = PortNumber(FTPPortBox->text());
    PortInUseNote->setText(PortInUseText(port, FTPRadioGroup->ItemIndex() != 0));
    const QString memo = MemoText(port, PortNumber(PASVRangeBox->text()));
    if (Memo1->toPlainText() == memo) return;
    Memo1->setPlainText(memo);
    QTextCursor all(Memo1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
}

void TPortConfigForm::FTPRadioGroupClick(QObject*) {
    // The note on port 21 matters only while port 21 is chosen.
    PrivilegedPortNote->setVisible(FTPRadioGroup->ItemIndex() == 0);
    if (FTPRadioGroup->ItemIndex() != 0) {
        Label2->setVisible(true);
        FormLook::SetBaseColour(FTPPortBox, Colours::White());
        FTPPortBox->setReadOnly(false);
    } else {
        Label2->setVisible(false);
        FormLook::SetBaseColour(FTPPortBox, Colours::MedGray());
        FTPPortBox->setReadOnly(true);
        FTPPortBox->setText(DefaultPortText());
    }
    ShowPortsInUse();
}

void TPortConfigForm::ModeFollowsPort() {
    FTPRadioGroup->SetItemIndex(PortNumber(FTPPortBox->text()) == 21 ? 0 : 1);
}

// Exited() comes only with all five digits filled, so the number is at most 99999 and fits an int.
// For example, 65535 and 00000 pass, while 70000 brings the message and then "00021". The radio
// group is left as it is, so the user stays in manual mode and can type again.
void TPortConfigForm::FTPPortBoxExit(QObject*) {
    bool ok = false;
    const int port = FTPPortBox->text().toInt(&ok);
    if (ok && port > 65535) {
        MessageBoxes::information(this, ValidRangeMessage());
        FTPPortBox->setText(DefaultPortText());
    }
}

QString TPortConfigForm::PrivilegedPortText() {
    return QStringLiteral("On this system port 21, like every port below 1024, usually needs administrator "
                          "rights: if the server cannot start on it, choose a manual port such as 62151.");
}

QString TPortConfigForm::PortInUseText(int port, bool manual) {
    if (port < 0) return QStringLiteral("The server uses the port typed below.");
    if (!manual) return QStringLiteral("The server uses port %1, FTP's standard port.").arg(port);
    return QStringLiteral("The server uses port %1, set by hand: invitations carry it.").arg(port);
}

QString TPortConfigForm::MemoText(int port, int rangeSize) {
    QString example;
    if (port >= 0 && rangeSize > 0)
        example = QStringLiteral(" (ie ports %1 through %2 inclusive)").arg(port).arg(port + rangeSize);
    else if (port >= 0)
        example = QStringLiteral(" (ie port %1)").arg(port);
    return QStringLiteral(
               "With the box above ticked, Corvale asks your router to forward the FTP Port and the "
               "PASV Port Range (one port for each person connected) to this computer. If the "
               "router refuses or the box is cleared, set the router by hand to forward them") +
           example + QLatin1Char('.');
}

// Stops at the first incomplete box, so only one complaint appears. CheckComplete() returns at
// once and shows its message later from a timer; if leaving the box has already started a refusal,
// the second request is ignored.
void TPortConfigForm::BitBtn1Click(QObject*) {
    for (MaskEdit* box : {MaxClientsBox, FTPPortBox, PASVRangeBox})
        if (!box->CheckComplete()) return;
    close();
}

void TPortConfigForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        HandlerErrors::guarded([this] {
            // The mode shows the port the server uses; 62151 of a first run stays.
            ModeFollowsPort();
            FTPRadioGroupClick(this); // not when the window comes back from minimised
            for (MaskEdit* box : {MaxClientsBox, FTPPortBox, PASVRangeBox})
                box->RememberText();
        });
}

// The OK button's close() also ends up here, but by then every box is complete and nothing
// changes. Otherwise a port left as "6215" with an empty last place returns to the last complete
// text remembered, so readers of the boxes do not meet a partial number.
void TPortConfigForm::closeEvent(QCloseEvent* event) {
    // Closing by the window's own close box abandons an entry left incomplete.
    for (MaskEdit* box : {MaxClientsBox, FTPPortBox, PASVRangeBox})
        if (!box->hasAcceptableInput()) box->AbandonChanges();
    QWidget::closeEvent(event);
}

bool TPortConfigForm::event(QEvent* event) {
    // The base class handles the event first and its result is returned unchanged; reapplying the
    // mode is only a side effect. This also happens when one of the form's own message boxes takes
    // the activation. In manual mode the typed port is left alone.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowDeactivate)
        HandlerErrors::guarded([this] { FTPRadioGroupClick(this); });
    return handled;
}
