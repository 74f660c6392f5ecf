/*
 * Splits a transport stream into one file per stream and prepares the lists the muxers read.
 * AddStream hangs the readers of each stream on PacketReader, OpenOutputFiles opens the files and
 * starts those readers, and data then arrives through callbacks: PesPacketCompleted writes PES
 * payloads, AC3FrameReceived writes AC-3 and E-AC-3 frame by frame. Both put times on one unbroken
 * line through FollowClock and measure delays from VideoStartPTS. FlushStreams must come before
 * CloseOutputFiles, which frees the readers and settles the files; the track lists rely on the
 * delays and Empty marks these leave.
 */
#include "media/DemuxerModule.h"

#include "analysis/ScanHelpers.h"
#include "media/TsMuxer.h"
#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "shell/EngineHost.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TimeHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <typeinfo>

namespace {

// An AC-3 frame holds 1536 samples; at 48 kHz that is 32 ms, or 32 * 90 = 2880 ticks of the 90 kHz
// clock.
constexpr int AC3FrameDuration = 2'880;
// Damaged stretches logged one by one; later ones are only counted.
constexpr int64_t MaxLoggedStretches = 100;

QString TimeText(int64_t Pts)
{
    return QString::fromStdString(PtsToTimeText(Pts));
}

bool IsAC3Code(uint8_t Code)
{
    return Code == TDemuxerModule::CodeAC3 || Code == TDemuxerModule::CodeEAC3;
}

// Offset of the first 3- or 4-byte start code in Data, -1 when there is none.
int FirstStartCode(const uint8_t* Data, int Length)
{
    // Four-byte codes are found at their first zero: in 80 00 00 00 01 the result is 1, not 2.
    // Fewer than three bytes never enter the loop.
    for (int i = 0; i + 3 <= Length; ++i)
        if (Data[i] == 0 && Data[i + 1] == 0 &&
            (Data[i + 2] == 1 || (i + 4 <= Length && Data[i + 2] == 0 && Data[i + 3] == 1)))
            return i;
    return -1;
}

} // namespace

TDemuxerModule::TDemuxerModule(TEngineHost& Host) : host_(Host)
{
    PacketReader.SetBroadcastStandard(bcs_DVB);
    PacketReader.SetPacketBufferSize(6'000'000);
    PacketReader.SetNotPassReservedPIDForward(true);
    PacketReader.OnNewPacket = [this](TTSPacketReader& Sender) { PacketReaderNewPacket(Sender); };
    PacketReader.OnInvalidPacketEvent = [this](TTSPacketReader&, int64_t PacketNo, const std::string&) { InvalidPacket(PacketNo); };
    // The teletext readers form a chain: packets go to the PES reader, its payloads to the page
    // reader, and finished pages and headers come back through the two events below.
    TSTeleTextPesReader.SetTSPacketReader(&PacketReader);
    TSTeletextReader1.SetTSPesReader(&TSTeleTextPesReader);
    TSTeletextReader1.OnSubtitlePageEvent = [this](TTSTeletextReader&, int, int Page, int, int64_t PTS, PEBU_Packet,
                                                   const std::string& Text, int ErrorCount) {
        TSTeletextReader1SubtitlePageEvent(Page, PTS, Text, ErrorCount);
    };
    TSTeletextReader1.OnSubtitlePageHeaderEvent = [this](TTSTeletextReader&, int Page, int64_t PTS, PEBU_Packet,
                                                         const std::string&, int, TEBU_Language) {
        TSTeletextReader1SubtitlePageHeaderEvent(Page, PTS);
    };
    SRTWriter1.SetTextEncoding(teAnsi);
    MkvToolNix1.Host = &Host;
    MkvToolNix1.OnMessage = [this](TMkvToolNix&, const QString& Text) { MkvToolNix1Message(Text); };
    MkvToolNix1.OnProgress = [this](TMkvToolNix&, int Percent) { MkvToolNix1Progress(Percent); };
}

TDemuxerModule::~TDemuxerModule()
{
    // Reading stops first, because the items' PES readers are attached to PacketReader and must
    // not be called while they are being freed.
    PacketReader.SetActive(false);
    for (auto& item : Items)
        FreeItemReaders(*item);
}

void TDemuxerModule::Log(const QString& Line) const
{
    host_.AddLine(Line);
}

QString TDemuxerModule::PidText(int PID)
{
    return QLatin1Char('$') + PidHex4(PID);
}

// ---- Streams and files ----------------------------------------------------------------------------------

int TDemuxerModule::AddStream(const QString& FileName, const QString& TrackName, int Order, const QString& Language,
                              uint8_t TypeCode, int PID)
{
    // The callbacks below hold this index rather than a pointer. It stays right because a new
    // stream is appended to Items; removing or reordering one would send packets to the wrong
    // file.
    const int index = ItemCount();
    auto item = std::make_unique<TPesReaderItem>();
    item->PID = PID;
    item->FileName = FileName;
    item->TrackName = TrackName;
    item->Order = Order;
    item->Language = Language;
    item->TypeCode = TypeCode;
    item->PesReader = std::make_unique<TTSPesReader>();
    item->PesReader->SetPID(PID);
    item->PesReader->OnPESPacketCompleted = [this, index](TTSPesReader& Sender, int64_t PTS, int, int, int, int, bool) {
        PesPacketCompleted(index, Sender, PTS);
    };
    item->PesReader->SetTSPacketReader(&PacketReader);
    item->Frames.SetKind(!KeepFrameTimes             ? TFrameTimes::TKind::None
                         : TypeCode == CodeH264       ? TFrameTimes::TKind::H264
                         : TypeCode == CodeMpeg2Video ? TFrameTimes::TKind::Mpeg2Video
                         : IsMpegAudio(TypeCode)      ? TFrameTimes::TKind::MpegAudio
                         : IsAC3Code(TypeCode)        ? TFrameTimes::TKind::WholeFrames
                                                      : TFrameTimes::TKind::None);
    if (IsAC3Code(TypeCode)) {
        item->AC3Reader = std::make_unique<TTSAC3Reader>();
        item->AC3Reader->SetTSPesReader(item->PesReader.get());
        item->AC3Reader->OnFrameReceived = [this, index](TTSAC3Reader& Sender, int64_t FramePTS, int64_t PreviousFramePTS) {
            AC3FrameReceived(index, Sender, FramePTS, PreviousFramePTS);
        };
        item->AC3Reader->OnFirstFrameSynch = [this, index](TTSAC3Reader& Sender, int64_t FramePTS, int64_t) {
            FirstAC3Frame(index, Sender, FramePTS);
        };
        item->AC3Reader->OnCRCError = [](TTSAC3Reader&, int, int64_t, int64_t) {};
        // PesPacketCompleted leaves these kinds alone, so its start gate does not apply;
        // AC3FrameReceived tells a fresh stream by its empty file instead.
        item->Started = true;
        item->AC3Reader->SetActive(true);
    }
    Items.push_back(std::move(item));
    return index;
}

