// The cut editor's picture list and the stream that carries it between openings of the editor.
#include "cutting/PictureStream.h"

#include "cutting/CuttingImageList.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QtEndian>

#include <string>
#include <vector>

namespace {

// One solid colour throughout, so a single pixel is enough to tell which picture it is.
QImage Filled(int Red, int Green = 0, int Blue = 0)
{
    QImage image(TCuttingImageList::Width, TCuttingImageList::Height, QImage::Format_RGB888);
    image.fill(QColor(Red, Green, Blue));
    return image;
}

TCuttingImageList ListOf(int Count, int FirstTag)
{
    TCuttingImageList list;
    // The three channels run differently, so a wrong order of pictures or of colours shows.
    // ListOf(6, 10) has (12, 4, 253) at k = 2. The colour depends on k and FirstTag but not on
    // Count, so a shorter list equals the start of a longer one with the same tag.
    for (int k = 0; k < Count; ++k)
        list.Append(Filled(FirstTag + k, 2 * k, 255 - k));
    return list;
}

QByteArray Saved(const TCuttingImageList& List)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save is reported here but does not stop the calling test, which goes on with
    // whatever bytes were written.
    EXPECT_TRUE(TPictureStream::Save(List, buffer));
    return bytes;
}

// What a load came to: "Loaded", "Empty", "OtherCount", or the failure's text.
std::string Load(TCuttingImageList& List, QByteArray Bytes, int Expected)
{
    QBuffer buffer(&Bytes);
    buffer.open(QIODevice::ReadOnly);
    // An Expected of -1 accepts whatever count the stream states; another value must match that
    // count, or the load ends as OtherCount.
    const TOutcome<TPictureStream::TLoad> loaded = TPictureStream::Load(List, buffer, Expected);
    if (!loaded.Ok())
        return loaded.Failure().Why;
    switch (loaded.Value()) {
    case TPictureStream::TLoad::Loaded:
        return "Loaded";
    case TPictureStream::TLoad::Empty:
        return "Empty";
    case TPictureStream::TLoad::OtherCount:
        return "OtherCount";
    }
    // Matches none of the expected results, so a load value without a case above fails the test
    // that meets it.
    return "?";
}

std::vector<QRgb> Centres(const TCuttingImageList& List)
{
    std::vector<QRgb> pixels;
    for (int k = 0; k < List.Count(); ++k)
        pixels.push_back(List.Picture(k).pixel(50, 37));
    return pixels;
}

} // namespace

TEST(PictureStreamTest, SixPicturesGoOutAsBitmapsAndReplaceFourAndAppendTwo)
{
    const TCuttingImageList six = ListOf(6, 10);
    const QByteArray bytes = Saved(six);
    ASSERT_GE(bytes.size(), 8);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 6);
    // Each picture is a whole BMP file image of its stated size, 24 bits per pixel, 100 x 75.
    qsizetype at = 4;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LE(at + 4, bytes.size());
        // Each bitmap follows its own 32-bit little-endian size, so the next size stands 4 + size
        // bytes further on.
        const qint32 size = qFromLittleEndian<qint32>(bytes.constData() + at);
        const QByteArray bitmap = bytes.mid(at + 4, size);
        // mid() stops at the end of the bytes, so a size that reaches too far gives a shorter
        // array and is caught here, before the fields below are read.
        ASSERT_EQ(bitmap.size(), size);
        EXPECT_EQ(bitmap.left(2), QByteArray("BM"));
        EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 2), static_cast<quint32>(size));
        // In a BMP file the file size is at offset 2, the width at 18, the height at 22 and the
        // bits per pixel at 28.
        EXPECT_EQ(qFromLittleEndian<qint32>(bitmap.constData() + 18), 100);
        EXPECT_EQ(qFromLittleEndian<qint32>(bitmap.constData() + 22), 75);
        EXPECT_EQ(qFromLittleEndian<quint16>(bitmap.constData() + 28), 24);
        at += 4 + size;
    }
    EXPECT_EQ(at, bytes.size());

    // The old pictures have reds from 100 and the saved ones from 10, so one left over from the
    // old list would show in the comparison.
    TCuttingImageList four = ListOf(4, 100);
    ASSERT_EQ(Load(four, bytes, -1), "Loaded");
    EXPECT_EQ(Centres(four), Centres(six));
}

TEST(PictureStreamTest, ACountOfZeroIsFourZeroBytesAndLoadsNothing)
{
    const QByteArray bytes = Saved(TCuttingImageList());
    EXPECT_EQ(bytes, QByteArray(4, '\0'));
    TCuttingImageList two = ListOf(2, 1);
    // A stated count of zero is a successful load that leaves the two pictures alone. Empty is
    // kept for a stream without a single byte, while one to three bytes are a read error.
    EXPECT_EQ(Load(two, bytes, -1), "Loaded");
    EXPECT_EQ(Centres(two), Centres(ListOf(2, 1)));
    EXPECT_EQ(Load(two, QByteArray(), -1), "Empty");
}

