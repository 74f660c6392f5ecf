/*
 * Walks a transport stream recording, a single file or several joined by a list, and hands
 * accepted packets to event handlers and registered consumers. Opening joins the files into one
 * stream, settles the unit size (188 bytes, or 192 with a 4-byte prefix) and the offset of the
 * first unit, then reads packet 0. Navigation goes through ReadPacket, which turns an index into a
 * byte position, parses and checks the header, tracks continuity and dispatches. CurrentPacket and
 * header_ are shared by these steps; the patch methods edit them in memory, and WriteBackPacket
 * must run before the next read to keep an edit.
 */
#include "toolkit/TSPacketReader.h"

#include "toolkit/ClockFields.h"
#include "toolkit/DvbCrc32.h"
#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Readers of the design see packets of these PIDs only when NotPassReservedPIDForward is off.
constexpr int FirstUnreservedPidDvb = 32;
constexpr int FirstUnreservedPidAtsc = 16;
// PIDs that turn up once this many are tracked get no continuity check; see UpdateContinuity.
constexpr int MaxContinuityPids = 255;
// Bounds the searches for a packet start: 10,000 units of 188 bytes are 1,880,000 bytes, so a
// large file without structure does not get scanned to its end.
constexpr int SearchUnits = 10'000;
// In bytes: room for 1000 plain packets or about 979 units of 192 bytes, enough for one distance
// between sync bytes to stand out.
constexpr int M2TSDetectWindow = 188'000;

// The result keeps the dot, so "REC.LST" gives ".lst", and a name without an extension gives an
// empty string.
std::string LowerExtension(const std::string& FileName)
{
    std::string ext = std::filesystem::path(FileName).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char yields for non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Accepts bare hex digits only: a "0x" prefix, a sign or a blank makes it fail.
bool ParseHex(std::string_view Text, uint64_t& Value)
{
    if (Text.empty())
        return false;
    auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, 16);
    // from_chars stops quietly at the first foreign character, so the end is compared too; "12G4"
    // would otherwise pass as 0x12.
    return ec == std::errc() && end == Text.data() + Text.size();
}

} // namespace

TTSPacketReader::TTSPacketReader()
{
    CurrentPacket.Length = 0;
    std::memset(CurrentPacket.Data, 0, sizeof CurrentPacket.Data);
    // -1 marks a PID without a slot, because 0 is a valid slot number in continuity_.
    continuitySlot_.fill(-1);
    ClearFileList();
}

TTSPacketReader::~TTSPacketReader()
{
    Close();
    // Moved out first: a consumer may unregister itself while it lets go of this reader.
    const std::vector<ConsumerSlot> slots = std::move(consumers_);
    // With the member list empty, an UnregisterReader call made from DetachPacketReader finds
    // nothing and returns false, and the loop below walks its own list undisturbed.
    consumers_.clear();
    for (const ConsumerSlot& s : slots)
        if (s.Reader)
            s.Reader->DetachPacketReader(this);
}

// ---- Properties -------------------------------------------------------------------------------------------

void TTSPacketReader::SetActive(bool Value)
{
    // Open reports failure through the error text and not by a return value, so callers test
    // Active after switching on.
    if (Value == Active())
        return;
    if (Value)
        Open();
    else
        Close();
}

// Open detects the mode itself and overwrites both fields, so a value set before opening does not
// last.
void TTSPacketReader::SetM2TSMode(bool Value)
{
    m2tsMode_ = Value;
    filePacketSize_ = Value ? M2TSUnitSize : TSPacketSize;
}

void TTSPacketReader::SetReadOnly(bool Value)
{
    // The access mode is handed to the stream when Open creates it, so a change while open could
    // not take effect.
    if (!Active())
        readOnly_ = Value;
}

void TTSPacketReader::SetFileName(const std::string& Value)
{
    // Closing an open reader also empties the file table. On a closed reader the table stays, and
    // Open prefers its entries to a plain file name.
    SetActive(false);
    fileName_ = Value;
}

void TTSPacketReader::SetGarbageOffset(int Value)
{
    garbageOffset_ = Value;
    if (!Active())
        return;
    // The count follows the new origin: 1,000,000 bytes with an offset of 100 hold 999,900 / 188 =
    // 5318 whole packets.
    packetCount_ = lastValidPacket_ = (fileSize_ - Value) / filePacketSize_;
    // Reading the current index again drops the resync shift and lands on the new origin; the
    // packet is handed out once more.
    ReadPacket(packetIndex_);
}

void TTSPacketReader::SetGarbageEnd(int Value)
{
    garbageEnd_ = Value;
    if (!Active())
        return;
    // Starts from the stream's total size and not from fileSize_, so repeated calls replace the
    // cut at the end instead of adding to it.
    fileSize_ = stream_->TotalSize() - Value;
    packetCount_ = lastValidPacket_ = (fileSize_ - garbageOffset_) / filePacketSize_;
    ReadPacket(packetIndex_);
}

void TTSPacketReader::SetPacketBufferSize(int Value)
{
    // Values outside 0 to 100,000,000 are ignored without notice, as is a change while open, since
    // the buffer size is passed on when the stream is created.
    if (!Active() && Value != packetBufferSize_ && Value >= 0 && Value <= 100'000'000)
        packetBufferSize_ = Value;
}

// ---- Opening and closing ----------------------------------------------------------------------------------

void TTSPacketReader::Open()
{
    try {
        // The error_code overload makes is_regular_file answer false instead of throwing on an
        // unreachable path.
        std::error_code ec;
        if (fileNamesCount_ == 0 && !std::filesystem::is_regular_file(fileName_, ec)) {
            openErrorText_ = fileName_.empty() ? "No file name given" : "File not found: \"" + fileName_ + "\"";
            return;
        }
        openErrorText_.clear();
        readErrorText_.clear();
        stream_ = std::make_unique<TBufFileStream>(readOnly_ ? som_ReadOnly : som_ReadWrite, packetBufferSize_);

        // The list's result is not consulted: a wrong header leaves the table as it was, a bad line empties it,
        // and the open goes on, with the list file itself as the recording when the table is empty. Only a list
        // that cannot be read at all ends the open.
        if (LowerExtension(fileName_) == ".lst") {
            // LoadFileList returns false for an unreadable file as well as for a rejected one, so
            // opening the file a second time tells the two apart.
            if (!LoadFileList(fileName_) && !std::ifstream(fileName_, std::ios::binary)) {
                stream_.reset();
                return;
            }
            // Removes the message of a rejected list, which would otherwise look like a failed
            // open although the open goes on.
            openErrorText_.clear();
        }
        // Close leaves openErrorText_ alone, so the reason set by OpenSegments survives it.
        if (!OpenSegments()) {
            Close();
            return;
        }

        resyncShift_ = resyncOffset_ = 0;
        prefix_.fill(0);
        m2tsMode_ = false;
        // Detection starts from the plain packet size; DetectM2TS raises it to 192 where the data
        // calls for that.
        filePacketSize_ = packetSize_;
        fileSize_ = stream_->TotalSize();
        packetCount_ = fileSize_ / filePacketSize_;
        packetPosition_ = 0;
        firstValidPacket_ = 0;
        lastValidPacket_ = packetCount_;
        eof_ = false;
        // The handlers below receive this flag and refuse the recording by setting it to false.
        bool Continue = true;
        ResetContinuity();

        // Has to come before the start search, which looks for sync bytes filePacketSize_ apart
        // and would miss the units at the wrong spacing.
        if (DetectM2TS())
            filePacketSize_ = M2TSUnitSize;

        int64_t start = FindFirstValidStart();
        // A result of -1 becomes 0 here. With noStartByteCheck_ set, the offset found is not taken
        // over.
        if (!noStartByteCheck_)
            garbageOffset_ = static_cast<int>(std::max<int64_t>(start, 0));
        // Negative means that the whole search range held no confirmed start; unless the handler
        // refuses, reading begins at byte 0.
        if (start < 0) {
            garbageOffset_ = 0;
            if (OnNoTSStructureDetectedEvent)
                OnNoTSStructureDetectedEvent(*this, Continue);
        }
        if (!Continue) {
            Close();
            return;
        }

        if (filePacketSize_ == M2TSUnitSize) {
            if (OnM2TSPacketsDetectEvent)
                OnM2TSPacketsDetectEvent(*this, Continue);
            if (!Continue) {
                Close();
                return;
            }
            // Set once the handler has agreed, although filePacketSize_ has been 192 since the
            // detection.
            m2tsMode_ = true;
            firstValidPacket_ = garbageOffset_ / M2TSUnitSize;
            packetCount_ = fileSize_ / M2TSUnitSize;
            lastValidPacket_ = packetCount_;
        }

        if (garbageOffset_ > 0 && OnNoValidStartByte) {
            OnNoValidStartByte(*this, garbageOffset_, Continue);
            if (!Continue) {
                Close();
                return;
            }
            if (noStartByteCheck_)
                garbageOffset_ = 0;
        }

        // Counted again because the offset is final only now. With 1925 bytes and an offset of 45
        // there are 1880 / 188 = 10 packets; a partial unit at the end is not counted.
        packetCount_ = (fileSize_ - garbageOffset_) / filePacketSize_;
        lastValidPacket_ = packetCount_;
        packetIndex_ = 0;
        // The first packet is checked and handed out inside Open, so handlers and consumers that
        // need it must be in place before the reader is activated.
        ReadPacket(0);
    } catch (...) {
        // Nothing of a failed open escapes; Active tells whether the stream exists.
        if (openErrorText_.empty())
            openErrorText_ = "Cannot open \"" + fileName_ + "\"";
    }
}

