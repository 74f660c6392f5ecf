#include "analysis/ADSTool.h"
#include "analysis/RecordingMetadata.h"
#include "platform/SettingsCatalogue.h"

#include "AnalysisFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace {

using analysistest::TStateFixture;

// Little-endian writer of a serialised property-set stream with one section.
struct TPropertySetWriter {
    struct TValue {
        uint32_t id;
        QByteArray typed;   // type, padding and value
    };
    std::vector<TValue> values;

    static QByteArray LE(uint64_t v, int bytes)
    {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    }
    static QByteArray Padded(QByteArray b)
    {
        while (b.size() % 4)
            b += '\0';
        return b;
    }
    void Ansi(uint32_t id, const QByteArray& text)
    {
        values.push_back({id, LE(30, 4) + LE(text.size() + 1, 4) + Padded(text + '\0')});
    }
    void Wide(uint32_t id, const QString& text)
    {
        QByteArray chars;
        for (QChar c : text + QChar(u'\0'))
            chars += LE(c.unicode(), 2);
        values.push_back({id, LE(31, 4) + LE(text.size() + 1, 4) + Padded(chars)});
    }
    void Int(uint32_t id, int32_t v) { values.push_back({id, LE(3, 4) + LE(uint32_t(v), 4)}); }
    void FileTime(uint32_t id, const QDateTime& t)
    {
        const uint64_t ticks = uint64_t(t.toMSecsSinceEpoch()) * 10'000 + 116'444'736'000'000'000ull;
        values.push_back({id, LE(64, 4) + LE(ticks, 8)});
    }
    void Other(uint32_t id) { values.push_back({id, LE(11, 4) + LE(1, 4)}); }   // a Boolean

    static QByteArray Guid(const QUuid& id)
    {
        QByteArray r = id.toRfc4122();
        std::swap(r[0], r[3]);
        std::swap(r[1], r[2]);
        std::swap(r[4], r[5]);
        std::swap(r[6], r[7]);
        return r;
    }
    QByteArray Stream(const QUuid& fmtid) const
    {
        QByteArray header = LE(0xFFFE, 2) + LE(0, 2) + LE(0x00020006, 4) + QByteArray(16, '\0') + LE(1, 4) +
                            Guid(fmtid) + LE(48, 4);
        QByteArray body;
        QByteArray table;
        uint32_t offset = 8 + 8 * static_cast<uint32_t>(values.size());
        for (const TValue& v : values) {
            table += LE(v.id, 4) + LE(offset, 4);
            body += v.typed;
            offset += static_cast<uint32_t>(v.typed.size());
        }
        return header + LE(offset, 4) + LE(values.size(), 4) + table + body;
    }
};

bool SetStream(const std::string& file, const QString& name, const QByteArray& value)
{
    const QByteArray attribute = "user." + name.toUtf8();
    return setxattr(file.c_str(), attribute.constData(), value.constData(), static_cast<size_t>(value.size()), 0) == 0;
}

struct TStreamFiles : TStateFixture {
    testsupport::TempDir dir;
    std::string source = (dir / "recording.ts").string();
    std::string target = (dir / "fixed.ts").string();
    bool userXattrs = false;
    TStreamFiles()
    {
        testsupport::WriteFileBytes(source, {0x47, 0x1F, 0xFF, 0x10});
        testsupport::WriteFileBytes(target, {0x47});
        userXattrs = SetStream(source, QStringLiteral("probe"), "1");
        if (userXattrs)
            removexattr(source.c_str(), "user.probe");
    }
};

#define REQUIRE_USER_XATTRS(f)                                                                                       \
    if (!(f).userXattrs)                                                                                             \
    GTEST_SKIP() << "the temporary folder's file system refuses user extended attributes: " << std::strerror(errno)

QByteArray DvbViewerSummary()
{
    TPropertySetWriter w;
    w.Ansi(2, "Tatort");
    w.Ansi(3, "Der Fall");
    w.Wide(4, QStringLiteral("DVB Viewer Pro 5"));
    w.Ansi(6, "Krimi \xE9t\xE9");   // Windows-1252
    w.Int(14, 42);
    w.Other(15);
    return w.Stream(FMTID_SummaryInformation);
}

