// A friend without the upload right creates no file, not even the empty file that reserves the
// name of a STOU upload.
#include "SecurityFixture.h"

namespace {

using SecurityRights = SecurityFixture;

TEST_F(SecurityRights, RefusedUploadsLeaveNoFileBehind) {
    const QStringList before = QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const std::pair<const char*, const char*> cases[] = {
        {"STOU", "501 Permission Denied"},
        {"STOR up.txt", "501 Permission Denied"},
        {"APPE up.txt", "500 Cannot APPE."},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& [line, refusal] : cases)
            EXPECT_EQ(client->Upload(line, "data"), QStringList{refusal}) << line;
    EXPECT_EQ(QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    upload = true;
    EXPECT_EQ(client->Upload("STOU", "data").value(1).left(4), "250 ");
    EXPECT_EQ(QDir(SharePath()).entryList(QStringList{"FTP*"}, QDir::Files).size(), 2)
        << "an accepted STOU keeps its reserving .tmp file beside the upload";
}

} // namespace
