#include "repair/RunSideOutputs.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/SettingsCatalogue.h"
#include "repair/RemuxLoop.h"

TRunSideOutputs::TRunSideOutputs(TRecordingState& State)
    : Ac3LeadIn(State),
      SubtitleExport(State, TSPesReader_Teletext, TSTeletextReader1),
      IndexFiles(State),
      Metadata(State),
      state_(State)
{
}

TRunSideOutputs::~TRunSideOutputs()
{
    TSTeletextReader1.SetTSPesReader(nullptr);
    TSPesReader_Teletext.SetTSPacketReader(nullptr);
}

void TRunSideOutputs::Attach(TRemuxLoop& Loop)
{
    TRemuxLoop* loop = &Loop;
    Ac3LeadIn.WriteOutputPacket = [loop](const TRawPacketBuffer& Packet) {
        if (loop->Run.CheckMode())
            return;
        TRawPacketBuffer copy = Packet;
        // The frames belong to their stream: a remapped stream is in the PMT under its new PID only, and frames
        // left under the old one would reach no player.
        loop->Patcher.ApplyPidRemap(copy);
        if (loop->Run.CutMode)
            loop->Output.WriteOutputPacket(copy, -1);
        else
            loop->Output.TSPacketWriter1.WritePacket(copy, -1);
    };
    Loop.Hooks.InsertAC3LeadIn = [this](TRemuxLoop& Sender) {
        Ac3LeadIn.InsertAc3StartFrames(Sender.Run.CutMode, Sender.RemuxPacketReader.TSPacketHeader().ContinuityCounter());
    };
    Loop.Hooks.HoldBackStreamStart = [this](TRemuxLoop&, int Pid, bool PayloadStart) {
        return Ac3LeadIn.IsAc3SurroundContinuation(Pid, PayloadStart);
    };
    Loop.Hooks.PrepareSideOutputs = [this](TRemuxLoop& Sender, const QString& OutputName) {
        PrepareSideOutputs(Sender, OutputName);
    };
    Loop.Hooks.FinishSideOutputs = [this](TRemuxLoop& Sender) { FinishSideOutputs(Sender); };
    Loop.Hooks.CopySourceStreams = [this](TRemuxLoop&, const QString& Source, const QString& Target) {
        Metadata.CopyRecordingStreams(Source, Target);
    };

    SubtitleExport.FindCutAreaOfTime = [loop](int64_t Time) { return loop->CutRules.FindCutAreaOfTime(Time); };
    SubtitleExport.CurrentPcr90k = [loop] { return loop->Run.CurrentPcr; };
    SubtitleExport.OutputPartStartPts = [loop](int Part) { return loop->CutRules.OutputPartStartPts(Part); };
    SubtitleExport.OutputPartEndPts = [loop](int Part) { return loop->CutRules.OutputPartEndPts(Part); };
    SubtitleExport.OutputPartTimeOffset = [loop](int Part) { return loop->CutRules.OutputPartTimeOffset(Part); };
}

void TRunSideOutputs::PrepareSideOutputs(TRemuxLoop& Loop, const QString& OutputName)
{
    indexing_ = IndexFiles.PrepareEnigmaOutput(FileNameFromBytes(QByteArray::fromStdString(Loop.RecordingFileName())), OutputName,
                                               Loop.Output.TSPacketWriter1, Loop.VideoPid(),
                                               state_.VideoFormat.Kind == 2);
    const TSettingLookup& settings = state_.Settings();
    auto on = [&settings](const char* Name) { return settings.Flag(Name); };
    if (on(Setting::CreateSeparateTeletextSubtitleFiles) && on(Setting::TeletextProcessing)) {
        SubtitleExport.CutMode = Loop.Run.CutMode;
        TSPesReader_Teletext.SetTSPacketReader(&Loop.RemuxPacketReader);
        SubtitleExport.WriteTeletextSubtitles(OutputName);
    }
}

void TRunSideOutputs::FinishSideOutputs(TRemuxLoop& Loop)
{
    if (SubtitleExport.SRTWriter1().Active() && !SubtitleExport.SaveSubtitles())
        state_.Log(QStringLiteral("File writing error!"));
    SubtitleExport.StopSubtitles();
    TSPesReader_Teletext.SetTSPacketReader(nullptr);
    if (indexing_ && !IndexFiles.FinishEnigmaOutput(Loop.Output.TSPacketWriter1))
        state_.Log(QStringLiteral("File writing error!"));
    indexing_ = false;
}
