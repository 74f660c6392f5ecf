/*
 * Puts transport-stream packets into an output file, either one by one with stdio or, when a
 * buffer size is set, through a ring of packets that a write thread empties block by block.
 * Packets wait in the ring so that they can still be found, edited or marked deleted; only when a
 * block leaves it are continuity counters corrected, the processing handler called and deleted
 * packets squeezed out. The results come back as reports, which the calling side turns into index,
 * size and events while it waits or closes. The first write failure is kept and stops further
 * writing until the next opening.
 */
#include "toolkit/TSPacketWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {
// Shorter runs of source packets are written from memory: copying them from the source is not worth its calls.
constexpr int MinSourceStretchPackets = 64;
} // namespace

// The PID table must start at -1 throughout, because ResetContinuity clears only the entries of
// PIDs that were used.
TTSPacketWriter::TTSPacketWriter()
{
    continuitySlot_.fill(-1);
}

TTSPacketWriter::~TTSPacketWriter()
{
    Close();
}

// ---- Properties -------------------------------------------------------------------------------------------

void TTSPacketWriter::SetActive(bool Value)
{
    if (Value && !active_)
        Open();
    else if (!Value && active_)
        Close();
}

// Size 0 chooses direct writing without ring or thread. The size is fixed while active, since the
// ring was allocated from it.
void TTSPacketWriter::SetPacketBufferSize(int Value)
{
    if (!active_ && Value != packetBufferSize_ && Value >= 0 && Value <= MaxWriterPacketBufferSize)
        packetBufferSize_ = Value;
}

// Closing comes first so that packets still buffered, and a failure in writing them, belong to the
// old name.
void TTSPacketWriter::SetFileName(const std::string& Value)
{
    Close();
    fileName_ = Value;
}

void TTSPacketWriter::SetSourceFileName(const std::string& Value, TSourceCopy Copy)
{
    if (!active_) {
        sourceFileName_ = Value;
        sourceCopy_ = Copy;
    }
}

void TTSPacketWriter::SetLeadInSize(int64_t Value)
{
    if (!active_ && Value >= 0)
        leadInSize_ = Value;
}

// Moves the write position to a packet already inside the file: lead-in 0, ten packets of 188
// bytes and Value 10 give target 1880, which equals the file size, so nothing moves. While
// inactive, any value just resets the index to 0.
void TTSPacketWriter::SetPacketIndex(int64_t Value)
{
    if (!active_) {
        packetIndex_ = 0;
        return;
    }
    if (Value < 0)
        return;
    const int64_t target = Value * packetSize_ + leadInSize_;
    if (thread_) {
        // Whatever is buffered belongs before the new position.
        if (!Flush())
            return;
        if (thread_->FileSize() > target) {
            thread_->SetPosition(target);
            packetIndex_ = Value;
        }
        return;
    }
    // position_ has to follow the seek, because WriteDirectly computes the packet index from it.
    if (fileSize_ > target && SeekPacketOutput(file_, target)) {
        position_ = target;
        packetIndex_ = Value;
    }
}

// ---- Opening and closing ----------------------------------------------------------------------------------

void TTSPacketWriter::Open()
{
    failed_ = false;
    writeErrorCode_ = 0;
    failure_ = {};
    count_ = head_ = 0;
    nextBlock_ = 0;
    ResetContinuity();
    try {
        if (packetBufferSize_ > 0) {
            // The extra block of slots lets new packets arrive while the block handed over last is
            // still written from the ring. With a buffer of 100 and blocks of 40 there are 140
            // slots: 40 being written, 60 waiting and room for 40 more, at which point the next
            // hand-over waits for the thread.
            ringSlots_ = packetBufferSize_ + BlockPackets();
            const auto slots = static_cast<size_t>(ringSlots_);
            ringBytes_ = MakeBlockBuffer(slots * static_cast<size_t>(packetSize_));
            ring_ = std::make_unique_for_overwrite<TBufferPacket[]>(slots);
            auto thread = std::make_unique<TWriteThread>(fileName_, leadInSize_);
            thread->SetSourceFile(sourceFileName_, sourceCopy_);
            // Remembered so that HandOverBlock collects source stretches only when the thread
            // copies from the source.
            copiesFromSource_ = thread->CopiesFromSource();
            if (!thread->Opened() || !thread->Start()) {
                failure_ = thread->Opened() ? TFailure{fileName_, "the write thread cannot be started"} : thread->Failure();
                ring_.reset();
                ringBytes_.reset();
                return;
            }
            thread_ = std::move(thread);
            fileSize_ = thread_->FileSize();
        } else {
            TOutcome<TPacketOutput> output = OpenPacketOutput(fileName_, leadInSize_);
            if (!output.Ok()) {
                failure_ = output.Failure();
                return;
            }
            file_ = output.Value().File;
            fileSize_ = output.Value().Size;
            position_ = leadInSize_;
        }
    } catch (const std::bad_alloc&) {
        failure_ = {fileName_, "not enough memory for the ring"};
        ring_.reset();
        ringBytes_.reset();
        thread_.reset();
        return;
    }
    // A trailing partial packet is not counted, and a file shorter than the lead-in counts as
    // empty. Lead-in 1000, size 1400 and 188-byte packets give 400 / 188 = 2.
    packetCount_ = std::max<int64_t>(0, (fileSize_ - leadInSize_) / packetSize_);
    packetIndex_ = packetCount_;
    active_ = true;
}

