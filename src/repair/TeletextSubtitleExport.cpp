#include "repair/TeletextSubtitleExport.h"

#include "analysis/RecordingState.h"
#include "analysis/SubtitleLanguage.h"
#include "platform/SettingsCatalogue.h"
#include "toolkit/TSPesReader.h"
#include "toolkit/TimeHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The name without its extension (the folder kept).
QString WithoutExtension(const QString& Name)
{
    const QFileInfo info(Name);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? Name : Name.left(Name.size() - suffix.size() - 1);
}

} // namespace

TTeletextSubtitleExport::TTeletextSubtitleExport(TRecordingState& State, TTSPesReader& TSPesReader_Teletext,
                                                 TTSTeletextReader& TSTeletextReader1)
    : state_(State),
      pesReader_(TSPesReader_Teletext),
      teletextReader_(TSTeletextReader1)
{
}

TTeletextSubtitleExport::~TTeletextSubtitleExport()
{
    teletextReader_.OnSubtitlePageEvent = nullptr;
    teletextReader_.OnSubtitlePageHeaderEvent = nullptr;
}

void TTeletextSubtitleExport::WriteTeletextSubtitles(const QString& OutputName)
{
    const TTeleTextInfo& scan = state_.TeletextScanPages;
    if (scan.Pid < 0)
        return;
    writer_.SetActive(false);
    writer_.Pages().Clear();
    const TSettingLookup& settings = state_.Settings();
    const int extensionMode = settings.Integer(Setting::TeletextSRTFileExtension, 0);
    const int encoding = settings.Integer(Setting::TeletextSRTTextEncoding, 0);
    const bool selectedOnly = settings.Flag(Setting::TeletextSubtitleOnlyFromSelectedPages);
    const QString pageList = settings.String(Setting::TeletextSubtitlePageList, QString());
    writer_.SetTextEncoding(encoding == 1 ? teUTF8 : encoding == 2 ? teUnicode : teAnsi);

    const TFileSeparateEntry& parts = state_.OutputFiles;
    for (int i = 0; i < scan.Count && i < MaxTeletextPages; ++i) {
        const TTeleTextPage& page = scan.Pages[static_cast<size_t>(i)];
        if (page.RowCount < 1)
            continue;
        if (selectedOnly && !PageListHolds(pageList, page.Number))
            continue;
        writer_.SetActive(true);
        QString language = page.LanguageCode.Text();
        if (language.isEmpty())
            GuessSubtitleLanguage(page.Text, language);
        if (parts.FileCount > 1) {
            const QString folder = QFileInfo(parts.Files[0].FileName).path();
            for (int part = 0; part < parts.FileCount && part < MaxAreaFiles; ++part) {
                const QString name =
                    QDir(folder).filePath(QFileInfo(parts.Files[static_cast<size_t>(part)].FileName).fileName());
                AddPageItem(page.Number, language, name, part, extensionMode == 1);
            }
        } else {
            AddPageItem(page.Number, language, OutputName, 0, extensionMode == 1);
        }
    }

    if (writer_.Active()) {
        pesReader_.SetPID(scan.Pid);
        pesReader_.SetActive(true);
        if (teletextReader_.TSPesReader() != &pesReader_)
            teletextReader_.SetTSPesReader(&pesReader_);
        teletextReader_.SetDefaultLanguage(FirstSubtitlePageLanguage());
        teletextReader_.OnSubtitlePageEvent = [this](TTSTeletextReader& Sender, int Magazin, int Page, int Row,
                                                     int64_t PTS, PEBU_Packet Packet, const std::string& Text,
                                                     int ErrorCount) {
            TSTeletextReader1SubtitlePageEvent(Sender, Magazin, Page, Row, PTS, Packet, Text, ErrorCount);
        };
        teletextReader_.OnSubtitlePageHeaderEvent = [this](TTSTeletextReader& Sender, int Page, int64_t PTS,
                                                           PEBU_Packet Packet, const std::string& Text,
                                                           int ErrorCount, TEBU_Language Language) {
            TSTeletextReader1SubtitlePageHeaderEvent(Sender, Page, PTS, Packet, Text, ErrorCount, Language);
        };
        teletextReader_.SetActive(true);
    }

    const TPidStatistics* stream = nullptr;
    for (const TPidStatistics& s : state_.PidStatistics)
        if (s.Pid == scan.Pid) {
            stream = &s;
            break;
        }
    const bool ptsUsable = scan.PtsUsable && stream && stream->FirstPts >= 0;
    int64_t firstPts = ptsUsable ? stream->FirstPts : state_.FirstPcr / 300;
    if (CutMode && state_.CutAreas.Count() > 0)
        firstPts = state_.CutAreas[0].InPts;
    writer_.SetFirstPTS(firstPts);
    writer_.SetPTSDelay(0);
    writer_.SetPTSOffset(ptsUsable ? stream->TimeBaseCorrection : 0);
    const std::optional<int> timeOffset = state_.Settings().Integer(Setting::TeletextTimeOffset);
    writer_.SetTimeOffset(timeOffset ? int64_t(*timeOffset) * 90 : 0);
}

