/*
 * Drives the installer's splash, options and message windows with synthetic input and checks their
 * results, geometry and texts. Some tests work on a TForm2 or TForm3 directly; others put a
 * TSetupWindows over a TDataModule1 and go through the module's callbacks or its whole RunSetup.
 * Those module calls block while a window is open, so whatever inspects and answers the window has
 * to be queued on a timer before the call. The last tests build a payload, let a polling timer
 * answer window after window, and compare what was seen with the steps that ran.
 */
#include "installer/DataModule1.h"
#include "installer/PayloadFixture.h"
#include "installer/ui/Form2.h"
#include "installer/ui/Form3.h"
#include "installer/ui/SetupWindows.h"
#include "shell/ui/UiTestApp.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using setuptest::MakeBuilder;
using setuptest::Step;
using setuptest::TagScript;
using setuptest::TSetupRun;

namespace {

// The two rectangles are painted where the splash takes its clicks: x 81 to 174 (81 + 94 - 1) for
// OK and x 216 to 304 (216 + 89 - 1) for Cancel, both in the lowest 34 rows. The zones hang on the
// bottom edge but keep their x whatever the width, so a test may choose another size.
QImage SplashImage(int width = 434, int height = 300)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QPainter painter(&image);
    painter.fillRect(81, height - 34, 94, 34, QColor(40, 160, 60));
    painter.fillRect(216, height - 34, 89, 34, QColor(170, 50, 40));
    return image;
}

QByteArray Jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension from which Qt could derive it.
    image.save(&buffer, "JPEG");
    return bytes;
}

// Both events are delivered synchronously, so the handlers have run when this returns. The release
// follows even if the press has already closed the window; the widget must therefore outlive its
// own press handler.
void Click(QWidget* widget, QPoint at)
{
    // Mapped once, before the press, so that both events carry the same screen position even if
    // the press moves the window.
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The keys go straight to the given widget instead of the focused one, so the window need not be
// active on the desktop.
void Key(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The expected values fit a step of 12.25 a tick, rounded to nearest with halves to even: 2 ticks
// make 24.5 and give 24, 6 make 73.5 and give 74, 10 make 122.5 and give 122. Tick 21 would reach
// 257.25 and is held at 255.
TEST(Form3, FadesInOverTwentyOneTicksThenStops)
{
    TForm3 form;
    EXPECT_EQ(form.BlendValue(), 0);
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 0.0);
    form.show();
    EXPECT_TRUE(form.ThreadedTimer1->isActive());
    EXPECT_EQ(form.ThreadedTimer1->interval(), 30);
    const struct {
        int tick;
        int blend;
    } expected[] = {{1, 12}, {2, 24}, {3, 37}, {6, 74}, {10, 122}, {20, 245}, {21, 255}};
    int tick = 0;
    for (const auto& e : expected) {
        while (tick < e.tick) {
            // The handler is called by hand and no event loop runs in between, so the tick count
            // does not depend on real time.
            form.ThreadedTimer1Timer();
            ++tick;
        }
        EXPECT_EQ(form.BlendValue(), e.blend) << "tick " << e.tick;
        EXPECT_TRUE(form.ThreadedTimer1->isActive()) << "tick " << e.tick;
    }
    // Reaching 255 on tick 21 leaves the timer running; it is the tick after that which finds the
    // fade complete and stops it.
    form.ThreadedTimer1Timer();
    EXPECT_FALSE(form.ThreadedTimer1->isActive());
    EXPECT_DOUBLE_EQ(form.FadeValue(), 255.0);
    EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);
}

// The cases sit on both sides of each edge. With h = 300 the caption area ends at y 264, row 265
// belongs to neither caption nor zones, and the zones begin at y 266. The gap between the zones
// and the space outside them leave the window open.
TEST(Form3, BottomStripHoldsTheOkAndCancelZones)
{
    const int h = 300;
    const struct Case {
        QPoint at;
        int result;  // -1: still open
        bool caption;
    } cases[] = {
        {{100, h - 36}, -1, true},
        {{100, h - 35}, -1, false},
        {{100, h - 34}, QDialog::Accepted, false},
        {{81, h - 1}, QDialog::Accepted, false},
        {{80, h - 10}, -1, false},
        {{174, h - 34}, QDialog::Accepted, false},
        {{175, h - 34}, -1, false},
        {{216, h - 20}, QDialog::Rejected, false},
        {{304, h - 34}, QDialog::Rejected, false},
        {{305, h - 34}, -1, false},
        {{200, h - 20}, -1, false},
    };
    for (const Case& c : cases) {
        TForm3 form;
        form.SetPicture(SplashImage(434, h));
        EXPECT_EQ(form.IsCaptionPoint(c.at), c.caption) << c.at.x() << "," << c.at.y();
        form.show();
        // Rejected is 0, which is also a new dialog's result, so -1 is set first to tell "still
        // open" from "cancelled".
        form.setResult(-1);
        Click(&form, c.at);
        EXPECT_EQ(form.result(), c.result) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(form.isVisible(), c.result == -1) << c.at.x() << "," << c.at.y();
    }
}

