// A folder's ZIP as the connection reads it, without the network: past 4 GiB the writer must
// switch to Zip64 records, or an unpacker reads sizes and offsets cut to 32 bits.
#include "WebZip.h"
#include "core/AccessPolicy.h"
#include "core/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ZipBody, PastFourGibTheArchiveCarriesZip64Records) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString share = root.path() + QStringLiteral("/share");
    QDir().mkpath(share + QStringLiteral("/sub"));
    {
        QFile big(share + QStringLiteral("/sub/big.img"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize((int64_t(4) << 30) + 4096)); // sparse: costs no disk
        QFile small(share + QStringLiteral("/a.txt"));
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write("hello");
    }
    ActivityLog log([](const QStringList&) {});
    ConsoleSettings settings;
    settings.sharedFolder = [share] { return share; };
    AccessPolicy policy(settings, log);
    const std::string home = AccessPolicy::SharedFolderFromText(share) + "\\";
    ZipBody zip(&policy, home, {});
    ASSERT_TRUE(zip.Ready());
    int64_t total = 0;
    std::string tail, piece;
    for (int turns = 0; !zip.Finished() && turns < 1000000; ++turns) {
        piece.clear();
        ASSERT_TRUE(zip.Read(piece, 1 << 20));
        total += static_cast<int64_t>(piece.size());
        tail += piece;
        if (tail.size() > (1 << 16)) tail.erase(0, tail.size() - (1 << 16));
    }
    ASSERT_TRUE(zip.Finished());
    EXPECT_GT(total, int64_t(4) << 30);
    EXPECT_NE(tail.find("PK\x06\x06"), std::string::npos) << "the Zip64 end of central directory";
    EXPECT_NE(tail.find("PK\x06\x07"), std::string::npos) << "its locator";
    EXPECT_NE(tail.find("sub/big.img"), std::string::npos);
    EXPECT_NE(tail.find("a.txt"), std::string::npos);
}

} // namespace
