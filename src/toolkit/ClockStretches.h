#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTSPacketReader;

// Follows the PCRs of one programme and tells a jump of its clock from a damaged packet. A PCR is on the
// run when it lies at most MaxStep ahead of the run's last one, modulo 2^33 x 300 (so a wrap of the
// 33-bit clock continues the run); any other is off the run. Such a PCR is a jump only when the next PCR
// goes on from it; when the next one goes on from the run instead, it was a single damaged PCR and the
// run continues as if it had never been there. A PCR off the run that nothing follows stays unconfirmed.
class TPcrRun {
public:
    explicit TPcrRun(int64_t MaxStep) : maxStep_(MaxStep) {}

    // What the PCR added last told about the one before it.
    struct TStep {
        bool Jump = false;          // the PCR before began a new run: at JumpPacket with JumpPcr, after the
        int64_t JumpPacket = -1;    // old run ended with FromPcr at FromPacket
        int64_t JumpPcr = -1;
        int64_t FromPacket = -1;
        int64_t FromPcr = -1;
        int64_t Damaged = -1;       // the packet of a PCR taken for damage; -1 none
    };
    TStep Add(int64_t Packet, int64_t Pcr);

    // The run's last PCR and its packet; -1 before the first.
    int64_t Last() const { return last_; }
    int64_t LastPacket() const { return lastPacket_; }
    // A PCR off the run waits for the next one to tell what it was.
    bool Unconfirmed() const { return pendingPacket_ >= 0; }
    int64_t UnconfirmedPacket() const { return pendingPacket_; }

    // Pcr lies on a run whose last PCR is From.
    static bool Follows(int64_t From, int64_t Pcr, int64_t MaxStep);

private:
    int64_t maxStep_;
    int64_t last_ = -1;
    int64_t lastPacket_ = -1;
    int64_t pending_ = -1;
    int64_t pendingPacket_ = -1;
};

// The stretches over which a recording's programme clock runs on, and the recording's one time across them.
// Two captures joined end to end, an encoder restarted mid-broadcast: the PCR jumps (back, or ahead by more
// than MaxPcrStep) and runs on from there. Each stretch is placed right after the one before: its clock gets
// a shift (90 kHz, modulo 2^33) so that the first frames of each of its streams follow that stream's last
// frames before it one frame later (the stream that needs the most decides), and the first stretch keeps
// its clock as recorded. A clock value with its stretch's shift added is
// the recording's continued clock: it never steps back at a jump, the length of a recording on it is the
// sum of its stretches, and a recording whose clock runs on has the continued clock of its recorded clock,
// wraps of the 33-bit clock included. Its time is the continued clock less the value that stands for time
// 0 (Origin). Stretches are found by packet index; a time stamp belongs to the stretch of its packet or, near a
// jump, to a neighbour whose clock it fits (the sound of a capture may come before its first PCR).
class TClockStretches {
public:
    // A forward PCR step beyond this (27 MHz, 1 s) or a backward one is a jump: the clock comes at least
    // every 0.1 s, and a shorter gap is a dropout over which the clock ran on.
    static constexpr int64_t MaxPcrStep = 27'000'000;
    // A range this long (packets) or shorter is read whole; a longer one at SamplePlaces places, and read
    // whole only between two places whose clocks do not fit the packets between them.
    static constexpr int64_t WholeScanPackets = 16 * 1024 * 1024 / 188;
    static constexpr int SamplePlaces = 128;

    struct TStretch {
        int64_t FirstPacket = 0;    // its first PCR's packet (the first stretch: where the scan began)
        int64_t FirstPcr = -1;      // 27 MHz, as recorded
        int64_t LastPcr = -1;
        int64_t Shift = 0;          // 90 kHz
    };

    // Reads the packets [From, To) in order and hands each one that begins with a sync byte to Each (its
    // index and 188 bytes) until Each returns false or the packets end.
    using TEachPacket = std::function<bool(int64_t Index, const uint8_t* Packet)>;
    using TReadPackets = std::function<void(int64_t From, int64_t To, const TEachPacket& Each)>;

    // Reads through a packet reader, by its packet indices. Idle, when given, is asked every IdleStep packets
    // read (with the index reached); once it returns true, nothing more is read.
    static TReadPackets ReadThrough(TTSPacketReader& Reader, int64_t IdleStep = 0, std::function<bool(int64_t Index)> Idle = {});

    // Finds the stretches of the packets [From, To) from the PCRs of PcrPid (-1: the first PID met that
    // carries one) and places them by the frames of the picture and sound streams around each jump. False, leaving no stretch, when
    // the range holds no PCR.
    bool Scan(const TReadPackets& Read, int64_t From, int64_t To, int PcrPid);
    // One stretch from First to Last (27 MHz), without a scan.
    void SetSingle(int64_t FirstPcr, int64_t LastPcr);
    void Clear();

    const std::vector<TStretch>& Stretches() const { return stretches_; }
    bool HasJumps() const { return stretches_.size() > 1; }
    // The PCR PID the scan followed; -1 before one.
    int PcrPid() const { return pcrPid_; }
    // The last PCR of the last stretch, continued (27 MHz); -1 without stretches.
    int64_t LastContinuedPcr() const;

