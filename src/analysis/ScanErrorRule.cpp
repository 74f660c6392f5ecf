#include "analysis/ScanErrorRule.h"

#include "analysis/RecordingState.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketHeader.h"
#include "toolkit/TSPacketReader.h"

TScanErrorRule::TScanErrorRule(TRecordingState& State, int64_t Budget, int64_t AbortLimit)
    : state_(State), budget_(0), step_(1), abortLimit_(AbortLimit)
{
    SetBudget(Budget);
    state_.LogLimitReached = false;
}

TScanErrorRule::~TScanErrorRule()
{
    if (watched_)
        watched_->OnInvalidPacketEvent = std::move(watchedHandler_);
    state_.LogLimitReached = false;
}

void TScanErrorRule::Watch(TTSPacketReader& Reader)
{
    if (watched_)
        return;
    watched_ = &Reader;
    watchedHandler_ = Reader.OnInvalidPacketEvent;
    // The reader's own handler logs the packet first, as it does in the scans that count packet by packet.
    Reader.OnInvalidPacketEvent = [this](TTSPacketReader& Sender, int64_t PacketNo, const std::string& Errors) {
        if (watchedHandler_)
            watchedHandler_(Sender, PacketNo, Errors);
        if (!IsGoodPacket(Sender.TSPacketHeader()))
            BadPacket();
    };
}

bool TScanErrorRule::IsGoodPacket(const TTSPacketHeader& Header)
{
    if (Header.Valid())
        return true;
    TTSPaketErrors scrambledOnly;
    scrambledOnly.Include(peScrambled);
    return Header.PaketErrors() == scrambledOnly;
}

bool TScanErrorRule::BadPacket()
{
    ++badPackets_;
    if (abortLimit_ >= 0 && badPackets_ > abortLimit_) {
        if (!aborted_)
            state_.Log(QStringLiteral("Scan aborted (too many errors) !"));
        aborted_ = true;
        return false;
    }
    if (badPackets_ > LogLimit && !state_.LogLimitReached) {
        state_.LogLimitReached = true;
        LogSkippingEntries(state_);
    }
    return true;
}

void TScanErrorRule::LogSkippingEntries(TRecordingState& State)
{
    State.Log(QString());
    State.Log(QStringLiteral("Too many errors skipping log entries!"));
    State.Log(QString());
}

void TScanErrorRule::SetBudget(int64_t Budget)
{
    budget_ = Budget > 0 ? Budget : 0;
    step_ = budget_ / 100 > 0 ? budget_ / 100 : 1;
}

bool TScanErrorRule::Progress(int64_t Position)
{
    if (Position % step_ != 0)
        return !stopped_;
    return ProgressOf(Position, budget_);
}

bool TScanErrorRule::ProgressOf(int64_t Position, int64_t Max)
{
    TEngineHost& host = state_.Host();
    host.SetProgress(Position, Max);
    host.ProcessMessages();
    if (host.StopRequested())
        stopped_ = true;
    return !stopped_;
}