// Calling it again while inactive returns the outcome of the last session, since failed_ is
// cleared only by Open.
bool TTSPacketWriter::Close()
{
    if (!active_)
        return !failed_;
    bool ok = Flush();
    if (thread_) {
        // The thread is stopped before its last reports are taken, and the ring is released only
        // further down, because blocks are written straight from ring memory.
        ok = thread_->Stop() && ok;
        ProcessReports();
        fileSize_ = thread_->FileSize();
        thread_.reset();
    } else if (file_) {
        // stdio may still hold buffered bytes, so a write can fail as late as here; the result of
        // fclose counts towards success.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
    }
    if (!ok)
        failed_ = true;
    packetCount_ = 0;
    packetIndex_ = 0;
    ring_.reset();
    ringBytes_.reset();
    for (auto& b : flushBlocks_)
        b.reset();
    for (auto& s : flushStretches_)
        s = {};
    count_ = head_ = 0;
    active_ = false;
    return !failed_;
}

// ---- Writing ----------------------------------------------------------------------------------------------

bool TTSPacketWriter::WritePacket(const TRawPacketBuffer& Packet, int64_t SourceIndex, int64_t SourcePosition)
{
    // After a write failure packets are refused until the writer is opened again, so nothing is
    // appended behind a gap.
    if (!active_ || Packet.Length != packetSize_ || failed_)
        return false;
    if (!thread_)
        return WriteDirectly(Packet);

    const int at = RingSlot(count_);
    ring_[static_cast<size_t>(at)] = {SourceIndex, SourcePosition, false};
    std::memcpy(RingPacket(at), Packet.Data, static_cast<size_t>(packetSize_));
    ++count_;
    if (count_ < packetBufferSize_)
        return true;
    return HandOverFullRing();
}

// Writes at position_ and advances it by the bytes that really went out. The index rounds down, so
// a packet cut off after 100 of 188 bytes does not advance it.
bool TTSPacketWriter::WriteDirectly(const TRawPacketBuffer& Packet)
{
    const size_t written = std::fwrite(Packet.Data, 1, static_cast<size_t>(packetSize_), file_);
    const int64_t before = position_;
    position_ += static_cast<int64_t>(written);
    packetIndex_ = (position_ - leadInSize_) / packetSize_;
    if (written == static_cast<size_t>(packetSize_)) {
        fileSize_ = std::max(fileSize_, position_);
    } else {
        // A short count without a stream error or an errno gives no reason of its own and is
        // reported as a full disk.
        const int error = std::ferror(file_) && errno != 0 ? errno : ENOSPC;
        std::error_code ec;
        // After a failure the size is asked from the file system, as the count kept here may no
        // longer match; if that fails too, the larger of the known size and the position is used.
        const auto size = std::filesystem::file_size(fileName_, ec);
        fileSize_ = ec ? std::max(fileSize_, position_) : static_cast<int64_t>(size);
        WriteFailure(before, static_cast<int64_t>(written), packetSize_, error);
    }
    packetCount_ = (fileSize_ - leadInSize_) / packetSize_;
    return !failed_;
}