    // "PCR jump at paket <packet>: <last PCR before> -> <first PCR>, clock stretch <Index + 1> begins at <time>"
    // for the stretch Index (1 .. the last), its time counted from the continued clock value Zero (27 MHz).
    std::string JumpLine(size_t Index, int64_t Zero) const;

    size_t StretchOfPacket(int64_t Packet) const;
    // The stretch whose clock a time stamp (90 kHz) of a packet belongs to.
    size_t StretchOfTime(int64_t Packet, int64_t Pts) const;

    // A clock value of a packet on the continued clock: a PCR (27 MHz) by the packet's stretch, a time stamp
    // (90 kHz) by the stretch it belongs to. Both stay in 0 .. 2^33 (x 300) - 1.
    int64_t ContinuedPcr(int64_t Packet, int64_t Pcr) const;
    int64_t ContinuedPts(int64_t Packet, int64_t Pts) const;
    // The shift (90 kHz) that the PCR of a packet gets, and the one that its time stamp Pts gets.
    int64_t ShiftOfPacket(int64_t Packet) const;
    int64_t ShiftOfTime(int64_t Packet, int64_t Pts) const;

    // Recording time (90 kHz): the continued clock less Origin, the continued clock value that time 0 stands
    // for. A value up to an hour before Origin has a negative time.
    void SetOrigin(int64_t Origin) { origin_ = Origin; }
    int64_t Origin() const { return origin_; }
    int64_t TimeOf(int64_t Continued) const;
    int64_t ContinuedOf(int64_t Time) const;
    struct TPlace {
        size_t Stretch = 0;
        int64_t Pts = 0;            // on the stretch's own clock
    };
    // The stretch that holds Time (the last one that begins at or before it) and its clock value there.
    TPlace PlaceOf(int64_t Time) const;

private:
    struct TJump {
        int64_t Packet = 0;
        int64_t Pcr = 0;
        int64_t PreviousPcr = 0;
        int64_t PreviousStep = 0;
    };
    // Follows the clock over [From, To): its confirmed jumps (appended behind those found before), the first
    // PCR of its first run and the last PCR of its last one. Unless TrustFirstPcr, a first PCR that the
    // next one does not follow is damage, not a stretch of its own.
    void FollowPcrs(const TReadPackets& Read, int64_t From, int64_t To, bool TrustFirstPcr, std::vector<TJump>& Jumps,
                    int64_t& FirstPcr, int64_t& LastPcr) const;
    void Place(const TReadPackets& Read, const std::vector<TJump>& Jumps, int64_t To);
    // The continued clock (90 kHz) at the start of stretch Index.
    int64_t StretchStart(size_t Index) const;

    int pcrPid_ = -1;
    int64_t origin_ = 0;
    std::vector<TStretch> stretches_;
};

// The time stamps of a recording's streams on one line that never wraps, as a demultiplexer writes them. The
// stretches decide where each time stamp lies (its continued clock value); this only unwraps each stream's
// continued values across the 2^33 wraps by their differences, so that a stream's time goes on past a wrap as
// far as its time stamps went, and notes when a stream's time stamps pass into another stretch.
class TUnwrappedTimes {
public:
    void SetStretches(const TClockStretches& Stretches) { stretches_ = Stretches; }
    const TClockStretches& Stretches() const { return stretches_; }
    // The continued clock value that each stream's first time stamp is unwrapped against (the recording's first
    // picture: a stream may begin before a wrap that the pictures begin after); -1: a stream's first time stamp
    // is its continued value as it stands.
    void SetOrigin(int64_t Continued) { origin_ = Continued; }
    // The stream of the pictures, which the others follow into each stretch; -1 none.
    void SetPictureStream(int Stream) { picture_ = Stream; }

    struct TTime {
        int64_t Time = 0;
        bool NewStretch = false;   // its stretch is not that of the stream's time stamp before
    };
    // The time of a time stamp Pts (90 kHz) of a stream (0, 1, ...) that begins in the packet Packet.
    TTime Follow(int Stream, int64_t Packet, int64_t Pts);
    // The time of the stream's last time stamp; false before its first.
    bool LastTime(int Stream, int64_t& Time) const;
    // The stream's time stamps passed into another stretch.
    bool ChangedStretch(int Stream) const;
    // The stream passed into a stretch where the pictures have none: the time stamp where it did.
    bool Unfollowed(int Stream, int64_t& Pts) const;

private:
    struct TStream {
        int64_t LastContinued = -1;
        int64_t LastTime = 0;
        size_t Stretch = 0;
        bool Changed = false;
        std::vector<int64_t> EnteredAt;   // per stretch: the time stamp it passed into it with; -1 not so
    };

    TClockStretches stretches_;
    int64_t origin_ = -1;
    int picture_ = -1;
    std::vector<bool> pictured_;          // per stretch: the pictures have a time stamp in it
    std::vector<TStream> streams_;
};
