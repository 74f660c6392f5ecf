/*
 * Checks how the player's elements are chosen from the saved settings, the lists of known filters
 * and the inventory of what is installed. Each test writes settings into a registry file of its
 * own, asks the choice object for a player graph, a list or the system report, and then compares
 * the result and, where it matters, the settings changed on the way. Several expectations name
 * concrete elements, so they depend on the plugins installed on the machine.
 */
#include "media/FilterChoice.h"
#include "shell/RegistrySettingLookup.h"

#include "media/DirectShowInfo.h"
#include "media/KnownFilterLists.h"
#include "media/MediaTestSupport.h"
#include "platform/DirectXVersionThread.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/HeadlessHost.h"
#include "shell/LanguageChoice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString HaaliKey = QStringLiteral("\\Software\\Haali\\Matroska Splitter");

// The elements of this machine's Debian packages that the lists name: avdec_h264, openh264dec,
// avdec_mpeg2video, avdec_ac3, tsdemux and autovideosink; vah264dec and mpeg2dec are not installed.
class FilterChoiceTest : public ::testing::Test {
protected:
    // The members are already constructed when this runs, the choice object included. The
    // environment variable sends registry access to a file in the temporary folder, so it must be
    // set before the first setting is read or written.
    void SetUp() override
    {
        mediatest::InitOnce();
        ::setenv("TEVARO_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        lists_.FillKnownFilterLists();
        language_.ChooseLanguage(QStringLiteral("ENG"), std::nullopt, QString());
        language_.Texts.SetEnglishTexts();
    }
    void TearDown() override { ::unsetenv("TEVARO_REGISTRY"); }
    static void Set(const char* Name, const QString& Value) { WriteRegString(SettingsKey, QLatin1String(Name), Value); }

    testsupport::TempDir dir_;
    TDirectShowInfo inventory_;
    TKnownFilterLists lists_;
    // Built from inventory_ and lists_, which therefore have to be declared before it.
    TFilterChoice choice_{inventory_, lists_, RegistrySettingLookup()};
    THeadlessHost host_{nullptr};
    TLanguageChoice language_;
};

TEST_F(FilterChoiceTest, TheGraphTakesTheFirstInstalledElementOfEachRole)
{
    // Setting is null when the case runs without a saved choice. VideoKind is 0 for no video, 1
    // for MPEG-2 and 2 for H.264, and it selects which video decoder list and setting apply.
    struct TCase {
        const char* Name;
        const char* Setting;
        QString Value;
        uint8_t VideoKind;
        TQuorvinPlayerGraphSettings Expected;
    };
    // A saved decoder is used only if it is installed and belongs to the role; otherwise the first
    // installed one of that role is taken. An accepted name keeps the spelling of the setting,
    // hence OPENH264DEC in capitals. A splitter name is passed on without such a check.
    const TCase cases[] = {
        {"H.264 without settings", nullptr, {}, 2,
         {"tevarofilesrc", "tsdemux", "avdec_h264", "avdec_ac3", "autovideosink", ""}},
        {"MPEG-2 without settings", nullptr, {}, 1,
         {"tevarofilesrc", "tsdemux", "avdec_mpeg2video", "avdec_ac3", "autovideosink", ""}},
        {"no video: no video decoder", nullptr, {}, 0, {"tevarofilesrc", "tsdemux", "", "avdec_ac3", "autovideosink", ""}},
        {"a chosen decoder that is installed", Setting::Default_VideoH264Filter, "OPENH264DEC", 2,
         {"tevarofilesrc", "tsdemux", "OPENH264DEC", "avdec_ac3", "autovideosink", ""}},
        {"a chosen decoder that is not installed", Setting::Default_VideoH264Filter, "vah264dec", 2,
         {"tevarofilesrc", "tsdemux", "avdec_h264", "avdec_ac3", "autovideosink", ""}},
        {"an installed element of another role", Setting::Default_AudioFilter, "avdec_h264", 2,
         {"tevarofilesrc", "tsdemux", "avdec_h264", "avdec_ac3", "autovideosink", ""}},
        {"the framework chooses the renderer", Setting::Default_VideoRendererFilter, "Windows default (Merit)", 2,
         {"tevarofilesrc", "tsdemux", "avdec_h264", "avdec_ac3", "Windows default (Merit)", ""}},
        {"the splitter is not checked", Setting::Default_Demuxer, "avdemux_mpegts", 1,
         {"tevarofilesrc", "avdemux_mpegts", "avdec_mpeg2video", "avdec_ac3", "autovideosink", ""}},
        {"Default (Merit) is the automatic splitter", Setting::Default_Demuxer, "Default (Merit)", 1,
         {"tevarofilesrc", "tsdemux", "avdec_mpeg2video", "avdec_ac3", "autovideosink", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The registry file outlives each case, so all five role settings are cleared first.
        // Otherwise the renderer saved as "Windows default (Merit)" would still be in force in the
        // next case, which expects autovideosink.
        for (int role = 0; role < 5; ++role)
            DeleteRegValue(SettingsKey, DefaultFilterSetting(role));
        if (c.Setting)
            Set(c.Setting, c.Value);
        TPlayerGraphOptions player;
        // A leftover value shows that the audio renderer is really reset to empty and not just
        // left alone.
        player.GraphSettings.AudioRenderer = QStringLiteral("stale");
        EXPECT_EQ(choice_.ConfigurePlayerGraph(&player, c.VideoKind, {}, host_, language_), 0);
        const TQuorvinPlayerGraphSettings& g = player.GraphSettings;
        EXPECT_EQ(g.FileSource, c.Expected.FileSource);
        EXPECT_EQ(g.Demuxer, c.Expected.Demuxer);
        EXPECT_EQ(g.VideoFilter, c.Expected.VideoFilter);
        EXPECT_EQ(g.AudioFilter, c.Expected.AudioFilter);
        EXPECT_EQ(g.VideoRenderer, c.Expected.VideoRenderer);
        EXPECT_EQ(g.AudioRenderer, c.Expected.AudioRenderer);
        EXPECT_TRUE(player.UseTevaroFileSource);
        EXPECT_FALSE(player.ActivateBitmapSampling);
    }
    EXPECT_TRUE(host_.Messages().empty());
}

TEST_F(FilterChoiceTest, FastGrabbingFollowsItsSettingForVideoOnly)
{
    WriteRegBool(SettingsKey, QLatin1String(Setting::UseFastSampleGrabbing), true);
    TPlayerGraphOptions player;
    choice_.ConfigurePlayerGraph(&player, 2, {}, host_, language_);
    EXPECT_TRUE(player.ActivateBitmapSampling);
    // The same player object is used again with the setting still on, so the flag has to be
    // cleared actively when there is no video.
    choice_.ConfigurePlayerGraph(&player, 0, {}, host_, language_);
    EXPECT_FALSE(player.ActivateBitmapSampling);
    // Without a player to fill in, the call does nothing harmful and returns 0 as well.
    EXPECT_EQ(choice_.ConfigurePlayerGraph(nullptr, 2, {}, host_, language_), 0);
}

TEST_F(FilterChoiceTest, TheCutEditorGetsThePidTextAndTheChosenElements)
{
    TPlayerGraphOptions player;
    TCutEditorFilterChoice cut;
    choice_.ConfigurePlayerGraph(&player, 2, {0x100, 0x1FFF}, host_, language_, &cut);
    // Each PID becomes four hexadecimal digits with no separator: 0x100 gives 0100 and 0x1FFF
    // gives 1FFF.
    EXPECT_EQ(cut.IgnoredPidText, QStringLiteral("01001FFF"));
    EXPECT_EQ(cut.VideoDecoder, QStringLiteral("avdec_h264"));
    EXPECT_EQ(cut.AudioDecoder, QStringLiteral("avdec_ac3"));
    EXPECT_EQ(cut.Demuxer, QStringLiteral("tsdemux"));
}

TEST_F(FilterChoiceTest, TheHaaliSwitchIsChangedForH264AndPutBack)
{
    // The value has to exist beforehand, because the switch is only changed where it is already
    // present.
    WriteRegInteger(HaaliKey, QStringLiteral("output.customavcmt"), 1);
    Set(Setting::Default_Demuxer, QStringLiteral("Haali Media Splitter"));
    TPlayerGraphOptions player;
    choice_.ConfigurePlayerGraph(&player, 2, {}, host_, language_);
    // For H.264 the splitter's name gets the suffix " (AR)". At the same time the switch goes from
    // 1 to 0 and the old value is kept among the program's own settings.
    EXPECT_EQ(player.GraphSettings.Demuxer, QStringLiteral("Haali Media Splitter (AR)"));
    EXPECT_EQ(ReadRegInteger(HaaliKey, QStringLiteral("output.customavcmt")), 0);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::PreviousHaaliCustomAvcMt)), 1);
    // Writes the kept 1 back and deletes the copy, so a later restore cannot apply an outdated
    // value.
    choice_.RestoreHaaliAvcSetting();
    EXPECT_EQ(ReadRegInteger(HaaliKey, QStringLiteral("output.customavcmt")), 1);
    EXPECT_FALSE(RegValueExists(SettingsKey, QLatin1String(Setting::PreviousHaaliCustomAvcMt)));
    // Where the splitter's setting does not exist nothing is written.
    DeleteRegValue(HaaliKey, QStringLiteral("output.customavcmt"));
    choice_.SetHaaliAvcSetting(false);
    EXPECT_FALSE(RegValueExists(HaaliKey, QStringLiteral("output.customavcmt")));
}

