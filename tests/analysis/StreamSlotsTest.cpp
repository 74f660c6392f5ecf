#include "analysis/StreamSlots.h"
#include "shell/ISO639.h"
#include "shell/MainWindowTexts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TPmtStreamEntry Audio(int pid, bool ac3, bool dts, bool eac3, bool aac)
{
    TPmtStreamEntry e;
    e.Pid = pid;
    e.StreamType = 6;
    e.Language = QStringLiteral("deu");
    e.Description = QStringLiteral("AC-3|5.1 ");
    e.IsAC3 = ac3;
    e.IsDTS = dts;
    e.IsEAC3 = eac3;
    e.IsAAC = aac;
    return e;
}

TEST(StreamSlots, AssignAudioStreamBindsAndArms)
{
    TStreamSlots streams;
    std::vector<std::pair<TSlotKind, int>> armed;
    streams.OnArmReaders = [&](TStreamSlots&, TSlotKind kind, int slot) { armed.emplace_back(kind, slot); };

    ASSERT_TRUE(streams.AssignAudioStream(1, Audio(256, false, false, true, false)));
    const TAudioInfo& a = streams.AudioStreams[1];
    EXPECT_EQ(a.Pid, 256);
    EXPECT_EQ(a.Kind, ak_EAC3);
    EXPECT_EQ(a.Language, QStringLiteral("deu"));
    EXPECT_EQ(a.LabelSlot, 1);
    EXPECT_EQ(streams.AudioStreamCount, 2);
    EXPECT_TRUE(streams.AudioReaders[1].PesArmed);
    EXPECT_TRUE(streams.AudioReaders[1].AC3Armed);
    EXPECT_EQ(streams.AudioReaders[1].Pid, 256);
    const TStreamPanel& p = streams.AudioPanels[1];
    EXPECT_TRUE(p.On);
    EXPECT_EQ(p.Codec, QStringLiteral("E-AC3"));
    EXPECT_EQ(p.Language, QStringLiteral("German"));
    EXPECT_EQ(p.LayerText, QStringLiteral("TS,PES,ES"));
    EXPECT_EQ(p.PidText, QStringLiteral("$0100"));
    EXPECT_EQ(p.ButtonImage, 0);
    EXPECT_EQ(armed, (std::vector<std::pair<TSlotKind, int>>{{TSlotKind::Audio, 1}}));

    // Rebinding the slot to MPEG audio leaves its AC-3 reader off.
    TPmtStreamEntry mpeg = Audio(0x1FF, false, false, false, false);
    mpeg.StreamType = 3;
    ASSERT_TRUE(streams.AssignAudioStream(1, mpeg));
    EXPECT_EQ(streams.AudioStreams[1].Kind, ak_MPEG);
    EXPECT_FALSE(streams.AudioReaders[1].AC3Armed);
    EXPECT_EQ(streams.AudioPanels[1].Codec, QStringLiteral("MPEG"));
    EXPECT_EQ(streams.AudioPanels[1].LayerText, QStringLiteral("TS,PES"));
    EXPECT_EQ(streams.AudioPanels[1].PidText, QStringLiteral("$01FF"));
    EXPECT_TRUE(streams.IsAudioPID(0x1FF));
    EXPECT_FALSE(streams.IsAudioPID(256));

    EXPECT_FALSE(streams.AssignAudioStream(4, mpeg));
    EXPECT_FALSE(streams.AssignAudioStream(-1, mpeg));
    EXPECT_EQ(streams.AudioStreamCount, 2);
}

TEST(StreamSlots, AudioKindOrder)
{
    struct Case {
        bool ac3, dts, eac3, aac;
        TAudioKind kind;
    } cases[] = {{true, false, true, false, ak_AC3}, {false, true, true, true, ak_DTS}, {false, false, true, true, ak_EAC3},
                 {false, false, false, true, ak_AAC}, {false, false, false, false, ak_MPEG}};
    for (const Case& c : cases) {
        TStreamSlots streams;
        streams.AssignAudioStream(0, Audio(0x100, c.ac3, c.dts, c.eac3, c.aac));
        EXPECT_EQ(streams.AudioStreams[0].Kind, c.kind);
    }
}

TEST(StreamSlots, AssignTextStreamButtonImages)
{
    int pages = 0;
    TStreamSlots streams;
    streams.SetTeletextPageCounter([&] { return pages; });
    TPmtStreamEntry teletext;
    teletext.Pid = 0x30;
    teletext.StreamType = 6;
    teletext.IsTeletext = true;
    teletext.Language = QStringLiteral("ger");

    pages = 3;
    streams.AssignTextStream(0, teletext);
    streams.AssignTextStream(1, teletext);
    pages = 0;
    streams.AssignTextStream(2, teletext);
    TPmtStreamEntry subtitles = teletext;
    subtitles.IsTeletext = false;
    subtitles.IsSubtitle = true;
    subtitles.Language.clear();
    streams.AssignTextStream(3, subtitles);

    EXPECT_EQ(streams.TextPanels[0].ButtonImage, 0);
    EXPECT_EQ(streams.TextPanels[1].ButtonImage, 4);
    EXPECT_EQ(streams.TextPanels[2].ButtonImage, 0);
    EXPECT_EQ(streams.TextPanels[3].ButtonImage, 2);
    EXPECT_EQ(streams.TextStreams[0].Kind, tk_Teletext);
    EXPECT_EQ(streams.TextStreams[3].Kind, tk_Subtitles);
    EXPECT_EQ(streams.TextStreamCount, 4);
    EXPECT_TRUE(streams.TextPanels[0].LanguageMenuEnabled);
    EXPECT_FALSE(streams.TextPanels[3].LanguageMenuEnabled);
    EXPECT_EQ(streams.TextPanels[0].LayerText, QStringLiteral("TS,PES"));
    EXPECT_EQ(streams.TextPanels[0].PidText, QStringLiteral("$0030"));
    EXPECT_TRUE(streams.TextReaders[3].PesArmed);
    EXPECT_FALSE(streams.TextReaders[3].AC3Armed);
    EXPECT_TRUE(streams.IsTextPID(0x30));

    streams.ClearTextStreams();
    EXPECT_FALSE(streams.IsTextPID(0x30));
    EXPECT_EQ(streams.TextStreams[0].Kind, tk_None);
    EXPECT_TRUE(streams.TextStreams[0].Language.isEmpty());
    EXPECT_EQ(streams.TextStreamCount, 0);
}

