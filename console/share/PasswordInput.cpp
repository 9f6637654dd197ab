#include "PasswordInput.h"

#include "core/PasswordEdges.h"
#include "core/PasswordRule.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString firstLine(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\n');
    QByteArray line = end < 0 ? bytes : bytes.left(end);
    // Drops the carriage return of a Windows line end, so "abc\r\n" gives "abc"; other spaces stay
    // part of the password.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

// Asks on the controlling terminal with echo off; nothing when there is no terminal.
std::optional<QString> promptOnTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (!isTerminal) {
        ::close(fd);
        return std::nullopt;
    }
    static const char prompt[] = "Access password: ";
    [[maybe_unused]] ssize_t written = ::write(fd, prompt, sizeof prompt - 1);
    termios quiet = saved;
    // ECHO off hides the typing, while ECHONL still shows the final Enter, so later output starts
    // on a new line. The saved settings are put back after reading.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    return firstLine(line);
}

} // namespace

PasswordResult PasswordFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString())};
    // Reads at most 64 KiB, so a huge file named by mistake is not loaded whole.
    return {firstLine(file.read(64 * 1024)), {}};
}

PasswordResult ReadPassword(const QString& passwordFile) {
    PasswordResult result;
    if (!passwordFile.isEmpty()) {
        result = PasswordFromFile(passwordFile);
    } else if (qEnvironmentVariableIsSet("BRINDLE_PASSWORD")) {
        result.password = qEnvironmentVariable("BRINDLE_PASSWORD");
    } else {
        result.password = promptOnTerminal();
        if (!result.password)
            result.error = QStringLiteral(
                "no password: give --password-file, set BRINDLE_PASSWORD or run on a terminal");
    }
    if (result.password && !PasswordRule::Refusal(*result.password).isEmpty()) {
        result.error = PasswordRule::Refusal(*result.password);
        result.password.reset();
    }
    // The window's rule: a blank at an end is lost on a friend's login line.
    if (result.password && PasswordEdges::HasEdgeBlank(*result.password)) {
        result.error = PasswordEdges::RefusalText();
        result.password.reset();
    }
    return result;
}
