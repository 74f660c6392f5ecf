#include "analysis/StreamSlots.h"

#include "shell/ISO639.h"
#include "shell/MainWindowTexts.h"
#include "toolkit/HexText.h"
#include "toolkit/StandardIds.h"

#include <algorithm>

namespace {

bool ValidSlot(int Slot)
{
    return Slot >= 0 && Slot < StreamSlotCount;
}

} // namespace

TStreamSlots::TStreamSlots()
{
    ClearAudioStreams();
    ClearTextStreams();
}

void TStreamSlots::SetInterfaceTexts(const TMainWindowTexts* Texts, bool English)
{
    texts_ = Texts;
    english_ = English;
    germanNames_ = !English;
}

bool TStreamSlots::AssignAudioStream(int Slot, const TPmtStreamEntry& Entry)
{
    if (!ValidSlot(Slot))
        return false;
    const QString details = StreamHintDetails(Entry);

    TAudioInfo& record = AudioStreams[static_cast<size_t>(Slot)];
    record.Pid = Entry.Pid;
    record.Language = Entry.Language;
    record.ChannelMode.clear();
    record.SampleRate = 0;
    record.BitRate = 0;
    record.Kind = Entry.IsAC3 ? ak_AC3 : Entry.IsDTS ? ak_DTS : Entry.IsEAC3 ? ak_EAC3 : Entry.IsAAC ? ak_AAC : ak_MPEG;
    record.LabelSlot = Slot;
    record.Enabled = true;
    AudioStreamCount = std::max(AudioStreamCount, Slot + 1);

    const bool ac3 = IsAc3Kind(record.Kind);
    TSlotReaders& readers = AudioReaders[static_cast<size_t>(Slot)];
    readers.Pid = Entry.Pid;
    readers.AC3Armed = ac3;
    readers.PesArmed = true;

    TStreamPanel& panel = AudioPanels[static_cast<size_t>(Slot)];
    panel.Codec = CodecName(Entry.StreamType, record.Kind, tk_None);
    panel.Language = LanguageName(Entry.Language);
    panel.Hint = GetAudioButtonHint(Slot + 1, details);
    EnableAudioPanel(Slot, true);
    panel.LayerText = ac3 ? QStringLiteral("TS,PES,ES") : QStringLiteral("TS,PES");
    panel.PidText = PidText(readers.Pid);
    ReadersChanged(TSlotKind::Audio, Slot);
    PanelChanged(TSlotKind::Audio, Slot);
    return true;
}

bool TStreamSlots::AssignTextStream(int Slot, const TPmtStreamEntry& Entry)
{
    if (!ValidSlot(Slot))
        return false;
    const QString details = StreamHintDetails(Entry);
    const TTextKind textKind = Entry.IsTeletext ? tk_Teletext : Entry.IsSubtitle ? tk_Subtitles : tk_None;

    TTextInfo& record = TextStreams[static_cast<size_t>(Slot)];
    record.Pid = Entry.Pid;
    record.Language = Entry.Language;
    // A text stream of neither kind is kept as teletext; the panel names its codec by the entry alone.
    record.Kind = textKind == tk_None ? tk_Teletext : textKind;
    record.Enabled = true;
    TextStreamCount = std::max(TextStreamCount, Slot + 1);

    TStreamPanel& panel = TextPanels[static_cast<size_t>(Slot)];
    const QString codec = CodecName(Entry.StreamType, ak_None, textKind);
    if (codec.toUpper() != QLatin1String("TELETEXT"))
        panel.ButtonImage = 2;
    else if (Slot == 0)
        panel.ButtonImage = 0;
    else
        panel.ButtonImage = (teletextPages_ ? teletextPages_() : 0) <= 0 ? 0 : 4;
    panel.Codec = codec;
    panel.Language = LanguageName(Entry.Language);
    panel.Hint = GetTextButtonHint(Slot + 1, details);
    const int image = panel.ButtonImage;
    EnableTextPanel(Slot, true);
    panel.ButtonImage = image;

    TSlotReaders& readers = TextReaders[static_cast<size_t>(Slot)];
    readers.Pid = Entry.Pid;
    readers.PesArmed = true;
    readers.AC3Armed = false;
    panel.LayerText = QStringLiteral("TS,PES");
    panel.PidText = PidText(Entry.Pid);
    panel.LanguageMenuEnabled = !Entry.Language.isEmpty();
    ReadersChanged(TSlotKind::Text, Slot);
    PanelChanged(TSlotKind::Text, Slot);
    return true;
}

