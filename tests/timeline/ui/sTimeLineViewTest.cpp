#include "timeline/ui/sTimeLineView.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// 200 usable columns over 2000 ticks: column x is tick (x - 10) x 10. Rows: track bar 2..11, slice bar
// 12..31, marker bar 28..35.
class TimeLineView : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(220, 60);
        ASSERT_TRUE(t.SetMaxPCR(2000));
        t.Slices().AddSlice("1", 200, 400);
        t.Slices().AddSlice("2", 800, 1000);
        t.OnChange = [this](TsTimeLine&, int i, bool in, bool out) { changes.push_back(Text("change", i, in, out)); };
        view.OnAfterChange = [this](TsTimeLineView&, int i, bool in, bool out) {
            events.push_back(Text("after", i, in, out));
        };
        view.OnSliceClicked = [this](TsTimeLineView&, int i) { events.push_back("clicked " + std::to_string(i)); };
        view.OnPosition = [this](TsTimeLineView&, int64_t pcr) { positions.push_back(pcr); };
        view.OnWhileInsertSlice = [this](TsTimeLineView&, int64_t pcr) { drawn.push_back(pcr); };
        view.OnAfterMarkerChange = [this](TsTimeLineView&) { events.push_back("marker"); };
        view.OnDblClickTime = [this](TsTimeLineView&, int i, int64_t pcr, bool in, bool out) {
            events.push_back(Text("dbl " + std::to_string(pcr), i, in, out));
        };
    }

    static std::string Text(const std::string& what, int i, bool in, bool out)
    {
        return what + " " + std::to_string(i) + (in ? " in" : "") + (out ? " out" : "");
    }

    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(x, y), view.mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void Hover(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton); }
    void Press(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
    void Drag(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
    void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
    void Leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &event);
    }

    std::pair<int64_t, int64_t> Range(int i) const
    {
        const TSliceItem* s = t.Slices().GetSlice(i);
        return {s->Slice_In_PCR(), s->Slice_Out_PCR()};
    }

    TsTimeLine t;
    TsTimeLineView view{t};
    std::vector<std::string> changes;
    std::vector<std::string> events;
    std::vector<int64_t> positions;
    std::vector<int64_t> drawn;
};

TEST_F(TimeLineView, DraggingAnInEdge)
{
    Hover(31, 20);
    ASSERT_EQ(view.HoveredEdge().SliceIndex, 0);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    Press(31, 20);
    Drag(35, 20);
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ChangingSlice);
    EXPECT_EQ(view.ChangingSlice(), 0);
    Drag(40, 20);
    EXPECT_EQ(Range(0), std::make_pair(int64_t(300), int64_t(400)));
    EXPECT_EQ(changes, (std::vector<std::string>{"change 0 in", "change 0 in"}));
    Release(40, 20);
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
    EXPECT_EQ(view.ChangingSlice(), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked 0", "after 0 in"}));
}

TEST_F(TimeLineView, RefusedEdgeMovesLeaveTheSliceAndEndTheHover)
{
    ASSERT_TRUE(t.SetMinPCR(100));
    struct TCase {
        const char* what;
        int edgeX;
        int toX;
        std::pair<int64_t, int64_t> first;
    };
    for (const TCase& c : std::vector<TCase>{
             {"out edge into the next slice", 50, 95, {200, 400}},
             {"out edge onto its own in point", 50, 30, {200, 400}},
             {"out edge jumped over the whole next slice", 50, 130, {200, 400}},
             {"in edge before the start of the clock", 30, 14, {200, 400}},
             {"in edge onto the neighbour's out", 30, 10, {200, 400}}})
    {
        changes.clear();
        Hover(c.edgeX, 20);
        ASSERT_GE(view.HoveredEdge().SliceIndex, 0) << c.what;
        Press(c.edgeX, 20);
        Drag(c.toX, 20);
        EXPECT_EQ(Range(0), c.first) << c.what;
        EXPECT_EQ(Range(1), std::make_pair(int64_t(800), int64_t(1000))) << c.what;
        EXPECT_TRUE(changes.empty()) << c.what;
        EXPECT_EQ(view.HoveredEdge().SliceIndex, -1) << c.what;
        // Going on into the gap with the button still down draws no slice.
        Drag(70, 20);
        EXPECT_FALSE(view.DrawingSlice()) << c.what;
        Release(70, 20);
        Hover(70, 20);
        EXPECT_EQ(t.Slices().Count(), 2) << c.what;
    }
}

