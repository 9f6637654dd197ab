// The program icon: every size built in, and the same picture on the main window, the About box
// and the tray icon.
#include "ConsoleFixture.h"

#include "ui/AboutBox.h"
#include "ui/ProgramIcon.h"
#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

// Pixmaps hold premultiplied pixels: both sides in that form compare exactly.
QImage comparable(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage drawnAt(const QIcon& icon, int size) {
    return comparable(icon.pixmap(size, size).toImage());
}

QImage rendering(int size) {
    return comparable(QImage(QStringLiteral(":/brindle/icons/brindle-%1.png").arg(size)));
}

using ProgramIconTest = ConsoleFixture;

// The tray icon is made as on a desktop with a notification area, for the length of one test.
struct NotificationArea {
    NotificationArea() {
        TrayIcon::SetNotificationAreaCheck([] { return true; });
    }
    ~NotificationArea() { TrayIcon::SetNotificationAreaCheck({}); }
};

TEST_F(ProgramIconTest, HasEveryRenderingAtItsOwnSize) {
    const QIcon icon = ProgramIcon::Icon();
    ASSERT_FALSE(icon.isNull());
    for (int size : ProgramIcon::Sizes()) {
        SCOPED_TRACE(size);
        EXPECT_EQ(rendering(size).size(), QSize(size, size));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        EXPECT_EQ(drawnAt(icon, size), rendering(size));
    }
}

TEST_F(ProgramIconTest, MainWindowAboutBoxAndTrayShowIt) {
    NotificationArea area;
    TFtpServerForm* main = start();
    main->miTrayIcon->trigger();
    ASSERT_TRUE(main->TrayIconData && main->TrayIconData->Icon());
    const QIcon standIn = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);

    const struct {
        const char* place;
        QIcon icon;
    } places[] = {
        {"main window", main->windowIcon()},
        {"About box window", Windows::AboutBox->windowIcon()},
        {"tray", main->TrayIconData->Icon()->icon()},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.place);
        EXPECT_EQ(drawnAt(place.icon, 32), rendering(32));
        EXPECT_EQ(drawnAt(place.icon, 16), rendering(16));
        EXPECT_NE(drawnAt(place.icon, 32), drawnAt(standIn, 32));
    }

    // The About box's picture: the 32-pixel icon stretched to 35 pixels.
    EXPECT_EQ(comparable(Windows::AboutBox->ProgramIcon->pixmap().toImage()),
              comparable(rendering(32).scaled(35, 35, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    main->miTrayIcon->trigger();
}

} // namespace