TEST(Form3, PictureDragsTheWindowAboveTheStrip)
{
    TForm3 form;
    form.SetPicture(SplashImage());
    form.show();
    const QPoint before = form.pos();
    const QPoint at(200, 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), form.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &press);
    // A move names no causing button; the held left button is only in the buttons state, and that
    // is what marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 20)), form.mapToGlobal(QPointF(at + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    // This position is mapped after the window has moved, so on the screen it lies a further (30,
    // 20) away. The check below thus also requires that the release itself does not move the
    // window.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at + QPoint(30, 20)),
                        form.mapToGlobal(QPointF(at + QPoint(30, 20))), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &release);
    EXPECT_EQ(form.pos(), before + QPoint(30, 20));
    EXPECT_TRUE(form.isVisible());
}

TEST(Form3, EnterAndSpaceConfirmEscapeCancels)
{
    const struct {
        int key;
        int result;
    } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Enter, QDialog::Accepted},
                 {Qt::Key_Space, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}, {Qt::Key_A, -1}};
    for (const auto& c : cases) {
        TForm3 form;
        form.show();
        form.setResult(-1);
        // Key_A stands for the keys without a meaning here: the result must stay at the -1 set
        // above.
        Key(&form, c.key);
        EXPECT_EQ(form.result(), c.result) << c.key;
    }
}

// The run's splash: the picture decides the window's size, the title its caption and label.
TEST(SetupWindows, SplashShowsThePictureAndAnswersItsZones)
{
    for (const bool ok : {true, false}) {
        TDataModule1 module;
        TSetupWindows windows(module);
        // Queued before OnShowSplash, the callback runs inside that call's modal loop. Capturing
        // locals by reference works because the call does not return before the window is
        // answered.
        QTimer::singleShot(0, [&] {
            TForm3* form = windows.Splash();
            ASSERT_TRUE(form->isVisible());
            EXPECT_EQ(form->size(), QSize(500, 320));
            EXPECT_EQ(form->Image1->size(), QSize(500, 320));
            EXPECT_EQ(form->Label1->text(), QStringLiteral("Welcome to Tevaro"));
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Welcome to Tevaro"));
            EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
            // One picture is enough, as both passes show the same window; it has to be taken
            // before the click closes it.
            if (ok)
                uitest::SaveShot(form->grab().toImage(), QStringLiteral("setup-splash.png"));
            // At a height of 320 the zones start at y 286, so y 300 is inside them; x 120 falls in
            // the OK zone and x 250 in the Cancel zone.
            Click(form, ok ? QPoint(120, 300) : QPoint(250, 300));
        });
        EXPECT_EQ(module.OnShowSplash(module, Jpeg(SplashImage(500, 320)), QStringLiteral("Welcome to Tevaro")), ok);
    }
}

TEST(SetupWindows, SplashThatIsNoPictureEndsTheRunWithAMessage)
{
    TDataModule1 module;
    TSetupWindows windows(module);
    QStringList messages;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Info"));
        messages << box->text();
        box->accept();
    });
    // Bytes that cannot be decoded count as a refusal: the callback returns false, but only after
    // the message box has been accepted.
    EXPECT_FALSE(module.OnShowSplash(module, QByteArrayLiteral("no picture"), QString()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("no JPEG image")));
}

// Index runs 1, 3, 5 and so differs from the position in the list, which shows up any mix-up of
// the two. Every second option starts ticked, beginning with the first.
std::vector<TInstallOption> Options(int n)
{
    std::vector<TInstallOption> options;
    for (int i = 0; i < n; ++i)
        options.push_back({i * 2 + 1, QStringLiteral("Option %1").arg(i + 1), i % 2 == 0});
    return options;
}