TEST_F(TimeLineView, DrawnSliceIsMadeByTheNextPlainMove)
{
    std::vector<std::string> asked;
    t.OnInsertSlice = [&](TsTimeLine&, int64_t in, int64_t out, bool&, QString& caption) {
        asked.push_back(std::to_string(in) + ".." + std::to_string(out) + " " + caption.toStdString());
    };
    int inserted = -1;
    t.OnAfterInsertSlice = [&](TSliceCollection&, int index) { inserted = index; };
    Hover(60, 20);
    Press(60, 20);
    Drag(70, 20);
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_AddingSlice);
    Drag(80, 20);
    EXPECT_EQ(drawn, (std::vector<int64_t>{600, 700}));
    Release(80, 20);
    EXPECT_EQ(t.Slices().Count(), 2);
    EXPECT_TRUE(view.DrawingSlice());
    Hover(85, 20);
    EXPECT_FALSE(view.DrawingSlice());
    ASSERT_EQ(t.Slices().Count(), 3);
    EXPECT_EQ(Range(1), std::make_pair(int64_t(600), int64_t(700)));
    EXPECT_EQ(t.Slices().GetSlice(1)->Caption(), QStringLiteral("3"));
    EXPECT_EQ(asked, (std::vector<std::string>{"600..700 3"}));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
}

TEST_F(TimeLineView, LeavingTheControlDropsADrawnSlice)
{
    Hover(60, 20);
    Press(60, 20);
    Drag(80, 20);
    Release(80, 20);
    Leave();
    EXPECT_FALSE(view.DrawingSlice());
    Hover(85, 20);
    EXPECT_EQ(t.Slices().Count(), 2);
}

TEST_F(TimeLineView, DrawingAcrossASliceAddsNothing)
{
    Hover(60, 20);
    Press(60, 20);
    Drag(70, 20);
    Drag(120, 20);
    Release(120, 20);
    Hover(120, 20);
    EXPECT_EQ(t.Slices().Count(), 2);
}

TEST_F(TimeLineView, PositionFollowsTheMouseAndMayReportTicksLeftOfTheClock)
{
    Press(110, 5);
    EXPECT_EQ(t.Position(), 1000);
    EXPECT_TRUE(view.PositionDragged());
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ChangingPosition);
    Drag(110, 50);
    Drag(0, 50);
    Release(0, 50);
    EXPECT_EQ(positions, (std::vector<int64_t>{1000, -100}));
    EXPECT_EQ(t.Position(), 0) << "the time line keeps its position on the clock";
    EXPECT_EQ(t.TimeLineState(), TTimeLineState::tls_ready);
}

TEST_F(TimeLineView, AClickOnTheSameColumnCountsWhenThePositionMovedElsewhere)
{
    Press(110, 5);
    Release(110, 5);
    Press(110, 5);
    Release(110, 5);
    EXPECT_EQ(positions, (std::vector<int64_t>{1000}));
    t.SetPosition(1500);
    Press(110, 5);
    Release(110, 5);
    EXPECT_EQ(positions, (std::vector<int64_t>{1000, 1000}));
    EXPECT_EQ(t.Position(), 1000);
}

TEST_F(TimeLineView, DraggingFromASliceBodyIntoTheTrackBarMovesThePosition)
{
    Hover(40, 20);
    Press(40, 20);
    Drag(41, 20);
    EXPECT_EQ(Range(0), std::make_pair(int64_t(200), int64_t(400))) << "a body without an edge does not move";
    Drag(40, 5);
    EXPECT_TRUE(view.PositionDragged());
    Drag(160, 20);
    EXPECT_EQ(positions, (std::vector<int64_t>{300, 1500}));
    EXPECT_FALSE(view.DrawingSlice());
    Release(160, 20);
}

TEST_F(TimeLineView, DraggingFromAGapDrawsInWhateverRow)
{
    Hover(150, 20);
    Press(150, 20);
    Drag(150, 5);
    EXPECT_TRUE(view.DrawingSlice());
    EXPECT_FALSE(view.PositionDragged());
    Release(150, 5);
}