bool TDemuxerModule::OpenOutputFiles()
{
    // The origin has to stand before the readers become active, since the first packet may already
    // ask for its place on the time line.
    Times.SetOrigin(VideoStartPTS);
    videoItem_ = -1;
    for (int i = 0; i < ItemCount(); ++i) {
        const TPesReaderItem& item = *Items[size_t(i)];
        if (item.PID == VideoPID && (item.TypeCode == CodeMpeg2Video || item.TypeCode == CodeH264)) {
            videoItem_ = i;
            Times.SetPictureStream(i);
            // The frame length goes in as 90 kHz ticks: 25 frames per second give 90000 / 25 =
            // 3600. A rate of 1 or less counts as unknown and gives 0.
            Items[size_t(i)]->Frames.SetKind(Items[size_t(i)]->Frames.Kind(),
                                             VideoInfo.FrameRate > 1 ? std::llround(90'000 / VideoInfo.FrameRate) : 0);
            break;
        }
    }
    for (auto& item : Items) {
        item->Stream = std::make_unique<TOutputDevice>(item->FileName);
        item->Stream->AddSource(FileNameFromBytes(QByteArray::fromStdString(PacketReader.FileName())));
        // The system's copy of the bytes would otherwise cost the reading a fifth of its time.
        item->Stream->SetWriteBehind(true);
        // When one file cannot be created, the devices of all streams are dropped, so no stream is
        // left half open and the write callbacks, which test Stream, do nothing.
        if (!item->Stream->Create()) {
            failure_ = item->Stream->Failure();
            for (auto& other : Items)
                other->Stream.reset();
            return false;
        }
        item->PesReader->SetActive(true);
    }
    return true;
}

void TDemuxerModule::FlushStreams()
{
    // Damage is normally closed by the next good packet; a stretch that reaches the end of the
    // recording has none, so it is closed here.
    EndDamagedStretch();
    for (auto& item : Items)
        if (item->PesReader) {
            // A recording cut off in the middle of its last PES still holds the whole frames before the cut:
            // the AC-3 reader takes those and checks each by its CRC.
            if (item->AC3Reader) {
                TTSPesHeader& header = item->PesReader->PESHeader();
                header.SetIgnorePaketErrors(header.IgnorePaketErrors() | TPESPaketErrors{pseSizeMismatch});
            }
            item->PesReader->Flush();
        }
    // This comes after the flushing, which can still write a last PES, start a stream and set its
    // delay. Pictures before the start occur with MPEG-2 video, whose early units
    // PesPacketCompleted keeps. With the start at 900000 and the earliest picture at 892800, the
    // file begins 7200 ticks early, so the other streams get 7200 / 90 = 80 ms more delay.
    if (VideoStartPTS < 0 || videoEarliest_ < 0 || videoEarliest_ >= VideoStartPTS)
        return;
    const int lead = static_cast<int>(RoundDivHalfEven(VideoStartPTS - videoEarliest_, 90));
    for (int i = 0; i < ItemCount(); ++i)
        if (i != videoItem_)
            Items[size_t(i)]->DelayMs += lead;
    Log(QStringLiteral("Video PID ") + PidText(VideoPID) + QStringLiteral(" starts with pictures shown ") + QString::number(lead) +
        QStringLiteral(" ms before the first valid video frame: delays of the other streams moved by that"));
}

QStringList TDemuxerModule::UnfollowedStreams() const
{
    QStringList lines;
    for (int i = 0; i < ItemCount(); ++i) {
        const TPesReaderItem& item = *Items[size_t(i)];
        const bool av = item.TypeCode == CodeMpeg2Video || item.TypeCode == CodeH264 || IsMpegAudio(item.TypeCode) ||
                        IsAC3Code(item.TypeCode) || item.TypeCode == CodeAac || item.TypeCode == CodeDts;
        int64_t pts = -1;
        if (av && Times.Unfollowed(i, pts))
            lines << QStringLiteral("PID ") + PidText(item.PID) + QStringLiteral(" at PTS: ") + TimeText(pts);
    }
    return lines;
}

int64_t TDemuxerModule::FollowClock(int ItemIndex, int64_t Packet, int64_t PTS)
{
    // The raw 33-bit PTS goes in and a time on the run's line comes out, which callers compare
    // with VideoStartPTS and with each other. The log gets both: the source's value and the
    // distance from the video start, where a negative start counts as 0.
    const TUnwrappedTimes::TTime t = Times.Follow(ItemIndex, Packet, PTS);
    if (t.NewStretch)
        Log(QStringLiteral("Clock reset on PID ") + PidText(Items[size_t(ItemIndex)]->PID) + QStringLiteral(" at PTS: ") +
            TimeText(PTS) + QStringLiteral(", stream followed at ") + TimeText(t.Time - std::max<int64_t>(VideoStartPTS, 0)) +
            QStringLiteral(" after the start"));
    return t.Time;
}

bool TDemuxerModule::WroteAnyData() const
{
    // Stream is reset by CloseOutputFiles, so this has to be asked before it; afterwards only
    // subtitle text could still give true.
    for (const auto& item : Items)
        if (item->Stream && item->Stream->Size() > 0)
            return true;
    for (int i = 0; i < SRTWriter1.Pages().Count(); ++i) {
        const TPageItem& page = *SRTWriter1.Pages().GetItem(i);
        if (!page.Lines().isEmpty() || !page.PendingText.isEmpty())
            return true;
    }
    return false;
}

bool TDemuxerModule::CloseOutputFiles(bool Keep)
{
    // No packet may arrive any more while files are finished and readers freed. Keep tells a
    // completed run from a dropped one: without it every file is discarded and no subtitle is
    // saved.
    PacketReader.SetActive(false);
    bool ok = true;
    if (SRTWriter1.Active()) {
        // The last subtitle has no header after it: it lasts to the end of the teletext stream, as in a fix run.
        const TTSPesHeader& last = TSTeleTextPesReader.PESHeader();
        // PESHeader still holds the last teletext PES here, so the open subtitles must be ended
        // before the readers are shut down and before SaveAll writes them.
        if (Keep && last.HasPTS())
            SRTWriter1.EndAllSubtitles(last.PTS() + SRTWriter1.PTSOffset(), 0);
        if (Keep && !SRTWriter1.SaveAll()) {
            failure_ = QtFailure(QStringLiteral("Error while saving subtitle files"));
            ok = false;
        }
        SRTWriter1.SetActive(false);
        TSTeletextReader1.SetActive(false);
        TSTeleTextPesReader.SetActive(false);
    }
    for (auto& item : Items) {
        if (item->Stream) {
            // The mark outlives the device: the track lists later use it to pass over this stream.
            // It is set only in a kept run.
            item->Empty = Keep && item->Stream->Size() == 0;
            // An empty file is no stream: none is left for a stream with nothing after the video start.
            if (!Keep || item->Empty)
                item->Stream->Discard();
            else if (!item->Stream->Commit()) {
                if (ok)
                    failure_ = item->Stream->Failure();
                ok = false;
            }
            item->Stream.reset();
        }
        FreeItemReaders(*item);
    }
    return ok;
}

void TDemuxerModule::FreeItemReaders(TPesReaderItem& Item)
{
    // The AC-3 reader goes first because it is attached to the PES reader and would otherwise
    // point at a freed object.
    if (Item.AC3Reader) {
        Item.AC3Reader->SetActive(false);
        Item.AC3Reader.reset();
    }
    if (Item.PesReader) {
        Item.PesReader->SetActive(false);
        Item.PesReader.reset();
    }
}

bool TDemuxerModule::SaveH264Index()
{
    if (IndexFileName.isEmpty())
        return true;
    // An old index is removed even when there is nothing to write, so that none from an earlier
    // run is taken for this one. No name or no lines counts as success.
    QFile::remove(IndexFileName);
    if (IndexLines.isEmpty())
        return true;
    QByteArray bytes;
    for (const QString& line : IndexLines)
        bytes += line.toLatin1() + "\r\n";
    const TOutcome<> saved = TOutputDevice::SaveBytes(IndexFileName, bytes);
    if (!saved.Ok())
        failure_ = saved.Failure();
    return saved.Ok();
}

void TDemuxerModule::DeleteTempFiles()
{
    // The name is cleared only once the file is really gone, so a file that could not be removed
    // keeps its name and a second call tries it again.
    for (auto& item : Items)
        if (!item->FileName.isEmpty() && QFileInfo::exists(item->FileName) && QFile::remove(item->FileName))
            item->FileName.clear();
    for (int i = 0; i < SRTWriter1.Pages().Count(); ++i) {
        const QString name = SRTWriter1.Pages().GetItem(i)->SrtFilename();
        if (!name.isEmpty())
            QFile::remove(name);
    }
}

// ---- Stream kinds ---------------------------------------------------------------------------------------

uint8_t TDemuxerModule::StreamTypeCode(const QString& Description)
{
    const QString d = Description.trimmed().toLower();
    // The first match wins, so the order matters where one text holds another: "tt subtitle"
    // stands before "subtitle" and "eac3" before "ac3". An unknown description gives 0.
    static const std::pair<const char*, uint8_t> Tests[] = {
        {"mpeg1 audio", CodeMpegAudio}, {"mpeg2 video", CodeMpeg2Video}, {"teletext", CodeTeletext},
        {"tt subtitle", CodeTTSubtitle}, {"subtitle", CodeSubtitles},     {"eac3", CodeEAC3},
        {"aac", CodeAac},                {"dts", CodeDts},                {"ac3", CodeAC3},
        {"vc1", CodeVc1},                {"h264", CodeH264},
    };
    for (const auto& [needle, code] : Tests)
        if (d.contains(QLatin1String(needle)))
            return code;
    return 0;
}

QString TDemuxerModule::StreamFileExtension(const QString& Description)
{
    const QString d = Description.trimmed().toLower();
    static const std::pair<const char*, const char*> Tests[] = {
        {"mpeg1 audio", ".mp2"}, {"mpeg2 video", ".m2v"}, {"teletext", ".ttx"}, {"tt subtitle", ".srt"},
        {"subtitle", ".sup"},    {"e-ac3", ".eac3"},      {"aac", ".aac"},      {"dts", ".dts"},
        {"ac3", ".ac3"},         {"vc1", ".vc1"},         {"h264", ".264"},
    };
    for (const auto& [needle, extension] : Tests)
        if (d.contains(QLatin1String(needle)))
            return QString::fromLatin1(extension);
    return QStringLiteral(".es");
}

// ---- Writing PES packets ----------------------------------------------------------------------------------

bool TDemuxerModule::WriteItem(TPesReaderItem& Item, const char* Data, qint64 Length)
{
    if (Item.Stream->Write(Data, Length))
        return true;
    // All streams share writeFailed_, so a full disk gives one log line rather than one for each
    // packet, and failure_ keeps the first cause. Callers that get false skip the frame times and
    // the index, so these describe only data that was written.
    if (!writeFailed_) {
        writeFailed_ = true;
        failure_ = Item.Stream->Failure();
        Log(FailureText(failure_));
    }
    return false;
}

void TDemuxerModule::PesPacketCompleted(int ItemIndex, TTSPesReader& Sender, int64_t PTS)
{
    if (ItemIndex < 0 || ItemIndex >= ItemCount())
        return;
    TPesReaderItem& item = *Items[static_cast<size_t>(ItemIndex)];
    if (!item.Stream || !item.Stream->isOpen())
        return;
    // A PES without a PTS continues the access unit before it: it can neither start a stream nor stray.
    const bool hasPts = Sender.PESHeader().HasPTS();
    // AC-3 and E-AC-3 are written by AC3FrameReceived as whole frames; writing the payload here as
    // well would put the sound in the file twice.
    if (IsAC3Code(item.TypeCode))
        return;
    // From here on PTS is the time on the run's line: after a wrap or a clock reset the raw values would all
    // lie before the video start.
    const int64_t raw = PTS;
    if (hasPts)
        PTS = FollowClock(ItemIndex, Sender.PayloadStartIndex(), raw);
    if (!item.Started) {
        if (!hasPts || (PTS < VideoStartPTS && VideoStartPTS >= 0))
            return;
        item.Started = true;
        const QString start = QStringLiteral("Start writing PID ") + PidText(item.PID) + QStringLiteral(" at PTS: ") + TimeText(raw);
        if (VideoStartPTS < 0) {
            Log(start);
        } else if (item.PID == VideoPID) {
            Log(start + QStringLiteral(" as video"));
        } else {
            // Sound that begins at 901440 against a video start of 900000 is 1440 / 90 = 16 ms
            // late; the track lists hand that to the muxer as its delay.
            item.DelayMs = static_cast<int>(RoundDivHalfEven(PTS - VideoStartPTS, 90));
            Log(start + QStringLiteral(" aligned to video PID ") + PidText(VideoPID) + QStringLiteral(", remaining delay ") +
                QString::number(item.DelayMs) + QStringLiteral(" ms"));
        }
    }
    // UnitDropped carries the decision from a timed PES to the untimed ones after it, so an access
    // unit is dropped or kept as a whole and no tail without its head gets into the file.
    if (!hasPts && item.UnitDropped)
        return;
    // MPEG-2 video keeps its early units; FlushStreams makes up for them by the lead it finds in
    // videoEarliest_.
    item.UnitDropped = hasPts && PTS < VideoStartPTS && item.TypeCode != CodeMpeg2Video;
    if (item.UnitDropped) {
        Log((item.PID == VideoPID ? QStringLiteral("Ignoring straying frame for PID ") : QStringLiteral("Ignoring PES packet for PID ")) +
            PidText(item.PID) + QStringLiteral(" at PTS: ") + TimeText(raw));
        return;
    }
    const TRawPesBuffer& buffer = Sender.Buffer();
    const int start = Sender.PESDataStart();
    const int length = Sender.PESDataLength();
    if (length <= 0 || start < 0 || start + length > buffer.Length)
        return;
    const uint8_t* data = buffer.Data + start;
    const int64_t position0 = item.Stream->Size();
    if (!WriteItem(item, reinterpret_cast<const char*>(data), length))
        return;
    item.Frames.AddData(data, length, PTS, hasPts);
    if (item.PID == VideoPID && (item.TypeCode == CodeH264 || item.TypeCode == CodeMpeg2Video)) {
        if (hasPts && (videoEarliest_ < 0 || PTS < videoEarliest_))
            videoEarliest_ = PTS;
        WriteIndex(item, data, length, PTS, hasPts, position0, item.Stream->Size());
    }
}

void TDemuxerModule::WriteIndex(TPesReaderItem& Item, const uint8_t* Data, int Length, int64_t PTS, bool HasPts,
                                int64_t Position0, int64_t Position1)
{
    // A PES without a PTS belongs to the access unit before it, and so do its pictures.
    const int64_t unitStart = HasPts ? Position0 : LastIndexOffset;
    const int64_t unitPts = HasPts ? PTS : LastIndexPTS;
    if (Item.TypeCode == CodeH264) {
        TSFrameTypeReader1.SetMpegMode(mmH264);
        std::string types;
        // A payload larger than the collecting buffer is not classified and adds nothing to
        // FrameTable; its index line is still written.
        if (Length <= TTSFrameTypeReader::CollectBufferSize)
            TSFrameTypeReader1.ClassifyH264SlicesOf(Data, Length, types);
        // Each slice gives an entry of its own, with type 1 for I, 2 for P and 3 for the rest.
        // Those of one picture share unitPts, which CheckGopTiming uses to count them once.
        for (char t : types)
            FrameTable.push_back({static_cast<uint8_t>(t == 'I' ? 1 : t == 'P' ? 2 : 3), unitStart, unitPts});
    } else {
        TSFrameTypeReader1.SetMpegMode(mmMpeg2);
    }
    // A continuation adds its bytes to the last line: a line of 500 bytes followed by 184 more
    // becomes 684, with offset and PTS kept.
    if (!HasPts) {
        if (!IndexLines.isEmpty())
            SetLastIndexLine(LastIndexOffset, LastIndexLength + (Position1 - Position0), LastIndexPTS);
        return;
    }
    if (Item.TypeCode == CodeH264) {
        // Bytes in front of the first start code end the access unit before; the first PES has none before it.
        const int k = FirstStartCode(Data, Length);
        // With Position0 1000, 500 bytes and the code at k = 6, the line before grows by 6 and the
        // new one gets offset 1006 and length 494, so the lines stay without gap or overlap.
        if (k > 0) {
            if (!IndexLines.isEmpty())
                SetLastIndexLine(LastIndexOffset, LastIndexLength + k, LastIndexPTS);
            Position0 += k;
        }
    }
    IndexLines.append(QString());
    SetLastIndexLine(Position0, Position1 - Position0, PTS);
}

void TDemuxerModule::SetLastIndexLine(int64_t Offset, int64_t Length, int64_t PTS)
{
    // The three fields repeat the last line as numbers, so that WriteIndex can lengthen it without
    // parsing the text back. IndexLines must not be empty here.
    LastIndexOffset = Offset;
    LastIndexLength = Length;
    LastIndexPTS = PTS;
    // "%016llX;%08llX;%016llX", put together by hand: a format call for every access unit cost a tenth of
    // the demultiplexing.
    char16_t line[3 * 16 + 2];
    // The buffer has room for three values of 16 digits and two semicolons, 50 characters: the
    // usual line takes 42, but a length above FFFFFFFF needs more than its 8 digits.
    char16_t* end = line;
    const auto hex = [&end](uint64_t Value, int Width) { end = WriteHex(end, Value, {.Width = Width}); };
    hex(static_cast<uint64_t>(Offset), 16);
    *end++ = u';';
    hex(static_cast<uint64_t>(Length), 8);
    *end++ = u';';
    hex(static_cast<uint64_t>(PTS), 16);
    IndexLines.last() = QString(reinterpret_cast<const QChar*>(line), end - line);
}

// ---- AC-3 and E-AC-3 frames ---------------------------------------------------------------------------------

void TDemuxerModule::FirstAC3Frame(int ItemIndex, TTSAC3Reader& Sender, int64_t FramePTS)
{
    if (ItemIndex < 0 || ItemIndex >= ItemCount())
        return;
    TPesReaderItem& item = *Items[static_cast<size_t>(ItemIndex)];
    const TTSAC3Frame& f = Sender.AC3Frame();
    item.FrameSize = f.FrameSize();
    item.SamplingRate = f.SamplingRate();
    item.AudioMode = QString::fromStdString(f.AC3AudioMode());
    Log(QStringLiteral("First ") + (f.EAC3() ? QStringLiteral("EAC3") : QStringLiteral("AC3")) + QStringLiteral(" frame PID ") +
        PidText(item.PID) + QStringLiteral(" at PTS: ") + TimeText(FramePTS) + QStringLiteral(" / frame size: ") +
        QString::number(f.FrameSize()) + QStringLiteral(" / ") + item.AudioMode + QLatin1Char('/') +
        QString::fromStdString(TTSAC3Reader::SamplingRateText(f.SamplingRate())));
}

void TDemuxerModule::AC3FrameReceived(int ItemIndex, TTSAC3Reader& Sender, int64_t FramePTS, int64_t PreviousFramePTS)
{
    if (ItemIndex < 0 || ItemIndex >= ItemCount())
        return;
    TPesReaderItem& item = *Items[static_cast<size_t>(ItemIndex)];
    if (!item.Stream || !item.Stream->isOpen())
        return;
    const TTSAC3Frame& f = Sender.AC3Frame();
    const QString name = f.EAC3() ? QStringLiteral("EAC3") : QStringLiteral("AC3");
    const int64_t d = f.EAC3() ? f.FrameDurationPTS() : AC3FrameDuration;
    const int64_t half = d / 2;
    const QString pid = PidText(item.PID);
    // The frame's time on the run's line; FramePTS stays the source's value for the log.
    int64_t previous = 0;
    // The time before has to be fetched before FollowClock takes in this frame, or the frame would
    // be compared with itself.
    const bool hadPrevious = Times.LastTime(ItemIndex, previous);
    const int64_t time = FollowClock(ItemIndex, item.PesReader->PayloadStartIndex(), FramePTS);
    // The reader's own previous PTS only says whether there was one; the value used is the one on
    // the run's line, so a wrap does not look like a gap. From here on 0 means none.
    PreviousFramePTS = PreviousFramePTS != 0 && hadPrevious ? previous : 0;
    // Half a frame of leeway picks the frame nearest the start: with 900000 and 2880 per frame,
    // one at 898560 is kept and one at 898559 is not.
    if (time < VideoStartPTS - half)
        return;
    // After a clock reset the audio of the new part may begin before the end of what is written: the frames
    // that would lie over it are passed over, so that the stream keeps its place against the video.
    if (Times.ChangedStretch(ItemIndex) && item.WrittenEnd >= 0 && time + half < item.WrittenEnd)
        return;
    const auto frame = reinterpret_cast<const char*>(f.Data());

    // A damaged frame is replaced by the last one written, read back from the end of the output
    // file, so the sound keeps its length. If that cannot be had, the damaged bytes go in as they
    // are. This path returns before the gap check, but WrittenEnd still moves on by one frame.
    if (!f.CRC_OK()) {
        ++crcErrors_;
        const int64_t written = item.Stream->Size();
        QByteArray last;
        if (item.LastFrameSize > 0 && item.LastFrameSize < written &&
            item.Stream->ReadBack(written - item.LastFrameSize, item.LastFrameSize, last)) {
            if (WriteItem(item, last.constData(), last.size()))
                item.Frames.AddFrame(time);
            Log(name + QStringLiteral(" CRC error on PID ") + pid + QStringLiteral(" at PTS: ") + TimeText(FramePTS) +
                QStringLiteral(" last frame repeated"));
        } else {
            if (WriteItem(item, frame, f.DataLength()))
                item.Frames.AddFrame(time);
            item.LastFrameSize = f.DataLength();
            Log(name + QStringLiteral(" CRC error on PID ") + pid + QStringLiteral(" at PTS: ") + TimeText(FramePTS) +
                QStringLiteral(" last frame could not be repeated"));
        }
        item.WrittenEnd = time + d;
        return;
    }

    const bool startsHere = item.Stream->Size() == 0;
    // Without a video start there is nothing to align to: the stream starts with its own first frame.
    if (startsHere && PreviousFramePTS == 0 && VideoStartPTS >= 0 && time > VideoStartPTS + half)
        PreviousFramePTS = VideoStartPTS - half;
    // m counts the frames put in ahead of this one. For an AC-3 stream whose first frame comes at
    // 908000 with the video start at 900000, the assumed previous time is 898560, the step 9440,
    // and m = 3 - 1 = 2. They get the times 902240 and 905120, and the delay left is (908000 -
    // 5760 - 900000) / 90, rounded to 25 ms.
    int64_t m = 0;
    if (PreviousFramePTS != 0) {
        const int64_t step = time - PreviousFramePTS;
        // Up to one and a half frames the step passes as jitter. A step of 8640 with frames of
        // 2880 is 3 frames, of which one is this frame itself, so 2 are missing.
        if (step > d + half) {
            m = f.FrameDurationPTS() > 0 ? RoundDivHalfEven(step, f.FrameDurationPTS()) - 1 : 0;
            // A jump of minutes is a broken clock rather than lost audio: filling it would write millions of
            // frames and push everything after it out of sync.
            if (m >= 1 && m * f.FrameDurationPTS() > MaxGapFill)
                m = 0;
            if (m >= 1) {
                // Silence is tried only ahead of an AC-3 stream's first frame. Later gaps, E-AC-3
                // and a failed attempt at silence use WriteFrame's other form, after the buffer
                // has been emptied of what the attempt left.
                const bool silence = startsHere && !f.EAC3();
                for (int64_t k = 1; k <= m; ++k) {
                    std::ostringstream bytes;
                    const bool silent = silence && Sender.WriteFrame(bytes, true);
                    if (!silent) {
                        bytes.str(std::string());
                        Sender.WriteFrame(bytes, false);
                    }
                    const std::string out = bytes.str();
                    // The frames put in fill the gap before this one, the first of them earliest.
                    if (WriteItem(item, out.data(), static_cast<qint64>(out.size())))
                        item.Frames.AddFrame(time - (m + 1 - k) * f.FrameDurationPTS());
                    Log(name + QStringLiteral(" missing frame on PID ") + pid + QStringLiteral(" at PTS: ") +
                        TimeText(FramePTS - k * AC3FrameDuration) +
                        (silent ? QStringLiteral(" silence inserted") : QStringLiteral(" last frame repeated")));
                }
                item.LastFrameSize = f.DataLength();
            } else {
                Log(name + QStringLiteral(" gap error on PID ") + pid + QStringLiteral(" at PTS: ") + TimeText(FramePTS) +
                    QStringLiteral(" difference = ") + QString::number(step / 90) + QStringLiteral("ms"));
            }
        } else if (step < half && !f.EAC3()) {
            // A frame that follows too closely is only logged and still written; E-AC-3 is not
            // checked for this.
            Log(name + QStringLiteral(" small PTS delta on PID ") + pid + QStringLiteral(" at PTS: ") + TimeText(FramePTS) +
                QStringLiteral(" [") + QString::number(RoundDivHalfEven(step, 90)) + QStringLiteral("ms]"));
        }
    }
    if (WriteItem(item, frame, f.DataLength()))
        item.Frames.AddFrame(time);
    item.LastFrameSize = f.DataLength();
    item.WrittenEnd = time + d;
    if (startsHere) {
        const QString start = QStringLiteral("Start writing PID ") + pid + QStringLiteral(" at PTS: ") +
                              TimeText(FramePTS - m * AC3FrameDuration);
        if (VideoStartPTS < 0) {
            Log(start);
        } else {
            // The frames put in moved the beginning to an earlier time, so the delay counts from
            // the first of them.
            item.DelayMs = static_cast<int>(RoundDivHalfEven(time - m * AC3FrameDuration - VideoStartPTS, 90));
            Log(start + QStringLiteral(" aligned to video PID ") + PidText(VideoPID) + QStringLiteral(", remaining delay ") +
                QString::number(item.DelayMs) + QStringLiteral(" ms"));
        }
    }
    item.FrameSize = f.FrameSize();
    item.SamplingRate = f.SamplingRate();
    item.AudioMode = QString::fromStdString(f.AC3AudioMode());
}

// ---- Clock and picture checks -------------------------------------------------------------------------------

void TDemuxerModule::InvalidPacket(int64_t PacketNo)
{
    // Packets are counted one by one but reported as a stretch: damageStart_ keeps the first
    // number and damageEnd_ moves on until a good packet or FlushStreams closes it.
    ++invalidPackets_;
    if (damageStart_ < 0)
        damageStart_ = PacketNo;
    damageEnd_ = PacketNo;
}

void TDemuxerModule::EndDamagedStretch()
{
    if (damageStart_ < 0)
        return;
    // Both ends are damaged, hence the + 1: packets 100 to 104 are 5. A good packet would have
    // closed the stretch, so none lies between.
    const int64_t count = damageEnd_ - damageStart_ + 1;
    ++damagedStretches_;
    if (damagedStretches_ <= MaxLoggedStretches) {
        // Each stream goes on behind it; where the clock jumped over it, its streams follow the stretch after it.
        const QString first = QString::fromStdString(HexText(uint64_t(damageStart_), 8));
        const QString where = LastPCR >= 0 ? QStringLiteral(" (after PCR ") + QString::fromStdString(PcrToTimeText(LastPCR)) + QLatin1Char(')')
                                           : QString();
        Log(count == 1 ? QStringLiteral("Damaged packet %1%2: left out of every stream").arg(first, where)
                       : QStringLiteral("Damaged stretch of %1 packets from packet %2 to %3%4: left out of every stream")
                             .arg(count)
                             .arg(first, QString::fromStdString(HexText(uint64_t(damageEnd_), 8)), where));
        if (damagedStretches_ == MaxLoggedStretches)
            Log(QStringLiteral("Further damaged stretches are counted, not logged"));
    }
    damageStart_ = damageEnd_ = -1;
}

void TDemuxerModule::PacketReaderNewPacket(TTSPacketReader& Sender)
{
    // Closed before LastPCR takes this packet's clock, so the log names the last PCR in front of
    // the damage.
    if (damageStart_ >= 0)
        EndDamagedStretch();
    const TTSPacketHeader& header = Sender.TSPacketHeader();
    if (!CarriesPcr(header))
        return;
    const int64_t pcr = header.AdaptationField().PCR().PCR();
    if (LastPCR >= 0) {
        // Modulo 2^33 x 300: the wrap of the clock is no discontinuity.
        const int64_t d = WrapClock(pcr - LastPCR + PcrModulus / 2, PcrModulus) - PcrModulus / 2;
        // Adding half the modulus before the wrap and taking it off after gives the shorter way
        // round, with a sign: from 1000000 before the wrap to 80000 after it, d is 1080000, or 40
        // ms at 27 MHz, and a step back is negative.
        if (d > MaxPcrStep || d < 0)
            Log(QStringLiteral("PCR discontinuity at PCR: ") + QString::fromStdString(PcrToTimeText(pcr)) + QLatin1Char(' ') +
                QString::number(RoundDivHalfEven(d, 27'000)) + QStringLiteral("ms"));
    }
    LastPCR = pcr;
}

void TDemuxerModule::CheckGopTiming()
{
    // This only writes to the log. WriteIndex fills FrameTable for H.264 alone, so it leaves
    // nothing to check for an MPEG-2 video; a rate of 0 would divide by zero below.
    const double fps = VideoInfo.FrameRate;
    if (fps <= 0)
        return;
    const size_t count = FrameTable.size();
    const auto nextI = [&](size_t From) {
        for (size_t i = From; i < count; ++i)
            if (FrameTable[i].PictureType == 1)
                return i;
        return count;
    };
    try {
        for (size_t a = 0; a < count;) {
            const size_t c = nextI(a);
            const size_t d = c < count ? nextI(c + 1) : count;
            const size_t f = d < count ? nextI(d + 1) : count;
            if (f >= count)
                break;
            const int64_t first = FrameTable[c].PTS;
            const int64_t next = FrameTable[d].PTS;
            // The pictures are counted by their PTS: both fields of a frame, and the slices of a picture, come
            // in one PES and share its PTS.
            QSet<int64_t> pictures;
            for (size_t i = c; i < std::min(count, c + (f - a)); ++i)
                if (FrameTable[i].PTS >= first && FrameTable[i].PTS < next)
                    pictures.insert(FrameTable[i].PTS);
            const auto expected = static_cast<int64_t>(std::nearbyint(double(pictures.size()) * 90'000 / fps));
            if (next - first != expected)
                Log(TimeText(first) + QStringLiteral(" -> ") + TimeText(next - first) + QLatin1Char('/') + TimeText(expected));
            a = f + 1;
        }
    } catch (const std::exception& e) {
        Log(QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    }
}

// ---- Teletext subtitles -------------------------------------------------------------------------------------

void TDemuxerModule::TSTeletextReader1SubtitlePageEvent(int Page, int64_t PTS, const std::string& Text, int ErrorCount)
{
    // Text with more than one error is dropped, and so is anything while the writer is inactive.
    // PTSOffset moves text and ends alike, so both events must add it.
    if (ErrorCount <= 1 && SRTWriter1.Active())
        SRTWriter1.AddText(Page, QString::fromStdString(Text), PTS + SRTWriter1.PTSOffset(), 0);
}

void TDemuxerModule::TSTeletextReader1SubtitlePageHeaderEvent(int Page, int64_t PTS)
{
    if (SRTWriter1.Active())
        SRTWriter1.EndSubtitle(Page, PTS + SRTWriter1.PTSOffset(), 0);
}

// ---- The muxer side -----------------------------------------------------------------------------------------

bool TDemuxerModule::Skipped(const TPesReaderItem& Item) const
{
    // Asking also logs, so callers put this test last in their conditions: a stream that is not
    // meant for the muxer at hand is then not reported.
    if (Item.Empty)
        Log(QStringLiteral("No data for PID ") + PidText(Item.PID) + QStringLiteral(", stream left out"));
    return Item.Empty;
}

QString TDemuxerModule::FrameRateText() const
{
    return TTsMuxer::FrameRateText(VideoInfo.FrameRate);
}

QStringList TDemuxerModule::TsMuxerMetaLines(int Mode)
{
    const QString option = TTsMuxer::OptionLine(Mode);
    if (option.isEmpty())
        return {};
    QStringList lines{option};
    const auto quoted = [this](const QString& Name, bool& Ok) {
        // The name goes between quotes as it is, so one that IsSafeFileName refuses stops the
        // whole list: ok turns false, and an empty list with failure_ set comes back.
        if (!TTsMuxer::IsSafeFileName(Name)) {
            failure_ = QtFailure(QStringLiteral("File name not allowed in the tsMuxeR meta file: ") + Name);
            Ok = false;
        }
        return QLatin1Char('"') + Name + QLatin1Char('"');
    };
    bool ok = true;
    for (const auto& item : Items) {
        if (item->PID != VideoPID || (item->TypeCode != CodeMpeg2Video && item->TypeCode != CodeH264) || Skipped(*item))
            continue;
        lines << (item->TypeCode == CodeH264 ? QStringLiteral("V_MPEG4/ISO/AVC, ") : QStringLiteral("V_MPEG-2, ")) +
                     quoted(item->FileName, ok) + QStringLiteral(", fps=") + FrameRateText();
        break;
    }
    std::vector<const TPesReaderItem*> audio;
    // A negative Order leaves the sound out here, while FillMkvMergeTracks puts it last. E-AC-3 is
    // not taken either.
    for (const auto& item : Items)
        if ((IsMpegAudio(item->TypeCode) || item->TypeCode == CodeAC3) && item->Order >= 0 && !Skipped(*item))
            audio.push_back(item.get());
    std::stable_sort(audio.begin(), audio.end(), [](const TPesReaderItem* A, const TPesReaderItem* B) { return A->Order < B->Order; });
    for (const TPesReaderItem* item : audio) {
        QString line = (item->TypeCode == CodeAC3 ? QStringLiteral("A_AC3, ") : QStringLiteral("A_MP3, ")) + quoted(item->FileName, ok);
        if (item->DelayMs != 0)
            line += QStringLiteral(", timeshift=") + QString::number(item->DelayMs) + QStringLiteral("ms");
        lines << line + TTsMuxer::LanguagePart(item->Language);
    }
    return ok ? lines : QStringList();
}

bool TDemuxerModule::WriteTsMuxerMeta(int Mode)
{
    const QStringList lines = TsMuxerMetaLines(Mode);
    if (lines.isEmpty())
        return false;
    if (!TTsMuxer::WriteMetaFile(MetaFileName, lines)) {
        failure_ = QtFailure(QStringLiteral("Cannot write ") + MetaFileName);
        return false;
    }
    for (const QString& line : lines)
        MuxerLog += line + QStringLiteral("\r\n");
    return true;
}

void TDemuxerModule::FillMkvMergeTracks()
{
    TTrackCollection& tracks = MkvToolNix1.Tracks;
    tracks.clear();
    for (const auto& item : Items) {
        if (item->PID != VideoPID || (item->TypeCode != CodeMpeg2Video && item->TypeCode != CodeH264) || Skipped(*item))
            continue;
        TTrackItem t;
        t.Filename = item->FileName;
        t.Language = QStringLiteral("und");
        t.Trackname = !item->TrackName.isEmpty() ? item->TrackName
                      : item->TypeCode == CodeH264 ? QStringLiteral("Video H264")
                                                   : QStringLiteral("Video MPEG2");
        t.TrackType = trtVideo;
        t.FramesPerSecond = VideoInfo.FrameRate;
        t.FrameTimes = FrameTimesOf(*item);
        // The one video track is the one to show: players that honour the flag pass over a track without it.
        t.isDefault = true;
        tracks.push_back(t);
        break;
    }
    std::vector<std::pair<int, TTrackItem>> audio;
    int n = 0;
    for (const auto& item : Items) {
        if (!IsMpegAudio(item->TypeCode) && item->TypeCode != CodeAC3)
            continue;
        // Counted before Skipped is asked, so names follow the streams' places: with the second of
        // three left out, the others are still numbered 1 and 3.
        ++n;
        if (Skipped(*item))
            continue;
        TTrackItem t;
        t.Filename = item->FileName;
        t.Language = item->Language.isEmpty() ? QStringLiteral("und") : item->Language;
        const QString kind = item->TypeCode == CodeAC3       ? QStringLiteral("Audio AC3 ")
                             : item->TypeCode == CodeMpegAudio2 ? QStringLiteral("Audio MPEG1 ")
                                                                : QStringLiteral("Audio MPEG2 ");
        t.Trackname = item->TrackName.isEmpty() ? kind + QString::number(n) : item->TrackName;
        t.TrackType = trtAudio;
        t.Delay = item->DelayMs;
        t.FrameTimes = FrameTimesOf(*item);
        t.isDefault = item->PID == DefaultAudioPID;
        // Sound without an order gets the largest key and so comes after the rest; the stable sort
        // keeps such streams as they were added.
        audio.emplace_back(item->Order < 0 ? std::numeric_limits<int>::max() : item->Order, t);
    }
    std::stable_sort(audio.begin(), audio.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& a : audio)
        tracks.push_back(a.second);
    MkvToolNix1.SubtitleStart = VideoStartPTS;
    for (const TSrtTrack& s : SrtTracks) {
        if (!QFileInfo(s.FileName).isFile())
            continue;
        TTrackItem t;
        t.Filename = s.FileName;
        t.Language = s.Language;
        t.Trackname = s.TrackName;
        t.TrackType = trtSubtitle;
        t.isDefault = s.IsDefault;
        tracks.push_back(t);
    }
}

std::vector<int64_t> TDemuxerModule::FrameTimesOf(TPesReaderItem& Item) const
{
    std::vector<int64_t> times = Item.Frames.PresentationTimes();
    // An empty result is no failure: it goes into the track as it is, and sound tracks also carry
    // the delay worked out while writing.
    if (times.empty()) {
        Log(QStringLiteral("No frame times for PID ") + PidText(Item.PID) + QStringLiteral(": the streams are placed by their delays"));
        return {};
    }
    // Pictures shown before the first usable one (an open group of pictures) lie before the start.
    const auto since = [this](int64_t Time) {
        const int64_t d = Time - std::max<int64_t>(VideoStartPTS, 0);
        return d < 0 ? QLatin1Char('-') + TimeText(-d) : TimeText(d);
    };
    Log(QStringLiteral("PID ") + PidText(Item.PID) + QStringLiteral(": %1 frames from ").arg(times.size()) + since(times.front()) +
        QStringLiteral(" to ") + since(times.back()) + QStringLiteral(" after the video start"));
    return times;
}

std::vector<TMp4ListEntry> TDemuxerModule::ListMp4Files(QString& Listing) const
{
    std::vector<TMp4ListEntry> files;
    Listing.clear();
    // The H.264 video comes first, then the sound in the order it was added; Order plays no part
    // here. An MPEG-2 video is not listed. The search ends at the first match even when that video
    // is empty and left out.
    for (const auto& item : Items)
        if (item->TypeCode == CodeH264 && item->PID == VideoPID) {
            if (!Skipped(*item))
                files.push_back({item->FileName, item->Language, item->TypeCode, item->DelayMs});
            break;
        }
    for (const auto& item : Items)
        if ((IsMpegAudio(item->TypeCode) || item->TypeCode == CodeAC3) && !Skipped(*item))
            files.push_back({item->FileName, item->Language, item->TypeCode, item->DelayMs});
    for (const TMp4ListEntry& f : files)
        Listing += QFileInfo(f.FileName).fileName() + QStringLiteral("\r\n");
    return files;
}

void TDemuxerModule::TSMuxer_DosCommandNewLine(const QString& Line)
{
    int percent = 0;
    // Progress lines only move the percentage and stay out of the log; OnMuxProgress may be unset.
    if (TTsMuxer::ProgressOfLine(Line, percent)) {
        MuxPercent = percent;
        if (OnMuxProgress)
            OnMuxProgress(percent, 100);
        return;
    }
    MuxerLog += Line + QStringLiteral("\r\n");
}

void TDemuxerModule::MkvToolNix1Message(const QString& Text)
{
    MkvMergeLog += Text + QStringLiteral("\r\n");
}

void TDemuxerModule::MkvToolNix1Progress(int Percent)
{
    if (OnMuxProgress)
        OnMuxProgress(Percent, 100);
}
