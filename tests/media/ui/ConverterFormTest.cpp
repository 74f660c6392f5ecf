/*
 * Drives the converter dialog through real conversions of small recordings in a temporary folder
 * and checks its lists, its result code and the files it leaves. FormFixture opens the source in a
 * converter, builds the form over it and runs the form modally, while AnsweringHost replies to the
 * message boxes and records their texts. As exec() blocks, clicks and key presses are queued on
 * timers before it is entered. The results seen here are 1 for a finished conversion and 3 for a
 * failed or cancelled one.
 */
#include "media/ui/ConverterForm.h"

#include "analysis/RecordingState.h"
#include "media/FormatConverter.h"
#include "shell/HeadlessHost.h"
#include "shell/ui/UiTestApp.h"
#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QKeyEvent>
#include <QApplication>

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Stands in for the person at the message boxes: errors are acknowledged with OK, questions get
// Answer. The default No means that a test must opt in to overwriting or cancelling.
class AnsweringHost : public THeadlessHost {
public:
    AnsweringHost() : THeadlessHost(nullptr) {}
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        Asked << Text;
        return IsError ? TModalResult::mrOk : Answer;
    }
    TModalResult Answer = TModalResult::mrNo;
    QStringList Asked;
};

// The members are declared in the order they depend on each other: state takes host, converter
// takes state, and form takes converter and host. Destruction runs backwards, so the form goes
// before the objects it was built on.
struct FormFixture {
    explicit FormFixture(const fs::path& Source, bool Muxer)
    {
        // Set before the form is built, because the number of targets depends on it: 2 without the
        // muxer, 4 with it.
        converter.Muxers.HaaliMuxerFound = Muxer;
        // Starts as true so that the check below passes only if OpenSource has cleared it.
        bool fatal = true;
        converter.OpenSource(Q(Source), fatal);
        EXPECT_FALSE(fatal);
        form = std::make_unique<TConverterForm>(converter, host, true, nullptr);
        form->FormShow();
    }
    // Presses Start as a person does; the dialog's result.
    int Start()
    {
        int result = -1;
        // A zero timer fires only once an event loop runs, here the one inside exec(), so the
        // click reaches a dialog that is already open.
        QTimer::singleShot(0, [this] { form->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click(); });
        result = form->exec();
        return result;
    }
    AnsweringHost host;
    TRecordingState state{host, [](const QString&) -> std::optional<int> { return std::nullopt; }};
    TFormatConverter converter{state};
    std::unique_ptr<TConverterForm> form;
};

} // namespace

// Without tsMuxeR the window says so, and the targets are the two ALi ones plus those of the muxer.
TEST(ConverterForm, ShowsTheStreamsAndTheTargetsThereAre)
{
    TempDir dir;
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir / "rec.ts");
    FormFixture f(dir / "rec.ts", false);
    EXPECT_EQ(f.form->TargetList()->count(), 2);
    EXPECT_FALSE(f.form->MissingMuxerNote()->text().isEmpty());
    EXPECT_TRUE(f.form->MissingMuxerNote()->text().contains(QLatin1String("tsMuxeR")));
    EXPECT_EQ(f.form->findChild<QLabel*>(QStringLiteral("VideoKindLabel"))->text(), QStringLiteral("H264"));
    ASSERT_GT(f.form->AudioList()->count(), 0);
    EXPECT_TRUE(f.form->AudioList()->itemText(0).startsWith(QLatin1Char('$')));
    f.form->show();
    uitest::SaveShot(f.form->grab().toImage(), QStringLiteral("converter-form.png"));

    FormFixture withMuxer(dir / "rec.ts", true);
    ASSERT_EQ(withMuxer.form->TargetList()->count(), 4);
    withMuxer.form->TargetList()->setCurrentIndex(2);
    // isHidden() reports the field's own state. isVisible() would also depend on the window, which
    // this test does not show.
    EXPECT_FALSE(withMuxer.form->FileEdit()->isHidden());
    EXPECT_TRUE(withMuxer.form->FolderEdit()->isHidden());
    EXPECT_EQ(withMuxer.form->FileEdit()->text(), Q(dir / "rec_new.mkv"));
    withMuxer.form->TargetList()->setCurrentIndex(0);
    EXPECT_FALSE(withMuxer.form->FolderEdit()->isHidden());
}

