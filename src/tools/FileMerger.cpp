/*
 * Joins several transport stream recordings into one destination file. Adding a source analyses
 * its packet size, partial packets at both ends and first and last PCR; the list order lives in
 * sources_, the results in records_, and the two are matched by file name. StartMerge asks its
 * questions first, because the answers in FixTimers and CutToPacketSize decide which of three copy
 * modes Merge picks. RunFrame then runs that mode's body on a temporary output, checks that the
 * packet grid runs through, commits or discards, reports and saves a log. While copying, the
 * bodies share the progress fields, the abort flag and the list of placements.
 */
#include "tools/FileMerger.h"

#include "analysis/PartFiles.h"
#include "analysis/RecordingState.h"
#include "analysis/ScanHelpers.h"
#include "platform/FailureText.h"
#include "shell/ClockTexts.h"
#include "shell/EngineHost.h"
#include "platform/NativeFileName.h"
#include "platform/SystemHelpers.h"
#include "shell/LanguageStringDB.h"
#include "toolkit/SectionHelpers.h"
#include "toolkit/TSPacketReader.h"
#include "toolkit/TimeHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Limits the PCR search from each end of a file, so that a long recording without PCR does not
// have to be read through. With 188-byte packets this is 18.8 MB per direction.
constexpr int PcrSearchPackets = 100'000;
// Must stay a multiple of 188: the TS packet mode tests its byte counter for an exact multiple of
// this value, and the counter grows by one packet at a time. 1,880,000 bytes are 10,000 packets.
constexpr int64_t TsProgressBytes = 1'880'000;
// The shortest repeat in bytes that counts as an overlap. With 188-byte packets five packets (940
// bytes) are too few and six (1,128 bytes) are enough.
constexpr int MinOverlap = 1'025;

QString NameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

int Percent(int64_t Part, int64_t Whole)
{
    // An unknown or empty total gives 0 instead of a division by zero. The clamp below keeps the
    // result at 100 when more is written than was calculated.
    if (Whole <= 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(Part * 100 / Whole, 0, 100));
}