void TTeletextSubtitleExport::AddPageItem(int Page, const QString& Language, const QString& PartName, int Part,
                                          bool UseLanguageName)
{
    TPageItem* item = writer_.Pages().Add();
    item->SetPageNumber(Page);
    item->SetLanguage(Language);
    item->OutputPart = Part;
    if (state_.OutputFiles.FileCount > 1) {
        item->WindowStart = OutputPartStartPts ? OutputPartStartPts(Part) : -1;
        item->WindowEnd = OutputPartEndPts ? OutputPartEndPts(Part) : -1;
        item->TimeOffset = Part > 0 && OutputPartTimeOffset ? OutputPartTimeOffset(Part) : 0;
    }
    const QString base = WithoutExtension(PartName);
    item->SetSrtFilename(UseLanguageName ? UniqueSrtName(base, QStringLiteral(".") + Language)
                                         : UniqueSrtName(base, QStringLiteral(".[%1]").arg(Page)));
}

QString TTeletextSubtitleExport::UniqueSrtName(const QString& Base, const QString& Suffix) const
{
    QString name = Base + Suffix + QStringLiteral(".srt");
    int k = writer_.CountPagesWithFileName(name);
    if (k == 0)
        return name;
    // A third page of one language would get the second one's name again; count on until a name is free.
    for (;; ++k) {
        name = Base + Suffix + QString::number(k) + QStringLiteral(".srt");
        if (writer_.CountPagesWithFileName(name) == 0)
            return name;
    }
}

bool TTeletextSubtitleExport::PageListHolds(const QString& List, int Page)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (auto it = digits.globalMatch(List); it.hasNext();) {
        bool ok = false;
        if (it.next().captured().toInt(&ok) == Page && ok)
            return true;
    }
    return false;
}

TEBU_Language TTeletextSubtitleExport::FirstSubtitlePageLanguage() const
{
    // Pages that carry subtitle rows first: the national character set of an announced page without rows
    // (an index page in another language) would garble the subtitles' accented letters.
    const TTeleTextInfo& scan = state_.TeletextScanPages;
    for (const bool withRows : {true, false})
        for (int i = 0; i < scan.Count && i < MaxTeletextPages; ++i) {
            const TTeleTextPage& page = scan.Pages[static_cast<size_t>(i)];
            if (page.Language != 0 && page.Language <= ebul_Ukrainian && (!withRows || page.RowCount > 0))
                return static_cast<TEBU_Language>(page.Language);
        }
    return ebul_Undefined;
}

bool TTeletextSubtitleExport::EventTime(int64_t PTS, int64_t& Time, int64_t& Offset) const
{
    // On the recording's continued clock, that of the cut areas and of the run's PCR.
    const int64_t base = state_.TeletextScanPages.PtsUsable ? state_.ClockStretches.ContinuedPts(pesReader_.PayloadStartIndex(), PTS)
                                                            : (CurrentPcr90k ? CurrentPcr90k() : 0);
    Time = WrapClock(base + writer_.PTSOffset(), PtsModulus);
    Offset = 0;
    if (!CutMode)
        return true;
    // The cut areas after a wrap of the clock lie a wrap period on, as the run finds the areas of the packets.
    const int area = FindCutAreaOfTime ? FindCutAreaOfTime(state_.PcrWrapDetected && Time < state_.FirstPts ? Time + PtsModulus : Time) : -1;
    if (area < 0 || area >= state_.CutAreas.Count())
        return false;
    Offset = state_.CutAreas[area].Offset;
    return true;
}

void TTeletextSubtitleExport::TSTeletextReader1SubtitlePageEvent(TTSTeletextReader&, int, int Page, int, int64_t PTS,
                                                                 PEBU_Packet, const std::string& Text, int ErrorCount)
{
    if (ErrorCount > 1 || !writer_.Active())
        return;
    int64_t time, offset;
    if (!EventTime(PTS, time, offset))
        return;
    const QString text = QString::fromStdString(Text);
    if (text.trimmed().toUpper() != QLatin1String("KEINE UT"))
        writer_.AddText(Page, text, time, offset);
}

void TTeletextSubtitleExport::TSTeletextReader1SubtitlePageHeaderEvent(TTSTeletextReader&, int Page, int64_t PTS,
                                                                       PEBU_Packet, const std::string&, int,
                                                                       TEBU_Language)
{
    if (!writer_.Active())
        return;
    int64_t time, offset;
    if (EventTime(PTS, time, offset))
        writer_.EndSubtitle(Page, time, offset);
}

bool TTeletextSubtitleExport::SaveSubtitles()
{
    if (!writer_.Active())
        return true;
    // The last subtitle has no header after it: it lasts to the end of the stream.
    const TTSPesHeader& last = pesReader_.PESHeader();
    int64_t time, offset;
    if (last.HasPTS() && EventTime(last.PTS(), time, offset))
        writer_.EndAllSubtitles(time, offset);
    return writer_.SaveAll();
}

void TTeletextSubtitleExport::StopSubtitles()
{
    writer_.SetActive(false);
    writer_.Clear();
    teletextReader_.SetActive(false);
    teletextReader_.OnSubtitlePageEvent = nullptr;
    teletextReader_.OnSubtitlePageHeaderEvent = nullptr;
    pesReader_.SetActive(false);
}
