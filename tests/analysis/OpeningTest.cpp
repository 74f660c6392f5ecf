#include "analysis/AnalysisFixture.h"
#include "analysis/MultiFileList.h"
#include "analysis/OpenDispatcher.h"
#include "analysis/PartFiles.h"
#include "analysis/PartNamingRules.h"
#include "analysis/ReceiverRecording.h"
#include "analysis/RecentFiles.h"
#include "analysis/TrimmedOpen.h"
#include "platform/RegistryHelpers.h"
#include "shell/RegistrySettingLookup.h"
#include "platform/SettingsCatalogue.h"
#include "toolkit/TSPacketReader.h"

#include "support/QtPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using testsupport::Bytes;

namespace {

class TAskingHost : public THeadlessHost {
public:
    TAskingHost() : THeadlessHost(nullptr) {}
    bool Unattended() const override { return false; }
};

struct TOpenFixture : analysistest::TStateFixture {
    testsupport::TempDir dir;
    TOpenDispatcher dispatcher{*state};
    std::vector<int> modes;
    TOpenFixture()
    {
        ::setenv("TEVARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        state->MultiFileListName = Q(dir / "MultiFile.lst");
        dispatcher.OnRunAnalysis = [this](TOpenDispatcher&, int mode, const TUnattendedRun&) { modes.push_back(mode); };
    }
    ~TOpenFixture() { ::unsetenv("TEVARO_REGISTRY"); }
    QString Touch(const std::string& Name, const Bytes& Content = Bytes(188, 0x47))
    {
        testsupport::WriteFileBytes(dir / Name, Content);
        return Q(dir / Name);
    }
    void Open(const QString& Name)
    {
        modes.clear();
        dispatcher.OpenFile(Name);
    }
};

// The packets a reader gives for a file or list, in order.
Bytes ReadAllPackets(const std::string& Name)
{
    TTSPacketReader reader;
    reader.SetFileName(Name);
    reader.SetActive(true);
    Bytes all;
    if (!reader.Active())
        return all;
    for (reader.GotoFirstPacket(); !reader.Eof(); reader.NextPacket())
        all.insert(all.end(), reader.CurrentPacket.Data, reader.CurrentPacket.Data + 188);
    return all;
}

// A receiver information file: 32,768 bytes, the title at Offset as UTF-16LE, and for format 1.0 the
// equal values at 15,480 and 15,524.
Bytes InfoFile(const std::string& Title, int Offset, bool Format1)
{
    Bytes b(32'768, 0);
    for (size_t i = 0; i < Title.size() && i < 17; ++i)
        b[static_cast<size_t>(Offset) + 2 * i] = static_cast<uint8_t>(Title[i]);
    if (Format1)
        b[15'480] = b[15'524] = 7;
    return b;
}

} // namespace

TEST(PartFiles, NamesOfReceiverParts)
{
    EXPECT_TRUE(TPartFiles::IsNumberedPartFile(QStringLiteral("/r/001.ts")));
    EXPECT_TRUE(TPartFiles::IsNumberedPartFile(QStringLiteral("/r/012.DVR")));
    EXPECT_FALSE(TPartFiles::IsNumberedPartFile(QStringLiteral("/r/0001.ts")));
    EXPECT_FALSE(TPartFiles::IsNumberedPartFile(QStringLiteral("/r/abc.ts")));
    EXPECT_FALSE(TPartFiles::IsNumberedPartFile(QStringLiteral("/r/001.trp")));

    TOpenFixture f;
    f.Touch("001.ts");
    f.Touch("002.TS");
    f.Touch("0003.ts");
    f.Touch("004.dvr");
    f.Touch("INFO3.DVR", InfoFile("Film", 11'174, false));
    const QString folder = Q(f.dir.Path());
    EXPECT_EQ(TPartFiles::CountPartFiles(folder, true), 2);
    EXPECT_EQ(TPartFiles::CountPartFiles(folder, false), 1);
    EXPECT_EQ(TPartFiles::FindReceiverInfoFile(folder), folder + QStringLiteral("/INFO3.DVR"));
    TPartFiles::ListPartFiles(folder, nullptr, true);
}

TEST(PartFiles, RecordingTitleFromTheInfoFile)
{
    TOpenFixture f;
    f.Touch("001.ts");
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info3.dvr", InfoFile("Tatort: A/B", 11'174, false))),
              QStringLiteral("Tatort_ A_B______"));
    // High byte first, and the "Info" case.
    Bytes be(32'768, 0);
    be[11'175] = 'X';
    be[11'177] = 'Y';
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info3.dvr", be)).left(2), QStringLiteral("XY"));
    Bytes wide(32'768, 0);
    be[11'174] = be[11'175] = be[11'176] = be[11'177] = 'A';
    wide = be;
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info3.dvr", wide)), QStringLiteral("Info"));
    // Wrong size, or no parts: no title.
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info3.dvr", Bytes(100, 0))), QString());
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info.dvr", InfoFile("T", 0, false))), QString());
}

// Each title character is one byte of its two: the other byte of a pair never widens the character.
TEST(PartFiles, TitleCharactersAreSingleBytes)
{
    TOpenFixture f;
    f.Touch("000.dvr");
    Bytes b(32'768, 0);
    const uint8_t pairs[][2] = {{'A', 0}, {'B', 0x01}, {0xE9, 0x20}, {'C', 0}};
    for (size_t i = 0; i < 4; ++i) {
        b[2 * i] = pairs[i][0];
        b[2 * i + 1] = pairs[i][1];
    }
    EXPECT_EQ(TPartFiles::ReadReceiverRecordingTitle(f.Touch("info.dvr", b)),
              QStringLiteral("AB") + QChar(0xE9) + QStringLiteral("C_____________"));
}

// Part names count whatever kind of entry holds them; 010 sorts after 009, and other lengths stay out.
TEST(PartFiles, PartListsTakeEveryEntryInNameOrder)
{
    TOpenFixture f;
    f.Touch("010.ts");
    f.Touch("009.ts");
    f.Touch("1.ts");
    f.Touch("0001.ts");
    std::filesystem::create_directory(f.dir.Path() / "011.ts");
    QStringList parts;
    TPartFiles::ListPartFiles(Q(f.dir.Path()), &parts, true);
    EXPECT_EQ(parts, QStringList({"009.ts", "010.ts", "011.ts"}));
}

TEST(PartNamingRules, RulesMatchTheirPartSets)
{
    struct TCase {
        std::vector<std::string> Files;
        std::string Opened;
        char Rule;
        std::vector<std::string> Parts;
    };
    const std::vector<TCase> cases{
        {{"rec.trp", "rec.001", "rec.002"}, "rec.trp", 'A', {"rec.trp", "rec.001", "rec.002"}},
        {{"rec.ts", "rec1.ts", "rec2.ts"}, "rec.ts", 'D', {"rec.ts", "rec1.ts", "rec2.ts"}},
        {{"rec.ts", "rec1.ts", "rec2.ts"}, "rec1.ts", 0, {}},
        {{"rec.ts", "rec001.ts", "rec002.ts"}, "rec002.ts", 'E', {"rec.ts", "rec001.ts", "rec002.ts"}},
        {{"rec0000.ts", "rec0001.ts", "rec0002.ts"}, "rec0001.ts", 'F', {"rec0000.ts", "rec0001.ts", "rec0002.ts"}},
        {{"rec00.ts", "rec01.ts"}, "rec01.ts", 'H', {"rec00.ts", "rec01.ts"}},
        {{"rec.ts", "rec_1.ts", "rec_2.ts"}, "rec_2.ts", 'I', {"rec.ts", "rec_1.ts", "rec_2.ts"}},
        {{"12.000._x.ts", "12.001._x.ts", "12.002._x.ts"}, "12.002._x.ts", 'J', {"12.000._x.ts", "12.001._x.ts", "12.002._x.ts"}},
        {{"12.000 x.ts", "12.001 x.ts"}, "12.001 x.ts", 'K', {"12.000 x.ts", "12.001 x.ts"}},
        {{"123456.1._x.ts", "123456.001._x.ts"}, "123456.1._x.ts", 0, {}},
        {{"rec.ts", "rec.01", "rec.02"}, "rec.ts", 'L', {"rec.ts", "rec.01", "rec.02"}},
    };
    for (const TCase& c : cases) {
        TOpenFixture f;
        for (const std::string& name : c.Files)
            f.Touch(name);
        const QString opened = Q(f.dir / c.Opened);
        const char rule = TPartNamingRules::FindPartRule(opened);
        EXPECT_EQ(rule, c.Rule) << c.Opened;
        if (rule == 0)
            continue;
        ASSERT_EQ(TPartNamingRules::FillPartRule(*f.state, rule, TPartNamingRules::PartRuleBase(rule, opened)),
                  static_cast<int>(c.Parts.size()))
            << c.Opened;
        for (size_t i = 0; i < c.Parts.size(); ++i)
            EXPECT_EQ(f.state->MultiFiles[static_cast<int>(i)].FileName, Q(f.dir / c.Parts[i])) << c.Opened;
    }
    EXPECT_EQ(TPartNamingRules::PartRuleName('A', QStringLiteral("/r/rec.trp"), 1000), QString());
    EXPECT_EQ(TPartNamingRules::PartRuleName('D', QStringLiteral("/r/rec.ts"), 1000), QStringLiteral("/r/rec1000.ts"));
    EXPECT_EQ(TPartNamingRules::PartRuleName('L', QStringLiteral("/r/rec.ts"), 10), QStringLiteral("/r/rec.10"));
    EXPECT_EQ(TPartNamingRules::PartRuleOutputName('F', QStringLiteral("/r/rec0003.ts")), QStringLiteral("/r/rec0001_fixed.ts"));
    EXPECT_EQ(TPartNamingRules::PartRuleBase('J', QStringLiteral("/r/12.1.x.ts")), QString());
}

TEST(PartNamingRules, SplitRecordingOpensAsOneWithTheSamePackets)
{
    TOpenFixture f;
    const Bytes original = testsupport::ReadFileBytes(testsupport::CorpusFile("h264-mp2-1080p.ts"));
    // Cuts inside packets, as a program that splits by size makes them.
    const std::vector<size_t> cuts{0, 700'001, 1'400'123, original.size()};
    const std::vector<std::string> names{"rec.ts", "rec1.ts", "rec2.ts"};
    for (size_t i = 0; i < names.size(); ++i)
        f.Touch(names[i], Bytes(original.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                original.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])));
    f.Open(Q(f.dir / "rec.ts"));
    ASSERT_EQ(f.modes, std::vector<int>{1});
    ASSERT_EQ(f.state->MultiFiles.Count(), 3);
    EXPECT_EQ(f.state->MultiFileOutputName, Q(f.dir / "rec.ts"));
    TMultiFileList list(*f.state);
    ASSERT_TRUE(list.SaveMultiFileList(f.state->MultiFileListName));
    const Bytes joined = ReadAllPackets(f.state->MultiFileListName.toStdString());
    const Bytes whole = ReadAllPackets(testsupport::CorpusFile("h264-mp2-1080p.ts").string());
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(joined == whole);
}

TEST(ReceiverRecording, OverlappingPartsJoinWhereTheNextPartBegins)
{
    TOpenFixture f;
    const Bytes original = testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts"));
    const size_t packets = original.size() / 188;
    // Part boundaries at packets of the stream; each part carries a header of 65,536 bytes and repeats
    // the first 300 packets of the next part at its end.
    const std::vector<size_t> starts{0, packets / 3, 2 * packets / 3, packets};
    f.Touch("info.dvr", InfoFile("Film", 0, true));
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        Bytes part(65'536, 0);
        const size_t end = std::min(starts[i + 1] + (i + 2 < starts.size() ? 300 : 0), packets);
        part.insert(part.end(), original.begin() + static_cast<std::ptrdiff_t>(starts[i] * 188),
                    original.begin() + static_cast<std::ptrdiff_t>(end * 188));
        f.Touch("00" + std::to_string(i + 1) + ".dvr", part);
    }
    f.Open(Q(f.dir / "002.dvr"));
    ASSERT_EQ(f.modes, std::vector<int>{1});
    EXPECT_EQ(f.state->OpenDialogFileName, Q(f.dir / "info.dvr"));
    EXPECT_EQ(f.state->MultiFileOutputName, Q(f.dir.Path()) + QStringLiteral("/Film") + QString(13, QLatin1Char('_')));
    ASSERT_EQ(f.state->MultiFiles.Count(), 3);
    EXPECT_TRUE(f.host.Log().Text().contains(QStringLiteral("Ali file format 1.0 detected")));
    EXPECT_EQ(f.state->MultiFiles[0].EndByte, static_cast<int64_t>(65'536 + starts[1] * 188));
    EXPECT_EQ(f.state->MultiFiles[1].FirstPacket, static_cast<int64_t>(starts[1]));
    TMultiFileList list(*f.state);
    ASSERT_TRUE(list.SaveMultiFileList(f.state->MultiFileListName));
    EXPECT_TRUE(ReadAllPackets(f.state->MultiFileListName.toStdString()) ==
                ReadAllPackets(testsupport::CorpusFile("mpeg2-mp2-576i.ts").string()));
}

TEST(ReceiverRecording, Format3PartsAreNumberedAcrossTheJoin)
{
    TOpenFixture f;
    f.Touch("info3.dvr", InfoFile("X", 11'174, false));
    f.Touch("001.ts", Bytes(18'800, 0x47));
    f.Touch("002.ts", Bytes(48'128 + 1880, 0x47));
    TReceiverRecording receiver(*f.state);
    ASSERT_TRUE(receiver.OpenAliRecording(Q(f.dir / "info3.dvr")));
    ASSERT_EQ(f.state->MultiFiles.Count(), 2);
    EXPECT_EQ(f.state->MultiFiles[0].StartByte, -1);
    EXPECT_EQ(f.state->MultiFiles[0].LastPacket, 99);
    EXPECT_EQ(f.state->MultiFiles[1].StartByte, 48'128);
    EXPECT_EQ(f.state->MultiFiles[1].FirstPacket, 100);
    EXPECT_TRUE(f.host.Log().Lines().contains(QStringLiteral("File [1] packets: 100 - 109")));
    // A short file gives no signature, a search past its end nothing.
    EXPECT_EQ(TReceiverRecording::PacketSignatureAt(Q(f.dir / "001.ts"), 18'700), 0);
    EXPECT_EQ(TReceiverRecording::FindPacketOverlap(Q(f.dir / "missing.ts"), 0, 1), 0);
}

TEST(OpenDispatcher, KindsOfInputAreToldApart)
{
    TOpenFixture f;
    QString batch, editor;
    f.dispatcher.OnIsBatchFile = [](TOpenDispatcher&, const QString& name) { return name.endsWith(QLatin1String(".tsb")); };
    f.dispatcher.OnOpenBatchList = [&](TOpenDispatcher&, const QString& name) { batch = name; };
    f.dispatcher.OnOpenPacketEditor = [&](TOpenDispatcher&, const QString& name) { editor = name; };
    std::vector<bool> menus;
    f.dispatcher.OnEnableMainMenus = [&](TOpenDispatcher&, bool on) { menus.push_back(on); };

    f.Open(f.Touch("batch.tsb"));
    EXPECT_EQ(batch, Q(f.dir / "batch.tsb"));
    EXPECT_TRUE(f.modes.empty());
    EXPECT_EQ(menus, std::vector<bool>{false});

    f.Open(f.Touch("p.packetlist"));
    EXPECT_EQ(editor, Q(f.dir / "p.packetlist"));
    EXPECT_TRUE(f.modes.empty());

    menus.clear();
    f.Open(f.Touch("single.ts"));
    EXPECT_EQ(f.modes, std::vector<int>{0});
    EXPECT_EQ(menus, (std::vector<bool>{false, true}));

    // A part beside an info file of one part only: a single file, without a question.
    f.Touch("sub/001.ts");
    testsupport::WriteFileBytes(f.dir / "sub" / "info3.dvr", InfoFile("T", 11'174, false));
    f.Open(Q(f.dir / "sub" / "001.ts"));
    EXPECT_EQ(f.modes, std::vector<int>{0});
    EXPECT_FALSE(f.host.Notices().join(QLatin1Char('\n')).contains(QStringLiteral("OpenMultifile")));

    // The decision value answers the multi-part question; the plain question of rule I has none.
    f.Touch("rec.ts");
    f.Touch("rec1.ts");
    f.settings[QStringLiteral("DialogOpenMultifile")] = 2;
    f.Open(Q(f.dir / "rec.ts"));
    EXPECT_EQ(f.modes, std::vector<int>{0});
    f.settings[QStringLiteral("DialogOpenMultifile")] = 1;
    f.Open(Q(f.dir / "rec.ts"));
    EXPECT_EQ(f.modes, std::vector<int>{1});
    f.Touch("film.ts");
    f.Touch("film_1.ts");
    f.settings[QStringLiteral("DialogOpenMultifile")] = 2;
    f.Open(Q(f.dir / "film_1.ts"));
    EXPECT_EQ(f.modes, std::vector<int>{1});
    EXPECT_TRUE(f.host.Notices().join(QLatin1Char('\n')).contains(QStringLiteral("OpenMultipartPlain")));

    EXPECT_TRUE(TOpenDispatcher::IsSupportedExtension(QStringLiteral("/a/b.M2TS")));
    EXPECT_FALSE(TOpenDispatcher::IsSupportedExtension(QStringLiteral("/a.ts/b")));
    EXPECT_EQ(TOpenDispatcher::PlainMenuCaption(QStringLiteral("Open &multiple\tfiles")), QStringLiteral("Open multiplefiles"));
}

TEST(OpenDispatcher, RememberedAnswerIsStored)
{
    TAskingHost host;
    testsupport::TempDir dir;
    ::setenv("TEVARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
    TRecordingState state(host, RegistrySettingLookup());
    TOpenDispatcher dispatcher(state);
    int asked = 0;
    dispatcher.OnAskOpenMultipart = [&](TOpenDispatcher&, const QString&, bool& remember) {
        ++asked;
        remember = true;
        return TModalResult::mrNo;
    };
    EXPECT_EQ(dispatcher.AskOpenMultipart(QStringLiteral("q")), TModalResult::mrNo);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("DialogOpenMultifile")), 2);
    EXPECT_EQ(dispatcher.AskOpenMultipart(QStringLiteral("q")), TModalResult::mrNo);
    EXPECT_EQ(asked, 1);
    ::unsetenv("TEVARO_REGISTRY");
}

TEST(RecentFiles, NewestFirstCutToTheCountAndCaseKept)
{
    TOpenFixture f;
    QStringList list{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    TRecentFiles::AddToHistory(QStringLiteral("  /d "), list, 3);
    EXPECT_EQ(list, (QStringList{QStringLiteral("/d"), QStringLiteral("/a"), QStringLiteral("/b")}));
    TRecentFiles::AddToHistory(QStringLiteral("/b"), list, 3);
    EXPECT_EQ(list, (QStringList{QStringLiteral("/b"), QStringLiteral("/d"), QStringLiteral("/a")}));
    TRecentFiles::AddToHistory(QStringLiteral("/B"), list, 3);
    EXPECT_EQ(list.front(), QStringLiteral("/B"));
    EXPECT_TRUE(list.contains(QStringLiteral("/b")));

    TRecentFiles files(RegistrySettingLookup());
    int changes = 0;
    files.OnChanged = [&](TRecentFiles&) { ++changes; };
    files.AddOpenedHistory(QStringLiteral("/x/batch.tsb"));
    files.AddOpenedHistory(QStringLiteral("/x/film.ts"));
    EXPECT_EQ(changes, 1);
    WriteRegInteger(SettingsKey, QStringLiteral("MenuFileOpenedHistoryCount"), 0);
    files.TrimHistoryLists(Last::FileOpenedHistory, Setting::MenuFileOpenedHistoryCount);
    files.LoadHistoryLists();
    EXPECT_TRUE(files.FileOpenedHistory.isEmpty());
}

// Two running instances that loaded the lists at their start: each one's name is added to the list as it is
// stored then, so neither loses the other's; the lists in memory follow the stored ones.
TEST(RecentFiles, InstancesThatLoadedTheListsAtOnceKeepEachOthersNames)
{
    TOpenFixture f;
    WriteRegString(LastKey, QStringLiteral("FileOpenedHistory"), QStringLiteral("/old.ts"));
    TRecentFiles first(RegistrySettingLookup()), second(RegistrySettingLookup());
    first.LoadHistoryLists();
    second.LoadHistoryLists();
    first.AddOpenedHistory(QStringLiteral("/one.ts"));
    second.AddOpenedHistory(QStringLiteral("/two.ts"));
    first.AddResultHistory(QStringLiteral("/one_fixed.ts"));
    second.AddResultHistory(QStringLiteral("/two_fixed.ts"));
    const QStringList opened{QStringLiteral("/two.ts"), QStringLiteral("/one.ts"), QStringLiteral("/old.ts")};
    EXPECT_EQ(first.ReadList(Last::FileOpenedHistory), opened);
    EXPECT_EQ(second.FileOpenedHistory, opened);
    EXPECT_EQ(first.ReadList(Last::FileResultHistory),
              (QStringList{QStringLiteral("/two_fixed.ts"), QStringLiteral("/one_fixed.ts")}));
    // The count still cuts the merged list.
    WriteRegInteger(SettingsKey, QStringLiteral("MenuFileOpenedHistoryCount"), 2);
    first.AddOpenedHistory(QStringLiteral("/one.ts"));
    EXPECT_EQ(first.FileOpenedHistory, (QStringList{QStringLiteral("/one.ts"), QStringLiteral("/two.ts")}));
}

TEST(TrimmedOpen, ProposalsAndRefusedEmptyRange)
{
    int64_t a = 0, e = 0;
    TTrimmedOpen::ProposeCuts(15'000'000, a, e);
    EXPECT_EQ(a, 1'500'000);
    EXPECT_EQ(e, 1'500'000);
    TTrimmedOpen::ProposeCuts(20'971'520, a, e);
    EXPECT_EQ(a, 10'485'760);
    EXPECT_EQ(TTrimmedOpen::MaxCutFor(5'000'000'000, 0), TTrimmedOpen::MaxCut);
    EXPECT_EQ(TTrimmedOpen::MaxCutFor(100, 100), 0);

    TOpenFixture f;
    const QString file = f.Touch("rec.ts", Bytes(1000, 0x47));
    TTrimmedOpen trimmed(*f.state);
    int runs = 0;
    trimmed.OnRunAnalysis = [&](TTrimmedOpen&, int mode) { runs += mode; };
    EXPECT_FALSE(trimmed.OpenTrimmed(file, 1000, 600, 400));
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(trimmed.OpenTrimmed(file, 1000, 0, 0));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(f.state->MultiFiles.Count(), 1);
    EXPECT_EQ(f.state->MultiFiles[0].StartByte, 0);
    EXPECT_EQ(f.state->MultiFiles[0].EndByte, 1000);
}
