#pragma once

#include "analysis/StreamSlots.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class TRecordingState;
class TTSPmtReader;

// What the stream properties dialog shows of one stream and what it gives back.
struct TStreamProperties {
    TSlotKind Kind = TSlotKind::Audio;
    int Slot = 0;
    QString Description = QStringLiteral("???");
    int TypeIcon = 0;              // 0 audio, 1 teletext, 2 teletext with subtitles, 3 DVB subtitles
    QString LanguageCode;          // ISO 639-2, lower case
    bool Enabled = false;
    bool OrderVisible = false;
    int ShownOrder = 1;            // Order + 1
    int OrderMaximum = 1;
    QStringList SubtitlePages;     // "<page> [<language>]"
};

// Which audio and text streams go to the output, their order among the audio entries of the written
// PMT, and their languages. At least one audio stream stays on. A batch job chooses by a PID list.
class TStreamSelection {
public:
    TStreamSelection(TRecordingState& State, TTSPmtReader& RebuildPmt);

    // Shows the dialog; false when it was not confirmed. The texts are the caller's.
    std::function<bool(TStreamSelection& Sender, TStreamProperties& Properties)> OnEditStreamProperties;
    // The order labels of the audio panels changed ("1".."4"; empty for an unused slot).
    std::function<void(TStreamSelection& Sender, const std::array<QString, StreamSlotCount>& Texts)> OnAudioOrderNumbers;

    // Audio streams with a PID above 0 that are on.
    int ActiveAudioStreamCount() const;
    // The on/off button of audio stream Slot (0..3): off goes on; on goes off only while another audio
    // stream is on. True when it changed.
    bool AudioStreamClick(int Slot);
    // The on/off button of text stream Slot.
    bool TextStreamClick(int Slot);
    bool AudioStreamOn(int Slot) const;

    void ShowAudioOrderNumbers();
    std::array<QString, StreamSlotCount> AudioOrderNumbers() const;
    // Gives audio stream Slot the order NewOrder (0-based); the others shift to keep the orders distinct.
    bool MoveAudioOrder(int Slot, int NewOrder);

    // The list as groups of four hexadecimal digits; a group that is no number is skipped.
    static bool IsPidInList(int32_t Pid, const QString& List);
    // Switches on the streams in the list and off those not in it (the last audio stream stays on).
    void SelectStreamsByPidList(const QString& List);

    // The dialog's contents for a stream; English chooses the built-in English texts, otherwise Translate
    // gives the interface text for a German one (the texts as they stand when not set).
    TStreamProperties StreamProperties(TSlotKind Kind, int Slot, bool English,
                                       const std::function<QString(const QString&)>& Translate = {}) const;
    // Takes back what the dialog gives: the on/off state, the order, the language.
    void ApplyStreamProperties(const TStreamProperties& Before, const TStreamProperties& After);
    // The whole properties dialog round trip; false when the slot holds no stream or it was cancelled.
    bool EditStreamProperties(TSlotKind Kind, int Slot, bool English,
                              const std::function<QString(const QString&)>& Translate = {});
    // Writes the code into the language descriptor of the rebuilt PMT; false (nothing logged or changed)
    // when it equals the old code or the PMT has no entry with the PID.
    bool ChangeStreamLanguage(TSlotKind Kind, int Slot, const QString& Code);

    // "48kHz" or "44.1kHz".
    static QString SampleRateText(int32_t Hz);

private:
    void ArmAudio(int Slot, bool On);

    TRecordingState& state_;
    TTSPmtReader& pmt_;
};
