/*
 * Checks the bandwidth diagram on its own, with entries and sizes set by hand, and then the form
 * that fills it by measuring a stream. The form tests pass a recording state to Measure, which
 * reports problems through the host, and read the result from the form's diagram: its entries,
 * scale, grid and painted pixels. For a real capture the average is also compared with a figure
 * computed from ffprobe's output, and the diagram is printed to a PDF.
 */
#include "tools/ui/BandwidthForm.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "shell/HeadlessHost.h"
#include "shell/ui/UiTestApp.h"
#include "tools/BandwidthMeasurement.h"
#include "tools/ui/QvBandwidthDiagram.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QFile>
#include <QPrinter>
#include <QPushButton>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Keeps the text of each styled dialog, questions included, so an empty Errors means that none was
// shown. Errors are answered with OK and questions with No, so no test waits for a user.
class QuietHost : public THeadlessHost {
public:
    QuietHost() : THeadlessHost(nullptr) {}
    std::vector<QString> Errors;
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        Errors.push_back(Text);
        return IsError ? TModalResult::mrOk : TModalResult::mrNo;
    }
};

// ffprobe's video bytes x 8 / duration in kbit/s; 0 when ffprobe cannot tell.
double FfprobeVideoKbit(const fs::path& File, const fs::path& Scratch)
{
    // The output is one packet size per line with the duration in seconds as the last line, which
    // is why the last line is taken off before the sizes are added up.
    if (!testsupport::RunProgramToFile({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=size:format=duration", "-of", "csv=p=0", File.string()},
                                       Scratch))
        return 0;
    std::ifstream in(Scratch);
    std::string line;
    double bytes = 0, duration = 0;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    if (lines.empty())
        return 0;
    duration = std::stod(lines.back());
    lines.pop_back();
    for (const std::string& l : lines)
        bytes += std::stod(l);
    // For example, 1,000,000 bytes in 8 seconds are 1000 kbit/s. A duration of 0 gives 0 instead
    // of a division by zero.
    return duration > 0 ? bytes * 8 / 1000 / duration : 0;
}

TEST(BandwidthDiagram, AverageAndLimits)
{
    TQvBandwidthDiagram diagram;
    diagram.AddEntry(60, 4'000);
    diagram.AddEntry(120, 8'000);
    // The sum of the values over the time of the last entry: 12,000 / 120 = 100. The plain mean of
    // the values would be 6,000.
    EXPECT_EQ(diagram.Average(), 100);
    // Values below the minimum are raised: 5 minutes become 10, and a maximum of 0 becomes 1.
    diagram.SetDurationInMinutes(5);
    EXPECT_EQ(diagram.DurationInMinutes(), 10);
    diagram.SetMaxBandwidthInKBit(0);
    EXPECT_EQ(diagram.MaxBandwidthInKBit(), 1);
    diagram.ClearEntries();
    EXPECT_EQ(diagram.Average(), 0);
    EXPECT_TRUE(diagram.Entries().empty());
}

TEST(BandwidthDiagram, TimeGridOfTwoHoursAt654Pixels)
{
    TQvBandwidthDiagram diagram;
    diagram.resize(654, 353);
    diagram.SetDurationInMinutes(120);
    const std::vector<int> x = diagram.TimeGridPositions();
    // One line every ten minutes, both ends included: 120 / 10 + 1 = 13. The 594 pixels between
    // the first and last line make a step of 49.5, and rounding each position by itself gives 99
    // for the second step, where adding rounded steps would give 100.
    ASSERT_EQ(x.size(), 13u);
    EXPECT_EQ(x[0], 40);
    EXPECT_EQ(x[1], 40 + 50);   // 49.5 rounds to even
    EXPECT_EQ(x[2], 40 + 99);
    EXPECT_EQ(x[12], 40 + 594);
}

TEST(BandwidthDiagram, PrintSizeKeepsTheProportions)
{
    // The smaller of the two scale factors wins. Here the width allows 10 and the height about 14,
    // so 353 grows to 3530; in the last case the height's 2.5 beats the width's 10.
    EXPECT_EQ(TQvBandwidthDiagram::PrintSize({654, 353}, {6540, 5000}), QSizeF(6540, 3530));
    EXPECT_EQ(TQvBandwidthDiagram::PrintSize({654, 353}, {327, 1000}), QSizeF(327, 176.5));
    EXPECT_EQ(TQvBandwidthDiagram::PrintSize({100, 400}, {1000, 1000}), QSizeF(250, 1000));
}

// The state holds on to the host, so host must stay declared before it; members are built in this
// order and destroyed in reverse.
class BandwidthFormTest : public ::testing::Test {
protected:
    QuietHost host;
    TRecordingState state{host, {}};
    testsupport::TempDir dir;
    TBandwidthForm form;
};

TEST_F(BandwidthFormTest, VideoBitrateOfARealCapture)
{
    const fs::path capture = testsupport::CorpusFile("h264-mp2-1080p.ts");
    ASSERT_TRUE(form.Measure(state, QString::fromStdString(capture.string())));
    const TQvBandwidthDiagram& diagram = form.Diagram();
    ASSERT_FALSE(diagram.Entries().empty());
    // One entry per second, counted from 1 without gaps.
    for (size_t i = 0; i < diagram.Entries().size(); ++i)
        EXPECT_EQ(diagram.Entries()[i].Time, static_cast<int32_t>(i + 1));
    EXPECT_TRUE(diagram.ShowAverage());
    EXPECT_TRUE(form.OkButton().isEnabled());
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(diagram.Caption(), QStringLiteral("h264-mp2-1080p.ts"));
    int32_t peak = 0;
    for (const TBWEntry& e : diagram.Entries())
        peak = std::max(peak, e.Value);
    // The scale keeps 1,000 kbit/s above the peak but never falls below 20,000: a peak of 12,000
    // gives 20,000, one of 19,500 gives 20,500.
    EXPECT_EQ(diagram.MaxBandwidthInKBit(), std::max(20'000, peak + 1'000));
    EXPECT_TRUE(host.Errors.empty());
    uitest::SaveShot(diagram.Buffer(), QStringLiteral("bandwidth.png"));

    // The skip leaves the test here, so without ffprobe the PDF check below does not run either.
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const double expected = FfprobeVideoKbit(capture, dir / "probe.txt");
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(diagram.Average(), expected, expected * 0.05);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const fs::path pdf = dir / "diagram.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(form.Diagram().PrintDiagram(printer));
    const testsupport::Bytes bytes = testsupport::ReadFileBytes(pdf);
    // Has to come before the next line, which reads the first five bytes.
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
}

// A recording of three seconds, named in Latin-1 bytes, is read; its time axis keeps its ten minutes, with
// the bars at its left edge.
TEST_F(BandwidthFormTest, AShortRecordingNamedInLatin1IsMeasuredOnTenMinutes)
{
    // The byte E9 alone is not valid UTF-8, so the name goes through FileNameFromBytes below;
    // QString::fromStdString would lose it. The escape ends at the dot, which is no hex digit.
    const std::string name = dir.Path().string() + "/caf\xe9.ts";
    fs::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), name);
    form.resize(654, 394);
    ASSERT_TRUE(form.Measure(state, FileNameFromBytes(QByteArray::fromStdString(name))));
    const TQvBandwidthDiagram& diagram = form.Diagram();
    ASSERT_GE(diagram.Entries().size(), 2u);
    EXPECT_EQ(diagram.DurationInMinutes(), 10);
    // Lines at 0 and 10 minutes.
    EXPECT_EQ(diagram.TimeGridPositions().size(), 2u);
    const int L = TQvBandwidthDiagram::MarginLeft, R = diagram.width() - TQvBandwidthDiagram::MarginRight;
    const int B = diagram.height() - diagram.MarginBottom();
    // Ten minutes are 600 seconds. With 594 pixels between the margins a second takes 0.99 pixels,
    // and a last entry at 3 seconds ends 3 pixels from the left edge.
    const double perSecond = static_cast<double>(R - L) / 600;
    const int lastBar = L + static_cast<int>(std::lround(diagram.Entries().back().Time * perSecond));
    // Both samples lie 3 pixels above the base line: one just inside the left edge, where a bar
    // must be, and one 2 pixels past the last bar, where the background must show.
    EXPECT_NE(diagram.Buffer().pixelColor(L + 1, B - 3), QColor(Qt::white));
    EXPECT_EQ(diagram.Buffer().pixelColor(lastBar + 2, B - 3), QColor(Qt::white));
    EXPECT_TRUE(host.Errors.empty());
}

TEST_F(BandwidthFormTest, AStreamWithoutPmtSaysSo)
{
    testsupport::Bytes file;
    // Fifty packets on a single PID: the stream is well formed but has neither a PAT nor a PMT to
    // name a video PID.
    const testsupport::Bytes p = testsupport::MakePacket({.pid = 0x100});
    for (int i = 0; i < 50; ++i)
        file.insert(file.end(), p.begin(), p.end());
    testsupport::WriteFileBytes(dir / "nopmt.ts", file);
    EXPECT_FALSE(form.Measure(state, QString::fromStdString((dir / "nopmt.ts").string())));
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_EQ(host.Errors[0], QStringLiteral("PMT invalid or missing!"));
    EXPECT_FALSE(form.Running());
}

TEST_F(BandwidthFormTest, ClosingIsRefusedWhileRunning)
{
    form.show();
    // Sets the running state by hand, without a measurement. close() returns false when the form
    // ignores the close event, and the same call succeeds once the state is cleared.
    form.SetRunning(true);
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.SetRunning(false);
    EXPECT_TRUE(form.close());
}

} // namespace