bool TTSPacketWriter::HandOverFullRing()
{
    // A ring of 1 or 2 packets still hands over one packet at a time.
    return FlushPart(BlockPackets());
}

bool TTSPacketWriter::FlushPart(int N)
{
    if (!active_ || !thread_)
        return false;
    N = std::clamp(N, 0, count_);
    // A block holds what WritePacket hands over when the ring is full; more goes over in several blocks.
    do {
        const int part = std::min(N, BlockPackets());
        HandOverBlock(part);
        N -= part;
    } while (N > 0 && !failed_);
    return false;
}

// Takes the N oldest packets out of the ring, finishes them and passes them to the thread. The
// work on them is done before waiting, so it overlaps with the writing of the previous block. N
// must not exceed count_ or one block.
void TTSPacketWriter::HandOverBlock(int N)
{
    // The block is written from the ring where its packets stand one after the other; packets marked deleted
    // are squeezed out there. Only a block that wraps round the ring's end is gathered elsewhere.
    const bool inPlace = head_ + N <= ringSlots_;
    uint8_t* block = nullptr;
    if (inPlace) {
        block = RingPacket(head_);
    } else {
        // Two gathering buffers are used in turn: the thread may still be writing from the other
        // one while this one is filled.
        TBlockBuffer& buffer = flushBlocks_[static_cast<size_t>(nextBlock_)];
        if (!buffer)
            buffer = MakeBlockBuffer(static_cast<size_t>(BlockPackets()) * static_cast<size_t>(packetSize_));
        block = buffer.get();
    }

    // The stretch lists alternate like the buffers, because the thread is given a pointer to the
    // list, not to a copy made here.
    std::vector<TWriteThread::TSourceStretch>& stretches = flushStretches_[static_cast<size_t>(nextBlock_)];
    stretches.clear();
    // The run of packets that follow each other in the source, ending with the packet last copied.
    TWriteThread::TSourceStretch run;
    // Closes the current run and keeps it only if it is long enough: at 188 bytes per packet, 64
    // packets or 12032 bytes. Resetting Bytes to 0 makes the next packet with a source position
    // start a new run.
    const auto endRun = [&] {
        if (run.Bytes >= static_cast<size_t>(MinSourceStretchPackets * packetSize_))
            stretches.push_back(run);
        run.Bytes = 0;
    };
    int written = 0;
    int deleted = 0;
    uint8_t* out = block;
    // The slot steps on without a division per packet.
    int at = head_;
    for (int i = 0; i < N; ++i, at = at + 1 == ringSlots_ ? 0 : at + 1) {
        TBufferPacket& slot = ring_[static_cast<size_t>(at)];
        uint8_t* packet = RingPacket(at);
        // Deleted packets skip the continuity correction, so the counters close up over them: with
        // 5, 6 and 7 and the 6 deleted, the 7 is written as 6.
        if (slot.Deleted) {
            ++deleted;
        } else {
            if (autoContinuityCounter_)
                CorrectContinuity(packet, slot.SourceIndex);
            // The handler works on a copy and sees the corrected counter; what it changes in the
            // counter is not tracked for the following packets.
            if (OnProcessing) {
                TRawPacketBuffer shown;
                shown.Length = packetSize_;
                std::memcpy(shown.Data, packet, static_cast<size_t>(packetSize_));
                OnProcessing(*this, &shown);
                // Always whole packets, whatever a handler did to Length: the file stays aligned.
                std::memcpy(packet, shown.Data, static_cast<size_t>(packetSize_));
            }
            // In place, a packet moves down only over the room of deleted ones before it.
            if (out != packet)
                std::memcpy(out, packet, static_cast<size_t>(packetSize_));
            if (copiesFromSource_) {
                const size_t offset = static_cast<size_t>(out - block);
                if (slot.SourcePosition < 0) {
                    // A run needs source positions without gaps: one that starts at 18800 and
                    // holds 376 bytes goes on only with a packet at 19176. A deleted packet in
                    // between therefore ends it, although the output stays contiguous.
                    endRun();
                } else if (run.Bytes == 0 || slot.SourcePosition != run.SourcePosition + static_cast<int64_t>(run.Bytes)) {
                    endRun();
                    run = {offset, static_cast<size_t>(packetSize_), slot.SourcePosition};
                } else {
                    run.Bytes += static_cast<size_t>(packetSize_);
                }
            }
            out += packetSize_;
            ++written;
        }
        slot.SourceIndex = -1;
        slot.SourcePosition = -1;
        slot.Deleted = false;
    }
    endRun();
    // An emptied ring starts again at its first slot, unless the block just handed over is still written from
    // there: it then goes on behind that block.
    head_ = count_ == N && !inPlace ? 0 : (head_ + N) % ringSlots_;
    count_ -= N;

    // The thread must be done with the previous block before it gets another. The wait also brings
    // in that block's reports; if they show a failure, this block is not handed over, though its
    // packets have already left the ring.
    WaitWhileBusy();
    if (!failed_) {
        // A block whose packets were all deleted is handed over too, with 0 bytes, so that the
        // deleted count is passed on.
        thread_->HandOver(block, static_cast<size_t>(out - block), written, deleted,
                          stretches.empty() ? nullptr : &stretches);
        nextBlock_ ^= 1;
    }
}