TEST(Form2, ThreeOptionsLayOutAsBoxesEighteenPixelsApart)
{
    TForm2 form;
    form.SetOptions(Options(3), QStringLiteral("Install Options"), QStringLiteral("Components"));
    form.show();
    EXPECT_EQ(form.height(), 154);
    EXPECT_EQ(form.width(), 243);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Install Options"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Components"));
    EXPECT_EQ(form.Button1->geometry(), QRect(86, 154 - 23, 63, 21));
    const auto boxes = form.CheckBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    // Each top is 30 + 18 * i. The boxes are 20 high, so neighbours overlap by 2 pixels.
    const int tops[] = {30, 48, 66};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i]->objectName(), QStringLiteral("Checkbox%1").arg(i + 1));
        // Mapped to the form because a box's own position is relative to its parent, which need
        // not be the form itself.
        EXPECT_EQ(boxes[i]->mapTo(&form, QPoint(0, 0)), QPoint(10, tops[i]));
        EXPECT_EQ(boxes[i]->size(), QSize(220, 20));
        EXPECT_EQ(boxes[i]->isChecked(), i != 1);
        EXPECT_EQ(boxes[i]->text(), QStringLiteral("Option %1").arg(i + 1));
        EXPECT_TRUE(boxes[i]->isVisible());
    }
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("setup-options.png"));
}

TEST(SetupWindows, OptionsOkReportsTheTicksAndClosingCancels)
{
    for (const bool ok : {true, false}) {
        TDataModule1 module;
        TSetupWindows windows(module);
        std::vector<TInstallOption> options = Options(3);
        QTimer::singleShot(0, [&] {
            TForm2* form = windows.Options();
            ASSERT_TRUE(form->isVisible());
            // The options start as on, off, on. Switching the second on and the third off covers
            // both directions, while the first shows that an untouched box keeps its tick.
            form->CheckBoxes()[1]->setChecked(true);
            form->CheckBoxes()[2]->setChecked(false);
            if (ok)
                form->Button1->click();
            else
                form->close();  // the title bar's close button
        });
        EXPECT_EQ(module.OnShowInstallOptions(module, options, QStringLiteral("c"), QStringLiteral("h")), ok);
        if (ok) {
            EXPECT_TRUE(options[0].Ticked);
            EXPECT_TRUE(options[1].Ticked);
            EXPECT_FALSE(options[2].Ticked);
        }
        // The form outlives the dialog but its boxes do not, on either way out. The answer must
        // therefore be read from the options list, not from the form.
        EXPECT_TRUE(windows.Options()->CheckBoxes().empty());
    }
}

TEST(SetupWindows, OptionsHoldManyRecordsWithinTheScreen)
{
    TDataModule1 module;
    TSetupWindows windows(module);
    std::vector<TInstallOption> options = Options(300);
    QTimer::singleShot(0, [&] {
        TForm2* form = windows.Options();
        ASSERT_EQ(form->CheckBoxes().size(), 300u);
        // At 18 pixels a row, 300 boxes need 5400 pixels, so the form cannot simply grow with its
        // list.
        EXPECT_LE(form->height(), form->screen()->availableGeometry().height());
        EXPECT_EQ(form->CheckBoxes()[299]->objectName(), QStringLiteral("Checkbox300"));
        form->CheckBoxes()[250]->setChecked(true);
        form->Button1->click();
    });
    ASSERT_TRUE(module.OnShowInstallOptions(module, options, QString(), QString()));
    EXPECT_TRUE(options[250].Ticked);
    // 250 * 2 + 1 = 501: the dialog hands Index back as it was given.
    EXPECT_EQ(options[250].Index, 501);
}

