/*
 * Holds the choices of the demuxer dialog and answers questions about them. The Add methods copy
 * each stream into the panels of the remux pages that can take it and into the default-track
 * lists, and a stream's tag links its panels to its entry. The questions about a stream look its
 * tag up on the active page, so the same stream can be on for one page and off for another.
 * CheckOk judges the target last, from the page and the file or folder entered by then.
 */
#include "media/DemuxerDialogModel.h"

#include "analysis/ScanHelpers.h"
#include "platform/OutputDevice.h"
#include "shell/ISO639.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Even numbers are the "on" pictures, so a freshly filled panel starts switched on; Switch() moves
// it to the odd neighbour, for example 2 to 3 and back.
constexpr int VideoImage = 0;
constexpr int AudioImage = 2;
constexpr int TeletextImage = 4;
constexpr int SrtImage = 6;

void FillPanel(TDemuxerPanel& Panel, int Tag, int Pid, int Page, const QString& Name, const QString& Language, int Image)
{
    Panel.Visible = true;
    Panel.Tag = Tag;
    Panel.Pid = Pid;
    Panel.Page = Page;
    Panel.Title = Name;
    Panel.Language = Language;
    Panel.ImageIndex = Image;
}

} // namespace

QString TDemuxerPanel::PidText() const
{
    // An added SRT file carries PID 0, so its name has to be tested before a PID is printed.
    if (!SrtFileName.isEmpty())
        return QStringLiteral("SRT: ") + QFileInfo(SrtFileName).fileName();
    QString text = QStringLiteral("PID: ") + PidHex4(Pid);
    if (Page > 0)
        text += QStringLiteral(" / Page: ") + QString::number(Page);
    return text;
}

TDemuxerDialogModel::TDemuxerDialogModel(bool Remux) : Remux(Remux) {}

void TDemuxerDialogModel::SetPageVisible(int Page, bool Visible)
{
    if (Page >= 0 && Page < DemuxerPageCount)
        Pages[Page].Visible = Visible;
}

void TDemuxerDialogModel::AddVideoStream(int Tag, int Pid, const QString& Name, const QString& Language,
                                         const QString& Description)
{
    // The Demux page is left out because it has no stream panels. Each page has one video panel,
    // so a second video stream would replace the first.
    for (int page = dpTS; page < DemuxerPageCount; ++page)
        if (page != dpMP4 || Description.toLower() == QLatin1String("h264 video"))
            FillPanel(Pages[page].Video, Tag, Pid, 0, Name, Language, VideoImage);
}

void TDemuxerDialogModel::AddAudioStream(int Tag, int Pid, const QString& Name, const QString& Language,
                                         const QString& Description)
{
    (void)Description;
    if (audioPanelsUsed_ < int(Pages[dpTS].Audio.size())) {
        for (int page = dpTS; page < DemuxerPageCount; ++page)
            FillPanel(Pages[page].Audio[audioPanelsUsed_], Tag, Pid, 0, Name, Language, AudioImage);
        ++audioPanelsUsed_;
    }
    DefaultAudioList << PidHex4(Pid) + QLatin1Char(' ') + Name + QStringLiteral(" [") + Language + QLatin1Char(']');
    // The list starts on the first audio stream, so that a Matroska file has a default audio track unless
    // the person chooses the empty line.
    if (DefaultAudioIndex == 0)
        DefaultAudioIndex = 1;
}

void TDemuxerDialogModel::AddTextStream(int Tag, int Pid, int Page, const QString& Name, const QString& Language,
                                        const QString& Description)
{
    const QString kind = Description.toLower();
    if (kind == QLatin1String("teletext") || kind == QLatin1String("subtitles"))
        return;
    const bool srt = kind == QLatin1String("srt subtitles");
    if (srt) {
        // The number shown is the file's position in SrtFiles, so AddSrtFile must store the file
        // before it calls this method: the first one found gives 0 + 1, "SRT1".
        const auto file = std::find_if(SrtFiles.begin(), SrtFiles.end(), [Tag](const TSrtFile& f) { return f.Tag == Tag; });
        DefaultTextList << QStringLiteral("SRT%1 ").arg(file - SrtFiles.begin() + 1) + Name;
    } else if (Page > 0) {
        DefaultTextList << PidHex4(Pid) + QLatin1Char('/') + QString::number(Page) + QLatin1Char(' ') + Name;
    } else {
        DefaultTextList << PidHex4(Pid) + QLatin1Char(' ') + Name;
    }
    // Teletext pages and SRT files share these six panels in the order they are added.
    if (textPanelsUsed_ < int(Pages[dpMKV].Text.size()))
        FillPanel(Pages[dpMKV].Text[textPanelsUsed_++], Tag, Pid, Page, Name, Language, srt ? SrtImage : TeletextImage);
}

