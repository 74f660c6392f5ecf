#include "repair/RunOutput.h"

#include "analysis/RecordingState.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"
#include "repair/CutAreaRules.h"
#include "repair/RemuxRunState.h"
#include "shell/EngineHost.h"
#include "shell/LogPrefixes.h"
#include "toolkit/TSPatReader.h"
#include "toolkit/TSPmtReader.h"

#include <QDir>
#include <QFileInfo>

TRunOutput::TRunOutput(TRecordingState& State, TRemuxRunState& Run, TCutAreaRules& Rules, TTSPatReader& RebuildPat,
                       TTSPmtReader& RebuildPmt)
    : state_(State), run_(Run), rules_(Rules), pat_(RebuildPat), pmt_(RebuildPmt)
{
}

TRunOutput::~TRunOutput()
{
    // A run that never finished leaves nothing behind.
    if (!parts_.empty())
        Finish(false);
}

void TRunOutput::SetPacketBufferSize(int Value)
{
    TSPacketWriter1.SetPacketBufferSize(Value);
    TSPacketWriter2.SetPacketBufferSize(Value);
}

bool TRunOutput::Open()
{
    failed_ = false;
    parts_.clear();
    names_.clear();
    PatContinuityCounter = PmtContinuityCounter = 0;
    TSPacketWriter1.SetTag(0);
    TSPacketWriter2.SetTag(-1);
    run_.PartInUse = 0;
    current_ = &TSPacketWriter1;
    return OpenPart(TSPacketWriter1, 0);
}

bool TRunOutput::OpenPart(TTSPacketWriter& Writer, int Part)
{
    QString finalName = outputFileName_;
    if (state_.OutputFiles.FileCount > 1 && Part > 0 && Part < MaxAreaFiles) {
        TAreaFile& file = state_.OutputFiles.Files[static_cast<size_t>(Part)];
        finalName = QFileInfo(outputFileName_).dir().filePath(QFileInfo(file.FileName).fileName());
        file.FileName = finalName;
    } else if (Part == 0) {
        state_.OutputFiles.Files[0].FileName = finalName;
    }
    auto file = std::make_unique<TOutputDevice>(finalName);
    for (const QString& source : sources_)
        file->AddSource(source);
    QString text;
    if (file->Create()) {
        Writer.SetFileName(FileNameBytes(file->WritePath()).toStdString());
        Writer.SetActive(true);
        if (!Writer.Active())
            text = QStringLiteral("Cannot create ") + finalName + QStringLiteral(": ") +
                   QString::fromLocal8Bit(Writer.Failure().Why.c_str());
    } else {
        text = FailureText(file->Failure());
    }
    if (!text.isEmpty()) {
        failed_ = true;
        state_.Log(TsError(text));
        run_.Report(QtFailure(finalName, text));
        return false;
    }
    parts_.push_back({Part, finalName, &Writer, std::move(file)});
    names_ << finalName;
    return true;
}

TTSPacketWriter& TRunOutput::Current()
{
    return *current_;
}

int TRunOutput::WritePatPmtPackets()
{
    if (run_.CheckMode())
        return 0;
    TTSPacketWriter::PatchContinuityCounter(pat_.PatPacket, PatContinuityCounter);
    WriteOutputPacket(pat_.PatPacket, -1);
    PatContinuityCounter = (PatContinuityCounter + 1) % 16;
    for (int i = 0; i < pmt_.RebuiltPacketCount(); ++i) {
        TRawPacketBuffer& packet = pmt_.RebuiltPackets[static_cast<size_t>(i)];
        TTSPacketWriter::PatchContinuityCounter(packet, PmtContinuityCounter);
        WriteOutputPacket(packet, -1);
        PmtContinuityCounter = (PmtContinuityCounter + 1) % 16;
    }
    return pmt_.RebuiltPacketCount() + 1;
}

void TRunOutput::WritePacketTo(TTSPacketWriter& Writer, TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition)
{
    if (!Writer.WritePacket(Packet, SourceIndex, SourcePosition) && Writer.WriteFailed())
        ++run_.WriteErrors;
}

void TRunOutput::WriteOutputPacket(TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition)
{
    if (state_.OutputFiles.FileCount <= 1) {
        WritePacketTo(TSPacketWriter1, Packet, SourceIndex, SourcePosition);
        return;
    }
    if (run_.CurrentCutArea < 0) {
        state_.Log(QStringLiteral("Cutting area problem"));
        return;
    }
    const int part = rules_.CurrentOutputPart();
    if (part == TSPacketWriter1.Tag()) {
        WritePacketTo(TSPacketWriter1, Packet, SourceIndex, SourcePosition);
        return;
    }
    if (part == TSPacketWriter2.Tag()) {
        WritePacketTo(TSPacketWriter2, Packet, SourceIndex, SourcePosition);
        return;
    }
    TTSPacketWriter* w = nullptr;
    if (run_.PartInUse == TSPacketWriter1.Tag())
        w = &TSPacketWriter2;
    else if (run_.PartInUse == TSPacketWriter2.Tag())
        w = &TSPacketWriter1;
    if (!w) {
        state_.Log(QStringLiteral("File writing error!"));
        return;
    }
    if (w->Active()) {
        if (!w->Flush())
            failed_ = true;
        StoreSize(*w);
    }
    if (!w->Close())
        failed_ = true;
    run_.PartInUse = part;
    w->SetTag(part);
    current_ = w;
    if (!OpenPart(*w, part))
        return;
    state_.Log(QStringLiteral("Opening new file ") + parts_.back().FinalName);
    run_.PacketsWritten += WritePatPmtPackets();
    WritePacketTo(*w, Packet, SourceIndex, SourcePosition);
}

void TRunOutput::StoreSize(TTSPacketWriter& Writer)
{
    const int tag = Writer.Tag();
    if (tag >= 0 && tag < MaxAreaFiles)
        state_.OutputFiles.Files[static_cast<size_t>(tag)].FileSize = Writer.FileSize();
}

bool TRunOutput::Finish(bool Keep)
{
    bool ok = !failed_;
    for (TTSPacketWriter* w : {&TSPacketWriter1, &TSPacketWriter2}) {
        if (!w->Active())
            continue;
        ok = w->Flush() && ok;
        StoreSize(*w);
        ok = w->Close() && ok;
    }
    ok = ok && !TSPacketWriter1.WriteFailed() && !TSPacketWriter2.WriteFailed();
    const bool keep = Keep && ok;
    for (TOpenedPart& p : parts_) {
        if (!keep) {
            p.File->Discard();
        } else if (!p.File->Commit()) {
            state_.Log(TsError(FailureText(p.File->Failure())));
            ok = false;
        }
    }
    parts_.clear();
    failed_ = !ok;
    return ok;
}

int64_t TRunOutput::LogFileSizes()
{
    state_.Log(QStringLiteral("File sizes: "));
    int64_t sum = 0;
    const TFileSeparateEntry& plan = state_.OutputFiles;
    for (int i = 0; i < plan.FileCount && i < MaxAreaFiles; ++i) {
        const TAreaFile& f = plan.Files[static_cast<size_t>(i)];
        state_.Log(QStringLiteral("            ") + f.FileName + QStringLiteral(" ") + FormatByteSize(f.FileSize));
        sum += f.FileSize;
    }
    return sum;
}

QStringList TRunOutput::OutputFileNames() const
{
    return names_;
}

QString TRunOutput::TargetOf(const TTSPacketWriter& Writer) const
{
    for (auto p = parts_.rbegin(); p != parts_.rend(); ++p)
        if (p->Writer == &Writer)
            return p->FinalName;
    return {};
}
