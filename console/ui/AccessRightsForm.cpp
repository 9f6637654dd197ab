/*
 * Builds the window from five check boxes and three buttons; the ticks themselves are the state,
 * and this code keeps no copy and writes no setting. The constructor creates the controls, lays
 * them out, sets the tab order and binds the signals last. Select All and Clear All set the boxes
 * from code, which sends the same toggled signal as a user's click, and for the first box that
 * signal leads to show(). OK closes the window and leaves the ticks as they stand.
 */
#include "ui/AccessRightsForm.h"

#include "ui/Colours.h"
#include "ui/FormLook.h"
#include "ui/HandlerErrors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TAccessRightsForm::TAccessRightsForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AccessRightsForm"));
    setWindowTitle(QStringLiteral("Access Rights"));
    setFont(FormLook::FormFont());
    FormLook::SetBackground(this, Colours::SkyBlue());
    resize(DesignWidth, DesignHeight);

    // Gives the five boxes one look. The window is the parent of the new box and therefore deletes
    // it; the fields hold plain pointers.
    const auto newBox = [this](const QString& name, const QString& text) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(name);
        box->setFont(FormLook::FormFont(10, true));
        FormLook::SetTextColour(box, Colours::Navy());
        return box;
    };
    CreateDirectoryCheckBox = newBox(QStringLiteral("CreateDirectoryCheckBox"),
                                     QStringLiteral("Allow Friend to Create Directories"));
    DeleteDirectoryCheckBox = newBox(QStringLiteral("DeleteDirectoryCheckBox"),
                                     QStringLiteral("Allow Friend to Delete Directories"));
    UploadfilesCheckBox =
        newBox(QStringLiteral("UploadfilesCheckBox"), QStringLiteral("Allow Friend to Upload Files to You"));
    DeleteFilesCheckBox =
        newBox(QStringLiteral("DeleteFilesCheckBox"), QStringLiteral("Allow Friend to Delete Your Files"));
    RenameCheckBox =
        newBox(QStringLiteral("RenameCheckBox"), QStringLiteral("Allow Friend to Rename Files / Dirs."));

    SelectAllButton = new QPushButton(QStringLiteral("Select All"), this);
    SelectAllButton->setObjectName(QStringLiteral("SelectAllButton"));
    SelectAllButton->setToolTip(QStringLiteral("Full Access - Least Secure"));
    OKButton = FormLook::GlyphButton(QStyle::SP_DialogOkButton, QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    ClearAllButton = new QPushButton(QStringLiteral("Clear All"), this);
    ClearAllButton->setObjectName(QStringLiteral("ClearAllButton"));
    ClearAllButton->setToolTip(QStringLiteral("Copy only - Most Secure"));
    for (QPushButton* button : {SelectAllButton, OKButton, ClearAllButton})
        button->setFixedSize(81, 27);

    // Equal stretches at both ends keep the three buttons centred when the window is widened.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(SelectAllButton);
    buttons->addWidget(OKButton);
    buttons->addWidget(ClearAllButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(6);
    for (QCheckBox* box : {CreateDirectoryCheckBox, DeleteDirectoryCheckBox, UploadfilesCheckBox,
                           DeleteFilesCheckBox, RenameCheckBox})
        layout->addWidget(box);
    // Takes up the spare height, so the boxes stay together at the top and the buttons at the
    // bottom.
    layout->addStretch(1);
    layout->addLayout(buttons);

    // A call places its second control right after its first, so the pairs must form one unbroken
    // chain: the five boxes from top to bottom, then Select All, OK and Clear All.
    setTabOrder(CreateDirectoryCheckBox, DeleteDirectoryCheckBox);
    setTabOrder(DeleteDirectoryCheckBox, UploadfilesCheckBox);
    setTabOrder(UploadfilesCheckBox, DeleteFilesCheckBox);
    setTabOrder(DeleteFilesCheckBox, RenameCheckBox);
    setTabOrder(RenameCheckBox, SelectAllButton);
    setTabOrder(SelectAllButton, OKButton);
    setTabOrder(OKButton, ClearAllButton);

    HandlerErrors::bind(SelectAllButton, &QPushButton::clicked, this,
                        &TAccessRightsForm::SelectAllButtonClick);
    HandlerErrors::bind(ClearAllButton, &QPushButton::clicked, this, &TAccessRightsForm::ClearAllButtonClick);
    HandlerErrors::bind(OKButton, &QPushButton::clicked, this, &TAccessRightsForm::OKButtonClick);
    // Bound to toggled, not clicked: clicked would miss a change made with setChecked().
    HandlerErrors::bind(CreateDirectoryCheckBox, &QCheckBox::toggled, this,
                        &TAccessRightsForm::CreateDirectoryCheckBoxClick);
}

// setChecked() sends toggled only for a box whose state really changes. With the first box clear,
// its handler runs once and calls show() on a window that is already open, which has no effect.
void TAccessRightsForm::SelectAllButtonClick(QObject*) {
    for (QCheckBox* box : {CreateDirectoryCheckBox, DeleteDirectoryCheckBox, UploadfilesCheckBox,
                           DeleteFilesCheckBox, RenameCheckBox})
        box->setChecked(true);
}

void TAccessRightsForm::ClearAllButtonClick(QObject*) {
    for (QCheckBox* box : {CreateDirectoryCheckBox, DeleteDirectoryCheckBox, UploadfilesCheckBox,
                           DeleteFilesCheckBox, RenameCheckBox})
        box->setChecked(false);
}

// Closing hides the window without deleting it, as it is not set to delete itself on close. The
// ticks can still be read and the window can be shown again.
void TAccessRightsForm::OKButtonClick(QObject*) {
    close();
}

void TAccessRightsForm::CreateDirectoryCheckBoxClick(QObject*) {
    show();
}
