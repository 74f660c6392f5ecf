#include "analysis/TextStreamDefaults.h"

#include "analysis/RecordingState.h"
#include "platform/SettingsCatalogue.h"

TTextStreamDefaults::TTextStreamDefaults(TRecordingState& State) : state_(State) {}

int TTextStreamDefaults::FirstTeletextPid() const
{
    const TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < streams.TextStreamCount && i < StreamSlotCount; ++i)
        if (streams.TextStreams[static_cast<size_t>(i)].Kind == tk_Teletext)
            return streams.TextStreams[static_cast<size_t>(i)].Pid;
    return -1;
}

void TTextStreamDefaults::ApplyTextStreamDefaults()
{
    const bool noTeletext = state_.Settings().Flag(Setting::NoTeletext);
    const bool noSubtitles = state_.Settings().Flag(Setting::NoSubtitles);
    TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < streams.TextStreamCount && i < StreamSlotCount; ++i) {
        const TTextInfo& t = streams.TextStreams[static_cast<size_t>(i)];
        // Only a stream that is on: the defaults switch off, they never switch a stream back on.
        if (((noTeletext && t.Kind == tk_Teletext) || (noSubtitles && t.Kind == tk_Subtitles)) && streams.TextStreamOn(i))
            SwitchTextStream(i);
    }
}

bool TTextStreamDefaults::SwitchTextStream(int Slot)
{
    TStreamSlots& streams = state_.StreamSlots;
    if (Slot < 0 || Slot >= StreamSlotCount || streams.TextStreams[static_cast<size_t>(Slot)].Pid <= 0)
        return false;
    const int32_t pid = streams.TextStreams[static_cast<size_t>(Slot)].Pid;
    if (streams.TextStreamOn(Slot)) {
        streams.SetTextStreamOn(Slot, false);
        state_.StreamTimings.RemoveStreamPid(pid);
    } else {
        streams.SetTextStreamOn(Slot, true);
        state_.AddStreamPid(pid);
    }
    return true;
}