// A stream cut short or lying about its sizes fails with a read error, and the list keeps every picture.
TEST(PictureStreamTest, ABadStreamChangesNothing)
{
    const QByteArray good = Saved(ListOf(4, 10));
    // The count takes bytes 0 to 3 and the first size bytes 4 to 7, so the first bitmap starts at
    // byte 8.
    const qint32 firstSize = qFromLittleEndian<qint32>(good.constData() + 4);
    auto withInt = [&](qsizetype At, qint32 Value) {
        QByteArray bytes = good;
        qToLittleEndian<qint32>(Value, bytes.data() + At);
        return bytes;
    };
    QByteArray notBitmap = good;
    // Byte 8 is the B of the first bitmap's BM signature; its size stays right, so only the
    // content is at fault.
    notBitmap[8] = 'X';
    // The cases also fix the order of the checks. A negative count is a read error even with
    // Expected at -1, and a huge count that differs from Expected is OtherCount before any picture
    // is read.
    const struct {
        const char* Name;
        QByteArray Bytes;
        int Expected;
        const char* Result; // a failure: "Stream read error..."
    } cases[] = {
        {"count cut short", good.left(3), 4, "Stream read error"},
        {"size cut short", good.left(6), 4, "Stream read error"},
        {"first bitmap cut short", good.left(8 + firstSize - 1), 4, "Stream read error"},
        {"last bitmap cut short", good.left(good.size() - 1), 4, "Stream read error"},
        {"negative count", withInt(0, -1), -1, "Stream read error"},
        {"negative size", withInt(4, -5), 4, "Stream read error"},
        {"size beyond the bytes left", withInt(4, 0x7FFFFFFF), 4, "Stream read error"},
        {"no bitmap", notBitmap, 4, "Stream read error"},
        {"saved for another number of slices", good, 6, "OtherCount"},
        {"huge count for another list", withInt(0, 0x7FFFFFFF), 4, "OtherCount"},
        {"huge count", withInt(0, 0x7FFFFFFF), -1, "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCuttingImageList list = ListOf(4, 100);
        const std::string result = Load(list, c.Bytes, c.Expected);
        EXPECT_TRUE(result.starts_with(c.Result)) << result;
        // In the case of the last bitmap three good pictures come before the fault, so the list
        // may change only after the whole stream has been read.
        EXPECT_EQ(Centres(list), Centres(ListOf(4, 100)));
    }
}

TEST(PictureStreamTest, APictureIsTheFrameInsideAOnePixelBlackBorder)
{
    QImage frame(720, 576, QImage::Format_RGB32);
    frame.fill(QColor(200, 40, 90));
    const QImage picture = TCuttingImageList::MakePicture(frame);
    ASSERT_EQ(picture.size(), QSize(100, 75));
    EXPECT_EQ(picture.depth(), 24);
    const QRgb black = qRgb(0, 0, 0);
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(picture.pixel(x, 0), black);
        EXPECT_EQ(picture.pixel(x, 74), black);
    }
    for (int y = 0; y < 75; ++y) {
        EXPECT_EQ(picture.pixel(0, y), black);
        EXPECT_EQ(picture.pixel(99, y), black);
    }
    // The frame fills the 98 x 73 pixels inside the border, whose outermost corners are (1, 1) and
    // (98, 73). As the frame has one colour, scaling leaves it exact.
    for (const QPoint p : {QPoint(1, 1), QPoint(98, 73), QPoint(50, 37)})
        EXPECT_EQ(picture.pixel(p), qRgb(200, 40, 90));
    const QImage placeholder = TCuttingImageList::Placeholder();
    EXPECT_EQ(placeholder.size(), QSize(100, 75));
    EXPECT_EQ(placeholder.depth(), 24);
    EXPECT_EQ(placeholder.pixel(50, 37), black);
}

TEST(PictureStreamTest, PairsAreDeletedOnlyWhereTheyExist)
{
    TCuttingImageList list = ListOf(6, 1);
    // Pair n is pictures 2n and 2n + 1. Of the six pictures only the last two go here, and the
    // first four keep their places.
    list.DeletePicturePairs(2, 3);
    EXPECT_EQ(Centres(list), Centres(ListOf(4, 1)));
    list.DeletePicturePairs(0, 1);
    ASSERT_EQ(list.Count(), 2);
    // Pair 0 held the reds 1 and 2, so the picture with red 3 moves to the front.
    EXPECT_EQ(qRed(list.Picture(0).pixel(5, 5)), 3);
    // A place far beyond the last pair adds the two black pictures at the end.
    list.InsertPicturePair(99);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Picture(3).pixel(5, 5), qRgb(0, 0, 0));
    // There is no picture 7 among the four, and replacing it must not lengthen the list.
    list.Replace(7, Filled(9));
    EXPECT_EQ(list.Count(), 4);
}