bool TStreamSlots::TextStreamOn(int Slot) const
{
    return ValidSlot(Slot) && TextPanels[static_cast<size_t>(Slot)].ButtonImage % 2 == 0;
}

bool TStreamSlots::SetTextStreamOn(int Slot, bool On)
{
    if (!ValidSlot(Slot))
        return false;
    TStreamPanel& panel = TextPanels[static_cast<size_t>(Slot)];
    panel.ButtonImage = (panel.ButtonImage & ~1) | (On ? 0 : 1);
    TextStreams[static_cast<size_t>(Slot)].Enabled = On;
    TSlotReaders& readers = TextReaders[static_cast<size_t>(Slot)];
    readers.PesArmed = On;
    ReadersChanged(TSlotKind::Text, Slot);
    PanelChanged(TSlotKind::Text, Slot);
    return true;
}

bool TStreamSlots::IsAudioPID(int32_t Pid) const
{
    for (const TAudioInfo& a : AudioStreams)
        if (a.Pid == Pid)
            return true;
    return false;
}

bool TStreamSlots::IsTextPID(int32_t Pid) const
{
    for (const TTextInfo& t : TextStreams)
        if (t.Pid == Pid)
            return true;
    return false;
}

void TStreamSlots::ClearAudioStreams()
{
    for (int i = 0; i < StreamSlotCount; ++i) {
        AudioStreams[static_cast<size_t>(i)] = TAudioInfo{};
        AudioStreams[static_cast<size_t>(i)].Order = i;
    }
    AudioStreamCount = 0;
}

void TStreamSlots::ClearTextStreams()
{
    TextStreams.fill(TTextInfo{});
    TextStreamCount = 0;
}

void TStreamSlots::DisarmReaders()
{
    for (int i = 0; i < StreamSlotCount; ++i) {
        for (auto* readers : {&AudioReaders, &TextReaders}) {
            TSlotReaders& r = (*readers)[static_cast<size_t>(i)];
            const bool armed = r.PesArmed || r.AC3Armed;
            r = TSlotReaders{};
            if (armed)
                ReadersChanged(readers == &AudioReaders ? TSlotKind::Audio : TSlotKind::Text, i);
        }
    }
}

void TStreamSlots::EnableVideoPanel(bool On)
{
    VideoPanel.On = On;
    if (!On) {
        VideoPanel.Codec.clear();
        VideoPanel.PidText.clear();
        VideoPanel.LayerText.clear();
    }
    PanelChanged(TSlotKind::Video, 0);
}

void TStreamSlots::EnableAudioPanel(int Slot, bool On)
{
    if (!ValidSlot(Slot))
        return;
    TStreamPanel& panel = AudioPanels[static_cast<size_t>(Slot)];
    panel.On = On;
    panel.ButtonImage = On ? 0 : 1;
    if (!On) {
        panel.Codec.clear();
        panel.Language.clear();
        panel.PidText.clear();
        panel.LayerText.clear();
    }
    PanelChanged(TSlotKind::Audio, Slot);
}

void TStreamSlots::EnableTextPanel(int Slot, bool On)
{
    if (!ValidSlot(Slot))
        return;
    TStreamPanel& panel = TextPanels[static_cast<size_t>(Slot)];
    panel.On = On;
    if (!On) {
        panel.Language.clear();
        panel.PidText.clear();
        panel.LayerText.clear();
        panel.LanguageMenuEnabled = false;
    }
    PanelChanged(TSlotKind::Text, Slot);
}

void TStreamSlots::DisableAllPanels()
{
    VideoPanel.Incomplete = false;
    for (int i = 0; i < StreamSlotCount; ++i) {
        AudioPanels[static_cast<size_t>(i)].Incomplete = false;
        TextPanels[static_cast<size_t>(i)].Incomplete = false;
    }
    EnableVideoPanel(false);
    for (int i = 0; i < StreamSlotCount; ++i) {
        EnableAudioPanel(i, false);
        EnableTextPanel(i, false);
        TextPanels[static_cast<size_t>(i)].ButtonImage = 0;
    }
}

