// Edit > Detect commercials and "Search for scrambled areas" on an analysed recording, from the menu, and
// the set-up of comskip when the window is shown.
#include "mainwindow/ui/MainWindowFixture.h"

#include "shell/ui/ShortInfoForm.h"
#include "shell/ui/UiTestApp.h"

#include <QAction>
#include <QFileInfo>
#include <QPushButton>

#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

class DetectionCommandsTest : public MainWindowFixture {
protected:
    TForm1& Open(const char* Capture)
    {
        TForm1& form = MakeProgramWindow();
        std::filesystem::copy_file(testsupport::CorpusFile(Capture), dir_ / "film.ts");
        form.Hooks().DropFiles(form, {Path("film.ts")});
        EXPECT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
        return form;
    }
    QString LogText() const { return Form->State.Host().Log().Text(); }
    // A stand-in for comskip that the setting ComSkip_Path names: it prints its banner and, for a
    // recording, leaves the cut list Edl beside it.
    QString FakeComSkip(const std::string& Edl)
    {
        const auto script = dir_ / "comskip";
        std::ofstream(script) << "#!/bin/sh\necho 'Comskip 9.99.1, made using ffmpeg'\n"
                                 "for a; do rec=\"$a\"; done\ncase \"$rec\" in *.ts) printf '"
                              << Edl << "' > \"${rec%.*}.edl\";; esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return QString::fromStdString(script.string());
    }
};

// A recording whose video is readable throughout and whose audio and picture never change keeps one
// slice over its whole length; the cut points are aligned into one cut area, and the command says that it
// found nothing to cut away.
TEST_F(DetectionCommandsTest, TheMenuDetectionsReplaceTheSlicesAlignThemAndSayTheirResult)
{
    const struct {
        const char* Capture;
        std::vector<std::tuple<const char*, const char*, const char*>> Entries;   // menu entry, its log line, its message
    } cases[] = {
        {"h264-ac3-dvbsub-1080i.ts", {{"AC3Mode1", "AC3 change cut: ", "No commercials found."}}},
        {"mpeg2-mp2-576i.ts",
         {{"AspectRatioMode1", "Video change cut: ", "No commercials found."},
          {"SearchScrambled1", "Scramble area cut: ", "No scrambled areas found."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Capture);
        TForm1& form = Open(c.Capture);
        for (const auto& [name, logLine, message] : c.Entries) {
            SCOPED_TRACE(name);
            form.sTimeLine1.ClearSlices();
            form.State.ClearCutAreas();
            QAction* entry = Child<QAction>(name);
            ASSERT_TRUE(entry->isEnabled());
            EXPECT_EQ(Answering([entry] { entry->trigger(); }), QStringList{QString::fromLatin1(message)});
            ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
            EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR(), form.sTimeLine1.MaxPCR());
            EXPECT_TRUE(LogText().contains(QString::fromLatin1(logLine))) << qPrintable(LogText().right(800));
            EXPECT_EQ(form.State.CutAreas.Count(), 1);
            // The short-information window was hidden again.
            EXPECT_FALSE(form.ShortInfoWindow() && form.ShortInfoWindow()->isVisible());
        }
        Form.reset();
        Commands.reset();
        std::filesystem::remove(dir_ / "film.ts");
    }
}

// "AC3 mode" on a recording without AC-3 audio leaves the slices and says why.
TEST_F(DetectionCommandsTest, AC3ModeWithoutAC3AudioLeavesTheSlicesAndSaysWhy)
{
    TForm1& form = Open("mpeg2-mp2-576i.ts");
    const int64_t out = form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR();
    EXPECT_EQ(Answering([this] { Child<QAction>("AC3Mode1")->trigger(); }),
              QStringList{QStringLiteral("The recording has no AC3 audio stream.")});
    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 1);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR(), out);
    EXPECT_FALSE(LogText().contains(QStringLiteral("AC3 change cut: ")));
}

// A recording whose AC-3 audio runs 2.0 for 15 s, 5.1 for 45 s, 2.0 for 15 s and 5.1 for 45 s, made by ffmpeg as
// one stream with continuous clocks, at a rate that lets the analysis look at the audio mode at several places:
// it takes 5.1 as the programme's mode, and Edit > Detect commercials > AC3 mode keeps the two 5.1 stretches.
TEST_F(DetectionCommandsTest, AC3ModeKeepsTheStretchesOfTheMultichannelMode)
{
    std::ofstream list(dir_ / "parts.txt");
    for (int i = 0; i < 4; ++i) {
        const std::string part = (dir_ / ("part" + std::to_string(i) + ".ts")).string();
        const std::string seconds = i % 2 ? "45" : "15";
        if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + seconds + ":size=320x240:rate=25", "-f", "lavfi",
                                     "-i", "sine=duration=" + seconds + ",aformat=channel_layouts=" + (i % 2 ? "5.1" : "stereo"),
                                     "-c:v", "mpeg2video", "-b:v", "2M", "-minrate", "2M", "-maxrate", "2M", "-bufsize", "1M",
                                     "-c:a", "ac3", "-b:a", "192k", "-f", "mpegts", part}))
            GTEST_SKIP() << "ffmpeg missing";
        list << "file '" << part << "'\n";
    }
    list.close();
    ASSERT_TRUE(testsupport::RunFfmpeg({"-f", "concat", "-safe", "0", "-i", (dir_ / "parts.txt").string(), "-c", "copy", "-f",
                                        "mpegts", (dir_ / "film.ts").string()}));
    TForm1& form = MakeProgramWindow();
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    constexpr int64_t Second = 27'000'000;
    ASSERT_GT(form.sTimeLine1.MaxPCR(), 119 * Second);

    Child<QAction>("AC3Mode1")->trigger();
    const TSliceCollection& slices = form.sTimeLine1.Slices();
    ASSERT_EQ(slices.Count(), 2) << qPrintable(LogText().right(1500));
    const int64_t edges[][2] = {{15, 60}, {75, 120}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(slices.GetSlice(i)->Slice_In_PCR()) / Second, edges[i][0], 1.0);
        EXPECT_NEAR(double(slices.GetSlice(i)->Slice_Out_PCR()) / Second, edges[i][1], 1.0);
    }
    EXPECT_TRUE(LogText().contains(QStringLiteral("AC3 change cut: ")));
    EXPECT_EQ(form.State.CutAreas.Count(), 2);
}