bool TDemuxerDialogModel::AddSrtFile(const QString& FileName)
{
    // A file that got no panel could never be switched on.
    if (int(SrtFiles.size()) >= MaxSrtFiles || textPanelsUsed_ >= int(Pages[dpMKV].Text.size()))
        return false;
    // Tags must differ from those of the other streams, since FindPanel returns the first match
    // and looks at text panels last.
    const int tag = NextSrtTag++;
    SrtFiles.push_back({FileName, tag});
    AddTextStream(tag, 0, 0, QFileInfo(FileName).completeBaseName(), QStringLiteral("und"), QStringLiteral("SRT Subtitles"));
    if (TDemuxerPanel* panel = FindPanel(dpMKV, tag))
        panel->SrtFileName = FileName;
    return true;
}

TDemuxerPanel* TDemuxerDialogModel::FindPanel(int Page, int Tag)
{
    // Unused panels hold tag -1, so a negative tag is turned away before the search.
    if (Page <= dpDemux || Page >= DemuxerPageCount || Tag < 0)
        return nullptr;
    TDemuxerRemuxPage& p = Pages[Page];
    if (p.Video.Visible && p.Video.Tag == Tag)
        return &p.Video;
    for (TDemuxerPanel& a : p.Audio)
        if (a.Visible && a.Tag == Tag)
            return &a;
    for (TDemuxerPanel& t : p.Text)
        if (t.Visible && t.Tag == Tag)
            return &t;
    return nullptr;
}

const TDemuxerPanel* TDemuxerDialogModel::FindPanel(int Tag) const
{
    return const_cast<TDemuxerDialogModel*>(this)->FindPanel(ActivePage, Tag);
}

bool TDemuxerDialogModel::IsStreamEnabled(int Tag) const
{
    const TDemuxerPanel* panel = FindPanel(Tag);
    // A stream without a panel on the active page counts as off, which on the Demux page means
    // every stream.
    return panel && panel->On();
}

QString TDemuxerDialogModel::StreamLanguage(int Tag) const
{
    const TDemuxerPanel* panel = FindPanel(Tag);
    if (!panel || panel->IsVideo())
        return QStringLiteral("und");
    // The language goes into the muxers' files: anything but three letters is left out.
    const QString language = panel->Language.trimmed();
    return IsThreeLetterLanguage(language) ? language : QString();
}

QString TDemuxerDialogModel::TrackName(int Tag) const
{
    if (ActivePage != dpMKV)
        return QString();
    const TDemuxerPanel* panel = FindPanel(Tag);
    return panel ? panel->Title : QString();
}

QString TDemuxerDialogModel::ActiveFileName() const
{
    return ActivePage > dpDemux && ActivePage < DemuxerPageCount ? Pages[ActivePage].FileName.trimmed() : QString();
}

TDemuxerOkCheck TDemuxerDialogModel::CheckOk() const
{
    if (ActivePage == dpDemux)
        return QFileInfo(DestinationFolder.trimmed()).isDir() ? TDemuxerOkCheck::Accept : TDemuxerOkCheck::RefuseNoFolder;
    if (ActivePage == dpMP4 && !Mp4Available)
        return TDemuxerOkCheck::RefuseNotAvailable;
    const QString file = ActiveFileName();
    if (file.isEmpty())
        return TDemuxerOkCheck::RefuseNoFile;
    // Tested before the existence check, because the source exists and would otherwise be offered
    // for overwriting.
    if (TOutputDevice::SameFile(file, SourceFileName))
        return TDemuxerOkCheck::RefuseSource;
    return QFileInfo::exists(file) ? TDemuxerOkCheck::AskOverwrite : TDemuxerOkCheck::Accept;
}