// Feeds the stream in table order, which becomes the byte order of the joined recording. On
// failure the segments already added stay in the stream, and Open closes it.
bool TTSPacketReader::OpenSegments()
{
    if (fileNamesCount_ == 0) {
        if (!stream_->AddFile(fileName_, -1, -1)) {
            openErrorText_ = stream_->LastError();
            return false;
        }
        return true;
    }
    // The count is fixed before the handler runs, so entries it adds to the table meanwhile are
    // not opened in this pass.
    const int count = fileNamesCount_;
    for (int i = 0; i < count; ++i) {
        TFilenameParameter& entry = fileNames_[i];
        if (OnAddFileFromListEvent)
            OnAddFileFromListEvent(*this, entry.FileName, entry.StartByte, entry.EndByte);
        if (!stream_->AddFile(entry.FileName, entry.StartByte, entry.EndByte)) {
            openErrorText_ = stream_->LastError();
            return false;
        }
    }
    return true;
}

// Returns the reader to its state without a recording. Consumers and handlers stay registered, and
// the error texts survive for the caller to read.
void TTSPacketReader::Close()
{
    if (stream_) {
        // The byte count and the read error live in the stream, so both are taken before it is
        // destroyed; the byte count adds up over successive opens.
        bytesReadBefore_ += stream_->BytesRead();
        readErrorText_ = stream_->ReadError();
    }
    stream_.reset();
    packetSize_ = TSPacketSize;
    packetCount_ = packetIndex_ = firstValidPacket_ = packetPosition_ = fileSize_ = 0;
    garbageOffset_ = garbageEnd_ = 0;
    CurrentPacket.Length = 0;
    prefix_.fill(0);
    eof_ = false;
    // The table goes with the stream, so a multi-file recording needs its entries or its list file
    // name set again before it can be reopened.
    ClearFileList();
    header_.Clear();
}

// ---- Consumers --------------------------------------------------------------------------------------------

void TTSPacketReader::RegisterReader(TTSPacketConsumer* Reader)
{
    if (!Reader)
        return;
    // The kind is stored beside the pointer because HandPacketTo picks the cast by it. Duplicates
    // are not filtered: a consumer registered twice holds two slots and is served twice.
    consumers_.push_back({Reader->ConsumerKind(), Reader});
    // Outdates the dispatch table, which DispatchPacket rebuilds when it sees a different
    // generation.
    TTSPacketConsumer::DispatchChanged();
}

// Removes one slot per call, the first that holds the consumer, and returns false when there is
// none.
bool TTSPacketReader::UnregisterReader(TTSPacketConsumer* Reader)
{
    auto it = std::find_if(consumers_.begin(), consumers_.end(), [&](const ConsumerSlot& s) { return s.Reader == Reader; });
    if (it == consumers_.end())
        return false;
    TTSPacketConsumer::DispatchChanged();
    // While packets are handed out the slot is only emptied, so no reader behind it misses the packet.
    if (dispatching_) {
        it->Reader = nullptr;
        // Tells DispatchPacket to remove the emptied slots once the packet has gone round.
        slotsEmptied_ = true;
    } else {
        // Erasing moves the later slots down by one, so bits in the old dispatch table would name
        // the wrong consumers; the generation change above forces a rebuild.
        consumers_.erase(it);
    }
    return true;
}

bool TTSPacketReader::HasPacketListeners() const
{
    // OnInvalidPacketEvent and OnPacketResynchEvent are not counted, as they concern packets that
    // failed the checks.
    if (OnNewPacket || OnPayloadStartEvent || OnDisconinuity || OnScrambledPacketEvent)
        return true;
    return std::any_of(consumers_.begin(), consumers_.end(), [](const ConsumerSlot& s) { return s.Reader && s.Reader->Active(); });
}

// ---- Navigation -------------------------------------------------------------------------------------------

void TTSPacketReader::NextPacket()
{
    // eof_ stops the stepping at the end; going back or jumping clears it again inside ReadPacket.
    if (Active() && !eof_)
        ReadPacket(packetIndex_ + 1);
}

void TTSPacketReader::PreviousPacket()
{
    if (Active() && packetIndex_ > 0)
        ReadPacket(packetIndex_ - 1);
}

void TTSPacketReader::GotoFirstPacket()
{
    if (Active())
        ReadPacket(0);
}

void TTSPacketReader::GotoFirstValidPacket()
{
    if (Active())
        ReadPacket(firstValidPacket_);
}

void TTSPacketReader::GotoLastPacket()
{
    // An empty recording gives index -1, which ReadPacket ignores.
    if (Active())
        ReadPacket(packetCount_ - 1);
}

void TTSPacketReader::Reread()
{
    // Not a passive refresh: the resync shift is dropped, the last counters are forgotten and the
    // packet goes out to the listeners again.
    if (Active())
        ReadPacket(packetIndex_);
}

// ---- Multi-file table -------------------------------------------------------------------------------------

void TTSPacketReader::ClearFileList()
{
    for (auto& e : fileNames_)
        e = TFilenameParameter();
    fileNamesCount_ = 0;
}

bool TTSPacketReader::AddListFile(const std::string& FileName, int64_t StartByte, int64_t EndByte)
{
    // A full table refuses the entry and stays as it is.
    if (fileNamesCount_ >= MaxListFiles)
        return false;
    fileNames_[fileNamesCount_++] = {FileName, StartByte, EndByte};
    return true;
}