// The version of comskip is asked only when its program file changed size since it was last asked; a
// program that names no version is not taken.
TEST_F(DetectionCommandsTest, ComSkipIsAskedForItsVersionOnlyWhenItChanged)
{
    const struct {
        const char* Name;
        bool SizeKnown;
        bool Banner;
        bool Asked;
        bool Available;
    } cases[] = {
        {"unchanged", true, true, false, true},
        {"changed", false, true, true, true},
        {"silent", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto script = dir_ / (std::string("comskip-") + c.Name);
        const auto marker = dir_ / (std::string("asked-") + c.Name);
        std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\n"
                              << (c.Banner ? "echo 'Comskip 0.82.3, made using ffmpeg'\n" : "");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const QString program = QString::fromStdString(script.string());
        WriteRegString(SettingsKey, QString::fromLatin1(Setting::ComSkip_Path), program);
        DeleteRegValue(SettingsKey, QString::fromLatin1(Setting::ComSkipVersion));
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::ComSkipFileSize),
                        c.SizeKnown ? int(QFileInfo(program).size()) : 1);
        TForm1& form = MakeProgramWindow();
        form.show();
        EXPECT_EQ(std::filesystem::exists(marker), c.Asked);
        EXPECT_EQ(form.State.ComSkipAvailable, c.Available);
        EXPECT_EQ(RegValueExists(SettingsKey, QString::fromLatin1(Setting::ComSkipVersion)), c.Asked && c.Available);
        EXPECT_EQ(ReadRegInteger(SettingsKey, QString::fromLatin1(Setting::ComSkipFileSize)),
                  c.SizeKnown || c.Available ? int(QFileInfo(program).size()) : 1);
        Form.reset();
        Commands.reset();
    }
}

// Shown, the window finds comskip, learns its version once and stores it; Edit > Detect commercials >
// ComSkip then turns comskip's cuts into the slices, aligns them and removes comskip's files.
TEST_F(DetectionCommandsTest, ComSkipIsSetUpAtShowAndItsCutsBecomeTheSlices)
{
    // 30 s of MPEG-2 video with a commercial from 12 s to 15 s.
    if (!testsupport::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=30:size=320x240:rate=25", "-f", "lavfi", "-i",
                                 "sine=duration=30", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts",
                                 (dir_ / "film.ts").string()}))
        GTEST_SKIP() << "ffmpeg missing";
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::ComSkip_Path), FakeComSkip("12.00\\t15.00\\t0\\n"));
    // The analysis itself is not to offer comskip here: the menu entry runs it.
    WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogDetectCommercialsOptions), 2);
    TForm1& form = MakeProgramWindow();
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_TRUE(Child<QPushButton>("sBitBtn1")->isEnabled());
    form.show();
    EXPECT_TRUE(form.State.ComSkipAvailable);
    EXPECT_EQ(ReadRegString(SettingsKey, QString::fromLatin1(Setting::ComSkipVersion)), QStringLiteral("9.99.1"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QString::fromLatin1(Setting::ComSkipFileSize)),
              QFileInfo(ReadRegString(SettingsKey, QString::fromLatin1(Setting::ComSkip_Path))).size());
    QAction* entry = Child<QAction>("ComSkip2");
    ASSERT_TRUE(entry->isVisible());
    ASSERT_TRUE(entry->isEnabled());

    entry->trigger();
    constexpr int64_t Second = 27'000'000;
    ASSERT_EQ(form.sTimeLine1.Slices().Count(), 2);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_In_PCR(), 0);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(0)->Slice_Out_PCR(), 12 * Second);
    EXPECT_EQ(form.sTimeLine1.Slices().GetSlice(1)->Slice_In_PCR(), 15 * Second);
    EXPECT_EQ(form.State.CutAreas.Count(), 2);
    EXPECT_FALSE(QFileInfo::exists(Path("film.edl")));

    // Without comskip the stored version goes.
    WriteRegString(SettingsKey, QString::fromLatin1(Setting::ComSkip_Path), Path("nothing-here"));
    std::filesystem::create_directory(dir_ / "empty");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    form.hide();
    form.show();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(form.State.ComSkipAvailable);
    EXPECT_FALSE(RegValueExists(SettingsKey, QString::fromLatin1(Setting::ComSkipVersion)));
}
