#include "analysis/TeletextPageScanner.h"

#include "analysis/RecordingState.h"
#include "analysis/TeletextPageGrabber.h"
#include "platform/SettingsCatalogue.h"
#include "shell/EngineHost.h"
#include "toolkit/TSPacketReader.h"

#include <algorithm>

namespace {

constexpr int64_t ProgressStep = 10'000;
constexpr qsizetype MaxPageTextLength = 2'048;

QString FromUtf8(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

TTeletextPageScanner::TTeletextPageScanner(TRecordingState& State, TTSPacketReader& Reader)
    : state_(State)
    , reader_(Reader)
{
    using namespace std::placeholders;
    teletextReader_.OnTeletextPageHeaderEvent =
        std::bind(&TTeletextPageScanner::TSTeletextReader_ScanTeletextPageHeaderEvent, this, _1, _2, _3, _4, _5, _6, _7);
    teletextReader_.OnTeletextPageEvent =
        std::bind(&TTeletextPageScanner::TSTeletextReader_ScanTeletextPageEvent, this, _1, _2, _3, _4, _5, _6, _7, _8);
    teletextReader_.OnSubtitlePageHeaderEvent =
        std::bind(&TTeletextPageScanner::TSTeletextReader_ScanSubtitlePageHeaderEvent, this, _1, _2, _3, _4, _5, _6, _7);
    teletextReader_.OnSubtitlePageEvent =
        std::bind(&TTeletextPageScanner::TSTeletextReader_ScanSubtitlePageEvent, this, _1, _2, _3, _4, _5, _6, _7, _8);
    pesReader_.PESHeader().SetIgnorePaketErrors(ControlBitErrors());
    teletextReader_.SetTSPesReader(&pesReader_);
}

TTeletextPageScanner::~TTeletextPageScanner()
{
    StopReaders();
    teletextReader_.SetTSPesReader(nullptr);
}

void TTeletextPageScanner::ScanTeletextPages(int Pid, int64_t Start, int64_t Window)
{
    state_.TeletextHeaders.First = TTeleTextHeader{};
    ClearScanValues();
    StartReaders(Pid);
    int64_t done = 0;
    const int64_t total = 2 * Window;
    if (ReadWindow(Start, Window, done, total, true))
        ReadWindow(reader_.PacketCount() - Window, Window, done, total, false);
    StopReaders();
}

void TTeletextPageScanner::ScanTeletextSubtitles(int Pid, int64_t Start, int64_t Window)
{
    ClearScanValues();
    const int windows =
        SubtitleWindowCount(state_.VideoDuration, state_.Settings().Integer(Setting::TeletextDetectionPreScanCount));
    const int64_t spacing = (reader_.PacketCount() - Window - Start) / windows;
    StartReaders(Pid);
    int64_t done = 0;
    const int64_t total = windows * Window;
    int64_t readUpTo = 0;
    for (int k = 0; k < windows; ++k) {
        const int64_t position = k == 0 ? Start : Start + k * spacing - 100;
        // In a recording shorter than the windows they overlap; no packet is read twice, so that no
        // subtitle row is counted or collected twice.
        const int64_t from = std::max<int64_t>(position, readUpTo);
        if (from >= reader_.PacketCount())
            break;
        if (!ReadWindow(from, Window, done, total, false))
            break;
        readUpTo = reader_.Eof() ? reader_.PacketCount() : reader_.PacketIndex() + 1;
    }
    StopReaders();
}

int TTeletextPageScanner::CountTeletextPages() const
{
    return state_.CountTeletextPages();
}

int TTeletextPageScanner::SubtitleWindowCount(int64_t VideoDuration, std::optional<int> PreScanCount)
{
    int64_t n = 0;
    if (PreScanCount)
        n = *PreScanCount;
    else if (VideoDuration / 5'400'000 <= 60)
        n = VideoDuration / 54'000'000;
    else
        n = VideoDuration / 81'000'000;
    return static_cast<int>(std::clamp<int64_t>(n, 3, 99));
}

QString TTeletextPageScanner::ReadTeletextPageAt(int Page, int64_t& NextPacket, int64_t Position)
{
    TTeletextPageGrabber grabber(reader_, state_.TeletextScanPages.Pid);
    QString text;
    grabber.ScanTeletextPage(Page, text, Position, PageReadLimit);
    NextPacket = reader_.PacketIndex();
    return text;
}

bool TTeletextPageScanner::IsTeletextHeaderValid(const QString& Text)
{
    QString t = Text.trimmed();
    qsizetype end = t.size();
    while (end > 0 && !IsAsciiDigit(t.at(end - 1)))
        --end;
    t = t.left(end).trimmed();
    const qsizetype n = t.size();
    if (n < 30)
        return false;
    const auto digit = [&](qsizetype FromEnd) { return IsAsciiDigit(t.at(n - FromEnd)); };
    return digit(1) && digit(2) && digit(4) && digit(5) && digit(7) && digit(8);
}

QString TTeletextPageScanner::NormaliseTeletextText(const QString& Text)
{
    QString t = Text.trimmed().toLower();
    for (QChar& c : t)
        if (QStringView(u"!.,?:;\"()+-").contains(c))
            c = u' ';
    return t.trimmed();
}

// ---- Events of the scan teletext reader ---------------------------------------------------------------

void TTeletextPageScanner::TSTeletextReader_ScanTeletextPageHeaderEvent(TTSTeletextReader&, int, int64_t PTS,
                                                                        PEBU_Packet, const std::string& Text,
                                                                        int ErrorCount, TEBU_Language)
{
    if (ErrorCount != 0 || Text.empty())
        return;
    const QString text = FromUtf8(Text);
    TTeleTextHeaderInfo& headers = state_.TeletextHeaders;
    if (headers.First.Pts == -1 || headers.First.Text.isEmpty()) {
        if (IsTeletextHeaderValid(text))
            headers.First = {text, PTS};
    } else if (IsTeletextHeaderValid(text)) {
        headers.Last = {text, PTS};
    }
}

void TTeletextPageScanner::TSTeletextReader_ScanTeletextPageEvent(TTSTeletextReader&, int, int, int, int64_t,
                                                                  PEBU_Packet, const std::string&, int)
{
}

void TTeletextPageScanner::TSTeletextReader_ScanSubtitlePageHeaderEvent(TTSTeletextReader&, int Page, int64_t PTS,
                                                                        PEBU_Packet, const std::string&,
                                                                        int ErrorCount, TEBU_Language Language)
{
    if (ErrorCount > 1)
        return;
    TTeleTextInfo& info = state_.TeletextScanPages;
    if (info.Count == 0)
        info.FirstHeaderTime = PTS;
    const int slot = PageSlot(Page);
    if (slot >= 0) {
        TTeleTextPage& page = info.Pages[static_cast<size_t>(slot)];
        if (page.Language == 0)
            page.Language = static_cast<uint8_t>(Language);
        return;
    }
    TTeleTextPage page;
    page.Number = Page;
    page.Language = static_cast<uint8_t>(Language);
    info.AddPage(page);
}

void TTeletextPageScanner::TSTeletextReader_ScanSubtitlePageEvent(TTSTeletextReader&, int, int Page, int, int64_t,
                                                                  PEBU_Packet, const std::string& Text,
                                                                  int ErrorCount)
{
    if (ErrorCount > 1)
        return;
    const int slot = PageSlot(Page);
    if (slot < 0)
        return;
    TTeleTextPage& page = state_.TeletextScanPages.Pages[static_cast<size_t>(slot)];
    ++page.RowCount;
    if (page.Text.size() >= MaxPageTextLength)
        return;
    const QString t = NormaliseTeletextText(FromUtf8(Text));
    if (!t.isEmpty())
        page.Text = (page.Text + u' ' + t).trimmed();
}

// ---- Helpers ------------------------------------------------------------------------------------------

void TTeletextPageScanner::ClearScanValues()
{
    TTeleTextInfo& info = state_.TeletextScanPages;
    info.Count = 0;
    info.FirstHeaderTime = -1;
    info.FurtherValue1 = 0;
    info.FurtherValue2 = 0;
}

void TTeletextPageScanner::StartReaders(int Pid)
{
    pesReader_.SetPID(Pid);
    pesReader_.SetActive(true);
    teletextReader_.SetActive(true);
    pesReader_.SetTSPacketReader(&reader_);
}

void TTeletextPageScanner::StopReaders()
{
    pesReader_.SetTSPacketReader(nullptr);
    teletextReader_.SetActive(false);
    pesReader_.SetActive(false);
}

bool TTeletextPageScanner::ReadWindow(int64_t From, int64_t Window, int64_t& Done, int64_t Total,
                                      bool StopAtFirstHeader)
{
    TEngineHost& host = state_.Host();
    if (!reader_.Active() || Window <= 0)
        return false;
    // Setting the index reads (and hands over) the first packet of the window.
    reader_.SetPacketIndex(std::max<int64_t>(From, 0));
    for (int64_t i = 1; i <= Window; ++i) {
        if (StopAtFirstHeader) {
            const TTeleTextHeader& first = state_.TeletextHeaders.First;
            if (first.Pts != -1 && !first.Text.isEmpty())
                return true;
        }
        if (++Done % ProgressStep == 0) {
            host.SetProgress(Done, Total);
            host.ProcessMessages();
            if (host.StopRequested())
                return false;
        }
        if (i == Window || reader_.Eof())
            break;
        reader_.NextPacket();
    }
    return true;
}

int TTeletextPageScanner::PageSlot(int Page) const
{
    const TTeleTextInfo& info = state_.TeletextScanPages;
    const int count = std::clamp<int>(info.Count, 0, MaxTeletextPages);
    for (int i = 0; i < count; ++i)
        if (info.Pages[static_cast<size_t>(i)].Number == Page)
            return i;
    return -1;
}
