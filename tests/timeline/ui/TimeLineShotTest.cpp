// A picture of the time line for a person to look at: written only when TEVARO_SHOTS names a folder.
#include "timeline/ui/sTimeLineView.h"

#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

namespace {

int64_t Minutes(double m)
{
    return static_cast<int64_t>(m * TTimeLineLayout::MinutePCR);
}

TEST(TimeLineShot, WriteScreenshot)
{
    if (qEnvironmentVariableIsEmpty("TEVARO_SHOTS"))
        GTEST_SKIP() << "TEVARO_SHOTS names no folder";

    TsTimeLine t;
    t.SetMaxPCR(Minutes(80));
    t.Slices().AddSlice("1", Minutes(2), Minutes(18.5));
    t.Slices().AddSlice("2", Minutes(24), Minutes(41.2));
    t.Slices().AddSlice("3", Minutes(47.5), Minutes(63));
    t.Slices().AddSlice("4", Minutes(66.7), Minutes(78));
    t.Marker1().SetPosition(Minutes(30));
    t.Marker2().SetPosition(Minutes(36));
    t.Marker1().SetVisible(true);
    t.Marker2().SetVisible(true);
    t.SetPosition(Minutes(52));

    TsTimeLineView view(t);
    view.resize(820, 66);
    // The mouse rests on the in edge of the third slice.
    const int x = view.Layout().PcrToPixel(Minutes(47.5)) + 1;
    QMouseEvent hover(QEvent::MouseMove, QPointF(x, 20), QPointF(x, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &hover);
    ASSERT_EQ(view.HoveredEdge().SliceIndex, 2);
    uitest::SaveShot(view.grab().toImage(), QStringLiteral("timeline.png"));
}

} // namespace
