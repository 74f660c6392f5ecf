#include "repair/StreamSelection.h"

#include "analysis/RecordingState.h"
#include "analysis/TextStreamDefaults.h"
#include "toolkit/HexText.h"
#include "toolkit/TSPmtReader.h"

#include <QLocale>

namespace {

bool ValidSlot(int Slot)
{
    return Slot >= 0 && Slot < StreamSlotCount;
}

int HexDigit(QChar C)
{
    const char16_t u = C.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

TStreamSelection::TStreamSelection(TRecordingState& State, TTSPmtReader& RebuildPmt) : state_(State), pmt_(RebuildPmt) {}

int TStreamSelection::ActiveAudioStreamCount() const
{
    int count = 0;
    for (const TAudioInfo& a : state_.StreamSlots.AudioStreams)
        if (a.Pid > 0 && a.Enabled)
            ++count;
    return count;
}

bool TStreamSelection::AudioStreamOn(int Slot) const
{
    return ValidSlot(Slot) && state_.StreamSlots.AudioStreams[static_cast<size_t>(Slot)].Enabled;
}

void TStreamSelection::ArmAudio(int Slot, bool On)
{
    TStreamSlots& streams = state_.StreamSlots;
    TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(Slot)];
    a.Enabled = On;
    streams.AudioPanels[static_cast<size_t>(Slot)].ButtonImage = On ? 0 : 1;
    TSlotReaders& readers = streams.AudioReaders[static_cast<size_t>(Slot)];
    readers.Pid = a.Pid;
    readers.PesArmed = On;
    readers.AC3Armed = On && IsAc3Kind(a.Kind);
    if (streams.OnArmReaders)
        streams.OnArmReaders(streams, TSlotKind::Audio, Slot);
    if (streams.OnPanelChanged)
        streams.OnPanelChanged(streams, TSlotKind::Audio, Slot);
}

bool TStreamSelection::AudioStreamClick(int Slot)
{
    if (!ValidSlot(Slot))
        return false;
    const TAudioInfo& a = state_.StreamSlots.AudioStreams[static_cast<size_t>(Slot)];
    if (a.Pid <= 0)
        return false;
    if (!a.Enabled) {
        ArmAudio(Slot, true);
        state_.AddStreamPid(a.Pid);
        return true;
    }
    if (ActiveAudioStreamCount() < 2)
        return false;
    ArmAudio(Slot, false);
    state_.StreamTimings.RemoveStreamPid(a.Pid);
    return true;
}

bool TStreamSelection::TextStreamClick(int Slot)
{
    return TTextStreamDefaults(state_).SwitchTextStream(Slot);
}

std::array<QString, StreamSlotCount> TStreamSelection::AudioOrderNumbers() const
{
    std::array<QString, StreamSlotCount> texts;
    const TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < streams.AudioStreamCount && i < StreamSlotCount; ++i)
        texts[static_cast<size_t>(i)] = QString::number(streams.AudioStreams[static_cast<size_t>(i)].Order + 1);
    return texts;
}

void TStreamSelection::ShowAudioOrderNumbers()
{
    if (OnAudioOrderNumbers)
        OnAudioOrderNumbers(*this, AudioOrderNumbers());
}

bool TStreamSelection::MoveAudioOrder(int Slot, int NewOrder)
{
    TStreamSlots& streams = state_.StreamSlots;
    const int count = std::min(streams.AudioStreamCount, StreamSlotCount);
    if (Slot < 0 || Slot >= count || NewOrder < 0 || NewOrder >= count)
        return false;
    const int old = streams.AudioStreams[static_cast<size_t>(Slot)].Order;
    if (old == NewOrder)
        return false;
    streams.AudioStreams[static_cast<size_t>(Slot)].Order = NewOrder;
    for (int i = 0; i < count; ++i) {
        if (i == Slot)
            continue;
        int32_t& order = streams.AudioStreams[static_cast<size_t>(i)].Order;
        if (NewOrder < old && order >= NewOrder && order < old)
            ++order;
        else if (NewOrder > old && order > old && order <= NewOrder)
            --order;
    }
    ShowAudioOrderNumbers();
    return true;
}

