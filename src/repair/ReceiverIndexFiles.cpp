#include "repair/ReceiverIndexFiles.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SettingsCatalogue.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TSPacketWriter.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TSStreamType.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

constexpr int MaxScannedPids = 64;

bool CopyReplacing(const QString& From, const QString& To)
{
    if (QFileInfo(From).absoluteFilePath() == QFileInfo(To).absoluteFilePath())
        return true;
    return TOutputDevice::CopyFile(From, To);
}

} // namespace

TReceiverIndexFiles::TReceiverIndexFiles(TRecordingState& State) : state_(State) {}

QString TReceiverIndexFiles::CompanionName(const QString& Name, const QString& Extension)
{
    const QFileInfo info(Name);
    const QString suffix = info.suffix();
    return (suffix.isEmpty() ? Name : Name.left(Name.size() - suffix.size() - 1)) + Extension;
}

bool TReceiverIndexFiles::PrepareEnigmaOutput(const QString& SourceName, const QString& OutputName,
                                              TTSPacketWriter& Writer, int VideoPid, bool H264)
{
    builder1_.SetPID(-1);
    const TSettingLookup& settings = state_.Settings();
    const int mode = settings.Integer(Setting::OutputPostprocessing, 0);
    builder1_.SetMPEGType(H264 ? amt_H264 : amt_MPEG2);
    if (state_.OutputFiles.FileCount > 1)
        return false;
    const QString eit = CompanionName(SourceName, QStringLiteral(".eit"));
    if (mode != 1) {
        if (!NativeExists(eit) || !NativeExists(CompanionName(SourceName, QStringLiteral(".ts.ap"))) ||
            !NativeExists(CompanionName(SourceName, QStringLiteral(".ts.sc"))))
            return false;
        state_.Log(QStringLiteral("Enigma file format detected"));
    }
    if (NativeExists(eit))
        CopyReplacing(eit, CompanionName(OutputName, QStringLiteral(".eit")));
    const QString meta = CompanionName(SourceName, QStringLiteral(".ts.meta"));
    if (NativeExists(meta))
        CopyReplacing(meta, CompanionName(OutputName, QStringLiteral(".ts.meta")));
    builder1_.SetPID(VideoPid);
    builder1_.Reset();
    builder1_.SetFileName(OutputName.toStdString());
    Writer.OnProcessing = [this](TTSPacketWriter& Sender, PRawPacketBuffer Packet) {
        WriterProcessingPacket(Sender, Packet);
    };
    return true;
}

void TReceiverIndexFiles::WriterProcessingPacket(TTSPacketWriter&, PRawPacketBuffer Packet)
{
    if (Packet)
        builder1_.ProcessPacket(*Packet);
}

bool TReceiverIndexFiles::FinishEnigmaOutput(TTSPacketWriter& Writer)
{
    bool ok = true;
    if (builder1_.PID() >= 0)
        ok = builder1_.SaveFiles();
    Writer.OnProcessing = nullptr;
    builder1_.SetPID(-1);
    return ok;
}

bool TReceiverIndexFiles::Enigmaapsc1Click(const QString& FileName)
{
    state_.ResetRecordingState();
    int pid = -1;
    TAPSCMpegType type = amt_MPEG2;
    if (!FindVideoPid(FileName, pid, type))
        return false;

    TTSPacketReader reader;
    reader.SetFileName(FileName.toStdString());
    reader.SetActive(true);
    if (!reader.Active())
        return false;
    builder2_.SetFileName(FileName.toStdString());
    builder2_.SetPID(pid);
    builder2_.SetMPEGType(type);
    builder2_.Reset();
    TEngineHost& host = state_.Host();
    host.BeginProgress(type == amt_H264 ? QStringLiteral("Build Index H264") : QStringLiteral("Build Index MPEG2"));
    reader.GotoFirstPacket();
    const int64_t count = reader.PacketCount();
    bool stopped = false;
    while (!reader.Eof()) {
        builder2_.ProcessPacket(reader.CurrentPacket);
        reader.NextPacket();
        if (reader.PacketIndex() % 10'000 == 0) {
            host.SetProgress(reader.PacketIndex(), count);
            host.ProcessMessages();
            if (host.StopRequested()) {
                stopped = true;
                break;
            }
        }
    }
    // An index of part of the file would point a receiver at the wrong places: nothing is saved.
    const bool ok = !stopped && builder2_.SaveFiles();
    host.EndProgress();
    reader.SetActive(false);
    return ok;
}

bool TReceiverIndexFiles::FindVideoPid(const QString& FileName, int& Pid, TAPSCMpegType& Type)
{
    TTSPacketReader reader;
    reader.SetFileName(FileName.toStdString());
    reader.SetActive(true);
    if (!reader.Active())
        return false;
    const int64_t depth = TRecordingState::PidScanDepth;
    // The PIDs in the order they first appear, then their codecs named from the PES payloads.
    std::vector<int> pids;
    std::vector<bool> seen(PidCount, false);
    reader.GotoFirstPacket();
    while (!reader.Eof() && reader.PacketIndex() < depth) {
        const TTSPacketHeader& h = reader.TSPacketHeader();
        if (h.Valid() && h.PID() >= 0x20 && h.PID() < NullPID && !seen[static_cast<size_t>(h.PID())] &&
            static_cast<int>(pids.size()) < MaxScannedPids) {
            seen[static_cast<size_t>(h.PID())] = true;
            pids.push_back(h.PID());
        }
        reader.NextPacket();
    }
    std::vector<std::unique_ptr<TTSPesReader>> pesReaders;
    std::vector<std::unique_ptr<TTSStreamTypeReader>> typeReaders;
    for (int pid : pids) {
        auto pes = std::make_unique<TTSPesReader>();
        auto type = std::make_unique<TTSStreamTypeReader>();
        pes->SetPID(pid);
        pes->SetTSPacketReader(&reader);
        type->SetPID(pid);
        type->SetTSPesReader(pes.get());
        pes->SetActive(true);
        type->SetActive(true);
        pesReaders.push_back(std::move(pes));
        typeReaders.push_back(std::move(type));
    }
    reader.GotoFirstPacket();
    while (!reader.Eof() && reader.PacketIndex() < depth)
        reader.NextPacket();
    for (auto& pes : pesReaders)
        pes->DispatchPES();
    for (size_t i = 0; i < pids.size(); ++i) {
        const QString name =
            QString::fromStdString(TTSStreamTypeReader::StreamTypeName(typeReaders[i]->MostFrequentType())).toLower();
        // "mpeg2 audio" names audio: only a video stream has pictures to index.
        if (name.contains(QLatin1String("h264"))) {
            Pid = pids[i];
            Type = amt_H264;
            break;
        }
        if (name.contains(QLatin1String("mpeg2 video"))) {
            Pid = pids[i];
            Type = amt_MPEG2;
            break;
        }
    }
    for (auto& type : typeReaders)
        type->SetTSPesReader(nullptr);
    for (auto& pes : pesReaders)
        pes->SetTSPacketReader(nullptr);
    reader.SetActive(false);
    return Pid >= 0;
}
