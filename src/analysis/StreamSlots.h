#pragma once

#include "analysis/RecordingRecords.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class TMainWindowTexts;

inline constexpr int StreamSlotCount = 4;

enum class TSlotKind { Video, Audio, Text };

// What one stream panel shows; the window paints it, the engine fills it.
struct TStreamPanel {
    bool On = false;
    QString Codec;
    QString Language;
    QString PidText;          // "$" and four hexadecimal digits
    QString LayerText;        // "TS,PES" or "TS,PES,ES"
    QString Hint;             // hint of the codec label and of the slot's button
    int ButtonImage = 1;      // speaker: 0 on, 1 off; text button: 0, 2 or 4
    bool LanguageMenuEnabled = false;
    // The stream does not cover the whole recording (the panel shows its marker image).
    bool Incomplete = false;
};

// The readers a slot arms: its PES reader on Pid and, for AC-3 and E-AC-3 audio, its AC-3 reader.
struct TSlotReaders {
    int32_t Pid = 0;
    bool PesArmed = false;
    bool AC3Armed = false;
};

// The audio and text slots of the output: the tables AudioStreams and TextStreams, the readers each slot
// arms and what its panel shows. A slot is bound to an entry of the rebuilt PMT by AssignAudioStream or
// AssignTextStream. The readers themselves belong to the pipelines: OnArmReaders tells their owner that
// a slot's TSlotReaders changed.
class TStreamSlots {
public:
    TStreamSlots();

    std::array<TAudioInfo, StreamSlotCount> AudioStreams;
    int32_t AudioStreamCount = 0;
    std::array<TTextInfo, StreamSlotCount> TextStreams;
    int32_t TextStreamCount = 0;

    std::array<TSlotReaders, StreamSlotCount> AudioReaders;
    std::array<TSlotReaders, StreamSlotCount> TextReaders;

    TStreamPanel VideoPanel;
    std::array<TStreamPanel, StreamSlotCount> AudioPanels;
    std::array<TStreamPanel, StreamSlotCount> TextPanels;

    // Raised after a slot's readers changed (Slot 0..3; Kind Audio or Text).
    std::function<void(TStreamSlots& Sender, TSlotKind Kind, int Slot)> OnArmReaders;
    // Raised after a panel changed (Slot is 0 for the video panel).
    std::function<void(TStreamSlots& Sender, TSlotKind Kind, int Slot)> OnPanelChanged;

    // The interface texts for codec names and hints, and whether the interface is English (the English
    // hints are built slightly differently). Without texts the built-in German ones are used.
    void SetInterfaceTexts(const TMainWindowTexts* Texts, bool English);
    // Gives the number of teletext pages found (the text buttons of slots 2 to 4 show it).
    void SetTeletextPageCounter(std::function<int()> Counter) { teletextPages_ = std::move(Counter); }

    // Bind a slot to a PMT entry. False (nothing changed) for a slot outside 0..3. The count of the table
    // grows to cover the slot.
    bool AssignAudioStream(int Slot, const TPmtStreamEntry& Entry);
    bool AssignTextStream(int Slot, const TPmtStreamEntry& Entry);

    // A text slot's on/off state: on shows the even picture of its button's pair, off the odd one; off
    // also disarms the slot's PES reader. False (nothing changed) for a slot outside 0..3.
    bool TextStreamOn(int Slot) const;
    bool SetTextStreamOn(int Slot, bool On);

    bool IsAudioPID(int32_t Pid) const;
    bool IsTextPID(int32_t Pid) const;

    // All four records zero with empty texts, audio record i with order i; counts 0.
    void ClearAudioStreams();
    void ClearTextStreams();
    // Every slot's readers off (raising OnArmReaders for each slot that was armed).
    void DisarmReaders();

    // Panels on and off; off empties the panel's texts.
    void EnableVideoPanel(bool On);
    void EnableAudioPanel(int Slot, bool On);
    void EnableTextPanel(int Slot, bool On);
    void DisableAllPanels();
    // Shows the incomplete-stream marker of an audio or text panel (Slot 0..3).
    void MarkIncomplete(TSlotKind Kind, int Slot);

    // Codec text of a stream; first match wins: audio kind, then stream type, then text kind.
    QString CodecName(int StreamType, TAudioKind AudioKind, TTextKind TextKind) const;
    // The English language name of an ISO 639-2 code; the code itself (lower case) when unknown.
    static QString LanguageNameFromCode(const QString& Code);
    // The same in the window's language: German names unless its interface is English.
    QString LanguageName(const QString& Code) const;
    QString GetAudioButtonHint(int Number, const QString& Details) const;
    QString GetTextButtonHint(int Number, const QString& Details) const;
    // "Stream type: " + type + " = " + the description with its "|" as CR, trimmed.
    static QString StreamHintDetails(const TPmtStreamEntry& Entry);
    // "$" and the PID as four upper-case hexadecimal digits.
    static QString PidText(int32_t Pid);

private:
    QString Text(const char* Target) const;
    QString ButtonHint(const char* StreamText, const char* ClickText, int Number, const QString& Details) const;
    void PanelChanged(TSlotKind Kind, int Slot);
    void ReadersChanged(TSlotKind Kind, int Slot);

    const TMainWindowTexts* texts_ = nullptr;
    bool english_ = false;
    // Only a window that chose its language shows German names; unattended runs keep the English ones.
    bool germanNames_ = false;
    std::function<int()> teletextPages_;
};