// A setup of three steps, two of them for the person to choose; Look sees each window before it is answered.
void RunSetup(TSetupRun& run, QStringList& seen, const std::function<void(QWidget*, const QString&)>& Look = {})
{
    TPayloadBuilder builder = MakeBuilder();
    builder.Splash = Jpeg(SplashImage());
    builder.Header.SplashTitle = QStringLiteral("Tevaro");
    builder.Header.OptionsCaption = QStringLiteral("Install Options");
    builder.Header.OptionsHeading = QStringLiteral("Extras");
    builder.Files = {TagScript(QStringLiteral("main.sh"), QStringLiteral("main")),
                     TagScript(QStringLiteral("a.sh"), QStringLiteral("a")),
                     TagScript(QStringLiteral("b.sh"), QStringLiteral("b"))};
    // Step a is ticked by default and b is not; the driver below reverses both, so the steps that
    // run prove the person's choice and not the defaults.
    payload::SetupRecord a = Step(QStringLiteral("a.sh"), payload::StepStartProgram, run.TagFile());
    a.Optional = true;
    a.TickedByDefault = true;
    a.Caption = QStringLiteral("Desktop entry for the program menu");
    payload::SetupRecord b = Step(QStringLiteral("b.sh"), payload::StepStartProgram, run.TagFile());
    b.Optional = true;
    b.Caption = QStringLiteral("Sample files");
    builder.Records = {Step(QStringLiteral("main.sh"), payload::StepStartProgram, run.TagFile()), a, b};
    run.Write(builder);

    TSetupWindows windows(run.Module);
    QTimer driver;
    // Remembers the window already shown to Look, so that each gets one look. A QPointer turns
    // null when its widget is destroyed, so a later window at the same address is not taken for
    // the old one.
    QPointer<QWidget> looked;
    // Each tick deals with whichever modal window is up, so the order in seen comes from the setup
    // and not from this code.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        const QString name = dynamic_cast<TForm3*>(modal) ? QStringLiteral("splash")
                             : dynamic_cast<TForm2*>(modal) ? QStringLiteral("options") : QStringLiteral("message");
        if (Look && looked != modal) {
            looked = modal;
            // Lets pending layout and paint events through, so that Look gets the window in its
            // finished state.
            QCoreApplication::processEvents();
            Look(modal, name);
        }
        if (auto* splash = dynamic_cast<TForm3*>(modal)) {
            seen << QStringLiteral("splash");
            Click(splash, QPoint(100, 290));
        } else if (auto* options = dynamic_cast<TForm2*>(modal)) {
            seen << QStringLiteral("options:") + options->Label1->text();
            // Only optional steps have a box, so box 0 is a and box 1 is b, although they are the
            // second and third records.
            options->CheckBoxes()[0]->setChecked(false);
            options->CheckBoxes()[1]->setChecked(true);
            options->Button1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << QStringLiteral("message:") + box->text();
            box->accept();
        }
    });
    // Started before RunSetup, which blocks in its modal windows until the driver has answered the
    // last one.
    driver.start(5);
    EXPECT_TRUE(run.Module.RunSetup());
}

// A whole run as a user meets it: the splash, the options, the steps, the closing message.
TEST(SetupWindows, RunGoesThroughSplashAndOptionsToTheSteps)
{
    TSetupRun run;
    QStringList seen;
    RunSetup(run, seen);
    EXPECT_EQ(seen, (QStringList{"splash", "options:Extras", "message:Setup done."}));
    // The step main has no box and runs regardless, a was unticked and b was ticked.
    EXPECT_EQ(run.Tags(), (QStringList{"main", "b"}));
    EXPECT_EQ(run.TempEntries(), 0);
}

// The setup has no look of its own: on a light and on a dark desktop every text of its windows is readable
// and whole.
TEST(SetupWindows, EveryWindowIsReadableAndWholeOnALightAndADarkDesktop)
{
    QPalette dark;
    // Only the first entry spells out std::pair; the list's element type is deduced from it and
    // the other entries convert to it.
    for (auto [role, colour] : {std::pair{QPalette::Window, "#353535"}, {QPalette::WindowText, "#f0f0f0"},
                                {QPalette::Base, "#232323"}, {QPalette::Text, "#f0f0f0"}, {QPalette::Button, "#3c3c3c"},
                                {QPalette::ButtonText, "#f0f0f0"}, {QPalette::Highlight, "#3daee9"},
                                {QPalette::HighlightedText, "#000000"}, {QPalette::Light, "#505050"},
                                {QPalette::Mid, "#2a2a2a"}, {QPalette::Dark, "#1e1e1e"}})
        dark.setColor(role, QColor(QLatin1String(colour)));
    const QPalette light = QApplication::style()->standardPalette();
    // The setup names itself in no title: the window manager shows the titles as they are.
    QGuiApplication::setApplicationDisplayName(QString());
    for (const auto& [desktop, palette] : {std::pair{"light", light}, {"dark", dark}}) {
        // Set before RunSetup creates its windows, so that they are built under this palette from
        // the start.
        QApplication::setPalette(palette);
        TSetupRun run;
        QStringList seen;
        QStringList faults;
        // C++17 does not let a lambda capture a structured binding by name, hence the copy desktop
        // = desktop.
        RunSetup(run, seen, [&, desktop = desktop](QWidget* window, const QString& name) {
            uitest::SaveShot(window->grab().toImage(), QStringLiteral("setup-%1-%2.png").arg(QLatin1String(desktop), name));
            for (const QString& fault : uitest::ContrastFaults(window) + uitest::CutTexts(window))
                faults << name + QStringLiteral(": ") + fault;
        });
        // Without this count a window that never appeared would pass unnoticed, since it adds no
        // faults.
        EXPECT_EQ(seen.size(), 3) << seen.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(faults.isEmpty()) << desktop << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
    }
    // The palette belongs to the whole application; left dark, it would carry over into the tests
    // that follow.
    QApplication::setPalette(light);
}

} // namespace