QString DurationText(int64_t Ms)
{
    // Milliseconds are cut off, not rounded: 3,725,999 ms become 3,725 s and so 01:02:05. The
    // hours are padded to two digits but may grow longer.
    const int64_t s = Ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TFileMerger::TFileMerger(TRecordingState& State, TToolTexts Texts) : TStreamTool(State, std::move(Texts)) {}

TFileMerger::~TFileMerger() = default;

void TFileMerger::InitDialog()
{
    // Both lists are emptied together, since each source needs its record. DestinationFolder is
    // left as it is, so the next first source can still take its default destination from there.
    sources_.clear();
    records_.clear();
    MergeLog.clear();
    DestinationFileName.clear();
    CutToPacketSize = false;
    CutQuestionAsked = false;
    if (OnSourcesChanged)
        OnSourcesChanged(*this);
}

// ---- Analysis -------------------------------------------------------------------------------------------

int TFileMerger::AnalyseSourceFile(const QString& FileName, TMergeFileList& Record)
{
    // The record is reset and named before anything can fail, so a caller that adds the file
    // despite a result of 0 still has an entry that can be found by its name.
    Record = TMergeFileList();
    Record.FileName = FileName;
    TTSPacketReader reader;
    reader.SetFileName(FileNameBytes(FileName).toStdString());
    reader.SetActive(true);
    if (!reader.Active())
        return 0;
    Record.FileSize = reader.FileSize();
    if (!reader.DetectPacketStart()) {
        reader.SetActive(false);
        return 0;
    }
    Record.PacketSize = reader.FilePacketSize();
    // Whatever stands before the first detected packet, usually the rest of a packet cut at the
    // start of a part.
    Record.LeadingBytes = static_cast<int32_t>(reader.PacketPosition());
    if (Record.PacketSize > 0) {
        // Leading bytes, whole packets and trailing bytes add up to the file size. A file of 1,000
        // bytes with 10 leading bytes and 188-byte packets has 5 packets (940 bytes) and 50
        // trailing bytes.
        Record.PacketCount = (Record.FileSize - Record.LeadingBytes) / Record.PacketSize;
        Record.TrailingBytes = static_cast<int32_t>((Record.FileSize - Record.LeadingBytes) % Record.PacketSize);
    }
    // Reads the PCR of the current packet, or returns false and leaves Pcr untouched. Null packets
    // (PID 0x1FFF) are passed over, as they belong to no programme and carry no clock.
    const auto pcrOf = [&reader](int64_t& Pcr) {
        const TTSPacketHeader& h = reader.TSPacketHeader();
        if (!h.Valid() || h.PID() == 0x1FFF || !CarriesPcr(h))
            return false;
        Pcr = h.AdaptationField().PCR().PCR();
        return true;
    };
    for (int n = 0; n < PcrSearchPackets && !reader.Eof(); ++n) {
        if (pcrOf(Record.FirstPCR)) {
            Record.FirstPCRFound = true;
            break;
        }
        reader.NextPacket();
    }
    // The last PCR is searched backwards from the end, which avoids reading the whole file. The
    // search stops at the first valid packet or after the packet limit.
    if (reader.FindLastValidPacket()) {
        for (int n = 0; n < PcrSearchPackets && reader.PacketIndex() >= reader.FirstValidPacket(); ++n) {
            if (pcrOf(Record.LastPCR)) {
                Record.LastPCRFound = true;
                break;
            }
            const int64_t index = reader.PacketIndex();
            reader.PreviousPacket();
            // The index no longer changes when the reader cannot step back; without this test the
            // same packet would be examined until the limit is reached.
            if (reader.PacketIndex() == index)
                break;
        }
    }
    reader.SetActive(false);
    return Record.PacketSize;
}

// ---- Adding and removing --------------------------------------------------------------------------------

bool TFileMerger::AskAddInvalid(const QString& FileName)
{
    const QString question = Text("The File ", "Datei ") + NameOf(FileName) +
                             Text(" seems not to have a valid TS structure!", " scheint keine TS-Struktur zu haben!") +
                             QLatin1Char('\r') + Text("Add the file nevertheless?", "Datei trotzdem hinzufügen?");
    return Host().ConfirmationDlg(question) == TModalResult::mrYes;
}

// Ask decides only whether a file too short for one packet is dropped without a word. The question
// about a missing TS structure comes for either value, and a yes adds the file with a packet size
// of 0.
void TFileMerger::AddAnalysed(const QString& FileName, bool Ask)
{
    TMergeFileList record;
    const int packetSize = AnalyseSourceFile(FileName, record);
    // 188 bytes is the smallest file that can hold a TS packet, so anything up to 187 bytes is not
    // worth a question.
    if (Ask && record.FileSize <= 187)
        return;
    if (packetSize == 0 && !AskAddInvalid(FileName))
        return;
    AddSourceEntry(record);
}

void TFileMerger::AddSourceFiles(const QStringList& FileNames)
{
    // Only a single chosen file is tried as the information file of a receiver recording; a title
    // found in it brings in all parts of its folder. In a selection of several files each one is
    // treated as a source.
    if (FileNames.size() == 1) {
        if (!TPartFiles::ReadReceiverRecordingTitle(FileNames.front()).isEmpty())
            ImportReceiverRecording(FileNames.front());
        else
            AddAnalysed(FileNames.front(), true);
        return;
    }
    QStringList names = FileNames;
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    // Equal extensions mean that the names themselves carry the order, so the alphabetical order
    // stays. Differing ones, such as .001 and .002, may number the parts.
    if (!SameExtensions(names))
        names = OrderByExtensionNumber(names);
    for (const QString& name : names) {
        if (OnStatusText)
            OnStatusText(*this, QStringLiteral("Import: ") + NameOf(name));
        AddAnalysed(name, true);
    }
    // An empty text clears the last import message.
    if (OnStatusText)
        OnStatusText(*this, QString());
}

void TFileMerger::ImportReceiverRecording(const QString& InfoFileName)
{
    const QString title = TPartFiles::ReadReceiverRecordingTitle(InfoFileName);
    if (title.isEmpty())
        return;
    const QString folder = QFileInfo(InfoFileName).absolutePath();
    const bool tsParts = NameOf(InfoFileName).toLower() == QLatin1String("info3.dvr");
    QStringList parts;
    TPartFiles::ListPartFiles(folder, &parts, tsParts);
    // Set before the parts are added: AddSourceEntry derives a name from the first part only while
    // the destination is still empty, so the recording's title wins.
    DestinationFileName = TPartFiles::JoinFolder(folder, title + QStringLiteral(".ts"));
    for (const QString& part : parts)
        AddAnalysed(TPartFiles::JoinFolder(folder, part), false);
}

void TFileMerger::AddSourceEntry(const TMergeFileList& Record)
{
    // Only the first source proposes a destination, and only if none is set. For "film.001" it is
    // "film_merged.ts", in DestinationFolder if that is an existing folder, otherwise beside the
    // source.
    if (sources_.isEmpty() && DestinationFileName.isEmpty()) {
        const QFileInfo info(Record.FileName);
        const QString name = info.completeBaseName() + QStringLiteral("_merged.ts");
        DestinationFileName = !DestinationFolder.isEmpty() && QFileInfo(DestinationFolder).isDir()
                                  ? TPartFiles::JoinFolder(DestinationFolder, name)
                                  : TPartFiles::JoinFolder(info.path(), name);
    }
    // Further files beyond the limit are ignored without a message and without a change event.
    if (sources_.size() >= MaxSources)
        return;
    // A file can be in the list only once, and case does not count. A repeated file changes
    // nothing, but the change event is still sent.
    const bool appended = !sources_.contains(Record.FileName, Qt::CaseInsensitive);
    if (appended) {
        sources_ << Record.FileName;
        // The record goes to the end just as the name does, which keeps both lists equally long.
        // Their order may differ once sources have been moved.
        records_.resize(static_cast<size_t>(sources_.size()));
        records_.back() = Record;
    }
    if (OnSourcesChanged)
        OnSourcesChanged(*this);
    Host().ProcessMessages();
    // The question comes at most once per merge, and only for a newly added part with known
    // packets that has another part before it.
    if (CutQuestionAsked || !appended || records_.size() < 2 || Record.PacketSize <= 0)
        return;
    // Asked whenever the junction breaks the packet grid, also when only the part before ends in a partial
    // packet: copied whole, every later packet would stand off the grid.
    const TMergeFileList& previous = records_[records_.size() - 2];
    // Units of 192 bytes beside packets of 188 are joined packet by packet (ChooseMode): nothing to cut.
    if (previous.PacketSize > 0 && previous.PacketSize != Record.PacketSize)
        return;
    // The partial packet at the end of the part before and the one at the start of this part must
    // add up to one packet or to nothing. With 60 bytes left over before and 128 leading bytes
    // here the sum is 188, so the cut packet is whole again in the output.
    const int64_t junction = Record.LeadingBytes + (previous.FileSize - previous.LeadingBytes) % Record.PacketSize;
    if (junction == Record.PacketSize || junction == 0)
        return;
    AskCutToPacketSize(Record.FileName);
}

void TFileMerger::AskCutToPacketSize(const QString& FileName)
{
    // Set before the dialog opens and whatever the answer is, so a no is also remembered and
    // adding more parts does not ask again. Merge and InitDialog clear it.
    CutQuestionAsked = true;
    const QString question = NameOf(FileName) + QLatin1Char('\r') +
                             Text("File is not starting with valid TS data!", "Datei beginnt nicht mit gültigen TS-Daten!") +
                             QLatin1Char('\r') +
                             Text("Cutting file to valid TS packet size?", "Datei auf TS-Paketgröße zurechtschneiden?");
    if (Host().ConfirmationDlg(question) == TModalResult::mrYes)
        CutToPacketSize = true;
}

// The way from a place in sources_ to its analysis. An index into sources_ must not be used for
// records_, as MoveSource reorders only the names. The comparison is exact, which works because
// both lists take the name from the same record.
int TFileMerger::FindSourceRecord(const QString& FileName) const
{
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].FileName == FileName)
            return static_cast<int>(i);
    return -1;
}

