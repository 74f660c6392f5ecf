/*
 * Checks the text exchanged with the tsMuxeR program: the option and track lines written to its
 * meta file, and the progress and track listing lines read from its output. The helpers are called
 * directly on fixed strings, so the muxer itself is not started. A listing is parsed into tracks,
 * and these tracks are then turned into the lines of a conversion. Most comparisons are exact,
 * down to double spaces and line ends.
 */
#include "media/TsMuxer.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(TsMuxer, FrameRateTextsHaveADecimalPoint)
{
    // The fractional broadcast rates keep their decimals, while other values are cut to whole
    // numbers and not rounded: 29.5 gives 29.
    const std::pair<double, const char*> cases[] = {{23.976, "23.976"}, {25.0, "25"}, {29.5, "29"},
                                                    {29.97, "29.97"},   {59.94, "59.94"}, {50.0, "50"}};
    for (const auto& [fps, text] : cases)
        EXPECT_EQ(TTsMuxer::FrameRateText(fps), QString::fromLatin1(text)) << fps;
}

TEST(TsMuxer, OptionLinesByMode)
{
    // Modes 6 and 9 share one line, while 7 and 8 add their disc format and chapters, and 8 also a
    // split size. The double spaces are part of the expected text.
    EXPECT_EQ(TTsMuxer::OptionLine(9), QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --vbr  --vbv-len=500"));
    EXPECT_EQ(TTsMuxer::OptionLine(6), TTsMuxer::OptionLine(9));
    EXPECT_EQ(TTsMuxer::OptionLine(7),
              QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --auto-chapters=5 --vbv-len=500"));
    EXPECT_EQ(TTsMuxer::OptionLine(8), QStringLiteral("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr  "
                                                      "--auto-chapters=5 --split-size=4000MiB --vbv-len=500"));
    // A mode without options gives an empty line, which a caller can tell from a real one.
    EXPECT_TRUE(TTsMuxer::OptionLine(5).isEmpty());
}

TEST(TsMuxer, OnlyThreeLettersBecomeALanguage)
{
    // The code is lower-cased. The placeholder und, in whatever case it is tested here, gives no
    // language part, just like an empty text.
    EXPECT_EQ(TTsMuxer::LanguagePart(QStringLiteral("Deu")), QStringLiteral(", lang=deu"));
    EXPECT_TRUE(TTsMuxer::LanguagePart(QStringLiteral("UND")).isEmpty());
    EXPECT_TRUE(TTsMuxer::LanguagePart(QString()).isEmpty());
    // Anything that could end the line or open another option is left out.
    EXPECT_TRUE(TTsMuxer::LanguagePart(QStringLiteral("de\n")).isEmpty());
    EXPECT_TRUE(TTsMuxer::LanguagePart(QStringLiteral("d,e")).isEmpty());
    // File names stand in double quotes in the meta file, so commas and spaces do no harm there. A
    // quote or a line end would break out of the quoted text, and an empty name is refused as
    // well.
    EXPECT_TRUE(TTsMuxer::IsSafeFileName(QStringLiteral("/tmp/a, b.264")));
    for (const char* bad : {"/tmp/a\".264", "/tmp/a\n.264", "/tmp/a\r.264", ""})
        EXPECT_FALSE(TTsMuxer::IsSafeFileName(QString::fromLatin1(bad))) << bad;
}

TEST(TsMuxer, ProgressLines)
{
    int percent = -1;
    EXPECT_TRUE(TTsMuxer::ProgressOfLine(QStringLiteral("100.0% complete"), percent));
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(TTsMuxer::ProgressOfLine(QStringLiteral("  5% complete"), percent));
    EXPECT_EQ(percent, 0);
    // Upper and lower case of the word do not matter, and the fraction is cut off: 42.7 gives 42.
    EXPECT_TRUE(TTsMuxer::ProgressOfLine(QStringLiteral("42.7% Complete"), percent));
    EXPECT_EQ(percent, 42);
    // The word alone is not enough; without a percentage the line is not taken as progress.
    EXPECT_FALSE(TTsMuxer::ProgressOfLine(QStringLiteral("Mux successful complete"), percent));
}

TEST(TsMuxer, MetaFileLinesEndInCrLf)
{
    testsupport::TempDir dir;
    const QString name = QString::fromStdString((dir / "tsMuxeR.meta").string());
    ASSERT_TRUE(TTsMuxer::WriteMetaFile(name, {QStringLiteral("MUXOPT"), QStringLiteral("A_AC3, \"/t/ä.ac3\"")}));
    // The text is written as UTF-8, so the umlaut becomes the two bytes C3 A4, and the last line
    // gets its CR LF like the others.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "tsMuxeR.meta"),
              testsupport::Bytes({'M', 'U', 'X', 'O', 'P', 'T', '\r', '\n', 'A', '_', 'A', 'C', '3', ',', ' ', '"', '/', 't',
                                  '/', 0xC3, 0xA4, '.', 'a', 'c', '3', '"', '\r', '\n'}));
    // Nothing for no lines: an old file stays as it was.
    ASSERT_TRUE(TTsMuxer::WriteMetaFile(name, {}));
    EXPECT_TRUE(QFile::exists(name));
}

// Shared by the listing and conversion tests. A Track ID line opens each track and the lines after
// it belong to that track; the later tracks lack some of them, so the defaults are covered as
// well.
const QStringList Listing{QStringLiteral("tsMuxeR version 2.6.12"),
                          QStringLiteral("Track ID:    4113"),
                          QStringLiteral("Stream type: H.264"),
                          QStringLiteral("Stream ID:   V_MPEG4/ISO/AVC"),
                          QStringLiteral("Stream info: Profile: High@4.0  Resolution: 1920:1080i  Frame rate: 25"),
                          QStringLiteral("Stream lang: "),
                          QStringLiteral("Track ID:    4352"),
                          QStringLiteral("Stream ID:   A_AC3"),
                          QStringLiteral("Stream lang: deu"),
                          QStringLiteral("Stream delay: -40"),
                          QStringLiteral("Track ID:    4353"),
                          QStringLiteral("Stream ID:   A_AC3"),
                          QStringLiteral("Stream lang: eng"),
                          QStringLiteral("Track ID:    4354"),
                          QStringLiteral("Stream ID:   S_HDMV/PGS")};

TEST(TsMuxer, ListingOfATransportStream)
{
    const TOutcome<std::vector<TTsMuxerTrack>> listed = TTsMuxer::ParseTsMuxerListing(Listing);
    ASSERT_TRUE(listed.Ok());
    const std::vector<TTsMuxerTrack>& tracks = listed.Value();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].TrackID, 4113);
    EXPECT_EQ(tracks[0].Kind, TTsMuxerTrack::TKind::Video);
    // The rate is picked out of the Stream info line, where it follows the profile and the
    // resolution.
    EXPECT_EQ(tracks[0].FrameRate, QStringLiteral("25"));
    EXPECT_TRUE(tracks[0].Language.isEmpty());
    EXPECT_EQ(tracks[1].Kind, TTsMuxerTrack::TKind::Audio);
    EXPECT_EQ(tracks[1].Delay, -40);
    EXPECT_EQ(tracks[1].Language, QStringLiteral("deu"));
    // A subtitle track stays in the result as Other, so the count is four although only video and
    // audio have a kind of their own.
    EXPECT_EQ(tracks[3].Kind, TTsMuxerTrack::TKind::Other);

    // A number that cannot be read is an error, not a track 0.
    const TOutcome<std::vector<TTsMuxerTrack>> unreadable = TTsMuxer::ParseTsMuxerListing({QStringLiteral("Track ID: x")});
    EXPECT_FALSE(unreadable.Ok());
    // The failure carries the offending line itself, so a message can show what was not
    // understood.
    EXPECT_EQ(unreadable.Failure().Why, "Track ID: x");
}

