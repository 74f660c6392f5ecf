/*
 * Checks the time line model: its bounds and position, the slices with their order and captions,
 * the events it fires, and the byte layout in which slices are stored. A test fills a TsTimeLine
 * through WithSlices, carries out one operation and compares the whole list through Ranges, so a
 * change to a slice that should have stayed as it was shows too. Handlers that count or record
 * calls check which events come and in what order. Layout builds the stored bytes independently of
 * the model, for both the writing and the loading tests.
 */
#include "timeline/sTimeLine.h"

#include "platform/FailureText.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QtEndian>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TRanges = std::vector<std::pair<int64_t, int64_t>>;

// Takes the slices in index order, so a comparison also checks that they are held in the expected
// order.
TRanges Ranges(const TsTimeLine& t)
{
    TRanges r;
    for (int i = 0; i < t.Slices().Count(); ++i)
        r.emplace_back(t.Slices().GetSlice(i)->Slice_In_PCR(), t.Slices().GetSlice(i)->Slice_Out_PCR());
    return r;
}

std::vector<std::string> Captions(const TsTimeLine& t)
{
    std::vector<std::string> c;
    for (int i = 0; i < t.Slices().Count(); ++i)
        c.push_back(t.Slices().GetSlice(i)->Caption().toStdString());
    return c;
}

// Adds through the collection and not through NewSlice, so nothing here refuses a range:
// SliceStreamLayout puts in one that starts at -1. The bound is set first, and the captions count
// from 1.
void WithSlices(TsTimeLine& t, int64_t max, const TRanges& slices)
{
    t.SetMaxPCR(max);
    int n = 1;
    for (const auto& [in, out] : slices)
        t.Slices().AddSlice(QString::number(n++), in, out);
}

// A count of 4 bytes and then 16 bytes for each slice, in before out, all little-endian: two
// slices take 36 bytes, the second one from byte 20. A count passed in replaces the true one, to
// make a stream that contradicts its own size.
QByteArray Layout(const TRanges& pairs, std::optional<qint32> count = std::nullopt)
{
    QByteArray bytes(4 + 16 * static_cast<int>(pairs.size()), '\0');
    qToLittleEndian<qint32>(count.value_or(static_cast<qint32>(pairs.size())), bytes.data());
    for (size_t i = 0; i < pairs.size(); ++i) {
        qToLittleEndian<qint64>(pairs[i].first, bytes.data() + 4 + 16 * i);
        qToLittleEndian<qint64>(pairs[i].second, bytes.data() + 12 + 16 * i);
    }
    return bytes;
}