// Expects that the name has already left sources_, because the list of records is brought to that
// length at the end. Called the other way round, the resize would add an empty record.
void TFileMerger::RemoveSourceRecord(const QString& FileName)
{
    const int index = FindSourceRecord(FileName);
    if (index >= 0)
        records_.erase(records_.begin() + index);
    records_.resize(static_cast<size_t>(sources_.size()));
}

void TFileMerger::RemoveSource(int Index)
{
    if (Index < 0 || Index >= sources_.size())
        return;
    const QString name = sources_.takeAt(Index);
    RemoveSourceRecord(name);
    if (OnSourcesChanged)
        OnSourcesChanged(*this);
}

void TFileMerger::MoveSource(int From, int To)
{
    if (From < 0 || To < 0 || From >= sources_.size() || To >= sources_.size() || From == To)
        return;
    // The records stay where they are and are looked up by name, so the analysis need not be
    // repeated or moved along.
    sources_.move(From, To);
    if (OnSourcesChanged)
        OnSourcesChanged(*this);
}

bool TFileMerger::SameExtensions(const QStringList& FileNames)
{
    // An empty list counts as equal: the loop does not run, and front() is not called on it.
    for (const QString& name : FileNames)
        if (QFileInfo(name).suffix().compare(QFileInfo(FileNames.front()).suffix(), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// Collects the digits of the extension, wherever they stand in it: "film.r02" gives 2, "film.007"
// gives 7. Without a dot, without a digit or with a number too large for an int the result is -1,
// which means not numbered.
int TFileMerger::ExtensionNumber(const QString& FileName)
{
    const QString name = NameOf(FileName);
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return -1;
    QString digits;
    for (const QChar c : name.mid(dot + 1))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    bool ok = false;
    const int value = digits.toInt(&ok);
    return digits.isEmpty() || !ok ? -1 : value;
}

QStringList TFileMerger::OrderByExtensionNumber(const QStringList& Sorted)
{
    QStringList placed;
    int insertAt = 0;
    for (qsizetype i = 0; i < Sorted.size(); ++i) {
        const QString& name = Sorted[i];
        if (i == 0) {
            placed << name;
            continue;
        }
        const int number = ExtensionNumber(name);
        if (number == -1) {
            placed.insert(insertAt++, name);
            continue;
        }
        // Inserting before the first larger number sorts by value, where the alphabet sorts by
        // character: from x.1, x.10, x.2 the last one goes before x.10, giving x.1, x.2, x.10.
        // Equal numbers keep their order, since only a greater one stops the search.
        const auto greater = std::find_if(placed.begin(), placed.end(),
                                          [number](const QString& p) { return ExtensionNumber(p) > number; });
        placed.insert(greater, name);
    }
    return placed;
}

// ---- Checks ---------------------------------------------------------------------------------------------

int64_t TFileMerger::TotalPacketBytes() const
{
    // Counts whole packets only, without the partial ones at both ends. A source without detected
    // packets adds nothing, whatever its size.
    int64_t sum = 0;
    for (const TMergeFileList& r : records_)
        sum += static_cast<int64_t>(r.PacketSize) * r.PacketCount;
    return sum;
}

int64_t TFileMerger::TotalFileBytes() const
{
    int64_t sum = 0;
    for (const TMergeFileList& r : records_)
        sum += r.FileSize;
    return sum;
}

// True when whole files can be joined byte by byte and the packets still follow each other. Each
// junction must complete exactly one packet or have no partial bytes at all; fewer than two
// sources are not a merge.
bool TFileMerger::CanMergeSimple() const
{
    if (sources_.size() < 2)
        return false;
    for (qsizetype i = 0; i + 1 < sources_.size(); ++i) {
        const int a = FindSourceRecord(sources_[i]);
        const int b = FindSourceRecord(sources_[i + 1]);
        // A junction that cannot be judged, because the file is gone or has no record, does not
        // count against the simple mode.
        if (!NativeIsFile(sources_[i]) || a < 0 || b < 0)
            continue;
        const TMergeFileList& first = Record(a);
        const int junction = first.TrailingBytes + Record(b).LeadingBytes;
        if (junction != first.PacketSize && junction != 0)
            return false;
    }
    return true;
}

// Returns the index in sources_ of the part after the first junction that breaks the grid, so a
// hit is at least 1; -1 means none. Unlike CanMergeSimple it also takes a change of packet size
// for a break, and it skips parts without detected packets.
int TFileMerger::FirstBrokenJunction() const
{
    for (qsizetype i = 0; i + 1 < sources_.size(); ++i) {
        const int a = FindSourceRecord(sources_[i]);
        const int b = FindSourceRecord(sources_[i + 1]);
        if (a < 0 || b < 0 || Record(a).PacketSize <= 0 || Record(b).PacketSize <= 0)
            continue;
        const TMergeFileList& first = Record(a);
        const TMergeFileList& next = Record(b);
        const int junction = first.TrailingBytes + next.LeadingBytes;
        if (next.PacketSize != first.PacketSize || (junction != first.PacketSize && junction != 0))
            return static_cast<int>(i + 1);
    }
    return -1;
}

// Returns 0 for no gap, 1 for a gap and 2 when a record is missing. In the last case the message
// has already been shown, and StartMerge goes on without offering to fix the timers.
int TFileMerger::CheckJunctionTimeGaps()
{
    if (sources_.size() < 2)
        return 0;
    for (qsizetype i = 0; i + 1 < sources_.size(); ++i) {
        const int a = FindSourceRecord(sources_[i]);
        const int b = FindSourceRecord(sources_[i + 1]);
        if (a < 0 || b < 0) {
            Host().StyledMessageDlg(QStringLiteral("Time gap detection problem!"), true);
            return 2;
        }
        // A part without PCR says nothing about time; a clock that wrapped between the parts runs on.
        if (!Record(a).LastPCRFound || !Record(b).FirstPCRFound)
            continue;
        // The clock is a circle, so the distance is the shorter way round. A part that starts
        // slightly before the end of the previous one gives a forward value close to the modulus,
        // and the minimum turns it into the small step it is.
        const int64_t forward = WrapClock(Record(b).FirstPCR - Record(a).LastPCR, PcrModulus);
        if (std::min(forward, PcrModulus - forward) > GapTicks)
            return 1;
    }
    return 0;
}

TOpenDispatcher::TMergeSources TFileMerger::VirtualMergeSources() const
{
    TOpenDispatcher::TMergeSources merge;
    merge.Simple = CanMergeSimple();
    // At most the first 100 sources are passed on, while Simple is judged over the whole list.
    // FileNames and FirstPacketBytes run in parallel; -1 marks a source without a record.
    for (const QString& name : sources_.mid(0, 100)) {
        merge.FileNames << name;
        const int r = FindSourceRecord(name);
        merge.FirstPacketBytes << (r >= 0 ? Record(r).LeadingBytes : -1);
    }
    return merge;
}

// ---- Merging --------------------------------------------------------------------------------------------

TFileMerger::TStartResult TFileMerger::StartMerge()
{
    // Each start decides anew about the timers. A yes from an earlier merge would otherwise force
    // the TS packet mode again.
    FixTimers = false;
    const QString& target = DestinationFileName;
    // Here anything but a yes refuses the merge. The two warnings further down ask "Abort?"
    // instead, so there only a yes stops it.
    if (QFileInfo::exists(target) &&
        Host().ConfirmationDlg(TToolTexts::Substitute(Text("File %s already exists.\rOverwrite file?",
                                                           "Datei %s existiert bereits.\rDatei überschreiben?"),
                                                      QStringLiteral("%s"), target)) != TModalResult::mrYes)
        return srRefused;
    const int64_t free = FreeSpaceOf ? FreeSpaceOf(target) : VolumeFreeSpace(target);
    // Only the FAT family stops at 4 GB; every other file system here takes larger files.
    const QString fileSystem = (FileSystemOf ? FileSystemOf(target) : DriveFileSystemName(target)).toUpper();
    if (TotalPacketBytes() > 4'000'000'000 && (fileSystem == QLatin1String("FAT") || fileSystem == QLatin1String("FAT32"))) {
        PlaySound(QStringLiteral("WARNING"));
        if (Host().ConfirmationDlg(Text("Destination file system is not NTFS and files larger than 4GB are probably not supported!\rAbort?",
                                        "Ziel-Dateisystem ist nicht NTFS und Dateien über 4GB werden vermutlich nicht unterstützt!\rAbbrechen?")) ==
            TModalResult::mrYes)
            return srRefused;
    }
    // The simple mode writes whole files, the others whole packets: the larger of both must fit.
    if (free < 0 || std::max(TotalPacketBytes(), TotalFileBytes()) >= free) {
        PlaySound(QStringLiteral("WARNING"));
        if (Host().ConfirmationDlg(Text("Not enought disk space!\rAbort?", "Nicht genug Speicherplatz frei!\rAbbrechen?")) ==
            TModalResult::mrYes)
            return srRefused;
    }
    if (OnRememberDestinationFolder)
        OnRememberDestinationFolder(*this, QFileInfo(target).absolutePath());
    // Must come before ChooseMode is asked, because FixTimers alone is enough to select the TS
    // packet mode.
    if (CheckJunctionTimeGaps() == 1) {
        PlaySound(QStringLiteral("WARNING"));
        if (Host().ConfirmationDlg(Text("Timer gaps between the parts detected!\rFix timers?",
                                        "Timerdiskrepanzen an den Übergangsstellen gefunden!\rTimer abpassen?")) == TModalResult::mrYes)
            FixTimers = true;
    }
    // The list may have been reordered since the parts were added: a junction that breaks the grid now is
    // asked about before it is written.
    if (ChooseMode() == mmJunctionChecking && !CutToPacketSize && !CutQuestionAsked)
        if (const int broken = FirstBrokenJunction(); broken > 0)
            AskCutToPacketSize(sources_[broken]);
    return Merge() ? srMerged : srFailed;
}

TFileMerger::TMergeMode TFileMerger::ChooseMode() const
{
    // Clocks can be changed only packet by packet, and the two other modes copy bytes without
    // looking into them.
    if (FixTimers)
        return mmTsPacket;
    // Parts of 188-byte packets and of 192-byte units copied as bytes could stand on no grid at all; the
    // TS packet mode writes every part as 188-byte packets.
    for (const TMergeFileList& r : records_)
        if (r.PacketSize > 0 && records_.front().PacketSize > 0 && r.PacketSize != records_.front().PacketSize)
            return mmTsPacket;
    return CanMergeSimple() ? mmSimple : mmJunctionChecking;
}

bool TFileMerger::Merge()
{
    // The mode is fixed before copying, as it depends on flags that are cleared below.
    const TMergeMode mode = ChooseMode();
    const bool ok = mode == mmTsPacket ? MergeTsPacketMode() : mode == mmSimple ? MergeSimple() : MergeWithJunctionCheck();
    // The answer about cutting belongs to this one merge. It is cleared after a failure too, so
    // the next attempt can ask again.
    CutToPacketSize = false;
    CutQuestionAsked = false;
    return ok;
}

bool TFileMerger::MergeTsPacketMode()
{
    return RunFrame(mmTsPacket);
}

bool TFileMerger::MergeSimple()
{
    return RunFrame(mmSimple);
}

bool TFileMerger::MergeWithJunctionCheck()
{
    return RunFrame(mmJunctionChecking);
}

// The frame common to all modes: log header, output, progress, the body of the mode, grid check,
// commit or discard, message and log file. The bodies only copy and report by their result whether
// all went in.
bool TFileMerger::RunFrame(TMergeMode Mode)
{
    QElapsedTimer clock;
    clock.start();
    const int64_t calculated = Mode == mmSimple ? TotalFileBytes() : TotalPacketBytes();
    MergeLog.clear();
    const QString logName = TOutputGroup::LogNameFor(DestinationFileName);
    MergeLog << DestinationFileName << QStringLiteral("Calculated size: %1 bytes").arg(calculated);
    MergeLog << (Mode == mmTsPacket ? QStringLiteral("Merging mode   : TS packet mode")
                 : Mode == mmSimple ? QStringLiteral("Merging mode   : Simple")
                                    : QStringLiteral("Merging mode   : Junction checking"));

    // The destination is written under a temporary name and named only when complete: a failed or
    // aborted merge leaves no partial file that could be taken for the recording.
    TOutputGroup output(sources_);
    TOutputGroup::TFile* file = output.Create(DestinationFileName);
    bool ok = file != nullptr;
    // The abort flag and the placements survive from the previous merge and must be cleared before
    // the body runs; an old abort would end the copy after its first block.
    aborted_ = false;
    AbortSwitch = false;
    placements_.clear();
    gridBreakByte_ = -1;
    QString gridBreaker;
    int64_t written = 0;
    if (ok) {
        if (!OnProgress)
            Host().BeginProgress(Text("Progress", "Fortschritt"));
        Host().SetCancelRequested(false);
        ShowProgress(QStringLiteral("Working"), 0, 0);
        ok = Mode == mmTsPacket ? TsPacketBody(*file, calculated)
           : Mode == mmSimple   ? SimpleBody(*file, calculated)
                                : JunctionBody(*file, calculated);
        // The check reads the output back and therefore runs before the commit, while the file is
        // still open under its temporary name. It is pointless after a failed copy.
        if (ok)
            gridBreakByte_ = CheckResultGrid(*file, gridBreaker);
        written = file->Size();
        if (OnProgress)
            OnProgress(*this, false, QString(), 0, 0);
        else
            Host().EndProgress();
    }
    // The order matters: the commit gives the file its final name and must not be reached after an
    // aborted body or a failed write.
    ok = ok && !output.Failed() && output.Commit();
    if (!ok) {
        if (!FailureText(output.Failure()).isEmpty()) {
            MergeLog << FailureText(output.Failure());
            Log(FailureText(output.Failure()));
        }
        output.Discard();
    }

    const int64_t ms = clock.elapsed();
    // 104,857,600 bytes in 2,000 ms give 50.0, as one megabyte is 1,048,576 bytes here. A run of
    // less than a millisecond shows 0.0 instead of dividing by zero.
    const double speed = ms > 0 ? static_cast<double>(written) / 1024.0 / 1024.0 / (static_cast<double>(ms) / 1000.0) : 0.0;
    const QString speedText = QString::number(speed, 'f', 1);
    if (ok && gridBreakByte_ >= 0) {
        // The person chose to copy the parts as they are: the file stays, but it is no clean recording.
        MergeLog << QString() << QStringLiteral("Packet grid broken at byte %1: %2 does not continue the packets of the file before it")
                                     .arg(gridBreakByte_)
                                     .arg(gridBreaker);
        PlaySound(QStringLiteral("FILEMERGINGFAILED"));
        // The byte number is filled in before the file name, so a "%d" that happens to be part of
        // the name is not replaced.
        Host().StyledMessageDlg(TToolTexts::Substitute(TToolTexts::Substitute(Text("Merging finished, but the packet grid is broken at byte %d!\r"
                                                                                    "%s does not continue the packets of the file before it.",
                                                                                    "Zusammenfügen beendet, aber das Paketraster ist ab Byte %d unterbrochen!\r"
                                                                                    "%s setzt die Pakete der Datei davor nicht fort."),
                                                                               QStringLiteral("%d"), QString::number(gridBreakByte_)),
                                                       QStringLiteral("%s"), NameOf(gridBreaker)),
                                true);
    } else if (ok) {
        PlaySound(QStringLiteral("FILEMERGINGSUCCESSFULLYCOMPLETED"));
        if (AfterMerge == amJustMerge)
            Host().InformationDlg(Text("Merging successfully compleated!\rSpeed : ", "Dateien erfolgreich zusammengefügt!\rGeschwindigkeit : ") +
                                  speedText + QStringLiteral(" MBytes/sec"));
    } else {
        PlaySound(QStringLiteral("FILEMERGINGFAILED"));
        QString message = Text("Merging failed!", "Dateien zusammenfügen unvollständig!");
        if (!FailureText(output.Failure()).isEmpty())
            message += QLatin1Char('\r') + FailureText(output.Failure());
        Host().StyledMessageDlg(message, true);
    }
    MergeLog << QString() << QStringLiteral("Speed   : ") + speedText + QStringLiteral(" MBytes/sec")
             << QStringLiteral("Duration: ") + DurationText(ms);
    SaveMergeLog(logName);
    // A broken grid also returns false, although the destination has been committed and stays on
    // the disk.
    return ok && gridBreakByte_ < 0;
}

// Writes every part packet by packet as plain 188-byte packets and, with FixTimers, shifts the
// clocks of each later part to follow the one before. It records no placements, so the grid check
// has nothing to compare in this mode.
bool TFileMerger::TsPacketBody(TOutputGroup::TFile& File, int64_t CalculatedSize)
{
    int64_t runningLastPcr = 0;
    bool runningPcrKnown = false;
    int64_t counter = 0;
    for (qsizetype i = 0; i < sources_.size(); ++i) {
        const QString& source = sources_[i];
        // In this mode a source that is no longer a file is passed over and the merge continues
        // with the next one.
        if (!NativeIsFile(source))
            continue;
        MergeLog << QString() << QStringLiteral("Merging file        : ") + source;
        TTSPacketReader reader;
        reader.SetFileName(FileNameBytes(source).toStdString());
        reader.SetActive(true);
        if (!reader.Active()) {
            // A part that is there but cannot be read would be missing from a merge that says it succeeded.
            File.SetFailed(QStringLiteral("Cannot open \"%1\": %2").arg(source, QString::fromStdString(reader.Failure().Why)));
            return false;
        }
        reader.DetectPacketStart();
        if (reader.M2TSMode())
            MergeLog << QStringLiteral("M2TS-Mode");
        ShowProgress(QStringLiteral("Merging: ") + NameOf(source), filePercent_, totalPercent_);

        int64_t pcrOffset = 0;
        int64_t ptsOffset = 0;
        const int r = FindSourceRecord(source);
        // A part without PCR, or after parts without one, has no clock to line up: it keeps its own.
        if (FixTimers && i > 0 && r >= 0 && Record(r).FirstPCRFound && runningPcrKnown) {
            // Puts the first PCR of the part one second after the last one written. With the last
            // at 270,000,000 ticks (10 s at 27 MHz) and the first here at 54,000,000 (2 s), the
            // offset is 243,000,000 and the part starts at 297,000,000, or 11 s. PTS and DTS run
            // at 90 kHz, so their offset is a 300th of it: 810,000.
            pcrOffset = runningLastPcr - Record(r).FirstPCR + PcrTicksPerSecond;
            ptsOffset = RoundDivHalfEven(pcrOffset, 300);
            MergeLog << QStringLiteral("New PCR offset:") + PcrText(pcrOffset)
                     << QStringLiteral("New PTS offset:") + PtsText(ptsOffset);
        }
        const int64_t fileSize = reader.FileSize();
        while (!reader.Eof()) {
            const TTSPacketHeader& h = reader.TSPacketHeader();
            // A packet without sync keeps the previous header's fields: its clock is not read.
            if (FixTimers && h.Valid() && CarriesPcr(h)) {
                const int64_t pcr = WrapClock(h.AdaptationField().PCR().PCR() + pcrOffset, PcrModulus);
                // Holds the clock as it is written, with the offset already added. The next part
                // is lined up with this value, so the shifts of earlier parts carry through.
                runningLastPcr = pcr;
                runningPcrKnown = true;
                if (pcrOffset != 0 && !reader.PatchPCR(pcr))
                    MergeLog << QStringLiteral("Error patching PCR");
            }
            // A PES header can stand only where a payload unit starts. PID 0 is left out because
            // it carries the programme association table, not PES data. This and the PCR patch
            // must come before the packet is written.
            if (pcrOffset != 0 && h.Valid() && h.PayloadStart() && h.PID() != 0)
                PatchPesTimestamps(reader, ptsOffset);
            // Only the TS packet itself goes out, so a 192-byte unit loses its 4 extra bytes and
            // parts of both kinds end up on one grid.
            if (!File.Write(reader.CurrentPacket.Data, TSPacketSize))
                return false;
            counter += TSPacketSize;
            if (CalculatedSize > 0 && counter % TsProgressBytes == 0) {
                ShowProgress(progressText_, Percent(reader.PacketPosition(), fileSize), Percent(counter, CalculatedSize));
                Host().ProcessMessages();
            }
            if (AbortSeen())
                return false;
            reader.NextPacket();
        }
        reader.SetActive(false);
    }
    return true;
}

// Moves the PTS, DTS and ESCR of the current packet, as far as they are present, by Offset ticks
// of 90 kHz. False means that the packet was scrambled, had no readable PES header or could not be
// patched.
bool TFileMerger::PatchPesTimestamps(TTSPacketReader& Reader, int64_t Offset)
{
    // The payload of a scrambled packet is no PES header, whatever it looks like.
    if (Reader.TSPacketHeader().TransportScramblingControl() != 0)
        return false;
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = 0, dts = 0, pts = 0;
    if (!TTSPacketReader::ReadPESTimestamps(Reader.CurrentPacket, Reader.TSPacketHeader(), scrambled, escrValid, dtsValid,
                                            ptsValid, escr, dts, pts))
        return false;
    bool ok = true;
    // The patch stands before "&& ok" so that it is carried out even when an earlier one failed;
    // the other way round the remaining time stamps would be skipped.
    if (ptsValid)
        ok = Reader.PatchPTS(WrapClock(pts + Offset, PtsModulus)) && ok;
    if (dtsValid)
        ok = Reader.PatchDTS(WrapClock(dts + Offset, PtsModulus)) && ok;
    // The ESCR counts at 27 MHz, hence the factor 300. The offset is wrapped first, so that a
    // negative one becomes the equal positive step round the clock before it is multiplied.
    if (escrValid)
        ok = Reader.PatchESCR(WrapClock(escr + WrapClock(Offset, PtsModulus) * 300, PcrModulus)) && ok;
    return ok;
}

bool TFileMerger::SourceMissing(const QString& FileName)
{
    if (NativeIsFile(FileName))
        return false;
    MergeLog << QStringLiteral("File ") + FileName + QStringLiteral(" not found!");
    Host().StyledMessageDlg(TToolTexts::Substitute(Text("File %s not found!", "Datei %s nicht gefunden!"), QStringLiteral("%s"), FileName),
                            true);
    return true;
}

// Copies each file from its first to its last byte, partial packets included. This mode is chosen
// when the halves at the junctions complete each other, so cutting them away would lose packets.
bool TFileMerger::SimpleBody(TOutputGroup::TFile& File, int64_t CalculatedSize)
{
    for (const QString& source : sources_) {
        if (SourceMissing(source))
            return false;
        QFile in;
        if (const TOutcome<> opened = NativeOpenRead(in, source); !opened.Ok()) {
            File.SetFailed(QStringLiteral("Cannot open \"%1\": %2").arg(source, FailureText(opened.Failure())));
            return false;
        }
        MergeLog << QString() << QStringLiteral("Merging file        : ") + source
                 << QStringLiteral("       File start   : %1").arg(File.Size())
                 << QStringLiteral("       File size    : %1").arg(in.size());
        ShowProgress(QStringLiteral("Merging: ") + NameOf(source), 0, totalPercent_);
        // Must be called before the copy, while the output size is still the position where this
        // part begins.
        Place(source, File.Size(), 0, in.size());
        if (!CopyRange(in, source, 0, in.size(), File, CalculatedSize))
            return false;
        MergeLog << QStringLiteral("       File end     : %1").arg(File.Size() - 1);
    }
    return true;
}

// Returns how many bytes at the start of Head repeat the end of Tail, in whole packets, or 0. It
// tries the longest possible repeat first, so a shorter accidental match inside a longer one
// cannot win.
int64_t TFileMerger::FindOverlap(const QByteArray& Tail, const QByteArray& Head, int PacketSize)
{
    if (PacketSize <= 0)
        return 0;
    const int64_t most = std::min<int64_t>(Tail.size(), Head.size()) / PacketSize;
    for (int64_t k = most; k > 0; --k) {
        const int64_t n = k * PacketSize;
        // The lengths only get smaller from here on, so the search can end.
        if (n < MinOverlap)
            break;
        if (std::memcmp(Tail.constData() + Tail.size() - n, Head.constData(), static_cast<size_t>(n)) == 0)
            return n;
    }
    return 0;
}

// Copies the parts one after the other. With CutToPacketSize the partial packets at both ends are
// left out and packets that repeat the end of the output are dropped; without it each file goes in
// whole, as the person chose.
bool TFileMerger::JunctionBody(TOutputGroup::TFile& File, int64_t CalculatedSize)
{
    QByteArray tail;
    for (const QString& source : sources_) {
        if (SourceMissing(source))
            return false;
        MergeLog << QString() << QStringLiteral("Merging file        : ") + source;
        const QString merging = QStringLiteral("Merging: ") + NameOf(source);
        ShowProgress(merging, 0, totalPercent_);
        QFile in;
        if (const TOutcome<> opened = NativeOpenRead(in, source); !opened.Ok()) {
            File.SetFailed(QStringLiteral("Cannot open \"%1\": %2").arg(source, FailureText(opened.Failure())));
            return false;
        }
        // The values for an uncut copy. The packet size then serves only for the packet numbers in
        // the log.
        int packetSize = 188;
        int64_t start = 0;
        int64_t end = in.size();
        if (CutToPacketSize) {
            const int r = FindSourceRecord(source);
            const TMergeFileList record = r >= 0 ? Record(r) : TMergeFileList();
            packetSize = record.PacketSize < 1 ? 188 : record.PacketSize;
            start = record.LeadingBytes;
            end = std::clamp<int64_t>(in.size() - record.TrailingBytes, start, in.size());
            if (!tail.isEmpty()) {
                ShowProgress(QStringLiteral("Checking: ") + NameOf(source), 0, totalPercent_);
                Host().ProcessMessages();
                // Only whole packets that equal the output's end byte for byte are dropped: a short
                // match (null packets, stuffing) proves nothing about the rest.
                QByteArray head;
                // A failed seek leaves the head empty. No overlap is found then, and the part is
                // copied in full rather than cut on a guess.
                if (in.seek(start))
                    head = in.read(std::min<int64_t>(TailSize, end - start));
                const int64_t overlap = FindOverlap(tail, head, packetSize);
                ShowProgress(merging, 0, totalPercent_);
                if (overlap > 0) {
                    MergeLog << QStringLiteral("       Overlapping  : %1 packets").arg(overlap / packetSize);
                    // The offset stays on the part's grid, because the overlap is a multiple of
                    // its packet size: ten repeated packets of 188 bytes move it by 1,880.
                    start += overlap;
                }
            }
        }
        MergeLog << QStringLiteral("       Byte offset  : %1").arg(start) << QStringLiteral("       Packet size  : %1").arg(packetSize)
                 << QStringLiteral("       Packet start : $") + QString::fromStdString(HexText(static_cast<uint64_t>(File.Size() / packetSize), 8));
        Place(source, File.Size(), start, end);
        if (!CopyRange(in, source, start, end, File, CalculatedSize))
            return false;
        MergeLog << QStringLiteral("       Packet end   : $") +
                        QString::fromStdString(HexText(static_cast<uint64_t>(File.Size() / packetSize - 1), 8));
        // The end is taken from the output, not from the last source, so it may reach over several
        // short parts. An old tail must not survive: unless exactly TailSize bytes could be read,
        // it stays empty and the next part is added without an overlap check.
        tail.clear();
        if (CutToPacketSize && File.Size() >= TailSize) {
            QFile out;
            if (NativeOpenRead(out, File.WritePath()).Ok() && out.seek(File.Size() - TailSize))
                tail = out.read(TailSize);
            if (tail.size() != TailSize)
                tail.clear();
        }
    }
    return true;
}

// Notes where the first whole packet of a part lands in the output, for CheckResultGrid. A part
// without a record, without detected packets or without a whole packet in the copied range leaves
// no note and is not checked.
void TFileMerger::Place(const QString& Source, int64_t OutputStart, int64_t CopyStart, int64_t CopyEnd)
{
    const int r = FindSourceRecord(Source);
    if (r < 0 || Record(r).PacketSize <= 0)
        return;
    const TMergeFileList& record = Record(r);
    const int64_t size = record.PacketSize;
    // The part's first whole packet inside the copied bytes, on its own grid.
    int64_t first = record.LeadingBytes;
    // Rounds up to the next packet start at or after CopyStart. With 10 leading bytes, packets of
    // 188 and a copy from byte 200, (190 + 187) / 188 is 2, so the packet at 386 is the first
    // whole one.
    if (CopyStart > first)
        first += (CopyStart - first + size - 1) / size * size;
    if (first + size > CopyEnd)
        return;
    // The last value marks a packet that the analysis itself found. After a dropped overlap the
    // position is only calculated, so its sync byte is not tested later.
    placements_.push_back({Source, OutputStart, OutputStart + first - CopyStart, record.PacketSize, first == record.LeadingBytes});
}

// Returns the output position of the first part that leaves the grid and puts its name into
// Source, or returns -1. The first placement sets the grid: all others must have its packet size
// and lie a multiple of that size away from it.
int64_t TFileMerger::CheckResultGrid(TOutputGroup::TFile& File, QString& Source)
{
    if (placements_.empty())
        return -1;
    const TPlacement& origin = placements_.front();
    for (const TPlacement& p : placements_) {
        bool onGrid = p.PacketSize == origin.PacketSize && (p.FirstPacket - origin.FirstPacket) % origin.PacketSize == 0;
        // What the analysis found first in the part has its sync byte there in the output, unless the
        // output is a device that cannot be read back.
        if (onGrid && p.FirstPacketChecked && !File.File().InPlace()) {
            QByteArray sync;
            // The sync byte starts the last 188 bytes of a unit: at offset 0 in a plain packet, at
            // offset 4 in a 192-byte unit. A byte that cannot be read back counts as a break.
            onGrid = File.ReadBack(p.FirstPacket + p.PacketSize - TSPacketSize, 1, sync) && sync.size() == 1 &&
                     static_cast<uint8_t>(sync[0]) == TSSyncByte;
        }
        if (!onGrid) {
            Source = p.Source;
            return p.OutputStart;
        }
    }
    return -1;
}

// Copies the bytes from From up to, but not including, To. False means a failed read or write or
// an abort; read errors are noted in File, so that RunFrame can show the reason.
bool TFileMerger::CopyRange(QFile& Source, const QString& SourceName, int64_t From, int64_t To, TOutputGroup::TFile& File, int64_t CalculatedSize)
{
    // The buffer is a member and is kept from one part to the next, so it is allocated only once.
    if (buffer_.size() != CopyBufferSize)
        buffer_.resize(CopyBufferSize);
    if (!Source.seek(From)) {
        File.SetFailed(QStringLiteral("Cannot read \"%1\": %2").arg(SourceName, Source.errorString()));
        return false;
    }
    const int64_t size = Source.size();
    // Thins out the progress display for very large files: up to 2 GB each block is shown, at 25
    // GB only each 25th.
    const int64_t every = std::max<int64_t>(1, size / 1'000'000'000);
    int64_t blocks = 0;
    for (int64_t position = From; position < To;) {
        const int64_t want = std::min<int64_t>(CopyBufferSize, To - position);
        const int64_t got = Source.read(buffer_.data(), want);
        // No bytes before To is reached is an error even without a read failure: the file has
        // become shorter, and going on would leave a gap in the recording.
        if (got <= 0) {
            File.SetFailed(QStringLiteral("Cannot read \"%1\": %2").arg(SourceName,
                                                                        got < 0 ? Source.errorString() : QStringLiteral("the file ended early")));
            return false;
        }
        if (!File.Write(buffer_.constData(), got))
            return false;
        position += got;
        if (CalculatedSize > 0 && ++blocks % every == 0) {
            ShowProgress(progressText_, Percent(position, size), Percent(File.Size(), CalculatedSize));
            Host().ProcessMessages();
        }
        // Asked after each block, not only when progress is shown, so an abort takes effect within
        // one buffer length.
        if (AbortSeen())
            return false;
    }
    return true;
}

void TFileMerger::ShowProgress(const QString& Text, int FilePercent, int TotalPercent)
{
    // The values are kept so that a later call can repeat the text or the total while it changes
    // only the rest, as the start of each new part does.
    progressText_ = Text;
    filePercent_ = FilePercent;
    totalPercent_ = TotalPercent;
    // With a handler the whole display is its task; otherwise the host's progress box is used,
    // which gets the total but not the share of the single file.
    if (OnProgress) {
        OnProgress(*this, true, Text, FilePercent, TotalPercent);
    } else {
        Host().BeginProgress(Text);
        Host().SetProgress(TotalPercent, 100);
    }
}

bool TFileMerger::AbortSeen()
{
    // The abort is latched: once seen, it holds until RunFrame starts the next merge, even if the
    // host's request is withdrawn meanwhile.
    if (AbortSwitch || Host().CancelRequested())
        aborted_ = true;
    return aborted_;
}

void TFileMerger::SaveMergeLog(const QString& LogName)
{
    // A device written as the destination (/dev/null, a pipe) has no folder of its own to take a log.
    if (DestinationFileName.isEmpty() || (NativeExists(DestinationFileName) && !NativeIsFile(DestinationFileName)))
        return;
    // The sources and the finished destination are handed over as files to protect, since the
    // log's name is derived from the destination and could meet one of them.
    QStringList protect = sources_;
    protect << DestinationFileName;
    TOutputGroup output(protect);
    TOutputGroup::TFile* file = output.Create(LogName);
    const QByteArray text = EncodeWindows1252(MergeLog.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // A log that cannot be written is only reported to the program's own log. The merge is already
    // finished at this point, and its result does not change.
    if (!file || !file->Write(text.constData(), text.size()) || !output.Commit())
        Log(FailureText(output.Failure()));
}
