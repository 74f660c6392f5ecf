// Pictures of the main window for a person to look at: written only when TEVARO_SHOTS names a folder.
#include "MainWindowFixture.h"

#include "shell/StepStatus.h"
#include "shell/ui/QvImage.h"

using MainWindowShots = MainWindowFixture;

namespace {

// Puts the window into a state like the one after an analysis, with made-up streams and results,
// so no recording is needed. Video is set field by field in its panel and then switched on, while
// audio and teletext go through the slot calls, numbered from 0.
void Fill(TForm1& form)
{
    TPmtStreamEntry ac3{.Pid = 0x101, .StreamType = 6, .Description = "AC-3 audio", .Language = "deu", .IsAC3 = true};
    TPmtStreamEntry mpeg{.Pid = 0x102, .StreamType = 3, .Description = "MPEG audio", .Language = "eng"};
    TPmtStreamEntry teletext{.Pid = 0x103, .StreamType = 6, .Description = "Teletext", .Language = "deu", .IsTeletext = true};
    form.State.StreamSlots.VideoPanel.Codec = "H264";
    form.State.StreamSlots.VideoPanel.PidText = "$0100";
    form.State.StreamSlots.VideoPanel.LayerText = "TS,PES,ES";
    form.State.StreamSlots.EnableVideoPanel(true);
    form.State.StreamSlots.AssignAudioStream(0, ac3);
    form.State.StreamSlots.AssignAudioStream(1, mpeg);
    form.State.StreamSlots.AssignTextStream(0, teletext);
    const auto& rows = AnalysisStepRows();
    // The row index picks the look: rows 0 to 5 are done, row 6 has failed, row 7 is running and
    // later ones stay neutral, so one picture shows the four colours. Rows from 8 on get a colour
    // but no result text.
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t colour = i < 6 ? StepDone : i == 6 ? StepFailed : i == 7 ? StepRunning : StepNeutral;
        form.SetStepStatus(rows[i].StepLabel, colour);
        form.SetStepStatus(rows[i].ResultLabel, colour);
        if (i < 8)
            form.SetStepText(rows[i].ResultLabel, i == 6 ? "PMT invalid" : i == 7 ? "checking" : "Clean");
    }
    form.SetStatusText("/home/user/Videos/Recordings/2024/Tatort - Der Fall im Nebel.ts");
}

} // namespace

TEST_F(MainWindowShots, WriteScreenshots)
{
    // Asked before a window is made, so a normal test run skips without showing anything.
    if (qEnvironmentVariableIsEmpty("TEVARO_SHOTS"))
        GTEST_SKIP() << "TEVARO_SHOTS names no folder";
    for (const char* language : {"ENG", "GER"}) {
        TForm1& form = Make(language);
        form.resize(820, 700);
        form.show();
        form.ShowProgressBox(true);
        form.ShowCancelButton(true);
        form.SetOrbActive(true);
        form.ShowBusyAnimation(true);
        form.BeginProgress(QStringLiteral("PID scan"));
        form.SetProgress(42, 100);
        form.SetStepStatus("sLabelFX11", StepDone);
        form.SetStepStatus("GarbageScanLabel", StepDone);
        form.SetStepText("GarbageScanLabel", "Clean");
        form.SetStepStatus("sLabelFX2", StepRunning);
        // Gives the orb up to 2 s to be composed more than twice before the picture is taken. The
        // result is not checked: on a timeout the shot is still written.
        uitest::WaitUntil([&] { return form.OrbImage().Compositions() > 2; }, 2000);
        uitest::SaveShot(form.grab().toImage(), QStringLiteral("mainwindow-intro-%1.png").arg(language));
        form.EndProgress();
        form.ShowBusyAnimation(false);
        form.ShowIntroPanel(false);
        Fill(form);
        QCoreApplication::processEvents();
        uitest::SaveShot(form.grab().toImage(), QStringLiteral("mainwindow-streams-%1.png").arg(language));
        form.BeginProgress(QStringLiteral("Writing"));
        form.ProgressWindow()->ShowBitratePanel(true);
        form.ProgressWindow()->ShowCancelButton(true);
        form.SetProgress(63, 100);
        form.ProgressWindow()->CentreInParent();
        QCoreApplication::processEvents();
        uitest::SaveShot(form.grab().toImage(), QStringLiteral("mainwindow-progress-%1.png").arg(language));
        form.EndProgress();
        // Make builds the new window before its assignment drops the old one, so without this
        // reset the English and the German window would exist together for a while.
        Form.reset();
    }
}