void TStreamSlots::MarkIncomplete(TSlotKind Kind, int Slot)
{
    if (!ValidSlot(Slot) || Kind == TSlotKind::Video)
        return;
    auto& panels = Kind == TSlotKind::Audio ? AudioPanels : TextPanels;
    panels[static_cast<size_t>(Slot)].Incomplete = true;
    PanelChanged(Kind, Slot);
}

QString TStreamSlots::CodecName(int StreamType, TAudioKind AudioKind, TTextKind TextKind) const
{
    switch (AudioKind) {
    case ak_AC3: return QStringLiteral("AC3");
    case ak_DTS: return QStringLiteral("DTS");
    case ak_AAC: return QStringLiteral("AAC");
    case ak_EAC3: return QStringLiteral("E-AC3");
    default: break;
    }
    switch (StreamType) {
    case StreamTypes::Mpeg2Video: return QStringLiteral("MPEG2");
    case StreamTypes::Mpeg1Audio:
    case StreamTypes::Mpeg2Audio: return QStringLiteral("MPEG");
    case StreamTypes::AvcVideo: return QStringLiteral("H264");
    case StreamTypes::Vc1Video: return QStringLiteral("VC-1");
    case StreamTypes::AacLatm: return QStringLiteral("HE-AAC+");
    case StreamTypes::PesPrivateData: break;
    default: return QStringLiteral("Unknown");
    }
    if (TextKind == tk_Teletext)
        return QStringLiteral("Teletext");
    if (TextKind == tk_Subtitles)
        return english_ ? QStringLiteral("Subtitles") : Text("SubtitlesText");
    return QStringLiteral("Text");
}

QString TStreamSlots::LanguageNameFromCode(const QString& Code)
{
    const QString code = Code.toLower().leftJustified(3, QChar(' '), true);
    const QString name = ISO639LanguageName(code).trimmed();
    return name.isEmpty() ? Code.toLower().trimmed() : name;
}

QString TStreamSlots::LanguageName(const QString& Code) const
{
    if (!germanNames_)
        return LanguageNameFromCode(Code);
    const QString name = ISO639GermanLanguageName(Code.toLower().leftJustified(3, QChar(' '), true)).trimmed();
    return name.isEmpty() ? Code.toLower().trimmed() : name;
}

QString TStreamSlots::GetAudioButtonHint(int Number, const QString& Details) const
{
    return ButtonHint("AudioStreamText", "ClickSpeakerHintText", Number, Details);
}

QString TStreamSlots::GetTextButtonHint(int Number, const QString& Details) const
{
    return ButtonHint("TextStreamText", "ClickTextHintText", Number, Details);
}

QString TStreamSlots::StreamHintDetails(const TPmtStreamEntry& Entry)
{
    QString description = Entry.Description;
    description.replace(QChar('|'), QChar('\r'));
    return (QStringLiteral("Stream type: ") + QString::number(Entry.StreamType) + QStringLiteral(" = ") + description)
        .trimmed();
}

QString TStreamSlots::PidText(int32_t Pid)
{
    return QString::fromStdString(HexText(Pid & 0xFFFF, {.Width = 4, .Prefix = "$"}));
}

QString TStreamSlots::Text(const char* Target) const
{
    static const TMainWindowTexts german;
    static const TMainWindowTexts english = [] {
        TMainWindowTexts texts;
        texts.SetEnglishTexts();
        return texts;
    }();
    const TMainWindowTexts* texts = texts_ ? texts_ : english_ ? &english : &german;
    return texts->Text(QString::fromLatin1(Target));
}

QString TStreamSlots::ButtonHint(const char* StreamText, const char* ClickText, int Number, const QString& Details) const
{
    const QString cr = QStringLiteral("\r");
    QString hint;
    if (english_) {
        // The English stream text ends with its blank ("Audio stream ").
        hint = Text(StreamText) + QString::number(Number) + cr;
    } else {
        hint = Text(StreamText) + QStringLiteral(" ") + QString::number(Number) + cr;
    }
    if (!Details.isEmpty())
        hint += Details + QStringLiteral("\r\n");
    return hint + cr + Text(ClickText);
}

void TStreamSlots::PanelChanged(TSlotKind Kind, int Slot)
{
    if (OnPanelChanged)
        OnPanelChanged(*this, Kind, Slot);
}

void TStreamSlots::ReadersChanged(TSlotKind Kind, int Slot)
{
    if (OnArmReaders)
        OnArmReaders(*this, Kind, Slot);
}
