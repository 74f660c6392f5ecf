#pragma once

class TRemuxLoop;

// The output PAT and PMT of a run as the user's choices change them: the preserved streams, the new
// program number, the removal of switched-off audio streams, the PID remapping, the teletext page
// numbers and the audio order, each followed by a rebuild of the PMT packets. A PMT that cannot be
// rebuilt stops the run before any packet is written.
class TOutputTables {
public:
    explicit TOutputTables(TRemuxLoop& Loop);

    // Changed tells whether the tables were rebuilt; false when the PMT could not be built.
    bool PrepareOutputTables(bool& Changed);
    int ActiveAudioStreamCount() const;
    // An audio stream's order differs from its slot.
    bool AudioOrderChanged() const;

private:
    bool Rebuild();

    TRemuxLoop& loop_;
};
