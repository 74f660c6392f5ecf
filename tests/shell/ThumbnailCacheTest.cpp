#include "shell/ThumbnailCache.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QByteArray FromHex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Int32Bytes(int32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

TThumbnailCacheContent TwelveItems()
{
    TThumbnailCacheContent content;
    content.ColumnCount = 5;
    content.RowCount = 3;
    for (int i = 0; i < 12; ++i)
        content.Items.push_back({QStringLiteral("00:00:%1").arg(i, 2, 10, QLatin1Char('0')),
                                 i % 3 ? QByteArray(17 + i, char(i)) : QByteArray()});
    return content;
}

TEST(ThumbnailCache, EmptyViewerIsTwentyBytes)
{
    TThumbnailCacheContent content;
    content.ColumnCount = 5;
    content.RowCount = 4;
    EXPECT_EQ(TThumbnailCache::Write(content), QByteArray("QVQP0001") + FromHex("05000000" "04000000" "00000000"));
}

TEST(ThumbnailCache, CaptionWithoutPictureByteForByte)
{
    TThumbnailCacheContent content;
    content.ColumnCount = 1;
    content.RowCount = 1;
    content.Items.push_back({QStringLiteral("abc"), {}});
    const QByteArray bytes = TThumbnailCache::Write(content);
    EXPECT_EQ(bytes.mid(TThumbnailCache::HeaderSize), FromHex("06000000" "610062006300" "00000000"));
    EXPECT_EQ(bytes.mid(16, 4), FromHex("01000000"));
}

TEST(ThumbnailCache, RoundTripKeepsCountsCaptionsAndPictures)
{
    const TThumbnailCacheContent written = TwelveItems();
    const TOutcome<TThumbnailCacheContent> outcome = TThumbnailCache::Read(TThumbnailCache::Write(written));
    ASSERT_TRUE(outcome.Ok()) << outcome.Failure().Why;
    const TThumbnailCacheContent& read = outcome.Value();
    EXPECT_EQ(read.ColumnCount, 5);
    EXPECT_EQ(read.RowCount, 3);
    ASSERT_EQ(read.Items.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(read.Items[i].Caption, written.Items[i].Caption);
        EXPECT_EQ(read.Items[i].Picture, written.Items[i].Picture);
    }
}

TEST(ThumbnailCache, CaptionKeepsNonLatinCodeUnits)
{
    TThumbnailCacheContent content;
    content.Items.push_back({QString::fromUtf8("Ärger \xF0\x9F\x8E\xAC"), {}});
    const TOutcome<TThumbnailCacheContent> read = TThumbnailCache::Read(TThumbnailCache::Write(content));
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.Value().Items[0].Caption, content.Items[0].Caption);
}

// Every damaged file is refused with an error and leaves what the caller holds as it was.
TEST(ThumbnailCache, DamagedFilesAreRefused)
{
    const QByteArray good = TThumbnailCache::Write(TwelveItems());
    const QByteArray header = QByteArray("QVQP0001") + Int32Bytes(5) + Int32Bytes(1);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"short magic", QByteArray("QVQP")},
        {"wrong magic", QByteArray("QVQP0002") + good.mid(8)},
        {"header cut short", good.left(18)},
        {"negative item count", header + Int32Bytes(-1)},
        {"item count beyond the bytes", header + Int32Bytes(0x7FFFFFFF) + QByteArray(16, 0)},
        {"negative column count", QByteArray("QVQP0001") + Int32Bytes(-5) + Int32Bytes(1) + Int32Bytes(0)},
        {"caption length beyond the bytes", header + Int32Bytes(1) + Int32Bytes(1000) + QByteArray(8, 0)},
        {"negative caption length", header + Int32Bytes(1) + Int32Bytes(-2) + QByteArray(8, 0)},
        {"odd caption length", header + Int32Bytes(1) + Int32Bytes(3) + QByteArray("abc") + Int32Bytes(0)},
        {"picture length beyond the bytes", header + Int32Bytes(1) + Int32Bytes(0) + Int32Bytes(9) + "abcd"},
        {"negative picture length", header + Int32Bytes(1) + Int32Bytes(0) + Int32Bytes(-1)},
        {"last record cut short", good.left(good.size() - 1)},
    };
    for (const Case& c : cases) {
        const TOutcome<TThumbnailCacheContent> read = TThumbnailCache::Read(c.bytes);
        EXPECT_FALSE(read.Ok()) << c.what;
        EXPECT_TRUE(read.Failure().Failed()) << c.what;
    }
}

TEST(ThumbnailCache, SaveReplacesAnExistingFileAndLoadReadsIt)
{
    testsupport::TempDir dir;
    const QString name = QString::fromStdString((dir / "quick.pic").string());
    testsupport::WriteFileBytes(dir / "quick.pic", testsupport::Bytes(5000, 0x55));
    const TOutcome<> saved = TThumbnailCache::SaveToFile(name, TwelveItems());
    ASSERT_TRUE(saved.Ok()) << saved.Failure().Why;
    EXPECT_EQ(QFile(name).size(), TThumbnailCache::Write(TwelveItems()).size());
    const TOutcome<TThumbnailCacheContent> read = TThumbnailCache::LoadFromFile(name);
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.Value().Items.size(), 12u);
}

TEST(ThumbnailCache, FileErrorsAreReported)
{
    testsupport::TempDir dir;
    const TOutcome<> saved =
        TThumbnailCache::SaveToFile(QString::fromStdString((dir / "no/such/quick.pic").string()), TwelveItems());
    EXPECT_FALSE(saved.Ok());
    EXPECT_TRUE(saved.Failure().Failed());
    const TOutcome<TThumbnailCacheContent> read =
        TThumbnailCache::LoadFromFile(QString::fromStdString((dir / "missing.pic").string()));
    EXPECT_FALSE(read.Ok());
    EXPECT_NE(read.Failure().Why.find("missing.pic"), std::string::npos);
}

} // namespace
