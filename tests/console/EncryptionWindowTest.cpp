// The main window's encryption: the line at its foot, the "Encryption" window (mode, the user's
// own certificate and key), the fingerprint it shows and what the invitation says.
#include "ConsoleFixture.h"
#include "TestCertificates.h"

#include "TlsContext.h"
#include "ui/EncryptionForm.h"
#include "ui/RadioGroup.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Each test starts the real main window through ConsoleFixture and works on its encryption window.
// The two helpers supply what the checks need from outside that window: the fingerprint of the
// certificate on disk, and a way to enter files as a user does.
class EncryptionWindow : public ConsoleFixture {
protected:
    // Loads the kept pair anew from the settings folder, so the expected value does not come from
    // the window under test. Call it after start(), which makes the files. If loading fails, the
    // error text takes the fingerprint's place and shows up in the failed comparison.
    std::string KeptFingerprint() {
        std::string error;
        auto kept = TlsCredential::FromFiles((settingsFolder() + "/SelfSigned.pem").toStdString(),
                                             (settingsFolder() + "/SelfSigned.key").toStdString(), error);
        return kept ? kept->Fingerprint() : "<none: " + error + ">";
    }
    // QLineEdit::setText() does not emit editingFinished(), so it is emitted by hand. Both texts
    // are set first, so that the one signal finds the new certificate together with its new key.
    void ChooseFiles(EncryptionForm& form, const QString& certificate, const QString& key) {
        form.CertificateEdit->setText(certificate);
        form.KeyEdit->setText(key);
        emit form.KeyEdit->editingFinished();
    }
};

} // namespace

TEST_F(EncryptionWindow, TheLineSaysWhetherConnectionsAreEncryptedAndWhyNot) {
    TFtpServerForm* main = start();
    EncryptionForm& form = *main->EncryptionForm1;
    const QString fingerprint =
        QStringLiteral("SHA-256 fingerprint: ") + QString::fromStdString(KeptFingerprint());

    // Automatic with the self-signed certificate made on first start: not offered, and why.
    EXPECT_TRUE(main->EncryptionLabel->text().startsWith(
        QLatin1String("Not encrypted: the certificate is self-signed, which FTP programs cannot check")))
        << main->EncryptionLabel->text().toStdString();
    EXPECT_EQ(form.FingerprintText->text(), fingerprint);
    EXPECT_EQ(main->EncryptionLabel->toolTip(), fingerprint);
    EXPECT_TRUE(main->Core().encryption().invitationNote().isEmpty());

    struct Case {
        int mode;
        const char* linePart;
    } const modes[] = {
        {1, "Encrypted when the friend's FTP program asks for it (FTP over TLS), with the self-signed"},
        {2, "Always encrypted, with the self-signed certificate"},
        {3, "Not encrypted: encryption is off"},
    };
    // Item 0, Automatic, was checked above as the starting state, so the loop covers items 1 to 3.
    // The window's status text must repeat the line at the main window's foot in each of them.
    for (const Case& c : modes) {
        form.EncryptionGroup->SetItemIndex(c.mode);
        EXPECT_TRUE(main->EncryptionLabel->text().startsWith(QLatin1String(c.linePart)))
            << main->EncryptionLabel->text().toStdString();
        EXPECT_EQ(form.StatusText->text(), main->EncryptionLabel->text());
    }
    // The loop ended with encryption off, so go back to a mode that offers the self-signed
    // certificate. The invitation must now carry the fingerprint, whereas under Automatic the note
    // was empty.
    form.EncryptionGroup->SetItemIndex(1);
    const QString note = main->Core().encryption().invitationNote();
    EXPECT_TRUE(note.contains(QString::fromStdString(KeptFingerprint()))) << note.toStdString();
}

TEST_F(EncryptionWindow, TheUsersOwnCertificateIsUsedAndAFaultyOneIsNamed) {
    TFtpServerForm* main = start();
    EncryptionForm& form = *main->EncryptionForm1;
    const TestCertificate own = SignedByTestAuthority({"127.0.0.1"});
    const TestCertificate other = SignedByTestAuthority({"127.0.0.1"});
    const QString dir = settingsFolder();
    ASSERT_TRUE(WriteTextFile((dir + "/own.pem").toStdString(), own.certificatePem));
    ASSERT_TRUE(WriteTextFile((dir + "/own.key").toStdString(), own.keyPem));
    ASSERT_TRUE(WriteTextFile((dir + "/other.key").toStdString(), other.keyPem));

    // The mode is not touched in this test and stays Automatic, which does not offer the
    // self-signed certificate but does offer this one.
    ChooseFiles(form, dir + "/own.pem", dir + "/own.key");
    EXPECT_EQ(
        main->EncryptionLabel->text(),
        QStringLiteral("Encrypted when the friend's FTP program asks for it (FTP over TLS), with your own "
                       "certificate."));
    std::string error;
    EXPECT_EQ(form.FingerprintText->text().toStdString(),
              "SHA-256 fingerprint: " +
                  TlsCredential::FromPem(own.certificatePem, own.keyPem, error)->Fingerprint());
    EXPECT_FALSE(main->Core().encryption().invitationNote().isEmpty()) << "offered under Automatic";

    // The certificate of one pair with the key of the other: the line names the mismatch and falls
    // back to the self-signed certificate, which Automatic does not offer.
    ChooseFiles(form, dir + "/own.pem", dir + "/other.key");
    EXPECT_TRUE(main->EncryptionLabel->text().contains(QLatin1String(
        "(your certificate cannot be used: the private key does not belong to the certificate)")))
        << main->EncryptionLabel->text().toStdString();
    EXPECT_TRUE(main->EncryptionLabel->text().startsWith(
        QLatin1String("Not encrypted: the certificate is self-signed")));
}
