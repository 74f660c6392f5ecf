#pragma once

class TRecordingState;

// The text streams of the output as the settings want them after an analysis: teletext and DVB subtitle
// streams can be left out by default (settings NoTeletext and NoSubtitles).
class TTextStreamDefaults {
public:
    explicit TTextStreamDefaults(TRecordingState& State);

    // PID of the first text stream that is teletext, -1 when none.
    int FirstTeletextPid() const;
    // Switches off every text stream whose kind the settings leave out.
    void ApplyTextStreamDefaults();
    // The text stream's on/off button: turns the slot over and adds its PID to the written streams or
    // removes it. False for a slot that holds no stream.
    bool SwitchTextStream(int Slot);

private:
    TRecordingState& state_;
};
