#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

// The "Encryption" window: when FTP over TLS is offered (Automatic, Always offer, Required, Off),
// the user's own certificate and key files, and what holds now in plain words with the
// certificate's SHA-256 fingerprint. Its controls hold the settings (Brindle.ini: Encryption,
// TlsCertificate, TlsKey); the main window makes it once, hidden, and shows it from its menu.
class EncryptionForm : public QWidget {
    Q_OBJECT
public:
    explicit EncryptionForm(QWidget* parent = nullptr);

    static QString Title() { return QStringLiteral("Encryption"); }

    RadioGroup* EncryptionGroup; // the modes in EncryptionPolicy::ModeNames() order
    QLineEdit* CertificateEdit;  // the user's own certificate ("" : the self-signed one)
    QPushButton* CertificateButton;
    QLineEdit* KeyEdit; // its key ("" : in the certificate's file)
    QPushButton* KeyButton;
    QLabel* StatusText;      // whether connections are encrypted, and why not
    QLabel* FingerprintText; // "SHA-256 fingerprint: …", selectable

    // Shows what the owner says holds now.
    void ShowState(const QString& statusLine, const QString& fingerprintLine);

signals:
    // The mode or a file changed (a file choice is taken once its box is left or chosen).
    void Changed();

private:
    void ChooseFile(QLineEdit* edit, const QString& caption);
};