// Reads the whole list before touching the table: an unreadable file or a wrong header leaves the
// old entries, while a bad line empties the table. No partly loaded list is left behind.
bool TTSPacketReader::LoadFileList(const std::string& ListFileName)
{
    std::ifstream in(ListFileName, std::ios::binary);
    if (!in) {
        openErrorText_ = "Cannot read the file list \"" + ListFileName + "\"";
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a Windows line end has to
        // be removed here or the test for the closing quote would fail.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Two lines are the minimum, the header and one entry.
    if (lines.size() < 2 || lines[0] != MultiFileListHeader) {
        openErrorText_ = "\"" + ListFileName + "\" is not a multi-file list (header \"" + MultiFileListHeader + "\" expected)";
        return false;
    }
    ClearFileList();
    // A line break at the end of the file yields no further line, but a blank line in between is
    // malformed and rejects the list.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        uint64_t index = 0, start = 0, end = 0;
        // Layout: 4 hex digits, 16 hex digits start, 16 hex digits end, the name in double quotes.
        bool ok = l.size() >= 38 && l[36] == '"' && l.back() == '"' && ParseHex(std::string_view(l).substr(0, 4), index) &&
                  ParseHex(std::string_view(l).substr(4, 16), start) && ParseHex(std::string_view(l).substr(20, 16), end);
        // One entry too many rejects the whole list instead of cutting it short, so a recording is
        // not opened with its tail silently gone.
        if (!ok || fileNamesCount_ >= MaxListFiles) {
            ClearFileList();
            openErrorText_ = "Invalid multi-file list \"" + ListFileName + "\": " +
                             (ok ? "more than " + std::to_string(MaxListFiles) + " files"
                                 : "line " + std::to_string(i + 1) + " is malformed");
            return false;
        }
        // The fixed part takes 36 characters and the quotes two more: a line of 42 characters
        // carries a name of 42 - 38 = 4, starting at position 37.
        std::string name = l.substr(37, l.size() - 38);
        std::replace(name.begin(), name.end(), '\\', '/');
        // The return value can be ignored, as the room was checked above. Sixteen F digits turn
        // into -1 here, the value OpenSegments passes for a single file.
        AddListFile(name, static_cast<int64_t>(start), static_cast<int64_t>(end));
    }
    // From here on the table stands for the recording and the list's own name is gone.
    fileName_.clear();
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------------------

int TTSPacketReader::ReadAt(int64_t Position, void* Buffer, int Count)
{
    // Lets callers probe before the start of the data without a test of their own; they see a
    // short read. Otherwise the stream position moves, so callers that must not disturb it save
    // and restore it.
    if (Position < 0)
        return 0;
    stream_->SetPosition(Position);
    return stream_->Read(Buffer, Count);
}

// The one path by which a packet becomes current. Past the end or at a negative index the previous
// packet, its header and its index stay in place.
void TTSPacketReader::ReadPacket(int64_t Index)
{
    if (!stream_) {
        packetIndex_ = 0;
        resyncShift_ = resyncOffset_ = 0;
        return;
    }
    if (Index < 0)
        return;
    // A jump drops the resync shift, and so does a read of the current index again; stepping keeps it.
    if (Index != packetIndex_ + 1 && Index != packetIndex_ - 1)
        resyncShift_ = resyncOffset_ = 0;
    // Index 10 with 192-byte units, an offset of 4 and no shift gives 10 * 192 + 4 = 1924.
    const int64_t position = Index * filePacketSize_ + garbageOffset_ + resyncShift_;
    // Stored even when it lies past the end, so that WriteBackPacket refuses instead of writing
    // the old buffer somewhere else.
    packetPosition_ = position;
    if (position >= fileSize_) {
        eof_ = true;
        return;
    }
    // Marks a cut-off unit only. In a file of 376 bytes packet 1 ends exactly at the end and
    // leaves eof_ false; the attempt to read packet 2 then sets it.
    eof_ = position + filePacketSize_ > fileSize_;

    // Kept to tell a step forward from a jump when the continuity counters are judged below.
    const int64_t previous = packetIndex_;
    packetIndex_ = Index;
    if (filePacketSize_ == M2TSUnitSize) {
        uint8_t unit[M2TSUnitSize];
        int got = ReadAt(position, unit, M2TSUnitSize);
        // Cleared first, so a short read does not leave bytes of the previous unit's prefix
        // behind.
        prefix_.fill(0);
        std::memcpy(prefix_.data(), unit, static_cast<size_t>(std::clamp(got, 0, 4)));
        // A read that ends inside the prefix would give a negative length, which as a copy size
        // would become huge.
        CurrentPacket.Length = std::max(0, got - 4);
        std::memcpy(CurrentPacket.Data, unit + 4, static_cast<size_t>(CurrentPacket.Length));
    } else {
        prefix_.fill(0);
        CurrentPacket.Length = ReadAt(position, CurrentPacket.Data, TSPacketSize);
    }
    // A short packet is neither checked nor reported as invalid; the cleared header keeps values
    // of the packet before from being taken for its own.
    if (CurrentPacket.Length != packetSize_) {
        // A packet that is not there ends the reading: those behind it are missing as well.
        if (stream_->ReadFailed())
            eof_ = true;
        header_.Clear();
        return;
    }

    ParsePacketHeader(CurrentPacket, header_, broadcastStandard_);
    // Done before the checks and the dispatch, so handlers and consumers see the shifted clocks.
    // Without the sync byte the bytes cannot be trusted to be clock fields.
    if (pcrWrapOffset_ != 0 && CurrentPacket.Data[0] == TSSyncByte)
        ApplyClockShift();
    header_.SetIgnore(useIgnorePIDList_ && IsIgnoredPID(header_.PID()));

    TTSPaketErrors failed;
    // The common case skips CheckHeader; whatever looks unusual goes there for the decision and
    // the possible question to a handler.
    if (PassesChecksPlainly(header_)) {
        header_.SetPaketErrors(failed);
        header_.SetValid(true);
    } else {
        failed = CheckHeader(header_, true);
    }
    if (header_.Valid()) {
        // Packet 0 begins a new pass and forgets the PIDs altogether. After a jump or a reread
        // just the last counters go, as comparing across the gap would report a discontinuity that
        // is not in the stream.
        if (Index == 0)
            ResetContinuity();
        else if (Index != previous + 1)
            ForgetLastCounters();
        // Without checks a unit may lack its sync byte or have an adaptation field beyond the packet:
        // its header is stale or its payload offset impossible, so nobody may read it as a packet.
        if (!header_.Synch() || header_.AdaptationField().FieldLength() > 183)
            return;
        // Runs before the ignore test, so ignored PIDs keep their counters and can still raise the
        // discontinuity event.
        UpdateContinuity();
        if (header_.Ignore())
            return;
        if (OnNewPacket)
            OnNewPacket(*this);
        if (header_.PayloadStart() && OnPayloadStartEvent)
            OnPayloadStartEvent(*this, Index, header_.PID());
        if (!consumers_.empty())
            DispatchPacket();
        return;
    }

    if (OnInvalidPacketEvent)
        OnInvalidPacketEvent(*this, Index, PaketErrorsText(failed, header_.AdaptationField().FieldLength()));
    // The order matters: Resync runs only for a lost sync byte with autoResync_ on, and it
    // corrects the shift even if nobody listens, since the handler is tested last.
    if (failed.Contains(peSyncByte) && autoResync_ && Resync(position) && OnPacketResynchEvent)
        OnPacketResynchEvent(*this, Index, resyncOffset_);
}

// ---- Checks -----------------------------------------------------------------------------------------------

bool TTSPacketReader::CheckPacket(std::string& Errors, TTSPacketHeader& Header)
{
    // The address tells the reader's own header from a foreign one; only its own may pass through
    // ignorePacketErrors_ or be put to the scrambling handler.
    TTSPaketErrors failed = CheckHeader(Header, &Header == &header_);
    Errors = Header.Valid() ? std::string() : PaketErrorsText(failed, Header.AdaptationField().FieldLength());
    return Header.Valid();
}

// A packet of the stream as it should be: CheckHeader finds nothing to report, and no handler is asked.
bool TTSPacketReader::PassesChecksPlainly(const TTSPacketHeader& Header) const
{
    // Errs on the side of false: a null packet with the error indicator set is turned away here
    // and then accepted by CheckHeader.
    return !ignorePacketErrors_ && Header.Synch() && !Header.TransportError() && Header.TransportScramblingControl() == 0 &&
           Header.AdaptationFieldControl() != afc_RESERVED && Header.AdaptationField().FieldLength() <= 183 &&
           Header.Payload().PayloadLength() >= 0;
}

// Sets Valid and PaketErrors of the header; returns the checks that failed (a scrambled packet that a
// handler chose to ignore is in PaketErrors but has not failed).
TTSPaketErrors TTSPacketReader::CheckHeader(TTSPacketHeader& Header, bool OwnHeader)
{
    // errors is what the header will show, failed is what makes it invalid; they differ when a
    // handler lets a scrambled packet through.
    TTSPaketErrors errors, failed;
    Header.SetPaketErrors(errors);
    if (ignorePacketErrors_ && OwnHeader) {
        Header.SetValid(true);
        return failed;
    }
    // Without the sync byte the other fields mean nothing, so no further error is added.
    if (!Header.Synch()) {
        errors.Include(peSyncByte);
        Header.SetPaketErrors(errors);
        Header.SetValid(false);
        return errors;
    }
    // Null packets count as valid whatever their other fields say, as they carry no content.
    if (Header.PID() == NullPID) {
        Header.SetValid(true);
        return failed;
    }
    if (Header.Payload().PayloadLength() < 0)
        failed.Include(pePayloadLength);
    if (Header.TransportError())
        failed.Include(peErrorIndicator);
    if (Header.AdaptationFieldControl() == afc_RESERVED)
        failed.Include(peInvalidAFT);
    // 183 is what remains of 188 bytes after the 4-byte header and the length byte itself.
    if (Header.AdaptationField().FieldLength() > 183)
        failed.Include(peInvalidAFLength);
    errors = failed;
    if (Header.TransportScramblingControl() != 0) {
        errors.Include(peScrambled);
        bool ignore = false;
        if (OwnHeader && OnScrambledPacketEvent) {
            int control = Header.TransportScramblingControl();
            const int before = control;
            OnScrambledPacketEvent(*this, packetIndex_, Header.PID(), control, ignore);
            // A new control value is taken over only together with ignore, for instance after a
            // handler has descrambled the payload.
            if (ignore && control != before) {
                Header.SetTransportScramblingControl(control);
                // The top two bits of byte 3 hold the scrambling control; the mask keeps the
                // adaptation control and the counter. Control 0 turns 0x97 into 0x17.
                CurrentPacket.Data[3] = static_cast<uint8_t>((CurrentPacket.Data[3] & 0x3F) | ((control & 3) << 6));
            }
        }
        if (!ignore)
            failed.Include(peScrambled);
    }
    Header.SetPaketErrors(errors);
    Header.SetValid(failed.Empty());
    return failed;
}

std::string TTSPacketReader::PaketErrorsText(TTSPaketErrors Errors, int AdaptationFieldLength)
{
    // Stands alone, since CheckHeader judges nothing else once the sync byte is missing.
    if (Errors.Contains(peSyncByte))
        return "sync_byte_error";
    std::string text;
    auto add = [&](const std::string& part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (Errors.Contains(pePayloadLength))
        add("payload_length_error");
    if (Errors.Contains(peErrorIndicator))
        add("transport_error_indicator");
    if (Errors.Contains(peInvalidAFT))
        add("illegal_adaptation_field_type");
    // The length follows without a separator: 200 gives "adaptation_field_length_error200".
    if (Errors.Contains(peInvalidAFLength))
        add("adaptation_field_length_error" + std::to_string(AdaptationFieldLength));
    if (Errors.Contains(peScrambled))
        add("transport_scrambling_control");
    return text;
}

// Tests a unit elsewhere without disturbing the current one: buffer and header are local, and the
// stream position is put back.
bool TTSPacketReader::CheckPacketAt(int UnitSize, int64_t Position)
{
    if (Position < 0)
        return false;
    const int64_t saved = stream_->GetPosition();
    TRawPacketBuffer probe;
    // The packet is the last 188 bytes of its unit, so with 192-byte units the read begins 4 bytes
    // behind Position.
    probe.Length = ReadAt(UnitSize <= TSPacketSize ? Position : Position + UnitSize - TSPacketSize, probe.Data, TSPacketSize);
    bool valid = false;
    if (probe.Length == TSPacketSize) {
        TTSPacketHeader header;
        ParsePacketHeader(probe, header, broadcastStandard_);
        // With false, no handler is asked and ignorePacketErrors_ has no effect, so a scrambled
        // packet does not confirm a position unless it is a null packet.
        CheckHeader(header, false);
        valid = header.Valid();
    }
    stream_->SetPosition(saved);
    return valid;
}

// ---- Searches ---------------------------------------------------------------------------------------------

bool TTSPacketReader::DetectM2TS()
{
    const int64_t saved = stream_->GetPosition();
    // The window sits in the middle of the data, clamped to what exists.
    int64_t start = std::max<int64_t>(0, fileSize_ / 2 - M2TSDetectWindow / 2);
    const int count = static_cast<int>(std::min<int64_t>(M2TSDetectWindow, fileSize_ - start));
    // Indexed by the distance between neighbouring sync bytes, 1 to 192; entry 0 stays unused.
    std::array<int, 193> counts{};
    int previous = -1;
    // Piece by piece out of the stream's cache: a buffer for the whole window would cost its page faults
    // at every open.
    std::array<uint8_t, 8192> piece;
    for (int at = 0; at < count;) {
        const int want = std::min(static_cast<int>(piece.size()), count - at);
        const int got = ReadAt(start + at, piece.data(), want);
        for (int i = 0; i < got; ++i) {
            if (piece[static_cast<size_t>(i)] != TSSyncByte)
                continue;
            // Measured from the start of the window and not of the piece, so a pair split between
            // two pieces still counts. A stray 0x47 in a payload breaks a distance of 192 into,
            // say, 50 and 142, which vary and do not win.
            const int d = previous < 0 ? 0 : at + i - previous;
            if (d > 0 && d < 193)
                ++counts[static_cast<size_t>(d)];
            previous = at + i;
        }
        if (got < want)
            break;
        at += got;
    }
    int winner = 0, best = 0;
    // The strict comparison gives a tie to the smaller distance, so equal counts for 188 and 192
    // mean plain packets.
    for (int d = 1; d <= 192; ++d)
        if (counts[d] > best) {
            best = counts[d];
            winner = d;
        }
    stream_->SetPosition(saved);
    return winner == M2TSUnitSize;
}

// Returns the offset of the first unit, 0 if the data ended before one was confirmed, or -1 if the
// search limit was reached first. The stream is left at its beginning.
int64_t TTSPacketReader::FindFirstValidStart()
{
    const int fps = filePacketSize_;
    const int64_t limit = static_cast<int64_t>(fps) * SearchUnits;
    int64_t pos = 0;
    // -2 stands for undecided, as 0 and -1 are both results.
    int64_t result = -2;
    for (; pos < fileSize_ && pos < limit; ++pos) {
        uint8_t b[1];
        if (ReadAt(pos, b, 1) != 1 || b[0] != TSSyncByte)
            continue;
        uint8_t b1 = 0, b2 = 0;
        // Three sync bytes at unit distance are the cheap filter; a full header check follows for
        // the few positions that pass.
        if (ReadAt(pos + fps, &b1, 1) != 1 || b1 != TSSyncByte || ReadAt(pos + 2 * fps, &b2, 1) != 1 || b2 != TSSyncByte)
            continue;
        if (CheckPacketAt(fps, pos) && CheckPacketAt(fps, pos + fps)) {
            result = pos;
            break;
        }
        // With prefixed units pos is the sync byte itself and the unit begins 4 bytes earlier: a
        // sync byte at 4 gives a start of 0.
        if (fps == M2TSUnitSize && pos >= 4 && CheckPacketAt(fps, pos - 4) && CheckPacketAt(fps, pos + fps - 4)) {
            result = pos - 4;
            break;
        }
    }
    // Reached the limit: -1, and Open raises its event. Reached the end of a shorter file: 0, and
    // Open reads it from the first byte.
    if (result == -2)
        result = pos >= limit ? -1 : 0;
    stream_->SetPosition(0);
    packetPosition_ = 0;
    return result;
}

// Unlike the search at open it tries both unit sizes at every sync byte and sets the size together
// with the offset. When nothing is found, size, offset and count keep their values.
bool TTSPacketReader::DetectPacketStart()
{
    if (!Active())
        return false;
    stream_->SetPosition(0);
    packetPosition_ = 0;
    const int64_t limit = static_cast<int64_t>(filePacketSize_) * SearchUnits;
    auto syncAt = [&](int64_t p) {
        uint8_t b = 0;
        return ReadAt(p, &b, 1) == 1 && b == TSSyncByte;
    };
    for (int64_t s = 0; s < fileSize_ && s < limit; ++s) {
        if (!syncAt(s))
            continue;
        int64_t start = -1;
        int size = 0;
        // Plain packets are tried first, so a position that would satisfy both spacings is taken
        // as 188.
        if (syncAt(s + 188) && syncAt(s + 376) && CheckPacketAt(TSPacketSize, s)) {
            start = s;
            size = TSPacketSize;
        } else if (syncAt(s + 192) && syncAt(s + 384) && s >= 4 && CheckPacketAt(M2TSUnitSize, s - 4)) {
            start = s - 4;
            size = M2TSUnitSize;
        }
        if (start >= 0) {
            filePacketSize_ = size;
            garbageOffset_ = static_cast<int>(start);
            firstValidPacket_ = garbageOffset_ / filePacketSize_;
            // The count follows the new start: a start found before the one of the open would otherwise
            // leave the last packets unreachable, one found behind it would read past the end.
            packetCount_ = lastValidPacket_ = (fileSize_ - garbageOffset_) / filePacketSize_;
            ReadPacket(0);
            return true;
        }
    }
    stream_->SetPosition(0);
    packetPosition_ = 0;
    return false;
}

// Searches backwards in blocks for three valid units in a row and makes the last of them current.
bool TTSPacketReader::FindLastValidPacket()
{
    if (!Active())
        return false;
    const int fps = filePacketSize_;
    // Distance from the start of a unit to its sync byte: 0 for plain packets, 4 for prefixed
    // ones.
    const int h = fps - TSPacketSize;
    const int64_t block = static_cast<int64_t>(fps) * SearchUnits;
    std::vector<uint8_t> buffer(static_cast<size_t>(block));
    int64_t position = fileSize_;
    while (position > 0) {
        const int64_t u = std::max<int64_t>(0, position - block);
        const int count = ReadAt(u, buffer.data(), static_cast<int>(position - u));
        for (int64_t i = count - fps; i >= 0; --i) {
            const int64_t x = u + i;
            // x is the position of the sync byte; the second test keeps the two units in front of
            // it inside the file.
            if (buffer[i] != TSSyncByte || x - 2 * fps - h <= 0)
                continue;
            if (CheckPacketAt(fps, x - h) && CheckPacketAt(fps, x - fps - h) && CheckPacketAt(fps, x - 2 * fps - h)) {
                // The 4 prefix bytes vanish in the division: with an offset of 0, a sync byte at
                // 1924 belongs to unit 1924 / 192 = 10.
                lastValidPacket_ = (x - garbageOffset_) / fps;
                ReadPacket(lastValidPacket_);
                return true;
            }
        }
        if (u == 0)
            break;
        // The next block reaches one unit into this one, because its scan starts one unit before
        // its own end; its first candidate is then the old block's first byte and no gap arises.
        position = u + fps;
        lastValidPacket_ = position / fps;
        packetPosition_ = position;
    }
    return false;
}

// Looks for the next plausible unit around a broken one and corrects the shift that ReadPacket
// adds. The search begins almost a unit before Position, as surplus bytes may have pushed the true
// start back. Returns false with the shift unchanged if nothing fits.
bool TTSPacketReader::Resync(int64_t Position)
{
    const int fps = filePacketSize_;
    // A unit may begin anywhere in the room of the next ten packets, confirmed by a sync byte one unit
    // further on: all of it read in one go and searched for sync bytes with memchr, since a dropout of zeros
    // or noise comes here at every packet.
    const int64_t from = std::max<int64_t>(0, Position + 1 - fps);
    const int64_t lastFrom = std::max<int64_t>(0, Position + 1 - fps + 9 * static_cast<int64_t>(TSPacketSize));
    uint8_t window[9 * TSPacketSize + 2 * M2TSUnitSize];
    const int room = static_cast<int>(lastFrom - from);
    const int got = ReadAt(from, window, std::min<int>(room + 2 * fps, static_cast<int>(sizeof window)));
    // The bound got - fps keeps the look one unit ahead inside the bytes actually read.
    const int candidates = std::min(room + fps, got - fps);
    for (int j = 0; j < candidates; ++j) {
        const void* hit = std::memchr(window + j, TSSyncByte, static_cast<size_t>(candidates - j));
        if (!hit)
            break;
        j = static_cast<int>(static_cast<const uint8_t*>(hit) - window);
        if (window[j + fps] != TSSyncByte)
            continue;
        // A hit is a sync byte, so with prefixes the unit begins 4 bytes before it.
        const int64_t unitStart = from + j - (m2tsMode_ ? 4 : 0);
        if (unitStart < 0 || unitStart == Position)
            continue;
        // The unit found becomes the next one read. Shifting by its plain distance, as the offset that is
        // reported counts it, would step over it (and over the intact packet behind a merely destroyed
        // sync byte): the shift of the positions is one unit less, the reported offset the distance.
        resyncShift_ += static_cast<int>(unitStart - Position - fps);
        // Broken unit at 1880, next one found at 1885: the shift grows by 5 - 188 = -183 and the
        // offset by 5, and the next index is read at 1880 + 188 - 183 = 1885.
        resyncOffset_ += static_cast<int>(unitStart - Position);
        return true;
    }
    return false;
}

int TTSPacketReader::CountSpacedBytes(uint8_t Value, uint8_t Distance, int MaxBytes)
{
    // Builds the counts of all 256 values and picks one; to compare several values, call
    // CountSpacedByteValues once.
    return CountSpacedByteValues(Distance, MaxBytes)[Value];
}

// Counts, per byte value, how often it recurs Distance bytes further on, from the current stream
// position, which is restored. A closed reader, a zero distance or no bytes to look at gives
// zeros.
std::array<int, 256> TTSPacketReader::CountSpacedByteValues(uint8_t Distance, int MaxBytes)
{
    std::array<int, 256> counts{};
    if (!Active() || MaxBytes <= 0 || Distance == 0)
        return counts;
    const int64_t saved = stream_->GetPosition();
    // One read of the window and the links reaching out of it.
    const int64_t span = std::min<int64_t>(static_cast<int64_t>(MaxBytes) + Distance, std::max<int64_t>(0, fileSize_ - saved));
    std::vector<uint8_t> window(static_cast<size_t>(span));
    const int got = span > 0 ? ReadAt(saved, window.data(), static_cast<int>(span)) : 0;
    const int64_t limit = std::min<int64_t>(MaxBytes, got);
    // Every value's own walk in one pass: a link of a value jumps its walk Distance bytes on, so the
    // positions of that value before the jump's target are not looked at again.
    std::array<int64_t, 256> next{};
    for (int64_t pos = 0; pos < limit; ++pos) {
        const uint8_t v = window[static_cast<size_t>(pos)];
        // With Distance 4 and a value at 0, 2, 4, 6 and 8, the link from 0 sets next to 4, so 2 is
        // skipped; 4 links to 8, so 6 is skipped: two links in all.
        if (pos < next[v] || pos + Distance >= got || window[static_cast<size_t>(pos + Distance)] != v)
            continue;
        ++counts[v];
        next[v] = pos + Distance;
    }
    stream_->SetPosition(saved);
    return counts;
}

int TTSPacketReader::FindSyncByte() const
{
    // A negative length would turn into a huge count once cast for memchr.
    const int n = std::clamp(CurrentPacket.Length, 0, 256);
    const void* hit = std::memchr(CurrentPacket.Data, TSSyncByte, static_cast<size_t>(n));
    return hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - CurrentPacket.Data) : -1;
}

bool TTSPacketReader::IsByteRun(int FromPos, int ToPos) const
{
    const int n = std::clamp(CurrentPacket.Length, 0, 256);
    // ToPos is exclusive, and an empty range is no run: 4 to 188 tests everything behind the
    // packet header.
    if (FromPos < 0 || ToPos <= FromPos || ToPos > n)
        return false;
    const uint8_t first = CurrentPacket.Data[FromPos];
    return std::all_of(CurrentPacket.Data + FromPos, CurrentPacket.Data + ToPos, [first](uint8_t b) { return b == first; });
}

uint32_t TTSPacketReader::PacketCrc32() const
{
    if (CurrentPacket.Length <= 0)
        return 0;
    return DvbCrc32(CurrentPacket.Data, 0xFFFFFFFFu, static_cast<size_t>(std::min(CurrentPacket.Length, 256)));
}

// Fills a fixed table without looking for duplicates, so adding a PID twice uses two places. The
// list takes effect while useIgnorePIDList_ is on.
bool TTSPacketReader::AddIgnorePID(int PID)
{
    if (ignoreCount_ >= static_cast<int>(ignoreList_.size()))
        return false;
    ignoreList_[ignoreCount_++] = PID;
    return true;
}

bool TTSPacketReader::IsIgnoredPID(int PID) const
{
    return std::find(ignoreList_.begin(), ignoreList_.begin() + ignoreCount_, PID) != ignoreList_.begin() + ignoreCount_;
}

// ---- Continuity -------------------------------------------------------------------------------------------

void TTSPacketReader::ResetContinuity()
{
    // Clears just the map entries in use, so it must run before the count is set to 0.
    for (int i = 0; i < continuityCount_; ++i)
        continuitySlot_[continuity_[i].PID] = -1;
    continuityCount_ = 0;
}

void TTSPacketReader::ForgetLastCounters()
{
    // The PIDs keep their slots; -1 makes the next packet of each start a new comparison.
    for (int i = 0; i < continuityCount_; ++i)
        continuity_[i].LastCounter = -1;
}

void TTSPacketReader::UpdateContinuity()
{
    const int pid = header_.PID();
    // Null packets carry no meaningful continuity counter.
    if (pid == NullPID)
        return;
    // Two steps: the map gives the slot of a PID, and the slot holds its last counter.
    int slot = continuitySlot_[pid];
    if (slot < 0) {
        // With the table full, a new PID stays untracked, while those already in it go on being
        // checked.
        if (continuityCount_ >= MaxContinuityPids)
            return;
        slot = continuityCount_++;
        continuity_[slot] = {pid, -1};
        continuitySlot_[pid] = static_cast<int16_t>(slot);
    }
    const int last = continuity_[slot].LastCounter;
    const int counter = header_.ContinuityCounter();
    // Stored before the return below, so the packet after an adaptation-only one is compared with
    // that packet's counter.
    continuity_[slot].LastCounter = counter;
    // The counter does not advance on packets without payload, so the test for the next value
    // would misfire.
    if (header_.AdaptationFieldControl() == afc_adaptation_field_only)
        return;
    // The counter has 4 bits: after 15 comes 0. A first packet, with last at -1, has nothing to be
    // compared with.
    if (last != -1 && ((last + 1) & 0x0F) != counter && OnDisconinuity)
        OnDisconinuity(*this, packetIndex_, pid, counter, last);
}

// ---- Dispatch ---------------------------------------------------------------------------------------------

bool TTSPacketReader::PassesReservedRule(int PID) const
{
    if (!notPassReservedPIDForward_)
        return true;
    const int first = broadcastStandard_ == bcs_ATSC ? FirstUnreservedPidAtsc : FirstUnreservedPidDvb;
    // The upper bound leaves out 8191, the PID of null packets.
    return PID >= first && PID <= 8190;
}

namespace {

// One bit of a uint64_t per slot, so the number cannot be raised without widening the masks.
constexpr size_t DispatchTableSlots = 64;

} // namespace

// Gives each PID a mask of the slots that may want its packets. Inactive consumers are left out.
void TTSPacketReader::RebuildDispatchTable()
{
    tableGeneration_ = TTSPacketConsumer::DispatchGeneration();
    // With more slots than bits there is no table, and DispatchPacket asks the slots one after the
    // other.
    tableValid_ = consumers_.size() <= DispatchTableSlots;
    if (!tableValid_)
        return;
    pidSlots_.assign(PidCount, 0);
    uint64_t everyPid = 0;
    for (size_t i = 0; i < consumers_.size(); ++i) {
        const TTSPacketConsumer* r = consumers_[i].Reader;
        if (!r || !r->Active())
            continue;
        // Frame-type readers get packets of all PIDs, so their bits are collected and merged into
        // each entry at the end.
        if (consumers_[i].Kind == pck_FrameTypeReader)
            everyPid |= uint64_t{1} << i;
        else if (r->PID() >= 0 && r->PID() < PidCount)
            pidSlots_[static_cast<size_t>(r->PID())] |= uint64_t{1} << i;
    }
    if (everyPid != 0)
        for (uint64_t& slots : pidSlots_)
            slots |= everyPid;
}

void TTSPacketReader::HandPacketTo(size_t Slot, int Pid, bool Start, int Offset, int Counter, bool HasPayload, bool Passes)
{
    TTSPacketConsumer* r = consumers_[Slot].Reader;
    // Checked anew although the table left such slots out, since an earlier handler may have
    // unregistered or switched off this consumer during the same packet.
    if (!r || !r->Active())
        return;
    const int64_t index = packetIndex_;
    switch (consumers_[Slot].Kind) {
    case pck_PesReader:
        if (r->PID() == Pid && Passes && HasPayload)
            static_cast<TTSPesPacketConsumer*>(r)->ProcessPacket(CurrentPacket, Start, Offset, index, Counter);
        break;
    // PAT and EIT are exempt from the reserved rule: their standard PIDs 0 and 18 lie below the
    // DVB limit of 32 and would be held back.
    case pck_PatReader:
        if (r->PID() == Pid)
            static_cast<TTSPatPacketConsumer*>(r)->ProcessPacket(CurrentPacket, index);
        break;
    case pck_EitReader:
        if (r->PID() == Pid)
            static_cast<TTSEitPacketConsumer*>(r)->ProcessPacket(CurrentPacket, Start, index);
        break;
    case pck_FrameTypeReader:
        // Adaptation-only packets too: the frame-type reader takes the PCR of every packet.
        if (Passes)
            static_cast<TTSFrameTypePacketConsumer*>(r)->ProcessPacket(CurrentPacket, Pid, Offset, index, Counter, Start);
        break;
    case pck_PmtReader:
        if (r->PID() == Pid && Passes)
            static_cast<TTSPmtPacketConsumer*>(r)->ProcessPacket(CurrentPacket, index);
        break;
    }
}

void TTSPacketReader::DispatchPacket()
{
    // These values are taken once, so consumers of the same packet get the same arguments.
    const int pid = header_.PID();
    const bool start = header_.PayloadStart();
    const int offset = header_.Payload().PayloadStartByte();
    const int counter = header_.ContinuityCounter();
    const bool hasPayload = header_.AdaptationFieldControl() != afc_adaptation_field_only;
    const bool passes = PassesReservedRule(pid);
    // While set, UnregisterReader empties slots instead of erasing them, which keeps the slot
    // numbers of this pass valid.
    dispatching_ = true;
    if (tableGeneration_ != TTSPacketConsumer::DispatchGeneration())
        RebuildDispatchTable();
    // The table names the slots that can take the packet, in slot order. A handler may change who takes
    // what (register, unregister, switch a reader or its PID): the slots behind it are then asked one by one,
    // as they stand, like every slot without a table.
    size_t rest = 0;
    if (tableValid_) {
        rest = consumers_.size();
        // slots & (slots - 1) clears the lowest bit: a mask of binary 101 serves slot 0, becomes
        // 100, then serves slot 2.
        for (uint64_t slots = pidSlots_[static_cast<size_t>(pid)]; slots != 0; slots &= slots - 1) {
            const auto slot = static_cast<size_t>(std::countr_zero(slots));
            HandPacketTo(slot, pid, start, offset, counter, hasPayload, passes);
            // The mask in hand may be outdated after a handler made a change, so the loop below
            // takes over from the next slot.
            if (tableGeneration_ != TTSPacketConsumer::DispatchGeneration()) {
                rest = slot + 1;
                break;
            }
        }
    }
    // By index: a reader may register or unregister readers while it handles a packet.
    for (size_t i = rest; i < consumers_.size(); ++i)
        HandPacketTo(i, pid, start, offset, counter, hasPayload, passes);
    dispatching_ = false;
    // Compacting waits until the pass is over. The slot numbers change here, but UnregisterReader
    // has already outdated the table, so the next packet rebuilds it.
    if (slotsEmptied_) {
        std::erase_if(consumers_, [](const ConsumerSlot& c) { return c.Reader == nullptr; });
        slotsEmptied_ = false;
    }
}

// ---- In-place edits ---------------------------------------------------------------------------------------

void TTSPacketReader::MakeNullPacket()
{
    // Bytes 1 and 2 give PID 0x1FFF, and 0x10 means payload only with counter 0. header_ still
    // describes the packet as it was parsed.
    std::memset(CurrentPacket.Data, 0xFF, TSPacketSize);
    CurrentPacket.Data[0] = TSSyncByte;
    CurrentPacket.Data[1] = 0x1F;
    CurrentPacket.Data[2] = 0xFF;
    CurrentPacket.Data[3] = 0x10;
}

bool TTSPacketReader::PatchByte(uint8_t Value, int Pos)
{
    // Limited to the bytes in use. header_ is not parsed again, so a changed header byte does not
    // show there.
    if (Pos < 0 || Pos >= std::min(CurrentPacket.Length, 256))
        return false;
    CurrentPacket.Data[Pos] = Value;
    return true;
}

namespace {

bool HasAdaptationField(const TTSPacketHeader& h)
{
    return h.AdaptationFieldControl() == afc_adaptation_field_only ||
           h.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload;
}

bool GetTimestamp(const uint8_t* t, int64_t& v)
{
    // The lowest bits of bytes 0, 2 and 4 are markers that must be 1; if one is missing, v stays
    // untouched.
    if (!(t[0] & 1) || !(t[2] & 1) || !(t[4] & 1))
        return false;
    v = PesTimestamp(t);
    return true;
}

// Gathers a 33-bit base at 90 kHz and a 9-bit extension, stepping over the marker bits between the
// parts.
int64_t GetEscr(const uint8_t* e)
{
    int64_t base = (static_cast<int64_t>((e[0] >> 3) & 0x07) << 30) | (static_cast<int64_t>(e[0] & 0x03) << 28) |
                   (static_cast<int64_t>(e[1]) << 20) | (static_cast<int64_t>(e[2] >> 3) << 15) |
                   (static_cast<int64_t>(e[2] & 0x03) << 13) | (static_cast<int64_t>(e[3]) << 5) | (e[4] >> 3);
    int64_t ext = (static_cast<int64_t>(e[4] & 0x03) << 7) | (e[5] >> 1);
    // The result counts at 27 MHz: a base of 90,000 and an extension of 150 give 27,000,150.
    return base * 300 + ext;
}

void PutEscr(uint8_t* e, int64_t Escr)
{
    // Inverse of GetEscr: 27,000,150 splits into 90,000 and 150. The masks below keep the marker
    // and reserved bits already in the buffer.
    const int64_t base = Escr / 300;
    const int64_t ext = Escr % 300;
    e[0] = static_cast<uint8_t>((e[0] & 0xC4) | (((base >> 30) & 0x07) << 3) | ((base >> 28) & 0x03));
    e[1] = static_cast<uint8_t>((base >> 20) & 0xFF);
    e[2] = static_cast<uint8_t>((e[2] & 0x04) | (((base >> 15) & 0x1F) << 3) | ((base >> 13) & 0x03));
    e[3] = static_cast<uint8_t>((base >> 5) & 0xFF);
    e[4] = static_cast<uint8_t>((e[4] & 0x04) | ((base & 0x1F) << 3) | ((ext >> 7) & 0x03));
    e[5] = static_cast<uint8_t>((e[5] & 0x01) | ((ext & 0x7F) << 1));
}

} // namespace

bool TTSPacketReader::PatchPCRFlag(bool On)
{
    if (!HasAdaptationField(header_))
        return false;
    // Byte 5 holds the adaptation flags, behind 4 header bytes and the length byte. Just the
    // buffer changes: PatchPCR goes by the flag as parsed in header_.
    CurrentPacket.Data[5] = static_cast<uint8_t>(On ? CurrentPacket.Data[5] | 0x10 : CurrentPacket.Data[5] & ~0x10);
    return true;
}

bool TTSPacketReader::PatchOPCRFlag(bool On)
{
    if (!HasAdaptationField(header_))
        return false;
    CurrentPacket.Data[5] = static_cast<uint8_t>(On ? CurrentPacket.Data[5] | 0x08 : CurrentPacket.Data[5] & ~0x08);
    return true;
}

bool TTSPacketReader::PatchDiscontinuityIndicator(bool On)
{
    if (!HasAdaptationField(header_))
        return false;
    // The discontinuity indicator is the top bit of the flag byte that also holds the PCR and OPCR
    // flags; the others stay as they are.
    CurrentPacket.Data[5] = static_cast<uint8_t>(On ? CurrentPacket.Data[5] | 0x80 : CurrentPacket.Data[5] & ~0x80);
    return true;
}

bool TTSPacketReader::PatchPCR(int64_t Pcr)
{
    // The six PCR bytes follow the flag byte: the field must be at least 7 bytes long to hold them.
    if (Pcr < 0 || !HasAdaptationField(header_) || !header_.AdaptationField().PCRFlag() ||
        header_.AdaptationField().FieldLength() < 7 || CurrentPacket.Length < 12)
        return false;
    // Header and buffer are changed together, so later readers of header_ see the same clock as
    // the packet bytes.
    header_.AdaptationField().PCR().SetValue(Pcr);
    SetPcrField(CurrentPacket.Data + 6, Pcr);
    return true;
}

// Offset of a PES header that starts in the current packet and holds at least Needed bytes, else -1.
int TTSPacketReader::PesHeaderOffset() const
{
    if (!header_.PayloadStart() || header_.AdaptationFieldControl() == afc_adaptation_field_only)
        return -1;
    const int start = header_.Payload().PayloadStartByte();
    const int length = std::min(CurrentPacket.Length, TSPacketSize);
    // Makes sure of the three start code bytes alone; the callers test the length again for the
    // fields they write.
    if (start < 4 || start + 3 > length)
        return -1;
    const uint8_t* p = CurrentPacket.Data + start;
    return (p[0] == 0 && p[1] == 0 && p[2] == 1) ? start : -1;
}

bool TTSPacketReader::PatchPESLength(int Length)
{
    const int s = PesHeaderOffset();
    if (s < 0 || s + 6 > CurrentPacket.Length)
        return false;
    // The length is 16 bits wide, high byte first: 2000 is written as 0x07 0xD0. Higher bits of a
    // larger value are lost.
    CurrentPacket.Data[s + 4] = static_cast<uint8_t>((Length >> 8) & 0xFF);
    CurrentPacket.Data[s + 5] = static_cast<uint8_t>(Length & 0xFF);
    return true;
}

bool TTSPacketReader::PatchStreamID(uint8_t StreamID)
{
    const int s = PesHeaderOffset();
    if (s < 0 || s + 4 > CurrentPacket.Length)
        return false;
    CurrentPacket.Data[s + 3] = StreamID;
    return true;
}

bool TTSPacketReader::PatchPTS(int64_t Pts)
{
    const int s = PesHeaderOffset();
    // The PTS takes bytes 9 to 13 of the PES header, and the top bit of byte 7 says that it is
    // there. Nothing is inserted where the packet has none.
    if (s < 0 || s + 14 > CurrentPacket.Length || !(CurrentPacket.Data[s + 7] & 0x80))
        return false;
    SetPesTimestamp(CurrentPacket.Data + s + 9, Pts);
    return true;
}

bool TTSPacketReader::PatchDTS(int64_t Dts)
{
    const int s = PesHeaderOffset();
    // A DTS comes only together with a PTS, so both flag bits must be set; it follows the PTS in
    // bytes 14 to 18.
    if (s < 0 || s + 19 > CurrentPacket.Length || CurrentPacket.Data[s + 7] < 0xC0)
        return false;
    SetPesTimestamp(CurrentPacket.Data + s + 14, Dts);
    return true;
}

bool TTSPacketReader::PatchESCR(int64_t Escr)
{
    const int s = PesHeaderOffset();
    if (s < 0 || s + 8 > CurrentPacket.Length)
        return false;
    const uint8_t flags = CurrentPacket.Data[s + 7];
    if (!(flags & 0x20))
        return false;
    const int ptsDts = flags >> 6;
    // The ESCR sits behind the timestamps present, 5 bytes apiece: with PTS and DTS it starts at s
    // + 19.
    const int at = s + 9 + (ptsDts == 2 ? 5 : ptsDts == 3 ? 10 : 0);
    if (at + 6 > CurrentPacket.Length)
        return false;
    PutEscr(CurrentPacket.Data + at, Escr);
    return true;
}

// Works on the packet and header passed in and not on the current ones. Returns true if at least
// one clock was found; clocks not found stay at -1.
bool TTSPacketReader::ReadPESTimestamps(const TRawPacketBuffer& Packet, const TTSPacketHeader& Header, bool& Scrambled,
                                        bool& EscrValid, bool& DtsValid, bool& PtsValid, int64_t& Escr, int64_t& Dts,
                                        int64_t& Pts)
{
    Pts = Dts = Escr = -1;
    PtsValid = DtsValid = EscrValid = false;
    // Stays true until the header has been reached, so after an early failure it does not prove
    // scrambling.
    Scrambled = true;
    const int start = Header.Payload().PayloadStartByte();
    // Exclusive end of the readable payload, cut to what the buffer really holds.
    const int end = std::min<int>(start + Header.Payload().PayloadLength(), std::min(Packet.Length, TSPacketSize));
    if (!Header.PayloadStart() || Header.Payload().PayloadLength() < 9 || start < 4 || start + 9 > end)
        return false;
    const uint8_t* p = Packet.Data + start;
    // Besides the start code, the top two bits of byte 6 must be 10, which rules out stream types
    // without this header extension.
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[6] & 0xC0) != 0x80)
        return false;
    Scrambled = (p[6] & 0x30) != 0;
    if (Scrambled)
        return false;
    const uint8_t f = p[7];
    int o = start + 9;
    const int ptsDts = f >> 6;
    if (ptsDts == 2) {
        int64_t pts = 0;
        if (o + 5 > end || !GetTimestamp(Packet.Data + o, pts))
            return false;
        Pts = pts;
        PtsValid = true;
        o += 5;
    } else if (ptsDts == 3) {
        int64_t pts = 0, dts = 0;
        // The DTS must also begin with the bits 0001; if either timestamp is malformed, neither is
        // reported.
        if (o + 10 > end || !GetTimestamp(Packet.Data + o, pts) || (Packet.Data[o + 5] >> 4) != 0x1 ||
            !GetTimestamp(Packet.Data + o + 5, dts))
            return false;
        Pts = pts;
        Dts = dts;
        PtsValid = DtsValid = true;
        o += 10;
    }
    // An ESCR that does not fit is merely left out, so timestamps found before it still count.
    if ((f & 0x20) && o + 6 <= end) {
        Escr = GetEscr(Packet.Data + o);
        EscrValid = true;
    }
    return PtsValid || DtsValid || EscrValid;
}

