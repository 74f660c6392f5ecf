// The readability check of the window tests: it must see a faint text and pass a clear one.
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

TEST(ContrastFaults, RatioFollowsWcag)
{
    EXPECT_NEAR(uitest::ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(uitest::ContrastRatio(QColor("#767676"), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(uitest::ContrastRatio(QColor("#336699"), QColor("#336699")), 1.0, 1e-9);
}

TEST(ContrastFaults, FaintTextIsReportedClearTextIsNot)
{
    struct TCase {
        const char* Ink;
        const char* Background;
        bool Fault;
    };
    for (const TCase& c : {TCase{"#7cff7c", "#4aac4a", true}, TCase{"#b8b8b8", "#efefef", true},
                           TCase{"#dfe7f2", "#1b2330", false}, TCase{"#000000", "#efefef", false}}) {
        QFrame window;
        window.setStyleSheet(QStringLiteral("QFrame { background: %1; } QLabel { color: %2; }").arg(c.Background, c.Ink));
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("Duration before cutting"), &window);
        label->setObjectName(QStringLiteral("Probe"));
        layout->addWidget(label);
        window.resize(240, 60);
        window.show();
        const QStringList faults = uitest::ContrastFaults(&window);
        EXPECT_EQ(!faults.isEmpty(), c.Fault) << c.Ink << " on " << c.Background << ": " << faults.join(' ').toStdString();
        if (c.Fault) {
            EXPECT_TRUE(faults.value(0).startsWith(QStringLiteral("Probe (QLabel)")));
        }
    }
}

TEST(ContrastFaults, TextUnderAFrameShownAboveItIsLeftOut)
{
    QFrame window;
    window.setStyleSheet(QStringLiteral("QFrame#Back { background: #efefef; } QLabel { color: #d0d0d0; }"
                                        "QFrame#Over { background: #202020; }"));
    window.setObjectName(QStringLiteral("Back"));
    auto* faint = new QLabel(QStringLiteral("Hidden behind"), &window);
    faint->setGeometry(10, 10, 150, 20);
    auto* over = new QFrame(&window);
    over->setObjectName(QStringLiteral("Over"));
    over->setGeometry(0, 0, 200, 40);
    window.resize(200, 40);
    window.show();
    EXPECT_TRUE(uitest::ContrastFaults(&window).isEmpty());
    over->hide();
    EXPECT_FALSE(uitest::ContrastFaults(&window).isEmpty());
}