// Empties the ring and waits for the thread, so that index, size and failure state are up to date
// afterwards. Without a thread there is no ring to empty and only the failure state is returned.
bool TTSPacketWriter::Flush()
{
    if (!active_)
        return false;
    if (thread_) {
        if (count_ > 0)
            FlushPart(count_);
        WaitWhileBusy();
        // Nothing is written from the ring any more: the next packets start a block at its first slot, which
        // then does not wrap round its end.
        if (count_ == 0)
            head_ = 0;
        fileSize_ = thread_->FileSize();
    }
    return !failed_;
}

// Needs a thread. The handler, if set, is asked during the wait whether to abandon it; the reports
// are processed either way, so failed_ is current on return.
void TTSPacketWriter::WaitWhileBusy()
{
    if (OnWaitingForWrite) {
        thread_->WaitWhileBusy([this] {
            bool abandon = false;
            OnWaitingForWrite(*this, abandon);
            return abandon;
        });
    } else {
        thread_->WaitWhileBusy();
    }
    ProcessReports();
}

// Applies the thread's results in the order taken. Since it runs in the caller's wait or close,
// the events are raised there and not in the write thread.
void TTSPacketWriter::ProcessReports()
{
    if (!thread_)
        return;
    std::vector<TWriteThread::TReport> reports;
    thread_->TakeReports(reports);
    for (const auto& r : reports) {
        packetIndex_ = (r.Position - leadInSize_) / packetSize_;
        packetCount_ = (r.FileSize - leadInSize_) / packetSize_;
        fileSize_ = r.FileSize;
        if (r.Error)
            WriteFailure(r.ErrorPosition, r.BytesWritten, r.BytesShould, r.ErrorCode);
        else if (OnAfterBufferWritten)
            OnAfterBufferWritten(*this, r.PacketsWritten, r.PacketsDeleted);
    }
}

// Only the first failure sets the error code and raises the event. failed_ is set beforehand, so
// the handler already finds the writer refusing packets.
void TTSPacketWriter::WriteFailure(int64_t Position, int64_t BytesWritten, int64_t BytesShould, int ErrorCode)
{
    const bool first = !failed_;
    failed_ = true;
    if (first)
        writeErrorCode_ = ErrorCode;
    if (first && OnBufferWriteError)
        OnBufferWriteError(*this, fileName_, Position, BytesWritten, BytesShould);
}

// ---- Continuity -------------------------------------------------------------------------------------------

void TTSPacketWriter::ResetContinuity()
{
    // Has to run before the entries and their count are cleared, as they tell which places in the
    // PID table are in use.
    for (int i = 0; i < continuityCount_; ++i)
        continuitySlot_[static_cast<size_t>(continuity_[static_cast<size_t>(i)].PID)] = -1;
    continuity_.fill(ContinuityEntry());
    continuityCount_ = 0;
}

