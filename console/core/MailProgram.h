#pragma once

#include <QString>

// Which program the desktop opens for e-mail (mailto:) links, asked before the invitation is
// handed over, so the sharer is told the truth when no message can open. The desktop answers
// through xdg-mime; the program's desktop entry tells its name and whether it is a web browser
// (a browser offered for mailto: links opens a chooser or a web page, not a message).
struct MailProgram {
    enum class Kind {
        Mail,    // a program that writes e-mail is set to open mailto: links
        Browser, // only a web browser is set to open them
        None,    // nothing is set to open them
        Unknown, // the desktop could not be asked (no xdg-mime)
    };
    Kind kind = Kind::Unknown;
    QString name;        // the program's name from its desktop entry, printable; may be empty
    QString desktopFile; // the desktop entry's id as the desktop names it ("thunderbird.desktop")

    // Asks the desktop now (runs xdg-mime for a second at most).
    static MailProgram Find();

    // What a desktop entry (the text of a .desktop file) says about the program `desktopId`.
    static MailProgram FromDesktopEntry(const QString& desktopId, const QString& entryText);
};