TEST_F(TimeLineView, ReadOnlyStillClicksButDoesNotDrag)
{
    t.SetReadOnly(true);
    Hover(31, 20);
    Press(31, 20);
    Drag(40, 20);
    Release(40, 20);
    EXPECT_EQ(Range(0), std::make_pair(int64_t(200), int64_t(400)));
    Press(110, 5);
    Drag(150, 5);
    Release(150, 5);
    EXPECT_EQ(positions, (std::vector<int64_t>{1000}));
    // Any row of the slice bar's columns counts as a click on the slice there.
    EXPECT_EQ(events, (std::vector<std::string>{"clicked 0", "clicked 1"}));
    EXPECT_TRUE(changes.empty());
}

TEST_F(TimeLineView, DraggingAMarker)
{
    t.Marker1().SetVisible(true);
    t.Marker1().SetPosition(600);
    t.Marker2().SetPosition(1600);
    Hover(76, 30);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    Press(76, 30);
    EXPECT_TRUE(view.MarkerDragged(1));
    Drag(80, 30);
    Drag(90, 30);
    EXPECT_EQ(t.Marker1().Position(), 800);
    EXPECT_EQ(t.Marker2().Position(), 1600);
    EXPECT_FALSE(view.DrawingSlice());
    Release(90, 30);
    EXPECT_FALSE(view.MarkerDragged(1));
    EXPECT_EQ(events, (std::vector<std::string>{"marker"}));
    // Marker 2 is grabbed where marker 1 is not.
    Press(172, 33);
    EXPECT_TRUE(view.MarkerDragged(2));
    Release(172, 33);
}

TEST_F(TimeLineView, DoubleClickReportsTheTimeAndTheHoveredEdge)
{
    auto doubleClick = [&](int x) {
        Hover(x, 20);
        Send(QEvent::MouseButtonDblClick, x, 20, Qt::LeftButton, Qt::LeftButton);
    };
    doubleClick(91);
    doubleClick(70);
    doubleClick(100);
    doubleClick(112);
    EXPECT_EQ(events, (std::vector<std::string>{"dbl 810 1 in", "dbl 600 -1", "dbl 900 1", "dbl 1020 1 out"}));
}

TEST_F(TimeLineView, RightClickBetweenVisibleMarkersOpensTheMarkerMenu)
{
    QMenu markerMenu;
    markerMenu.addAction(QStringLiteral("Cut out"));
    QMenu menu;
    menu.addAction(QStringLiteral("Properties"));
    view.SetMarkerWorkPopupMenu(&markerMenu);
    view.SetPopupMenu(&menu);
    t.Marker1().SetPosition(600);
    t.Marker2().SetPosition(1600);
    t.Marker1().SetVisible(true);
    t.Marker2().SetVisible(true);
    auto rightClick = [&](int x, int y) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, y), view.mapToGlobal(QPoint(x, y)));
        QCoreApplication::sendEvent(&view, &event);
    };
    rightClick(120, 30);
    EXPECT_TRUE(markerMenu.isVisible());
    EXPECT_FALSE(menu.isVisible());
    markerMenu.hide();
    t.Marker2().SetVisible(false);
    rightClick(120, 30);
    EXPECT_FALSE(markerMenu.isVisible());
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    view.OnContextPopup = [](TsTimeLineView&, QPoint, bool& handled) { handled = true; };
    rightClick(120, 30);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(TimeLineView, TinyControlsAndAClockOfNoLengthAreDrawnAndEdited)
{
    struct TCase {
        const char* what;
        int width;
        int height;
        int64_t max;
        int pixelOf1000;
        int slicesAfterDrawing;
    };
    for (const TCase& c : std::vector<TCase>{{"narrower than its margins", 12, 60, 2000, 10, 1},
                                             {"one row high", 220, 1, 2000, 110, 2},
                                             {"minimum equals maximum", 220, 60, 0, 10, 1}})
    {
        TsTimeLine line;
        line.SetMaxPCR(c.max);
        line.Slices().AddSlice("1", 0, 0);
        line.Marker1().SetVisible(true);
        line.Marker2().SetVisible(true);
        TsTimeLineView tiny(line);
        tiny.resize(c.width, c.height);
        const QImage image = tiny.Render();
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.what;
        EXPECT_EQ(tiny.Layout().PcrToPixel(1000), c.pixelOf1000) << c.what;
        for (int x : {0, 10, 11, 50}) {
            QMouseEvent hover(QEvent::MouseMove, QPointF(x, 20), QPointF(x, 20), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&tiny, &hover);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), QPointF(x, 5), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&tiny, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 5), QPointF(x, 5), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(&tiny, &release);
        }
        tiny.FinishDrawnSlice(10, 60);
        EXPECT_EQ(line.Slices().Count(), c.slicesAfterDrawing) << c.what;
    }
}