// Start with the Matroska target writes the file (checked by ffprobe); an existing one is replaced only
// after Yes.
TEST(ConverterForm, StartWritesTheMatroskaFile)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    TempDir dir;
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir / "rec.ts");
    // Ten bytes are a size no real conversion would give, so the size check after No tells whether
    // the file was touched.
    WriteFileBytes(dir / "rec_new.mkv", Bytes(10, 1));
    FormFixture f(dir / "rec.ts", true);
    f.form->TargetList()->setCurrentIndex(2);
    f.host.Answer = TModalResult::mrNo;
    // The click returns once the question is answered with No, and the dialog stays open. The
    // inner timer then closes it with 2, a value distinct from the codes for success and failure;
    // without it exec() would not return.
    QTimer::singleShot(0, [&] { f.form->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click(); QTimer::singleShot(0, [&] { f.form->done(2); }); });
    EXPECT_EQ(f.form->exec(), 2);
    EXPECT_EQ(fs::file_size(dir / "rec_new.mkv"), 10u);
    ASSERT_EQ(f.host.Asked.size(), 1);
    EXPECT_EQ(f.host.Asked[0], QStringLiteral("File already exists!\rDo you want to overwrite?"));

    // The same form is run a second time, so a refused overwrite must leave it usable.
    f.host.Answer = TModalResult::mrYes;
    EXPECT_EQ(f.Start(), 1);
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                        Q(dir / "rec_new.mkv")});
    p.waitForFinished(60'000);
    // The list is compared as a whole and in order, so an additional stream in the output would
    // fail the test as well.
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("h264"), QStringLiteral("ac3")}));
}

// The ALi target writes its recording folder below the chosen one; a failure ends the dialog with 3.
TEST(ConverterForm, StartWritesTheReceiverRecording)
{
    TempDir dir;
    fs::copy_file(CorpusFile("mpeg2-mp2-576i.ts"), dir / "rec.ts");
    FormFixture f(dir / "rec.ts", false);
    f.form->TargetList()->setCurrentIndex(1);
    f.form->FolderEdit()->setText(Q(dir / "usb"));
    EXPECT_EQ(f.Start(), 1);
    // The name of the recording folder is not fixed here, so it is taken from the listing, which
    // must hold exactly one entry.
    const QStringList made = QDir(Q(dir / "usb" / "ALIDVRS2")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(QDir(Q(dir / "usb" / "ALIDVRS2") + "/" + made[0]).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("000.dvr"), QStringLiteral("000.ts"), QStringLiteral("info3.dvr")}));

    // A plain file takes the place of the destination folder, so no directory can be made at or
    // below that path.
    WriteFileBytes(dir / "blocked", Bytes(1, 0));
    FormFixture failing(dir / "rec.ts", false);
    failing.form->FolderEdit()->setText(Q(dir / "blocked"));
    EXPECT_EQ(failing.Start(), 3);
    EXPECT_TRUE(failing.host.Asked.contains(QStringLiteral("Directory could not be created!")));
}

// Escape while a conversion runs does not hide the window: it asks, and Yes stops the conversion, which
// leaves no file; a finished conversion says so before the window goes.
TEST(ConverterForm, EscapeAsksAndCancelsARunningConversion)
{
    TempDir dir;
    fs::copy_file(CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir / "rec.ts");
    for (const TModalResult answer : {TModalResult::mrNo, TModalResult::mrYes}) {
        // The round answered with No leaves a finished file. If it stayed, the Yes round would
        // meet the overwrite question and its check for a missing file would fail.
        fs::remove(dir / "rec_new.mkv");
        FormFixture f(dir / "rec.ts", true);
        f.form->TargetList()->setCurrentIndex(2);
        f.host.Answer = answer;
        bool pressed = false, visibleAfter = false;
        QTimer escape;
        // With an interval of 0 the timer looks again on each pass of the event loop until the
        // conversion has begun. This relies on the conversion letting events through while it
        // works.
        QObject::connect(&escape, &QTimer::timeout, [&] {
            if (!f.form->Converting() || pressed)
                return;
            // Set before the key is sent, so that a timeout arriving while the key is handled
            // cannot press a second time.
            pressed = true;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(f.form.get(), &key);
            // sendEvent() returns after the key has been handled, question included, so this is
            // the window's state right after the answer.
            visibleAfter = f.form->isVisible();
        });
        escape.start(0);
        const int result = f.Start();
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(visibleAfter);
        EXPECT_TRUE(f.host.Asked.contains(QStringLiteral("Cancel the conversion?")));
        if (answer == TModalResult::mrYes) {
            EXPECT_EQ(result, 3);
            EXPECT_FALSE(fs::exists(dir / "rec_new.mkv"));
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(fs::exists(dir / "rec_new.mkv"));
            EXPECT_TRUE(f.host.Asked.last().startsWith(QStringLiteral("Conversion finished: "))) << f.host.Asked.last().toStdString();
        }
        // Finished or cancelled, the conversion must leave no file with this marker in its name.
        for (const auto& e : fs::directory_iterator(dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".tevaro-"), std::string::npos) << e.path();
    }
}