TEST_F(FilterChoiceTest, ThePreferencesChooseAmongTheInstalledElements)
{
    const QStringList items = choice_.FilterComboItems(frH264Decoders, true);
    // With true, the two automatic entries come before the installed decoders; with false, as for
    // MPEG-2 below, the list holds installed elements only.
    EXPECT_EQ(items, QStringList({"AUTOMATIC", "Windows default (Merit)", "avdec_h264", "openh264dec"}));
    EXPECT_EQ(TFilterChoice::FilterComboIndex(items, QStringLiteral("openh264dec")), 3);
    // A name that is not in the list selects index 0, the AUTOMATIC entry.
    EXPECT_EQ(TFilterChoice::FilterComboIndex(items, QStringLiteral("vah264dec")), 0);
    EXPECT_EQ(choice_.FilterComboItems(frMpeg2Decoders, false), QStringList({"avdec_mpeg2video"}));

    Set(Setting::Default_AudioFilter, QStringLiteral("AVDEC_AC3"));
    // Square brackets mark the chosen element. The setting is in capitals, yet it matches and the
    // list shows the installed spelling. For the splitters no choice is saved, so nothing is
    // marked.
    EXPECT_EQ(choice_.ListInstalledFilters(frAudioDecoders), QStringLiteral("[avdec_ac3], avdec_eac3, mpg123audiodec, avdec_aac"));
    EXPECT_EQ(choice_.ListInstalledFilters(frSplitters), QStringLiteral("tsdemux"));
}