TEST(TsMuxer, ConversionMetaPutsTheChosenAudioFirstWithItsOwnLanguage)
{
    TOutcome<std::vector<TTsMuxerTrack>> listed = TTsMuxer::ParseTsMuxerListing(Listing);
    ASSERT_TRUE(listed.Ok());
    std::vector<TTsMuxerTrack>& tracks = listed.Value();
    // Track 4353 is chosen, so it moves ahead of 4352, but behind the video. Language and delay
    // travel with their track: 4353 has no delay line and gets 0ms, 4352 keeps its -40ms. The
    // subtitle track 4354 gets no line.
    const QStringList lines = TTsMuxer::ConverterMetaLines(6, tracks, QStringLiteral("/rec/film.ts"), 4353);
    EXPECT_EQ(lines, (QStringList{TTsMuxer::OptionLine(6),
                                  QStringLiteral("V_MPEG4/ISO/AVC, \"/rec/film.ts\", fps=25, insertSEI, contSPS, track=4113"),
                                  QStringLiteral("A_AC3, \"/rec/film.ts\", timeshift=0ms, track=4353, lang=eng"),
                                  QStringLiteral("A_AC3, \"/rec/film.ts\", timeshift=-40ms, track=4352, lang=deu")}));
    // Without a frame rate in the listing the video line has none either.
    TOutcome<std::vector<TTsMuxerTrack>> withoutRate =
        TTsMuxer::ParseTsMuxerListing({QStringLiteral("Track ID: 1"), QStringLiteral("Stream ID: V_MPEG-2")});
    ASSERT_TRUE(withoutRate.Ok());
    // Here -1 matches no track. Index 1 is the line after the options, and value() gives an empty
    // string if the list is too short, so a failure shows up as a mismatch and not as a crash.
    EXPECT_EQ(TTsMuxer::ConverterMetaLines(7, withoutRate.Value(), QStringLiteral("/r.ts"), -1).value(1),
              QStringLiteral("V_MPEG-2, \"/r.ts\", fps=, track=1"));
    // A quote in the source name spoils each track line, so no lines at all are returned, not even
    // the options.
    EXPECT_TRUE(TTsMuxer::ConverterMetaLines(6, withoutRate.Value(), QStringLiteral("/r\".ts"), -1).isEmpty());
}

} // namespace