bool TStreamSelection::IsPidInList(int32_t Pid, const QString& List)
{
    for (qsizetype i = 0; i + 4 <= List.size(); i += 4) {
        // Four hexadecimal digits and nothing else: the number parser would also take blanks, a sign or "0x".
        int value = 0;
        bool ok = true;
        for (qsizetype k = i; k < i + 4 && ok; ++k) {
            const int digit = HexDigit(List[k]);
            ok = digit >= 0;
            value = value * 16 + digit;
        }
        if (ok && value == Pid)
            return true;
    }
    return false;
}

void TStreamSelection::SelectStreamsByPidList(const QString& List)
{
    TStreamSlots& streams = state_.StreamSlots;
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(i)];
        if (a.Pid <= 0)
            continue;
        if (IsPidInList(a.Pid, List) != a.Enabled)
            AudioStreamClick(i);
    }
    for (int i = 0; i < StreamSlotCount; ++i) {
        const TTextInfo& t = streams.TextStreams[static_cast<size_t>(i)];
        if (t.Pid <= 0)
            continue;
        if (IsPidInList(t.Pid, List) != streams.TextStreamOn(i))
            TextStreamClick(i);
    }
}

QString TStreamSelection::SampleRateText(int32_t Hz)
{
    QString khz = QString::number(Hz / 1000.0, 'f', 1);
    if (khz.endsWith(QLatin1String(".0")))
        khz.chop(2);
    return khz + QStringLiteral("kHz");
}

TStreamProperties TStreamSelection::StreamProperties(TSlotKind Kind, int Slot, bool English,
                                                     const std::function<QString(const QString&)>& Translate) const
{
    const auto text = [&](const char* German, const char* InEnglish) {
        if (English)
            return QString::fromLatin1(InEnglish);
        return Translate ? Translate(QString::fromUtf8(German)) : QString::fromUtf8(German);
    };
    TStreamProperties p;
    p.Kind = Kind;
    p.Slot = Slot;
    if (!ValidSlot(Slot))
        return p;
    const TStreamSlots& streams = state_.StreamSlots;
    if (Kind == TSlotKind::Audio) {
        const TAudioInfo& a = streams.AudioStreams[static_cast<size_t>(Slot)];
        const QString details = QStringLiteral(" %1, %2, %3kBit").arg(a.ChannelMode, SampleRateText(a.SampleRate)).arg(a.BitRate);
        switch (a.Kind) {
        case ak_MPEG: p.Description = QStringLiteral("MPEG Audio"); break;
        case ak_AC3: p.Description = QStringLiteral("AC3 Audio") + details; break;
        case ak_DTS: p.Description = QStringLiteral("DTS Audio"); break;
        case ak_AAC: p.Description = QStringLiteral("AAC Audio"); break;
        case ak_EAC3: p.Description = QStringLiteral("EAC3 Audio") + details; break;
        case ak_None: break;
        }
        p.OrderVisible = true;
        p.OrderMaximum = streams.AudioStreamCount;
        p.ShownOrder = a.Order + 1;
        p.TypeIcon = 0;
        p.LanguageCode = a.Language.toLower();
        p.Enabled = a.Enabled;
        return p;
    }
    if (Kind != TSlotKind::Text)
        return p;
    const TTextInfo& t = streams.TextStreams[static_cast<size_t>(Slot)];
    p.LanguageCode = t.Language.toLower();
    p.Enabled = streams.TextStreamOn(Slot);
    if (t.Kind == tk_Teletext) {
        const TTeleTextInfo& pages = state_.TeletextScanPages;
        for (int i = 0; i < pages.Count && i < MaxTeletextPages; ++i) {
            const TTeleTextPage& page = pages.Pages[static_cast<size_t>(i)];
            if (page.RowCount > 0)
                p.SubtitlePages << QStringLiteral("%1 [%2]").arg(page.Number).arg(page.LanguageCode.Text());
        }
        p.Description = text("Teletext", "Teletext");
        if (!p.SubtitlePages.isEmpty()) {
            p.TypeIcon = 2;
            p.Description += QStringLiteral(" + ") + text("Untertitel", "Subtitles");
        } else {
            p.TypeIcon = 1;
        }
    } else if (t.Kind == tk_Subtitles) {
        p.Description = text("Untertitel", "Subtitles");
        p.TypeIcon = 3;
    }
    return p;
}

