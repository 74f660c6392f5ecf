/*
 * Checks the inventory of installed GStreamer elements that stands behind the DirectShow-style
 * filter interface. The program's own elements are compared with known constants, installed ones
 * with the page gst-inspect-1.0 prints for the same name, and an unknown name has to give an empty
 * record. The framework is initialised in the fixture before a test builds an inventory.
 */
#include "media/DirectShowInfo.h"

#include "media/MediaFramework.h"
#include "media/MediaTestSupport.h"
#include "platform/SystemHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

class DirectShowInfoTest : public ::testing::Test {
protected:
    void SetUp() override { mediatest::InitOnce(); }
    testsupport::TempDir dir_;
};

// A field of gst-inspect-1.0's page of one element ("  Filename   /usr/lib/..."), empty when missing.
std::string InspectField(const std::string& Page, const std::string& Field)
{
    std::smatch match;
    // The field name must be the first word of an indented line, so "Name" does not match
    // "Long-name". It goes into the pattern unescaped, and the first match on the page counts.
    const std::regex line("\\n\\s+" + Field + "\\s+([^\\n]+)");
    return std::regex_search(Page, match, line) ? match[1].str() : std::string();
}

TEST_F(DirectShowInfoTest, TheOwnElementsCountAsInstalled)
{
    TDirectShowInfo info;
    for (const char* name : {TevaroFileSrcFactory, FrameTypeDetectFactory}) {
        SCOPED_TRACE(name);
        // The name is looked up in capitals but reported in its registered spelling, so the search
        // ignores case.
        const TDxFilterInfo own = info.FindFilter(QString::fromLatin1(name).toUpper());
        EXPECT_TRUE(own.FileExists);
        EXPECT_EQ(own.FriendlyName, QLatin1String(name));
        EXPECT_EQ(own.FileName, ProgramFile());
        EXPECT_EQ(own.CLSID, QLatin1String(OwnPluginName));
        EXPECT_EQ(own.Merit, 0u);
        // Bit 2 is not set here, while the elements from the system's plugin folder in the next
        // test have it.
        EXPECT_EQ(own.Flags, 1 | 4);
    }
}

TEST_F(DirectShowInfoTest, AnInstalledElementIsDescribedAsGstInspectSeesIt)
{
    if (!testsupport::HaveProgram("gst-inspect-1.0"))
        GTEST_SKIP() << "gst-inspect-1.0 missing";
    TDirectShowInfo info;
    for (const char* name : {"tsdemux", "avdec_h264", "fakesink"}) {
        SCOPED_TRACE(name);
        const std::string pageFile = (dir_ / (std::string(name) + ".txt")).string();
        ASSERT_TRUE(testsupport::RunProgramToFile({"gst-inspect-1.0", name}, pageFile));
        const testsupport::Bytes bytes = testsupport::ReadFileBytes(pageFile);
        const std::string page(bytes.begin(), bytes.end());
        const TDxFilterInfo found = info.FindFilter(QLatin1String(name));
        EXPECT_TRUE(found.FileExists);
        EXPECT_EQ(found.FileName.toStdString(), InspectField(page, "Filename"));
        EXPECT_EQ(found.FileVersion.toStdString(), InspectField(page, "Version"));
        EXPECT_EQ(found.CLSID.toStdString(), InspectField(page, "Name"));
        // gst-inspect-1.0 prints the rank as a word followed by its number, for example "primary
        // (256)", so only the number in brackets is compared.
        EXPECT_NE(InspectField(page, "Rank").find("(" + std::to_string(found.Merit) + ")"), std::string::npos);
        EXPECT_EQ(found.Flags, 1 | 2 | 4) << "in the system's plugin folder " << info.SystemFolder().toStdString();
    }
}

TEST_F(DirectShowInfoTest, AnElementThatIsNotInstalledIsNotFound)
{
    TDirectShowInfo info;
    const TDxFilterInfo missing = info.FindFilter(QStringLiteral("LAV Video Decoder"));
    EXPECT_FALSE(missing.FileExists);
    EXPECT_TRUE(missing.FriendlyName.isEmpty());
    EXPECT_TRUE(missing.FileName.isEmpty());
    // Shows that the inventory was really filled, so the miss above does not come from an empty
    // list.
    EXPECT_GT(info.Count(), 100);
}

TEST_F(DirectShowInfoTest, TheDirectXVersionIsTheFrameworksVersion)
{
    EXPECT_TRUE(TDirectShowInfo::GetDirectXVersion().startsWith(QLatin1String("GStreamer 1.")));
    // Without a GUI application there are no screens to tell.
    EXPECT_TRUE(TDirectShowInfo::GetDisplayAdapters().isEmpty());
}

} // namespace
