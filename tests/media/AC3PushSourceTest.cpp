#include "media/AC3PushSource.h"

#include "platform/FailureText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// An AC-3 syncframe of 48 kHz: frmsizecod 20 is 768 bytes (192 kbit/s), 28 is 1,536 bytes (384 kbit/s);
// acmod 2 is 2.0, 7 is 3/2. The payload is filler: the source frames by the header alone.
Bytes Frame(int Frmsizecod, int Acmod, int Size)
{
    Bytes f(size_t(Size), 0x55);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[2] = f[3] = 0;
    f[4] = uint8_t(Frmsizecod);
    f[5] = 8 << 3;
    f[6] = uint8_t(Acmod << 5);
    return f;
}

void Append(Bytes& To, const Bytes& From)
{
    To.insert(To.end(), From.begin(), From.end());
}

} // namespace

// A change from 2.0 to 5.1 inside the file keeps every later frame whole, bytes that hold no frame are
// passed over, and a last frame cut short is delivered as it is.
TEST(AC3PushSource, FramesEachFrameByItsOwnHeader)
{
    TempDir dir;
    Bytes file;
    Append(file, Frame(20, 2, 768));
    Append(file, Frame(20, 2, 768));
    Append(file, Bytes(5, 0x00));
    Append(file, Frame(28, 7, 1536));
    Bytes cut = Frame(28, 7, 1536);
    cut.resize(100);
    Append(file, cut);
    WriteFileBytes(dir / "a.AC3", file);

    TBCPushPinAC3 reader;
    ASSERT_TRUE(reader.Open(QString::fromStdString((dir / "a.AC3").string()))) << FailureText(reader.Failure()).toStdString();
    const std::vector<std::pair<int, int64_t>> expected = {{768, 0}, {768, 32'000'000}, {1536, 64'000'000}, {100, 96'000'000}};
    for (const auto& [size, pts] : expected) {
        TElementaryReader::TChunk chunk;
        ASSERT_TRUE(reader.Next(chunk));
        EXPECT_EQ(chunk.Data.size(), size);
        EXPECT_EQ(uint8_t(chunk.Data[0]), 0x0B);
        EXPECT_EQ(chunk.PtsNs, pts);
        EXPECT_EQ(chunk.DurationNs, 32'000'000);
    }
    TElementaryReader::TChunk end;
    EXPECT_FALSE(reader.Next(end));
    EXPECT_TRUE(FailureText(reader.Failure()).isEmpty());
    EXPECT_EQ(reader.SkippedBytes(), 5);
}

TEST(AC3PushSource, RefusesOtherFiles)
{
    TempDir dir;
    WriteFileBytes(dir / "a.eac3", Frame(20, 2, 768));
    WriteFileBytes(dir / "noise.ac3", Bytes(10'000, 0x0B));
    const struct {
        const char* Name;
        const char* Error;
    } cases[] = {{"a.eac3", "Not an AC-3 file"}, {"noise.ac3", "No AC-3 frame"}, {"none.ac3", "Cannot read"}};
    for (const auto& c : cases) {
        TBCPushPinAC3 reader;
        EXPECT_FALSE(reader.Open(QString::fromStdString((dir / c.Name).string()))) << c.Name;
        EXPECT_TRUE(FailureText(reader.Failure()).startsWith(QLatin1String(c.Error))) << c.Name << ": " << FailureText(reader.Failure()).toStdString();
    }
}
