// Where brindle-share gets the access password: a file, the BRINDLE_PASSWORD environment
// variable, or a prompt on the terminal that does not echo what is typed.
#pragma once

#include <QString>
#include <optional>

struct PasswordResult {
    std::optional<QString> password;
    QString error; // when there is no password
};

// The first line of the file (without its line end).
PasswordResult PasswordFromFile(const QString& path);
// From the file when one is named, else the environment variable, else the terminal.
PasswordResult ReadPassword(const QString& passwordFile);