TEST_F(FilterChoiceTest, KnownFiltersAreTheDecodersSplittersAndTheOwnSource)
{
    // The capital T shows that this comparison ignores case too.
    EXPECT_TRUE(choice_.IsKnownFilter(QStringLiteral("Tevarofilesrc")));
    EXPECT_TRUE(choice_.IsKnownFilter(QStringLiteral("avdec_h264")));
    EXPECT_TRUE(choice_.IsKnownFilter(QStringLiteral("tsdemux")));
    EXPECT_FALSE(choice_.IsKnownFilter(QStringLiteral("autovideosink"))) << "the renderers are not asked";
    EXPECT_FALSE(choice_.IsKnownFilter(QStringLiteral("vah264dec")));
    EXPECT_FALSE(choice_.IsKnownFilter(QStringLiteral("fakesink")));
}

TEST_F(FilterChoiceTest, TheSystemInformationGoesToTheLog)
{
    // This splitter is not installed. Collecting the system information resets the setting to
    // AUTOMATIC, which is checked below, while the installed H.264 decoder stays chosen.
    Set(Setting::Default_Demuxer, QStringLiteral("Cyberlink Demuxer 2.0"));
    Set(Setting::Default_VideoH264Filter, QStringLiteral("openh264dec"));
    TDirectXVersionThread thread;
    const TSystemInformation info = choice_.GettingSystemInfo(host_, thread, language_);
    // The version thread has to finish before the registry and the log are compared.
    thread.Wait();
    const QString version = TDirectShowInfo::GetDirectXVersion();
    EXPECT_EQ(info.DirectXVersion, version);
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::DirectXVersion)), version);
    EXPECT_TRUE(info.InstalledFilterFlags[ifTevaroFileSource]);
    // The flag carries the name of another muxer but is set here by the installed matroskamux
    // element.
    EXPECT_TRUE(info.InstalledFilterFlags[ifHaaliMatroskaMuxer]) << "matroskamux";
    EXPECT_FALSE(info.InstalledFilterFlags[ifHaaliMediaSplitter]);
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::Default_Demuxer)), QStringLiteral("AUTOMATIC"));
    // The whole log is compared, blank lines included. Only openh264dec stands in brackets: it is
    // the one saved choice that is left after the splitter setting was reset.
    const QStringList expected = {
        QStringLiteral("DirectX Version: ") + version,
        QString(),
        QStringLiteral("Supported TS source filter found  : Tevaro FileSource (on)"),
        QStringLiteral("Supported splitter filter found   : tsdemux"),
        QStringLiteral("Supported audio filter found      : avdec_ac3, avdec_eac3, mpg123audiodec, avdec_aac"),
        QStringLiteral("Supported Mpeg video filter found : avdec_mpeg2video"),
        QStringLiteral("Supported H264 video filter found : avdec_h264, [openh264dec]"),
        QStringLiteral("Supported video renderer found    : autovideosink"),
        QString(),
    };
    EXPECT_EQ(host_.Log().Lines(), expected);
    EXPECT_TRUE(host_.Messages().empty());
}

} // namespace
