#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

// "Access Rights": the five rights a logged-in friend may have. The access policy reads the boxes at
// every request, so a change takes effect at once.
class TAccessRightsForm : public QWidget {
    Q_OBJECT
public:
    explicit TAccessRightsForm(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 307;
    static constexpr int DesignHeight = 214;
    static constexpr const char* StateSection = "Window - Access";

    QCheckBox* CreateDirectoryCheckBox; // MKD, XMKD
    QCheckBox* DeleteDirectoryCheckBox; // RMD, XRMD
    QCheckBox* UploadfilesCheckBox;     // uploads
    QCheckBox* DeleteFilesCheckBox;     // DELE
    QCheckBox* RenameCheckBox;          // RNFR, RNTO
    QPushButton* SelectAllButton;
    QPushButton* OKButton;
    QPushButton* ClearAllButton;

    // The handlers, bound to their controls' events; the sender is the control.
    void SelectAllButtonClick(QObject* Sender);
    void ClearAllButtonClick(QObject* Sender);
    void OKButtonClick(QObject* Sender);
    // Runs on every change of CreateDirectoryCheckBox, also a change made by the program (loading the
    // settings): it shows this window.
    void CreateDirectoryCheckBoxClick(QObject* Sender);
};