// Moves every clock of the current packet by PCRWrapOffset, wrapping at 2^33 (x 300 for 27 MHz values).
void TTSPacketReader::ApplyClockShift()
{
    // PatchPCR also updates header_, so consumers find the shifted value in both places.
    if (HasAdaptationField(header_) && header_.AdaptationField().PCRFlag())
        PatchPCR(WrapClock(header_.AdaptationField().PCR().PCR() + pcrWrapOffset_, PcrModulus));
    if (!header_.PayloadStart())
        return;
    bool scrambled, escrValid, dtsValid, ptsValid;
    int64_t escr, dts, pts;
    if (!ReadPESTimestamps(CurrentPacket, header_, scrambled, escrValid, dtsValid, ptsValid, escr, dts, pts))
        return;
    // PTS and DTS run at 90 kHz, so the 27 MHz offset is divided by 300: -27,000,000 becomes
    // -90,000, one second back.
    const int64_t offset90k = pcrWrapOffset_ / 300;
    if (ptsValid)
        PatchPTS(WrapClock(pts + offset90k, PtsModulus));
    if (dtsValid)
        PatchDTS(WrapClock(dts + offset90k, PtsModulus));
    if (escrValid)
        PatchESCR(WrapClock(escr + pcrWrapOffset_, PcrModulus));
}

// Writes the edited packet to the position it was read from. Needs an open reader that is not
// read-only.
bool TTSPacketReader::WriteBackPacket()
{
    if (!Active() || readOnly_)
        return false;
    bool ok = false;
    if (packetPosition_ >= 0 && packetPosition_ < fileSize_) {
        const int length = std::clamp(CurrentPacket.Length, 0, TSPacketSize);
        stream_->SetPosition(packetPosition_);
        ok = true;
        // The prefix goes first and the packet continues right behind it, so the unit keeps its
        // layout; a short write of the prefix skips the packet.
        if (filePacketSize_ == M2TSUnitSize)
            ok = stream_->Write(prefix_.data(), 4) == 4;
        ok = ok && stream_->Write(CurrentPacket.Data, length) == length;
    }
    // Runs after a failed write too, and hands the packet out again, so a packet handler must not
    // call this method unconditionally or it would be called without end.
    Reread();
    return ok;
}