// Renumbers a packet to follow the last one written with its PID; the first packet of a PID sets
// the start. Source counters 3, 7, 8 become 3, 4, 5, and the event is raised only for the 7,
// because the 8 continues the same run of corrections. After 15 comes 0.
void TTSPacketWriter::CorrectContinuity(uint8_t* Packet, int64_t SourceIndex)
{
    uint8_t* d = Packet;
    const int pid = ((d[1] & 0x1F) << 8) | d[2];
    int entry = continuitySlot_[static_cast<size_t>(pid)];
    if (entry < 0) {
        // Once the table is full, packets of further PIDs pass with their counters unchanged.
        if (continuityCount_ >= WriterContinuityPids)
            return;
        entry = continuityCount_++;
        continuitySlot_[static_cast<size_t>(pid)] = static_cast<int16_t>(entry);
        continuity_[static_cast<size_t>(entry)] = {pid, -1, false};
    }
    ContinuityEntry& c = continuity_[static_cast<size_t>(entry)];
    const int counter = d[3] & 0x0F;
    if (c.LastCounter < 0) {
        c.LastCounter = counter;
        c.Corrected = false;
        return;
    }
    // Packets without payload (adaptation field only) do not advance the counter.
    const bool adaptationOnly = ((d[3] >> 4) & 3) == 2;
    const int expected = adaptationOnly ? c.LastCounter : (c.LastCounter + 1) & 0x0F;
    if (counter == expected) {
        c.Corrected = false;
    } else {
        d[3] = static_cast<uint8_t>((d[3] & 0xF0) | expected);
        if (!c.Corrected && OnContinuityCounterCorrected)
            OnContinuityCounterCorrected(*this, pid, SourceIndex, expected, counter);
        c.Corrected = true;
    }
    // The written counter is kept, not the source's, so the next packet follows what is in the
    // file.
    c.LastCounter = expected;
}

// ---- Ring access ------------------------------------------------------------------------------------------

int TTSPacketWriter::FindBufferedPacket(int64_t SourceIndex) const
{
    // Without a thread there is no ring to search, and negative indexes mark packets without a
    // source.
    if (!thread_ || SourceIndex < 0)
        return -1;
    for (int n = 0; n < count_; ++n) {
        const int slot = RingSlot(n);
        if (ring_[static_cast<size_t>(slot)].SourceIndex == SourceIndex)
            return slot;
    }
    return -1;
}

// Works only while the packet waits in the ring; once its block is handed over the answer is
// false. If an index was written twice, the older packet is found.
bool TTSPacketWriter::MarkPacketDeleted(int64_t SourceIndex)
{
    const int slot = FindBufferedPacket(SourceIndex);
    if (slot < 0)
        return false;
    ring_[static_cast<size_t>(slot)].Deleted = true;
    return true;
}

// Slot is a place in the ring as FindBufferedPacket returns it, not a packet number. An invalid
// place reads as 0, just like a zero byte.
uint8_t TTSPacketWriter::GetBufferedByte(int Slot, int Pos) const
{
    if (!ring_ || Slot < 0 || Slot >= ringSlots_ || Pos < 0 || Pos >= packetSize_)
        return 0;
    return RingPacket(Slot)[Pos];
}

// Bits count from the highest bit of the first byte: BitIndex 11 is byte 1 with mask 0x80 >> 3 =
// 0x10.
bool TTSPacketWriter::SetBufferedBit(int Slot, int BitIndex, bool On)
{
    if (!ring_ || Slot < 0 || Slot >= ringSlots_ || BitIndex < 0 || BitIndex >= packetSize_ * 8)
        return false;
    uint8_t& b = RingPacket(Slot)[BitIndex / 8];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (BitIndex % 8));
    b = static_cast<uint8_t>(On ? b | mask : b & ~mask);
    return true;
}

// Edits the caller's packet, not the ring. The upper half of the byte, with the scrambling and
// adaptation field bits, is kept; a counter of 17 is stored as 1.
bool TTSPacketWriter::PatchContinuityCounter(TRawPacketBuffer& Packet, int Counter)
{
    Packet.Data[3] = static_cast<uint8_t>((Packet.Data[3] & 0xF0) | (Counter & 0x0F));
    return true;
}

// The 13 bits span two bytes: PID 0x1234 puts 0x12 in the low five bits of byte 1 and 0x34 in byte
// 2. The three flag bits above them are kept.
bool TTSPacketWriter::PatchPID(TRawPacketBuffer& Packet, int PID)
{
    Packet.Data[1] = static_cast<uint8_t>((Packet.Data[1] & 0xE0) | ((PID >> 8) & 0x1F));
    Packet.Data[2] = static_cast<uint8_t>(PID & 0xFF);
    return true;
}