TEST(StreamSlots, CodecName)
{
    TStreamSlots german;
    TStreamSlots english;
    english.SetInterfaceTexts(nullptr, true);
    struct Case {
        int type;
        TAudioKind audioKind;
        TTextKind textKind;
        const char* name;
    } cases[] = {
        {6, ak_AC3, tk_None, "AC3"},       {27, ak_DTS, tk_None, "DTS"},      {6, ak_AAC, tk_None, "AAC"},
        {6, ak_EAC3, tk_Teletext, "E-AC3"}, {2, ak_None, tk_None, "MPEG2"},    {3, ak_None, tk_None, "MPEG"},
        {4, ak_None, tk_None, "MPEG"},     {27, ak_None, tk_None, "H264"},    {234, ak_None, tk_None, "VC-1"},
        {17, ak_None, tk_None, "HE-AAC+"}, {15, ak_None, tk_None, "Unknown"}, {6, ak_None, tk_Teletext, "Teletext"},
        {6, ak_None, tk_None, "Text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(german.CodecName(c.type, c.audioKind, c.textKind), QString::fromLatin1(c.name));
    EXPECT_EQ(german.CodecName(6, ak_None, tk_Subtitles), QStringLiteral("Untertitel"));
    EXPECT_EQ(english.CodecName(6, ak_None, tk_Subtitles), QStringLiteral("Subtitles"));
}

TEST(StreamSlots, LanguageNameFromCode)
{
    EXPECT_EQ(TStreamSlots::LanguageNameFromCode(QStringLiteral("DEU")), QStringLiteral("German"));
    EXPECT_EQ(TStreamSlots::LanguageNameFromCode(QStringLiteral("xyz")), QStringLiteral("xyz"));
    EXPECT_EQ(TStreamSlots::LanguageNameFromCode(QStringLiteral("De")),
              ISO639LanguageName(QStringLiteral("de ")).trimmed().isEmpty() ? QStringLiteral("de")
                                                                            : ISO639LanguageName(QStringLiteral("de ")).trimmed());
    EXPECT_EQ(TStreamSlots::LanguageNameFromCode(QStringLiteral("engx")), QStringLiteral("English"));
}

TEST(StreamSlots, ButtonHints)
{
    TStreamSlots german;
    TStreamSlots english;
    TMainWindowTexts texts;
    texts.SetEnglishTexts();
    english.SetInterfaceTexts(&texts, true);

    const TPmtStreamEntry entry = Audio(0x100, true, false, false, false);
    const QString details = TStreamSlots::StreamHintDetails(entry);
    EXPECT_EQ(details, QStringLiteral("Stream type: 6 = AC-3\r5.1"));
    EXPECT_EQ(english.GetAudioButtonHint(2, details),
              QStringLiteral("Audio stream 2\rStream type: 6 = AC-3\r5.1\r\n\rPress left mouse button on speaker "
                             "symbol\rto deactivate/activate the stream"));
    EXPECT_EQ(english.GetTextButtonHint(1, QString()),
              QStringLiteral("Text stream 1\r\rPress left mouse button on Text\rto deactivate/activate the stream"));
    EXPECT_EQ(german.GetTextButtonHint(3, QString()),
              QStringLiteral("Textstream 3\r\rMit linker Maustaste auf Text klicken \rum den Stream zu "
                             "deaktivieren/aktivieren"));

    english.AssignAudioStream(0, entry);
    EXPECT_EQ(english.AudioPanels[0].Hint, english.GetAudioButtonHint(1, details));
}

TEST(StreamSlots, PanelOffEmptiesItsTexts)
{
    TStreamSlots streams;
    int changes = 0;
    streams.OnPanelChanged = [&](TStreamSlots&, TSlotKind, int) { ++changes; };
    streams.AssignAudioStream(2, Audio(0x100, true, false, false, false));
    changes = 0;
    streams.EnableAudioPanel(2, false);
    const TStreamPanel& p = streams.AudioPanels[2];
    EXPECT_FALSE(p.On);
    EXPECT_TRUE(p.Codec.isEmpty());
    EXPECT_TRUE(p.Language.isEmpty());
    EXPECT_TRUE(p.PidText.isEmpty());
    EXPECT_TRUE(p.LayerText.isEmpty());
    EXPECT_EQ(p.ButtonImage, 1);
    EXPECT_EQ(changes, 1);
    streams.EnableAudioPanel(7, true); // no such panel
    EXPECT_EQ(changes, 1);
}

} // namespace
