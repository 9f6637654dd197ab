// What a desktop entry says about the program set to open e-mail links.
#include "core/MailProgram.h"

#include <gtest/gtest.h>

namespace {

// Runs desktop entry texts through MailProgram::FromDesktopEntry and compares kind, name and file.
// Email outranks WebBrowser when an entry lists both, and Hidden=true gives None although the name
// is still read.
TEST(MailProgramEntry, KindAndNameFromTheDesktopEntry) {
    const struct {
        const char* why;
        // The whole text of the entry. In the last row the escape byte alone becomes a question
        // mark; the [2J after it is printable and stays, which gives Ma?[2Jil.
        const char* entry;
        MailProgram::Kind kind;
        const char* name;
    } cases[] = {
        {"a mail program", "[Desktop Entry]\nName=Mail\nCategories=Office;Email;\n", MailProgram::Kind::Mail,
         "Mail"},
        {"a browser", "[Desktop Entry]\nName=Web\nCategories=Network;WebBrowser;\n",
         MailProgram::Kind::Browser, "Web"},
        {"a suite that writes mail too",
         "[Desktop Entry]\nName=Suite\nCategories=Network;WebBrowser;Email;\n", MailProgram::Kind::Mail,
         "Suite"},
        {"an entry hidden by the user", "[Desktop Entry]\nName=Mail\nCategories=Email;\nHidden=true\n",
         MailProgram::Kind::None, "Mail"},
        {"no entry at all (a stale setting)", "", MailProgram::Kind::None, ""},
        {"keys of another group do not count",
         "[Desktop Entry]\nName=Mail\nCategories=Email;\n[Desktop Action web]\nName=Open the web\n"
         "Categories=WebBrowser;\n",
         MailProgram::Kind::Mail, "Mail"},
        {"a name with control characters is made printable",
         "[Desktop Entry]\nName=Ma\x1b[2Jil\nCategories=Email;\n", MailProgram::Kind::Mail, "Ma?[2Jil"},
    };
    for (const auto& c : cases) {
        const MailProgram program =
            MailProgram::FromDesktopEntry(QStringLiteral("x.desktop"), QString::fromUtf8(c.entry));
        EXPECT_EQ(program.kind, c.kind) << c.why;
        EXPECT_EQ(program.name, QString::fromUtf8(c.name)) << c.why;
        // The file name is passed through unchanged, even for the empty entry, so a caller can
        // still say which setting is stale.
        EXPECT_EQ(program.desktopFile, QStringLiteral("x.desktop")) << c.why;
    }
}

} // namespace
