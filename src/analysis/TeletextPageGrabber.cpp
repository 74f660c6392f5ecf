#include "analysis/TeletextPageGrabber.h"

#include "toolkit/TSPacketReader.h"

#include <algorithm>

namespace {

const QString Missing = QStringLiteral("?");

} // namespace

TTeletextPageGrabber::TTeletextPageGrabber(TTSPacketReader& Reader, int Pid)
    : reader_(Reader)
{
    using namespace std::placeholders;
    teletextReader_.OnTeletextPageHeaderEvent =
        std::bind(&TTeletextPageGrabber::TSTeletextReader_ScanTeletextPageHeaderEvent, this, _1, _2, _3, _4, _5, _6, _7);
    teletextReader_.OnTeletextPageEvent =
        std::bind(&TTeletextPageGrabber::TSTeletextReader_ScanTeletextPageEvent, this, _1, _2, _3, _4, _5, _6, _7, _8);
    teletextReader_.OnSubtitlePageHeaderEvent =
        std::bind(&TTeletextPageGrabber::TSTeletextReader_ScanSubtitlePageHeaderEvent, this, _1, _2, _3, _4, _5, _6, _7);
    teletextReader_.OnSubtitlePageEvent =
        std::bind(&TTeletextPageGrabber::TSTeletextReader_ScanSubtitlePageEvent, this, _1, _2, _3, _4, _5, _6, _7, _8);
    pesReader_.SetPID(Pid);
    pesReader_.PESHeader().SetIgnorePaketErrors(ControlBitErrors());
    teletextReader_.SetTSPesReader(&pesReader_);
    pesReader_.SetActive(true);
    teletextReader_.SetActive(true);
    pesReader_.SetTSPacketReader(&reader_);
    ClearPageRows();
}

TTeletextPageGrabber::~TTeletextPageGrabber()
{
    pesReader_.SetTSPacketReader(nullptr);
    teletextReader_.SetActive(false);
    pesReader_.SetActive(false);
    teletextReader_.SetTSPesReader(nullptr);
}

void TTeletextPageGrabber::ClearPageRows()
{
    rows_.fill(Missing);
}

bool TTeletextPageGrabber::PageComplete() const
{
    if (rows_[0] == Missing)
        return false;
    return rows_[23] != Missing || rows_[24] != Missing || rows_[25] != Missing;
}

void TTeletextPageGrabber::ScanTeletextPage(int Page, QString& Text, int64_t Position, int64_t MaxPackets)
{
    if (OnSearching)
        OnSearching(*this);
    ClearPageRows();
    const int64_t end = std::min(Position + MaxPackets, reader_.PacketCount());
    wantedPage_ = Page;
    reader_.SetPacketIndex(Position);
    while (!PageComplete() && reader_.PacketIndex() < end && !reader_.Eof() && reader_.Active())
        reader_.NextPacket();
    Text.clear();
    for (int i = 0; i <= 23; ++i)
        Text += rows_[static_cast<size_t>(i)] + QLatin1String("\r\n");
}

QStringList TTeletextPageGrabber::ShowPage() const
{
    int missing = 0;
    for (int i = 0; i <= 23; ++i)
        if (rows_[static_cast<size_t>(i)].trimmed() == Missing)
            ++missing;
    QStringList lines;
    if (missing >= 23) {
        for (int i = 0; i < 11; ++i)
            lines << QString();
        lines << QString::fromLatin1(PageNotFoundText);
        return lines;
    }
    for (int i = 0; i <= 23; ++i)
        lines << QString(rows_[static_cast<size_t>(i)]).replace(u'#', u' ');
    return lines;
}

void TTeletextPageGrabber::TSTeletextReader_ScanTeletextPageHeaderEvent(TTSTeletextReader&, int Page, int64_t,
                                                                        PEBU_Packet, const std::string& Text,
                                                                        int ErrorCount, TEBU_Language)
{
    TakeHeader(false, Page, Text, ErrorCount);
}

void TTeletextPageGrabber::TSTeletextReader_ScanTeletextPageEvent(TTSTeletextReader&, int, int Page, int Row, int64_t,
                                                                  PEBU_Packet, const std::string& Text,
                                                                  int ErrorCount)
{
    TakeRow(false, Page, Row, Text, ErrorCount);
}

void TTeletextPageGrabber::TSTeletextReader_ScanSubtitlePageHeaderEvent(TTSTeletextReader&, int Page, int64_t,
                                                                        PEBU_Packet, const std::string& Text,
                                                                        int ErrorCount, TEBU_Language)
{
    TakeHeader(true, Page, Text, ErrorCount);
}

void TTeletextPageGrabber::TSTeletextReader_ScanSubtitlePageEvent(TTSTeletextReader&, int, int Page, int Row, int64_t,
                                                                  PEBU_Packet, const std::string& Text,
                                                                  int ErrorCount)
{
    TakeRow(true, Page, Row, Text, ErrorCount);
}

void TTeletextPageGrabber::TakeHeader(bool Subtitle, int Page, const std::string& Text, int ErrorCount)
{
    if (Subtitle != subtitles_ || Page != wantedPage_ || ErrorCount >= 2)
        return;
    rows_[0] = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

void TTeletextPageGrabber::TakeRow(bool Subtitle, int Page, int Row, const std::string& Text, int ErrorCount)
{
    if (Subtitle != subtitles_ || Page != wantedPage_ || ErrorCount >= 2 || Row < 0 || Row >= RowCount)
        return;
    rows_[static_cast<size_t>(Row)] =
        QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).left(MaxRowLength);
}
