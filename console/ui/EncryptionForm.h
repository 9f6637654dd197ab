#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RadioGroup;

// The "Encryption" window: when FTP over TLS is offered (Automatic, Always offer, Required, Off),
// the user's own certificate and key files, and what holds now in plain words with the
// certificate's SHA-256 fingerprint; the automatic public certificate's switch, with the note that
// such certificates are published, and the authority it comes from. Its controls hold the
// settings (Brindle.ini: Encryption, TlsCertificate, TlsKey, AutomaticCertificate, AcmeDirectory,
// AcmeDirectoryUrl, AcmeCaFile); the main window makes it once, hidden, and shows it from its menu.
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
    QCheckBox* AutomaticBox;       // obtain a public certificate automatically (on by default)
    QLabel* TransparencyNote;      // beside it: such certificates are published with the address
    RadioGroup* DirectoryGroup;    // the authority: production, staging, another (DirectoryEdit)
    QLineEdit* DirectoryEdit;      // another authority's directory, an https address
    QLineEdit* AuthorityRootsEdit; // roots trusted for that authority's own address ("" : none)
    QLabel* DirectoryProblem;      // why the address typed cannot be used ("" : it can)
    QLabel* StatusText;            // whether connections are encrypted, and why not
    QLabel* CertificateText;       // which certificate is in force, until when, what friends see
    QLabel* FingerprintText;       // "SHA-256 fingerprint: …", selectable

    enum Directory { Production, Staging, Custom };
    // The chosen authority's directory; empty when the address typed is not an https address.
    QString DirectoryUrl() const;

    // Shows what the owner says holds now.
    void ShowState(const QString& statusLine, const QString& fingerprintLine,
                   const QString& certificateLine = QString());

signals:
    // The mode or a file changed (a file choice is taken once its box is left or chosen).
    void Changed();
    // The automatic certificate's switch or authority changed.
    void AutomaticChanged();

private:
    void ChooseFile(QLineEdit* edit, const QString& caption);
    void CreateAutomatic(class QVBoxLayout* column);
    void ShowDirectory();
};
