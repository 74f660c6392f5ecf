/*
 * Opens the cut editor on the analysed recording and brings its result back. The editor is filled
 * from the recording state, the analysis and the settings, runs modally, and after OK its slices,
 * split plan and pictures are copied into the window and State. The analysis reader and the
 * editor's player take turns on the recording: the reader is switched off before the editor opens
 * and on again after the editor is destroyed. Install has to come first, since the media commands
 * are used without a test.
 */
#include "mainwindow/ui/CuttingCommands.h"

#include "cutting/CuttingHandOver.h"
#include "cutting/ui/TimeLineForm.h"
#include "media/FilterChoice.h"
#include "media/ui/QuorvinPlayer.h"
#include "platform/PlayerDebugLog.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "repair/AnalysisPipeline.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/MediaCommands.h"

#include <QBuffer>
#include <QFileInfo>

#include <memory>

void TCuttingCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis, TMediaCommands& Media)
{
    analysis_ = &Analysis;
    media_ = &Media;
    Hooks.sBitBtn4Click = [this](TForm1& Form) { sBitBtn4Click(Form); };
}

void TCuttingCommands::sBitBtn4Click(TForm1& Form)
{
    TAnalysisPipeline* analysis = analysis_ ? analysis_->LastAnalysis(Form) : nullptr;
    // After a reset the last analysis no longer describes the window's recording.
    if (running_ || !analysis || Form.State.FoundPids.IsEmpty() || analysis_->IsReading(Form))
        return;
    // Set until the end of the call: exec and ProcessMessages both handle events, and another
    // click arriving there must not open a second editor.
    running_ = true;
    TRecordingState& state = Form.State;
    const bool english = Form.Language.Language() == QLatin1String("ENG");
    const bool noPreview = ReadSettingBool(QString::fromLatin1(Setting::NoPreview));
    const QString autoShots = QString::fromLatin1(Setting::NoAutoCuttingScreenShoots);

    auto editor = std::make_unique<TTimeLineForm>(&Form);
    TTimeLineForm& e = *editor;
    e.DirectXText = QStringLiteral("DirectX Version: ") + (Form.Hooks().DirectXVersionText ? Form.Hooks().DirectXVersionText(Form) : QString());
    e.DebugHeader = Form.windowTitle();
    if (TQuorvinPlayer* player = e.DirectShowPlayer1())
        EnablePlayerDebugLog(Form.Folders.DataFolder, *player);
    e.TempFolder = Form.Folders.TemporaryFolder;
    e.FoundPids.reserve(static_cast<size_t>(state.FoundPids.Count()));
    for (int i = 0; i < state.FoundPids.Count(); ++i)
        e.FoundPids.push_back(state.FoundPids[i]);

    TTSPacketReader& reader = analysis->TSPacketReader1;
    const QString recording = reader.FileName().empty() ? state.OpenDialogFileName : QString::fromStdString(reader.FileName());
    // Taken before the reader is switched off below. A packet size of 0 falls back to 188, the
    // length of a standard transport packet.
    const TCutEditorFacts facts =
        TCuttingHandOver::Facts(state, reader.PacketSize() > 0 ? reader.PacketSize() : 188, reader.GarbageOffset(),
                                analysis->VideoPid(), recording);
    if (facts.NoVideoStream)
        e.ScreenshotsEnabled = false;
    e.SourceStartByte = facts.SourceStartByte;
    e.SourceEndByte = facts.SourceEndByte;
    // The editor's player reads the recording; the analysis reader lets go of it meanwhile.
    const bool readerWasActive = reader.Active();
    if (readerWasActive)
        reader.SetActive(false);

    e.EnglishTexts = english;
    e.Translate = [&Form](const QString& German) { return Form.Language.Translate(German); };
    e.DurationMs = facts.DurationMs;
    e.sComboBox1().setCurrentIndex(2);
    e.PreviewPtsOffset = facts.PreviewPtsOffset;
    // The stored value is the tick itself: true ticks the box, and the box is written back under
    // the same name after the dialog, also after Cancel. Without a stored value the editor keeps
    // its own default.
    if (RegValueExists(SettingsKey, autoShots))
        e.AutoScreenshot().setChecked(ReadRegBool(SettingsKey, autoShots));
    e.Localize();
    e.BaseCaption = e.windowTitle();
    e.RecordingName = QFileInfo(state.OpenDialogFileName).fileName();
    TCuttingHandOver::CopyAreaFileList(state.OutputFiles, e.SplitPlan);

    if (noPreview || !e.DirectShowPlayer1()) {
        e.DisablePreview();
        e.AutoScreenshot().setChecked(false);
        e.ScreenshotsEnabled = false;
    } else {
        TQuorvinPlayer& player = *e.DirectShowPlayer1();
        TPlayerGraphOptions options = player.GraphOptions();
        TCutEditorFilterChoice choice;
        // ConfigurePlayerGraph changes the copied options and reports its choice of filters. The
        // options have to be applied before SetFileName gives the player the recording.
        media_->ConfigurePlayerGraph(Form, &options, facts.VideoKind, &choice);
        player.ApplyGraphOptions(options);
        e.IgnorePidList = choice.IgnoredPidText;
        e.SelectedVideoFilter = choice.VideoDecoder;
        e.SelectedAudioFilter = choice.AudioDecoder;
        e.SelectedSplitter = choice.Demuxer;
        e.VideoKind = facts.VideoKind;
        if (!facts.NoVideoStream)
            player.SetActivateFrameTypeDetect(ReadSettingBool(QString::fromLatin1(Setting::IFrameDetection)));
        player.SetFileName(facts.PlayerFileName);
        FillCutEditorFilterLists(e, options.GraphSettings.VideoFilter);
        player.SetForceFramePerSecond(facts.ForceFramePerSecond);
        // The aspect is held as the ratio times 100, cut to a whole number: 16 / 9 gives 177 and 4
        // / 3 gives 133. With other values nothing is forced.
        if (facts.ForcedAspect == 177)
            player.SetForceAspectRatio(fart_16to9);
        else if (facts.ForcedAspect == 133)
            player.SetForceAspectRatio(fart_4to3);
    }
    e.CutsHeaderPcr = facts.CutsHeaderPcr;
    e.VideoPid = facts.VideoPid;
    e.CutsHeaderPts = facts.CutsHeaderPts;
    e.TimeLine().CopyFrom(Form.sTimeLine1);
    // The pictures of the last opening on this recording, read in place of taking them again.
    QBuffer shots(&state.CutScreenshotStream);
    // Pictures are handed over only if the editor may show them; otherwise the stored stream stays
    // as it is and ScreenshotStream is not set.
    const bool handsPictures = e.ScreenshotsEnabled && !facts.NoVideoStream && !noPreview;
    if (handsPictures && !state.CutScreenshotStream.isEmpty() && shots.open(QIODevice::ReadOnly))
        e.ScreenshotStream = &shots;
    if (OnEditorReady)
        OnEditorReady(Form, e);

    const TModalResult result = static_cast<TModalResult>(e.exec());
    if (result == TModalResult::mrOk) {
        Form.ShowShortInfo(analysis->AlignmentNoticeText());
        Form.sTimeLine1.CopyFrom(e.TimeLine());
        e.FitAreaFilesToSlices();
        TCuttingHandOver::CopyAreaFileList(e.SplitPlan, state.OutputFiles);
        if (e.ScreenshotsEnabled && !facts.NoVideoStream) {
            // shots reads directly from State.CutScreenshotStream, and a QBuffer's array must not
            // be replaced while the buffer is open. So it is closed and taken from the editor
            // before the new pictures are assigned.
            shots.close();
            e.ScreenshotStream = nullptr;
            // Filled aside: a picture that cannot be written leaves no stream cut short behind.
            QByteArray pictures;
            QBuffer out(&pictures);
            out.open(QIODevice::WriteOnly);
            state.CutScreenshotStream = e.SaveImageListToStream(e.CuttingImageList(), out) ? pictures : QByteArray();
        }
    }
    WriteRegBool(SettingsKey, autoShots, e.AutoScreenshot().isChecked());
    // The editor goes, and with it its player, before the reader opens the recording again; the
    // events it leaves behind are handled in between.
    editor.reset();
    Form.ProcessMessages();
    if (readerWasActive)
        reader.SetActive(true);
    if (result == TModalResult::mrOk) {
        // Comes after the reader is back and the slices have been copied into sTimeLine1. The
        // notice shown after OK stays up until the alignment is done.
        analysis->AlignCutPoints();
        Form.ShowShortInfo(QString());
    }
    media_->RestoreHaaliAvcSetting();
    running_ = false;
}

// Offers installed filters, with the merit entry last in each list and added without a test. The
// decoder in VideoFilter is left out of both decoder lists, while the splitters are not compared
// with it.
void TCuttingCommands::FillCutEditorFilterLists(TTimeLineForm& Editor, const QString& VideoFilter)
{
    TFilterChoice& choice = media_->Choice;
    const TKnownFilterLists& lists = media_->KnownFilters;
    const QString merit = QStringLiteral("Default (Merit)");
    for (const QString& name : lists.List(frSplitters))
        if (choice.IsFilterInstalled(name))
            Editor.AddDemuxerCandidate(name, true);
    Editor.AddDemuxerCandidate(merit, true);
    for (const QString& name : lists.List(frH264Decoders))
        if (name != VideoFilter && choice.IsFilterInstalled(name))
            Editor.AddH264DecoderCandidate(name);
    Editor.AddH264DecoderCandidate(merit);
    for (const QString& name : lists.List(frMpeg2Decoders))
        if (name != VideoFilter && choice.IsFilterInstalled(name))
            Editor.AddMpegDecoderCandidate(name);
    Editor.AddMpegDecoderCandidate(merit);
}