TEST(ADSTool, ReadsTheDvbViewerMetadataOfARecording)
{
    TStreamFiles f;
    REQUIRE_USER_XATTRS(f);
    const QDateTime recorded(QDate(2012, 3, 12), QTime(20, 15, 0), Qt::LocalTime);
    TPropertySetWriter user;
    user.Wide(2, QStringLiteral("Das Erste HD (deu)"));
    user.FileTime(9, recorded);
    // The user-defined set is the second section of the document summary stream; a single section with
    // its FMTID is read the same way.
    ASSERT_TRUE(SetStream(f.source, TADSTool::PropertySetStreamName(FMTID_UserDefinedProperties),
                          user.Stream(FMTID_UserDefinedProperties)));
    ASSERT_TRUE(SetStream(f.source, TADSTool::PropertySetStreamName(FMTID_SummaryInformation), DvbViewerSummary()));
    ASSERT_TRUE(SetStream(f.source, QStringLiteral("Zone.Identifier"), "[ZoneTransfer]"));

    TADSTool tool;
    tool.SetFilename(QString::fromStdString(f.source));
    tool.SetActive(true);
    ASSERT_TRUE(tool.Active());
    ASSERT_EQ(tool.ADSFileList().size(), 3u);
    EXPECT_EQ(tool.ADSPropertyCount(), 8);
    EXPECT_EQ(tool.SummaryText(2), QStringLiteral("Tatort"));
    EXPECT_EQ(tool.SummaryText(6), QStringLiteral("Krimi \u00E9t\u00E9"));
    EXPECT_EQ(tool.SummaryText(14), QStringLiteral("42"));
    EXPECT_EQ(tool.SummaryText(15), QStringLiteral(" > 11"));
    EXPECT_EQ(tool.PropertyValue(14, 0), QVariant());   // not in the user-defined set
    EXPECT_EQ(tool.PropertyText(9, 1), QStringLiteral("12.03.2012 20:15:00"));   // local time
    const int i = tool.FindProperty(4, FMTID_SummaryInformation);
    ASSERT_GE(i, 0);
    EXPECT_EQ(tool.Property(i).ValueType, 31);
    EXPECT_EQ(tool.Property(i).Kind, 1u);
    tool.SetActive(false);
    EXPECT_EQ(tool.ADSPropertyCount(), 0);
    EXPECT_TRUE(tool.ADSFileList().empty());

    f.settings[QString::fromLatin1(Setting::ADS_SupportForNTFS)] = 1;
    TRecordingMetadata metadata(*f.state);
    metadata.ReadDvbViewerMetadata(QString::fromStdString(f.source));
    const TRecordingInfo& info = f.state->RecordingInfo;
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.RecordedBy, QStringLiteral("DVB Viewer Pro 5"));
    EXPECT_EQ(info.Title, QStringLiteral("Tatort"));
    EXPECT_EQ(info.Subject, QStringLiteral("Der Fall"));
    EXPECT_EQ(info.Channel, QStringLiteral("Das Erste HD (deu)"));
    EXPECT_DOUBLE_EQ(info.RecordingDate, QDate(1899, 12, 30).daysTo(QDate(2012, 3, 12)) + (20 * 60 + 15) / 1440.0);
    EXPECT_FALSE(metadata.ADSTool1().Active());
    metadata.LogDvbViewerMetadata();
    const QString log = f.host.Log().Text();
    EXPECT_TRUE(log.contains(QStringLiteral("Recorded by: DVB Viewer Pro 5"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Date       : 12.03.2012 20:15:00")));
    EXPECT_TRUE(log.contains(QStringLiteral("Title      : Tatort / Der Fall")));
}

TEST(ADSTool, OtherAuthorsAndTheSettingLeaveTheInfoEmpty)
{
    TStreamFiles f;
    REQUIRE_USER_XATTRS(f);
    ASSERT_TRUE(SetStream(f.source, TADSTool::PropertySetStreamName(FMTID_SummaryInformation), DvbViewerSummary()));
    TRecordingMetadata metadata(*f.state);
    metadata.ReadDvbViewerMetadata(QString::fromStdString(f.source));   // the setting is off
    EXPECT_FALSE(f.state->RecordingInfo.Valid);

    TPropertySetWriter w;
    w.Ansi(4, "Another Recorder");
    ASSERT_TRUE(SetStream(f.source, TADSTool::PropertySetStreamName(FMTID_SummaryInformation),
                          w.Stream(FMTID_SummaryInformation)));
    f.settings[QString::fromLatin1(Setting::ADS_SupportForNTFS)] = 1;
    metadata.ReadDvbViewerMetadata(QString::fromStdString(f.source));
    EXPECT_FALSE(f.state->RecordingInfo.Valid);
}

TEST(ADSTool, DamagedPropertySetsReadNothing)
{
    TADSTool tool;
    const QByteArray good = DvbViewerSummary();
    EXPECT_TRUE(tool.ReadPropertySetBytes(FMTID_SummaryInformation, good));
    tool.ClearProperties();
    for (int cut : {0, 20, 47, 60, 100}) {
        EXPECT_FALSE(tool.ReadPropertySetBytes(FMTID_SummaryInformation, good.left(cut))) << cut;
        EXPECT_EQ(tool.ADSPropertyCount(), 0) << cut;
    }
    QByteArray count = good;
    count[52] = '\xFF';   // a property count beyond the section
    EXPECT_FALSE(tool.ReadPropertySetBytes(FMTID_SummaryInformation, count));
    EXPECT_FALSE(tool.ReadPropertySetBytes(FMTID_MusicProperties, good));
}

TEST(ADSTool, CopiesEveryStreamToTheOutput)
{
    TStreamFiles f;
    REQUIRE_USER_XATTRS(f);
    const QByteArray summary = DvbViewerSummary();
    ASSERT_TRUE(SetStream(f.source, TADSTool::PropertySetStreamName(FMTID_SummaryInformation), summary));
    ASSERT_TRUE(SetStream(f.source, QStringLiteral("thumbnail"), QByteArray(1000, 'x')));
    TRecordingMetadata metadata(*f.state);
    EXPECT_TRUE(metadata.CopyRecordingStreams(QString::fromStdString(f.source), QString::fromStdString(f.target)));

    TADSFileList copied;
    ASSERT_TRUE(TADSTool::ListStreams(QString::fromStdString(f.target), copied));
    ASSERT_EQ(copied.size(), 2u);
    TADSTool tool;
    tool.SetFilename(QString::fromStdString(f.target));
    tool.SetActive(true);
    EXPECT_EQ(tool.SummaryText(4), QStringLiteral("DVB Viewer Pro 5"));
    for (const TADSStreamEntry& e : copied) {
        if (e.Name.endsWith(QStringLiteral(":thumbnail"))) {
            EXPECT_EQ(e.Size, 1000u);
        }
    }
    EXPECT_EQ(TADSTool::StreamNameOf(QStringLiteral("/a:b/c.ts:thumbnail")), QStringLiteral(":thumbnail"));

    // A source without streams copies nothing and succeeds; a missing target fails quietly.
    testsupport::WriteFileBytes(f.dir / "plain.ts", {0x47});
    EXPECT_TRUE(metadata.CopyRecordingStreams(QString::fromStdString((f.dir / "plain.ts").string()),
                                              QString::fromStdString(f.target)));
    EXPECT_FALSE(metadata.CopyRecordingStreams(QString::fromStdString(f.source), QStringLiteral("/nonexistent.ts")));
}

TEST(ADSTool, ACopyThatFailsIsLoggedAndTheRunGoesOn)
{
    TStreamFiles f;
    REQUIRE_USER_XATTRS(f);
    ASSERT_TRUE(SetStream(f.source, QStringLiteral("thumbnail"), "abc"));
    ASSERT_TRUE(SetStream(f.source, QStringLiteral("other"), "def"));
    TRecordingMetadata metadata(*f.state);
    // A target stream name that no file system takes.
    EXPECT_FALSE(metadata.ADSTool1().CopyStreamFile(QString::fromStdString(f.source) + QStringLiteral(":thumbnail"),
                                                    QString::fromStdString(f.target) + u':' + QString(300, u'n')));
    EXPECT_TRUE(f.host.Log().Text().contains(QStringLiteral("Could not copy stream ")));
    // The other streams are still copied.
    EXPECT_FALSE(metadata.ADSTool1().CopyStreamFile(QString::fromStdString(f.source) + QStringLiteral(":missing"),
                                                    QString::fromStdString(f.target) + QStringLiteral(":missing")));
    EXPECT_TRUE(metadata.CopyRecordingStreams(QString::fromStdString(f.source), QString::fromStdString(f.target)));
}

TEST(ADSTool, PropertySetStreamNames)
{
    EXPECT_EQ(TADSTool::PropertySetStreamName(FMTID_SummaryInformation), QStringLiteral("\005SummaryInformation"));
    EXPECT_EQ(TADSTool::PropertySetStreamName(FMTID_UserDefinedProperties),
              QStringLiteral("\005DocumentSummaryInformation"));
    const QString media = TADSTool::PropertySetStreamName(FMTID_MediaFileSummaryInformation);
    EXPECT_EQ(media.size(), 27);
    EXPECT_NE(media, TADSTool::PropertySetStreamName(FMTID_MusicProperties));
}

TEST(RecordingMetadata, TechnisatRecordingsByTheirCompanionFiles)
{
    TStateFixture f;
    testsupport::TempDir dir;
    const QString base = QString::fromStdString((dir / "rec").string());
    TRecordingMetadata metadata(*f.state);
    testsupport::WriteFileBytes(dir / "rec.ts4", {0});
    testsupport::WriteFileBytes(dir / "rec.mks", {0});
    const std::string recLine = "rec day 12.03.2012\n";
    testsupport::WriteFileBytes(dir / "rec.rec", testsupport::Bytes(recLine.begin(), recLine.end()));
    EXPECT_TRUE(metadata.DetectTechnisatRecording(base + QStringLiteral(".ts4")));
    TFoundPid pat;
    pat.Pid = 0;
    f.state->FoundPids.Add(pat);
    EXPECT_FALSE(metadata.DetectTechnisatRecording(base + QStringLiteral(".ts4")));
    f.state->ClearFoundPids();
    testsupport::WriteFileBytes(dir / "rec.rec", {'R', 'E', 'C'});
    EXPECT_FALSE(metadata.DetectTechnisatRecording(base + QStringLiteral(".ts4")));
}

} // namespace
