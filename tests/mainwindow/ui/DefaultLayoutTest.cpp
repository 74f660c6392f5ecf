// The window at the size it opens with shows every text whole, in English and in German: before a
// recording is open, with a recording's streams and durations, and with the recording details filled in.
#include "mainwindow/ui/MainWindowFixture.h"

#include "analysis/TTIDFixture.h"
#include "shell/ui/UiTestApp.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

class DefaultLayout : public MainWindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void ExpectNothingCut(TForm1& Form, const char* View)
    {
        QCoreApplication::processEvents();
        uitest::SaveShot(Form.grab().toImage(), QStringLiteral("default-size-%1-%2.png").arg(QLatin1String(View), QLatin1String(GetParam())));
        const QStringList cuts = uitest::CutTexts(&Form);
        EXPECT_TRUE(cuts.isEmpty()) << View << ":\n" << cuts.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_P(DefaultLayout, NothingIsCutAtTheOpeningSize)
{
    // The channel database names the channel of the teletext recording below, so its details are shown.
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::TeletextProcessing), true);
    WriteRegBool(SettingsKey, QString::fromLatin1(Setting::TeletextAnalysing), true);
    TForm1& form = MakeProgramWindow(GetParam());
    {
        QFile file(QDir(form.Folders.DataFolder).filePath(QStringLiteral("TTID.db")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(analysistest::DatabaseBytes(analysistest::RecordBytes({.Channel = "ARTE", .Provider = "ARTE-TNT"})));
    }
    form.show();
    ASSERT_EQ(form.size(), QSize(600, 680));
    ExpectNothingCut(form, "intro");

    std::filesystem::copy_file(testsupport::CorpusFile("h264-ac3-dvbsub-1080i.ts"), dir_ / "film.ts");
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    ExpectNothingCut(form, "recording");

    const auto muxed = dir_ / "arte.ts";
    if (!testsupport::RunFfmpeg({"-i", testsupport::CorpusFile("mpeg2-mp2-576i.ts").string(), "-i",
                                 testsupport::CorpusFile("teletext-fr.ts").string(), "-map", "0:v", "-map", "0:a", "-map",
                                 "1:s", "-c", "copy", muxed.string()}))
        GTEST_SKIP() << "ffmpeg missing";
    form.Hooks().DropFiles(form, {QString::fromStdString(muxed.string())});
    ASSERT_TRUE(Child<QGroupBox>("RecordingDetailGroupBox")->isVisible());
    ASSERT_EQ(Child<QLineEdit>("ChannelEdit")->text(), QStringLiteral("ARTE"));
    ExpectNothingCut(form, "details");
}

INSTANTIATE_TEST_SUITE_P(Languages, DefaultLayout, ::testing::Values("ENG", "GER"));