bool IsSliceBlue(QRgb p)
{
    return qBlue(p) > 150 && qRed(p) < 140 && qBlue(p) > qRed(p) + 60;
}

TEST_F(TimeLineView, PaintsSlicesMarkersAndNothingButABoxWithoutASkin)
{
    view.SetShowTrackbar(false);
    const QImage image = view.Render();
    const QRect blue = uitest::ColourBounds(image, IsSliceBlue);
    // The slice bar rows; columns 30 .. 110 from the first slice's in to the second's out.
    EXPECT_EQ(blue.top(), 12);
    EXPECT_EQ(blue.bottom(), 31);
    EXPECT_EQ(blue.left(), 30);
    EXPECT_EQ(blue.right(), 109);
    EXPECT_FALSE(IsSliceBlue(image.pixel(70, 20))) << "the gap between the slices";

    t.Marker1().SetPosition(600);
    t.Marker1().SetVisible(true);
    const QRect yellow = uitest::ColourBounds(view.Render(), [](QRgb p) { return p == qRgb(255, 255, 0); });
    EXPECT_EQ(yellow.left(), 69);
    EXPECT_EQ(yellow.right(), 70);
    EXPECT_EQ(yellow.bottom(), 31);

    view.SetSkinData(QString());
    EXPECT_TRUE(uitest::ColourBounds(view.Render(), IsSliceBlue).isEmpty());
}

TEST_F(TimeLineView, SliceCaptionsStayReadableOnTheSkinsBar)
{
    view.resize(400, 60);
    view.SetShowTrackbar(false);
    for (const QColor wanted : {QColor(0x00, 0x20, 0x00), QColor(Qt::white), QColor(0x30, 0x60, 0xC0)}) {
        view.SetSliceCaptionColor(wanted);
        const QImage image = view.Render();
        int captions = 0;
        for (const QRect& caption : view.PaintedTextRects()) {
            if (!view.Layout().SliceBar().contains(caption))
                continue; // a label of the scale
            ++captions;
            // The bar's shades in the caption's rows, just left of it; the ink is the pixel furthest from the middle
            // one, and it must stand out from every shade.
            std::vector<QColor> shades;
            for (int y = caption.top(); y <= caption.bottom(); ++y)
                shades.push_back(image.pixelColor(caption.left() - 2, y));
            const QColor middle = shades[shades.size() / 2];
            QColor inkColour = middle;
            for (int y = caption.top(); y <= caption.bottom(); ++y)
                for (int x = caption.left(); x <= caption.right(); ++x)
                    if (uitest::ContrastRatio(image.pixelColor(x, y), middle) > uitest::ContrastRatio(inkColour, middle))
                        inkColour = image.pixelColor(x, y);
            double ink = 21.0;
            QColor bar;
            for (const QColor& shade : shades)
                if (uitest::ContrastRatio(inkColour, shade) < ink) {
                    ink = uitest::ContrastRatio(inkColour, shade);
                    bar = shade;
                }
            EXPECT_GE(ink, 4.5) << wanted.name().toStdString() << " on " << bar.name().toStdString();
        }
        EXPECT_EQ(captions, 2);
    }
}

TEST_F(TimeLineView, SizeHintLeavesRoomForTheHourLabels)
{
    EXPECT_GT(view.sizeHint().height(), view.Layout().SliceBarBottom() + 16 + 8);
    view.SetShowMarks(false);
    EXPECT_EQ(view.sizeHint().height(), 40);
}

TEST(TimeLineViewLife, TheTimeLineOutlivesItsControl)
{
    TsTimeLine t;
    int repaints = 0;
    {
        TsTimeLineView view(t);
        ASSERT_TRUE(t.OnRepaint);
    }
    EXPECT_FALSE(t.OnRepaint);
    t.Slices().AddSlice("1", 0, 10);
    t.OnRepaint = [&](TsTimeLine&) { ++repaints; };
    t.Repaint();
    EXPECT_EQ(repaints, 1);
}

} // namespace