bool TStreamSelection::ChangeStreamLanguage(TSlotKind Kind, int Slot, const QString& Code)
{
    if (!ValidSlot(Slot) || Kind == TSlotKind::Video)
        return false;
    TStreamSlots& streams = state_.StreamSlots;
    const bool audio = Kind == TSlotKind::Audio;
    QString& language = audio ? streams.AudioStreams[static_cast<size_t>(Slot)].Language
                              : streams.TextStreams[static_cast<size_t>(Slot)].Language;
    const int32_t pid = audio ? streams.AudioStreams[static_cast<size_t>(Slot)].Pid : streams.TextStreams[static_cast<size_t>(Slot)].Pid;
    const QString oldCode = language.toLower();
    const QString newCode = Code.toLower();
    if (newCode == oldCode || pid <= 0 || !pmt_.SetEntryLanguage(pid, newCode.toStdString()))
        return false;
    state_.Log(QStringLiteral("Changed PMT Language_Descriptor for PID %1 from %2 to %3")
                   .arg(QString::fromStdString(HexText(pid, 4)), oldCode, newCode));
    state_.PmtLanguagesChanged = true;
    TStreamPanel& panel = audio ? streams.AudioPanels[static_cast<size_t>(Slot)] : streams.TextPanels[static_cast<size_t>(Slot)];
    const QString oldName = streams.LanguageName(oldCode);
    const qsizetype at = panel.Language.indexOf(oldName, 0, Qt::CaseInsensitive);
    if (at >= 0 && !oldName.isEmpty())
        panel.Language.replace(at, oldName.size(), streams.LanguageName(newCode));
    language = newCode;
    if (streams.OnPanelChanged)
        streams.OnPanelChanged(streams, Kind, Slot);
    return true;
}

void TStreamSelection::ApplyStreamProperties(const TStreamProperties& Before, const TStreamProperties& After)
{
    const int slot = Before.Slot;
    if (!ValidSlot(slot))
        return;
    if (Before.Kind == TSlotKind::Text) {
        if (After.Enabled != state_.StreamSlots.TextStreamOn(slot))
            TextStreamClick(slot);
    } else if (Before.Kind == TSlotKind::Audio) {
        if (After.Enabled != AudioStreamOn(slot) && (ActiveAudioStreamCount() > 1 || After.Enabled))
            AudioStreamClick(slot);
        if (After.ShownOrder != Before.ShownOrder)
            MoveAudioOrder(slot, After.ShownOrder - 1);
    }
    ChangeStreamLanguage(Before.Kind, slot, After.LanguageCode);
}

bool TStreamSelection::EditStreamProperties(TSlotKind Kind, int Slot, bool English,
                                            const std::function<QString(const QString&)>& Translate)
{
    if (!ValidSlot(Slot) || Kind == TSlotKind::Video || !OnEditStreamProperties)
        return false;
    const TStreamSlots& streams = state_.StreamSlots;
    const int32_t pid = Kind == TSlotKind::Audio ? streams.AudioStreams[static_cast<size_t>(Slot)].Pid
                                                 : streams.TextStreams[static_cast<size_t>(Slot)].Pid;
    if (pid <= 0)
        return false;
    const TStreamProperties before = StreamProperties(Kind, Slot, English, Translate);
    TStreamProperties after = before;
    if (!OnEditStreamProperties(*this, after))
        return false;
    ApplyStreamProperties(before, after);
    return true;
}