TEST(TimeLine, Defaults)
{
    TsTimeLine t;
    EXPECT_EQ(t.MinPCR(), 0);
    // The default length is 120 seconds of a 27 MHz clock.
    EXPECT_EQ(t.MaxPCR(), 3'240'000'000);
    EXPECT_EQ(t.LengthPCR(), 3'240'000'000);
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
    EXPECT_FALSE(t.Marker1().Visible());
    TSliceItem* s = t.Slices().AddSlice(QString(), 0, 0);
    EXPECT_EQ(s->Slice_In(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(s->DisplayName(), QStringLiteral("SliceItem"));
    EXPECT_EQ(t.Slices().TimeLine(), &t);
}

TEST(TimeLine, BoundsAndPosition)
{
    TsTimeLine t;
    EXPECT_TRUE(t.SetMaxPCR(1000));
    EXPECT_FALSE(t.SetMinPCR(1001));
    // The limit in the message comes from the other bound: 1000 - 1 = 999 here, and 100 + 1 = 101
    // for the upper bound below. A refused value leaves the old one in place.
    EXPECT_EQ(FailureText(t.Failure()), QStringLiteral("Wert muss zwischen -2147483647 und 999 liegen"));
    EXPECT_EQ(t.MinPCR(), 0);
    EXPECT_TRUE(t.SetMinPCR(100));
    EXPECT_FALSE(t.SetMaxPCR(99));
    EXPECT_EQ(FailureText(t.Failure()), QStringLiteral("Wert muss zwischen 101 und 2147483647 liegen"));
    EXPECT_EQ(t.LengthPCR(), 900);
    // A length shorter than the present one has no effect here; the bounds stay at 100 and 1000.
    t.SetLengthPCR(5);
    EXPECT_EQ(t.LengthPCR(), 900);
    // Unlike the bounds, a position out of range is not refused but moved to the nearer end.
    t.SetPosition(5000);
    EXPECT_EQ(t.Position(), 1000);
    t.SetPosition(-5);
    EXPECT_EQ(t.Position(), 100);
    // Has to come last: while loading, the bounds are not checked against each other, and the
    // minimum of 2000 ends up above the maximum of 1000.
    t.SetLoading(true);
    EXPECT_TRUE(t.SetMinPCR(2000)); // a stored layout is taken as it stands
}

TEST(TimeLine, EdgeSettersRefuseSilently)
{
    TsTimeLine t;
    TSliceItem* s = t.Slices().AddSlice(QStringLiteral("1"), 100, 200);
    int events = 0;
    // Attached only after the slice was added, since adding one fires OnChange as well and would
    // spoil the count.
    t.OnChange = [&](TsTimeLine&, int, bool, bool) { ++events; };
    s->SetSlice_In_PCR(201);
    s->SetSlice_Out_PCR(99);
    s->SetSlice_In(QStringLiteral("not a time"));
    // Setting the value the slice already has counts as no change and fires nothing, like the
    // three refused values before it.
    s->SetSlice_In_PCR(100);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(Ranges(t), (TRanges{{100, 200}}));
    s->SetSlice_In_PCR(200); // equal to the out point is allowed
    EXPECT_EQ(events, 1);
    s->SetSlice_Out(QStringLiteral("00:00:01.000"));
    // One second is 27000000 ticks, so the text setter goes through the same clock unit as the
    // tick setter.
    EXPECT_EQ(s->Slice_Out_PCR(), 27'000'000);
    EXPECT_EQ(events, 2);
}

TEST(TimeLine, NewSlicePlacesAndRefuses)
{
    // The ends may come in either order, and the slice goes where its start belongs. Touching a
    // neighbour is allowed and sharing ticks is not: between 10..20 and 30..40 the range 20..30
    // fits, while 15..35 is refused and leaves the list as it was.
    struct Case {
        TRanges before;
        int64_t a, b;
        bool added;
        TRanges after;
    } cases[] = {
        {{{10, 20}}, 40, 30, true, {{10, 20}, {30, 40}}},           // swapped ends, appended
        {{{10, 20}}, 30, 30, false, {{10, 20}}},                    // empty range
        {{{10, 20}}, 30, 1001, false, {{10, 20}}},                  // beyond MaxPCR
        {{{10, 20}}, -1, 5, false, {{10, 20}}},                     // before 0
        {{{10, 20}, {30, 40}}, 0, 5, true, {{0, 5}, {10, 20}, {30, 40}}},
        {{{10, 20}, {30, 40}}, 22, 28, true, {{10, 20}, {22, 28}, {30, 40}}},
        {{{10, 20}, {30, 40}}, 20, 30, true, {{10, 20}, {20, 30}, {30, 40}}}, // touching both
        {{{10, 20}, {30, 40}}, 0, 10, true, {{0, 10}, {10, 20}, {30, 40}}},   // touching the first
        {{{10, 20}}, 5, 15, false, {{10, 20}}},                     // overlaps the first slice
        {{{10, 20}, {30, 40}}, 15, 35, false, {{10, 20}, {30, 40}}}, // overlaps both
        {{{10, 20}}, 12, 18, false, {{10, 20}}},                    // inside a slice
        {{{10, 20}}, 0, 100, false, {{10, 20}}},                    // around a slice
        {{}, 0, 1000, true, {{0, 1000}}},
    };
    for (const Case& c : cases) {
        TsTimeLine t;
        WithSlices(t, 1000, c.before);
        TSliceItem* item = t.NewSlice(QStringLiteral("new"), c.a, c.b);
        EXPECT_EQ(item != nullptr, c.added) << c.a << ".." << c.b;
        EXPECT_EQ(Ranges(t), c.after) << c.a << ".." << c.b;
        if (item) {
            EXPECT_EQ(item->Caption(), QStringLiteral("new"));
        }
        // The state must be back to ready after a refusal too, not only after a slice was added.
        EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
    }
}

TEST(TimeLine, NewSliceAsksOnInsertSlice)
{
    TsTimeLine t;
    WithSlices(t, 1000, {{10, 20}});
    std::vector<std::string> calls;
    // The handler sees the ends already put in order, so a call with 60 and 50 arrives as 50..60.
    // It can refuse through canInsert and can replace the caption before the slice exists.
    t.OnInsertSlice = [&](TsTimeLine& sender, int64_t in, int64_t out, bool& canInsert, QString& caption) {
        EXPECT_EQ(sender.TimeLineState(), TTimeLineState::tls_AddingSlice);
        calls.push_back(std::to_string(in) + ".." + std::to_string(out));
        canInsert = in != 50;
        caption = QStringLiteral("renamed");
    };
    t.OnAfterInsertSlice = [&](TSliceCollection&, int index) { calls.push_back("inserted " + std::to_string(index)); };
    EXPECT_EQ(t.NewSlice(QStringLiteral("x"), 60, 50), nullptr);
    TSliceItem* item = t.NewSlice(QStringLiteral("x"), 0, 5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), QStringLiteral("renamed"));
    // The refused slice leaves only its question in the list. For the accepted one the question
    // comes before the insertion is reported.
    EXPECT_EQ(calls, (std::vector<std::string>{"50..60", "0..5", "inserted 0"}));
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
}

TEST(TimeLine, CutOutRange)
{
    TsTimeLine t;
    WithSlices(t, 1000, {{0, 10}, {20, 30}, {40, 80}, {90, 100}});
    // The result is the index of the slice that was cut. 50..60 lies inside 40..80, which becomes
    // 40..50 and 60..80, so the slices behind it move up by one.
    EXPECT_EQ(t.CutOutRange(60, 50), 2);
    EXPECT_EQ(Ranges(t), (TRanges{{0, 10}, {20, 30}, {40, 50}, {60, 80}, {90, 100}}));
    EXPECT_EQ(t.CutOutRange(5, 25), -1);  // two slices
    EXPECT_EQ(t.CutOutRange(33, 35), -1); // no slice
    EXPECT_EQ(t.CutOutRange(45, 45), -1);
    // The index is 4 and not 3 because of the split above. A cut that reaches the end of a slice
    // shortens it, here to 90..95, and adds no second part.
    EXPECT_EQ(t.CutOutRange(95, 100), 4); // the remainder would be empty
    EXPECT_EQ(Ranges(t), (TRanges{{0, 10}, {20, 30}, {40, 50}, {60, 80}, {90, 95}}));
}

TEST(TimeLine, InvertSlices)
{
    // The gaps become the slices, together with the stretches before the first and behind the last
    // up to the bound of 100. A slice that begins at 0 or ends at 100 leaves no empty piece at
    // that end.
    struct Case {
        TRanges before, after;
    } cases[] = {
        {{{10, 20}, {30, 40}}, {{0, 10}, {20, 30}, {40, 100}}},
        {{{0, 20}, {30, 100}}, {{20, 30}}},
        {{{0, 100}}, {}},
        {{}, {{0, 100}}},
        {{{0, 20}, {20, 30}}, {{20, 20}, {30, 100}}}, // touching slices leave a gap of length 0
        {{{10, 100}}, {{0, 10}}},
    };
    for (const Case& c : cases) {
        TsTimeLine t;
        WithSlices(t, 100, c.before);
        t.InvertSlices();
        EXPECT_EQ(Ranges(t), c.after);
        // The new slices are numbered from 1 and do not take over the captions of the old ones.
        std::vector<std::string> captions;
        for (size_t i = 0; i < c.after.size(); ++i)
            captions.push_back(std::to_string(i + 1));
        EXPECT_EQ(Captions(t), captions);
    }

    TsTimeLine t;
    WithSlices(t, 100, {{10, 20}, {30, 40}, {50, 60}});
    // The first pass gives 0..10, 20..30, 40..50 and 60..100. The gaps between those are the
    // slices the test began with, which the second pass has to bring back.
    t.InvertSlices();
    t.InvertSlices();
    EXPECT_EQ(Ranges(t), (TRanges{{10, 20}, {30, 40}, {50, 60}}));
}

TEST(TimeLine, CanMoveSliceEdge)
{
    TsTimeLine t;
    WithSlices(t, 1000, {{100, 200}, {300, 400}});
    // An edge must leave its slice longer than 0 and may not reach a neighbour: the out edge of
    // 100..200 can go to 299 but not to 300, where the next slice begins. This is stricter than
    // NewSlice, which lets slices touch. The bound itself can be reached, as 1000 shows, and an
    // index without a slice gives false.
    struct Case {
        int index;
        int64_t pcr;
        bool in, out, can;
    } cases[] = {
        {0, 150, true, false, true},  {0, 200, true, false, false}, {0, 100, false, true, false},
        {0, 299, false, true, true},  {0, 300, false, true, false}, {1, 200, true, false, false},
        {1, 201, true, false, true},  {1, 1001, false, true, false}, {1, 1000, false, true, true},
        {0, -1, true, false, false},  {2, 500, false, true, false}, {-1, 150, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.CanMoveSliceEdge(c.index, c.pcr, c.in, c.out), c.can) << c.index << " " << c.pcr;
}

TEST(TimeLine, RangeQueries)
{
    TsTimeLine t;
    WithSlices(t, 1000, {{100, 200}, {300, 400}, {500, 600}});
    // The out point belongs to the slice, so 200 is still found in 100..200.
    EXPECT_EQ(t.FindSliceAt(200), 0);
    EXPECT_EQ(t.FindSliceAt(250), -1);
    EXPECT_EQ(t.FindSliceAt(300), 1);
    // The range 390..410 holds the edge at 400. The one below lies wholly inside 300..400 and
    // meets no edge, although it overlaps the slice.
    EXPECT_TRUE(t.RangeHoldsSliceEdge(390, 410));
    EXPECT_FALSE(t.RangeHoldsSliceEdge(310, 390));
    EXPECT_EQ(t.FirstSliceInRange(250, 650), 1);
    // A slice that begins before the range does not count: 300..400 is passed over for a start of
    // 350, and 500..600 is the first.
    EXPECT_EQ(t.FirstSliceInRange(350, 650), 2);
    EXPECT_EQ(t.SlicesEndPCR(), 600);
    EXPECT_EQ(t.DeleteSlicesInRange(250, 650), 2);
    EXPECT_EQ(Ranges(t), (TRanges{{100, 200}}));
    t.ClearSlices();
    // Without slices the end is 0, not an error value.
    EXPECT_EQ(t.SlicesEndPCR(), 0);
}

TEST(TimeLine, CopyFromFiresTheEventsOfTheCopy)
{
    TsTimeLine source;
    source.SetMaxPCR(5000);
    source.SetMinPCR(10);
    source.Slices().AddSlice(QStringLiteral("a"), 20, 30);
    source.Slices().AddSlice(QStringLiteral("b"), 40, 50);
    TsTimeLine copy;
    copy.Slices().AddSlice(QStringLiteral("old"), 0, 1);
    int changes = 0;
    int inserts = 0;
    // Counts only the changes that report both edges at once. The copied slices give one each, and
    // replacing the old slice adds none of this kind.
    copy.OnChange = [&](TsTimeLine&, int, bool in, bool out) { changes += in && out; };
    copy.OnAfterInsertSlice = [&](TSliceCollection&, int) { ++inserts; };
    copy.CopyFrom(source);
    EXPECT_EQ(Ranges(copy), Ranges(source));
    EXPECT_EQ(Captions(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(copy.MinPCR(), 10);
    EXPECT_EQ(copy.MaxPCR(), 5000);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(inserts, 2);
}

TEST(TimeLine, PaintingIsSuppressedInsideCollectionOperations)
{
    TsTimeLine t;
    int repaints = 0;
    int repaintsDuringChange = 0;
    t.OnRepaint = [&](TsTimeLine&) { ++repaints; };
    // Adds 1 for each change that is reported while painting is held back, so despite its name the
    // counter does not count repaints.
    t.OnChange = [&](TsTimeLine& sender, int, bool, bool) { repaintsDuringChange += sender.PaintSuppressed(); };
    t.Slices().AddSlice(QStringLiteral("1"), 0, 10);
    EXPECT_EQ(repaintsDuringChange, 1);
    EXPECT_EQ(repaints, 1); // once, after the change
    EXPECT_FALSE(t.PaintSuppressed());
    // Moving a marker is no operation of the slice collection and asks for its repaint at once.
    t.Marker1().SetPosition(5);
    EXPECT_EQ(repaints, 2);
}

TEST(TimeLine, SliceStreamLayout)
{
    TsTimeLine t;
    // The second slice is chosen for its bytes: all eight differ in its out point, so a wrong byte
    // order would show, and -1 checks that the sign is kept over the full width.
    WithSlices(t, 10'000'000'000, {{27'000'000, 54'000'000}, {-1, 0x0102030405060708}});
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("xy"); // written from the current position
    ASSERT_TRUE(t.SaveSlicesToStream(buffer));
    QByteArray expected("xy");
    expected += Layout({{27'000'000, 54'000'000}, {-1, 0x0102030405060708}});
    EXPECT_EQ(buffer.data(), expected);
    // Behind the two bytes of "xy" the count starts at byte 2 and the first in point at byte 6.
    // 27000000 is 0x019BFCC0, so its bytes read C0 FC 9B 01 and then four zeros.
    EXPECT_EQ(buffer.data().mid(2, 4), QByteArray("\x02\x00\x00\x00", 4));
    EXPECT_EQ(buffer.data().mid(6, 8), QByteArray("\xC0\xFC\x9B\x01\x00\x00\x00\x00", 8));

    TsTimeLine empty;
    QBuffer none;
    none.open(QIODevice::ReadWrite);
    ASSERT_TRUE(empty.SaveSlicesToStream(none));
    EXPECT_EQ(none.data(), QByteArray(4, '\0'));
    // Saving left the position behind the count, so loading has to go back to the start. A count
    // of 0 with nothing behind it is a valid stream.
    none.seek(0);
    EXPECT_TRUE(empty.LoadSlicesFromStream(none));
    EXPECT_EQ(empty.Slices().Count(), 0);
}

TEST(TimeLine, LoadAppendsCaptionedFromOne)
{
    TsTimeLine t;
    WithSlices(t, 1000, {{0, 10}});
    QByteArray bytes = Layout({{20, 30}, {40, 50}});
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(t.LoadSlicesFromStream(buffer));
    EXPECT_EQ(Ranges(t), (TRanges{{0, 10}, {20, 30}, {40, 50}}));
    // Loaded slices are numbered from 1 within their stream, regardless of those already there, so
    // the caption "1" occurs twice.
    EXPECT_EQ(Captions(t), (std::vector<std::string>{"1", "1", "2"}));
}

TEST(TimeLine, LoadRefusesACountThatDoesNotMatchTheSize)
{
    // Two pairs take 36 bytes, while a count of 3 would need 52 and a count of 1 only 20: too many
    // bytes are refused just as too few are. The huge count would overflow a 32-bit size when
    // multiplied by 16. Cutting to 12 bytes leaves the count and an in point without its out
    // point.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"short", Layout({{20, 30}, {40, 50}}, 3)},
        {"long", Layout({{20, 30}, {40, 50}}, 1)},
        {"negative", Layout({{20, 30}}, -1)},
        {"huge", Layout({{20, 30}}, 0x7FFFFFFF)},
        {"half a pair", Layout({{20, 30}}).left(12)},
        {"no count", QByteArray("\x01\x00", 2)},
    };
    // Not const, because QBuffer takes a pointer to a QByteArray it could write to.
    for (Case& c : cases) {
        TsTimeLine t;
        WithSlices(t, 1000, {{0, 10}});
        QBuffer buffer(&c.bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_FALSE(t.LoadSlicesFromStream(buffer)) << c.name;
        // A refused load must leave the slices already there alone, without a first few read from
        // the stream.
        EXPECT_EQ(Ranges(t), (TRanges{{0, 10}})) << c.name;
    }
}

} // namespace
