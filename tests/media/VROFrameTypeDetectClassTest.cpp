/*
 * Tests how picture types are read from H.264 and MPEG-2 samples, and when the detector reports
 * them. Small samples are built bit by bit, scanned by the static functions into a string of
 * letters, and the letters are then reduced to one frame type. Damaged and cut samples show where
 * a scan has to stop. The last test drives a detector object through Transform, where the caps
 * decide the stream kind and a callback receives the results.
 */
#include "media/VROFrameTypeDetectClass.h"

#include "media/MediaTestSupport.h"

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the bits of a slice header MSB first.
class TBits {
public:
    void U(uint32_t Value, int Count)
    {
        for (int i = Count - 1; i >= 0; --i)
            Bit((Value >> i) & 1u);
    }
    // Exp-Golomb code: Value + 1 is written in binary after as many zero bits as it has digits
    // behind the first. Slice type 6 becomes 7, binary 111, so the bits are 00111; 0 becomes the
    // single bit 1.
    void UE(uint32_t Value)
    {
        const uint32_t v = Value + 1;
        int length = 0;
        while ((v >> length) > 1)
            ++length;
        U(0, length);
        U(v, length + 1);
    }
    // Ends the header with a 1 bit and zeros up to the byte boundary. It changes the object, so it
    // is called once, after the last field.
    Bytes Done()
    {
        Bit(1);  // rbsp stop bit
        while (bits_ % 8 != 0)
            Bit(0);
        return bytes_;
    }

private:
    void Bit(uint32_t b)
    {
        // A fresh zero byte is added at each byte boundary, so only 1 bits have to be set
        // afterwards.
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    int bits_ = 0;
};

// A NAL unit with its 4-byte length: for slices a header of the given slice_type (frame_num, the field
// flag and pic_order_cnt_lsb as the zero parameters read them).
Bytes Nal(int Type, uint32_t SliceType = 0)
{
    // The low five bits hold the unit type, the bits above them its reference importance: type 5
    // gives 0x65.
    Bytes body = {static_cast<uint8_t>(0x60 | Type)};
    if (Type == 1 || Type == 5) {
        TBits bits;
        // The first macroblock's address, then the slice type, then the number of the picture
        // parameter set.
        bits.UE(0);
        bits.UE(SliceType);
        bits.UE(0);
        bits.U(3, 4);  // frame_num
        bits.U(0, 1);  // field_pic_flag
        if (Type == 5)
            bits.UE(1);  // idr_pic_id
        bits.U(5, 4);  // pic_order_cnt_lsb
        const Bytes header = bits.Done();
        body.insert(body.end(), header.begin(), header.end());
        body.insert(body.end(), 20, 0xAB);  // slice data
    } else {
        body.insert(body.end(), 8, 0x55);
    }
    // The length is big-endian and does not count its own four bytes. Only the last byte is
    // filled, so a body must stay below 256 bytes; an IDR slice of type 0 has 1 + 2 + 20 = 23.
    Bytes unit = {0, 0, 0, static_cast<uint8_t>(body.size())};
    unit.insert(unit.end(), body.begin(), body.end());
    return unit;
}

Bytes Join(std::initializer_list<Bytes> Parts)
{
    Bytes all;
    for (const Bytes& p : Parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(VROFrameTypeDetectClassTest, H264SlicesGiveTheirLetters)
{
    struct TCase {
        const char* Name;
        Bytes Sample;
        std::string Letters;
        TTSVideoFrameType Type;
    };
    const TCase cases[] = {
        {"SEI, then a B slice", Join({Nal(6), Nal(1, 6)}), "B", vft_B},
        {"an IDR slice is I whatever its type says", Join({Nal(5, 0)}), "I", vft_I},
        {"P then B", Join({Nal(1, 5), Nal(1, 1)}), "PB", vft_P},
        {"I slice of a non-IDR picture", Join({Nal(9), Nal(1, 7)}), "I", vft_I},
        {"a slice type beyond 9", Join({Nal(1, 12)}), "", vft_unknown},
        {"no slice", Join({Nal(7), Nal(8)}), "", vft_unknown},
        {"empty", Bytes{}, "", vft_unknown},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string letters = TVROFrameTypeDetectClass::ScanH264SliceTypes(c.Sample.data(), static_cast<int>(c.Sample.size()));
        EXPECT_EQ(letters, c.Letters);
        EXPECT_EQ(TVROFrameTypeDetectClass::FrameTypeOfLetters(letters), c.Type);
    }
}

TEST(VROFrameTypeDetectClassTest, DamagedLengthsNeverLeadOutOfTheSample)
{
    Bytes sample = Join({Nal(1, 5), Nal(1, 6)});
    // A slice cut inside its header gives no letter.
    const Bytes cut(sample.begin(), sample.begin() + 6);
    EXPECT_EQ(TVROFrameTypeDetectClass::ScanH264SliceTypes(cut.data(), static_cast<int>(cut.size())), "");
    // A length far beyond the sample ends the scan after that unit.
    sample[0] = 0xFF;
    EXPECT_EQ(TVROFrameTypeDetectClass::ScanH264SliceTypes(sample.data(), static_cast<int>(sample.size())), "P");
    // A length of zero does not loop.
    Bytes zero = Nal(5);
    // The type byte still follows the empty length and gives exactly one I.
    zero[3] = 0;
    EXPECT_EQ(TVROFrameTypeDetectClass::ScanH264SliceTypes(zero.data(), static_cast<int>(zero.size())), "I");
}

TEST(VROFrameTypeDetectClassTest, Mpeg2PictureHeadersGiveTheirLetters)
{
    struct TCase {
        Bytes Sample;
        std::string Letters;
    };
    // The coding type lies in bits 3 to 5 of the second byte after the start code 00 00 01 00:
    // 0x08 is 1 for I, 0x10 is 2 for P, 0x18 is 3 for B. Other start codes are passed over, and a
    // bad type does not end the scan.
    const TCase cases[] = {
        {{0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0, 0x00, 0x08, 0xFF}, "I"},
        {{0, 0, 1, 0, 0x12, 0x10, 0xFF}, "P"},
        {{0, 0, 1, 0, 0x12, 0x18, 0xFF}, "B"},
        {{0, 0, 1, 0, 0x12, 0x20, 0, 0, 1, 0, 0x12, 0x18}, "B"},  // coding type 4 is no picture type
        {{0, 0, 1, 0, 0x12}, ""},                                  // the type byte lies beyond the sample
        {{0, 0, 1, 0xB8, 0, 0, 0}, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TVROFrameTypeDetectClass::ScanMpeg2PictureTypes(c.Sample.data(), static_cast<int>(c.Sample.size())), c.Letters);
}

TEST(VROFrameTypeDetectClassTest, ReportsOnlyKnownVideoAndOnlyWithACallback)
{
    mediatest::InitOnce();
    const Bytes sample = Join({Nal(1, 6)});
    GstCaps* avc = gst_caps_from_string("video/x-h264, stream-format=avc, alignment=au");
    GstCaps* annexB = gst_caps_from_string("video/x-h264, stream-format=byte-stream, alignment=au");
    GstCaps* vc1 = gst_caps_from_string("video/x-wmv, wmvversion=3");
    GstCaps* mpeg2 = gst_caps_from_string("video/mpeg, mpegversion=2, systemstream=false");

    TVROFrameTypeDetectClass detector;
    EXPECT_EQ(detector.Transform(avc, sample.data(), static_cast<int>(sample.size()), 0, 0), GST_FLOW_OK);
    EXPECT_EQ(detector.StreamKind(), 0) << "without a callback nothing is looked at";

    std::vector<TTSVideoFrameType> seen;
    int64_t start = 0, stop = 0;
    detector.SetFrameTypeCallback([&](int64_t& Start, int64_t& Stop, TTSVideoFrameType Type) {
        seen.push_back(Type);
        start = Start;
        stop = Stop;
        // A result other than OK lets the checks below tell whether Transform passed on the
        // callback's answer or returned its own.
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    });
    // Neither WMV nor H.264 with start codes in place of lengths is scanned: the buffers pass with
    // OK, and the kind stays open for later caps.
    for (GstCaps* caps : {vc1, annexB}) {
        EXPECT_EQ(detector.Transform(caps, sample.data(), static_cast<int>(sample.size()), 1, 2), GST_FLOW_OK);
        EXPECT_EQ(detector.StreamKind(), 0);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(detector.Transform(avc, sample.data(), static_cast<int>(sample.size()), 400000, 800000),
              GST_BASE_TRANSFORM_FLOW_DROPPED);
    EXPECT_EQ(detector.StreamKind(), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], vft_B);
    EXPECT_EQ(start, 400000);
    EXPECT_EQ(stop, 800000);
    // Once known, the kind stays; a picture without slices is still reported.
    EXPECT_EQ(detector.Transform(mpeg2, nullptr, 0, 0, 0), GST_BASE_TRANSFORM_FLOW_DROPPED);
    EXPECT_EQ(seen.back(), vft_unknown);
    EXPECT_EQ(detector.StreamKind(), 1);
    EXPECT_EQ(TVROFrameTypeDetectClass::StreamKindOfCaps(mpeg2), 2);

    // Taking the callback away brings back the initial behaviour: OK is returned and the list
    // stays at two entries.
    detector.SetFrameTypeCallback(nullptr);
    EXPECT_EQ(detector.Transform(avc, sample.data(), static_cast<int>(sample.size()), 0, 0), GST_FLOW_OK);
    EXPECT_EQ(seen.size(), 2u);
    for (GstCaps* caps : {avc, annexB, vc1, mpeg2})
        gst_caps_unref(caps);
}

} // namespace
