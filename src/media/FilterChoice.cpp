/*
 * Works out which elements a preview runs on, from the user's default-filter settings, the known
 * lists and what is installed. ConfigurePlayerGraph reads the settings, clears names that cannot
 * be used, fills the automatic ones through FirstInstalled and hands the result to the player and,
 * when given, the cut editor. Its decisions rest on IsFilterInstalled, which turns a blank name
 * away. SetHaaliAvcSetting and RestoreHaaliAvcSetting work as a pair: the first parks the old
 * value among the program's settings, the second puts it back. GettingSystemInfo logs what was
 * found and may rewrite settings that later configurations read.
 */
#include "media/FilterChoice.h"

#include "media/DirectShowInfo.h"
#include "media/MediaFramework.h"
#include "platform/DirectXVersionThread.h"
#include "shell/EngineHost.h"
#include "shell/LanguageChoice.h"

namespace {

// Holds ffdshow's own switches "h264" and "mpg2"; a 0 there means that ffdshow is passed over for
// that kind of video.
const QString FfdshowKey = QStringLiteral("\\Software\\GNU\\ffdshow");
const QString FfdshowMachineKey = QStringLiteral("\\SOFTWARE\\GNU\\ffdshow");
const QString HaaliKey = QStringLiteral("\\Software\\Haali\\Matroska Splitter");
const QString HaaliAvcValue = QStringLiteral("output.customavcmt");
// Lower case on purpose: some comparisons lower only the other side with toLower, so a capital
// letter here would make them fail.
const char* const FfdshowVideo = "ffdshow video decoder";
const char* const HaaliSplitter = "Haali Media Splitter";
const char* const HaaliSplitterAr = "Haali Media Splitter (AR)";

// The elements behind InstalledFilterFlags; the decoders of other systems have no counterpart here and
// are never found. The muxer stands for the Haali Matroska Muxer.
const std::array<const char*, 9> InstalledFilterNames = {
    TevaroFileSrcFactory, HaaliSplitter, "matroskamux", "", "ffdshow Audio Decoder", "ffdshow Video Decoder",
    "CoreAVC Video Decoder", "Elecard MPEG-2 Video Decoder", "MPC - Mpeg Source (Gabest)"};

// An empty name counts as automatic too, so clearing a setting that cannot be used is enough to
// have it replaced.
bool IsAutomatic(const QString& Name)
{
    return Name.isEmpty() || Name == QLatin1String(AutomaticFilter);
}

// The merit entry is a choice but no element, so it must not be looked up in the lists or the
// inventory.
bool NamesAnElement(const QString& Name)
{
    return !IsAutomatic(Name) && Name != QLatin1String(MeritFilter);
}

// The message when no supported video decoder of the kind is installed: four texts of the window's table,
// joined by CR with an empty line before the last.
QString NoDecoderMessage(const TLanguageChoice& Language, const char* FirstText)
{
    const TMainWindowTexts& t = Language.Texts;
    return t.Text(QLatin1String(FirstText)) + QLatin1Char('\r') + t.Text(QStringLiteral("InstallLavFiltersText")) +
           QLatin1Char('\r') + t.Text(QStringLiteral("DownloadLavFiltersText")) + QStringLiteral("\r\r") +
           t.Text(QStringLiteral("TryDefaultFiltersText"));
}

} // namespace

QString DefaultFilterSetting(int Role)
{
    switch (Role) {
    case frSplitters: return QString::fromLatin1(Setting::Default_Demuxer);
    case frMpeg2Decoders: return QString::fromLatin1(Setting::Default_VideoMpegFilter);
    case frH264Decoders: return QString::fromLatin1(Setting::Default_VideoH264Filter);
    case frAudioDecoders: return QString::fromLatin1(Setting::Default_AudioFilter);
    case frVideoRenderers: return QString::fromLatin1(Setting::Default_VideoRendererFilter);
    default: return {};
    }
}

TFilterChoice::TFilterChoice(TDirectShowInfo& Inventory, const TKnownFilterLists& Lists, TSettingLookup Settings)
    : inventory_(Inventory), lists_(Lists), settings_(std::move(Settings))
{
}

bool TFilterChoice::IsFilterInstalled(const QString& Name)
{
    // A blank name is rejected before the inventory is asked; the name itself is passed on
    // untrimmed.
    return !Name.trimmed().isEmpty() && inventory_.FindFilter(Name).FileExists;
}

bool TFilterChoice::IsKnownFilter(const QString& Name)
{
    // Video renderers are not searched. The case of Name does not matter, because the installed
    // test uses the spelling of the list.
    for (int role : {frH264Decoders, frMpeg2Decoders, frAudioDecoders, frSplitters})
        for (const QString& known : lists_.List(role))
            if (known.compare(Name, Qt::CaseInsensitive) == 0 && IsFilterInstalled(known))
                return true;
    // The own source counts as known without an installed test.
    return Name.compare(QLatin1String(TevaroFileSrcFactory), Qt::CaseInsensitive) == 0;
}

// The order of the list is the order of preference: the first installed entry wins, and an empty
// string means there is none.
QString TFilterChoice::FirstInstalled(int Role, bool SkipDisabledFfdshow, TEngineHost& Host, const QString& Switch)
{
    for (const QString& name : lists_.List(Role)) {
        if (!IsFilterInstalled(name))
            continue;
        // A switched-off ffdshow is logged and the search goes on, so with ffdshow first in the
        // list and its switch at 0 the next installed entry is returned.
        if (SkipDisabledFfdshow && name.compare(QLatin1String(FfdshowVideo), Qt::CaseInsensitive) == 0 &&
            settings_.ReadInteger(FfdshowKey, Switch) == 0) {
            Host.AddLine(name + QStringLiteral(" not active, filter ignored!"));
            continue;
        }
        return name;
    }
    return {};
}

int TFilterChoice::ConfigurePlayerGraph(TPlayerGraphOptions* Player, uint8_t VideoKind, const std::vector<int>& IgnoredPmtPids,
                                        TEngineHost& Host, const TLanguageChoice& Language, TCutEditorFilterChoice* CutEditor)
{
    if (!Player)
        return 0;
    TQuorvinPlayerGraphSettings& graph = Player->GraphSettings;
    // Cleared first so that nothing stays from an earlier recording: a VideoKind of 0 sets no
    // VideoFilter below, and AudioRenderer gets no other value here.
    graph.FileSource.clear();
    graph.Demuxer.clear();
    graph.VideoFilter.clear();
    graph.AudioFilter.clear();
    graph.VideoRenderer.clear();
    graph.AudioRenderer.clear();

    QString d = settings_.String(Setting::Default_Demuxer, QString());
    QString a = settings_.String(Setting::Default_AudioFilter, QString());
    QString m = settings_.String(Setting::Default_VideoMpegFilter, QString());
    QString h = settings_.String(Setting::Default_VideoH264Filter, QString());
    QString r = settings_.String(Setting::Default_VideoRendererFilter, QString());

    // A named element must be installed and be one the preview knows for that role.
    const auto keepKnown = [this](QString& name, int role) {
        // A cleared name is automatic for the steps below. A saved decoder that has since been
        // uninstalled is thus replaced by the first installed one, while the merit entry passes
        // unchanged.
        if (NamesAnElement(name) && !(IsFilterInstalled(name) && lists_.Contains(role, name)))
            name.clear();
    };
    keepKnown(h, frH264Decoders);
    keepKnown(m, frMpeg2Decoders);
    keepKnown(a, frAudioDecoders);
    keepKnown(r, frVideoRenderers);
    // Runs after keepKnown and before the automatic choice, so that a decoder switched off in
    // ffdshow is cleared in time to be replaced.
    for (auto [name, key] : {std::pair<QString*, const char*>{&h, "h264"}, {&m, "mpg2"}}) {
        if (name->toLower() == QLatin1String(FfdshowVideo) && settings_.ReadInteger(FfdshowKey, key) == 0) {
            Host.AddLine(*name + QStringLiteral(" not active, filter ignored!"));
            name->clear();
        }
    }

    Player->UseTevaroFileSource = true;
    bool grabberAllowed = true;
    // Both video decoders are resolved whatever the recording holds, but the message appears only
    // for the kind being configured: a missing H.264 decoder goes unmentioned for an MPEG-2
    // recording.
    if (IsAutomatic(h)) {
        h = FirstInstalled(frH264Decoders, true, Host, QStringLiteral("h264"));
        if (VideoKind == 2 && h.isEmpty()) {
            Host.StyledMessageDlg(NoDecoderMessage(Language, "NoH264FilterText"), true);
            grabberAllowed = false;
        }
    }
    if (IsAutomatic(m)) {
        m = FirstInstalled(frMpeg2Decoders, true, Host, QStringLiteral("mpg2"));
        if (VideoKind == 1 && m.isEmpty()) {
            Host.StyledMessageDlg(NoDecoderMessage(Language, "NoMpeg2FilterText"), true);
            grabberAllowed = false;
        }
    }
    // No message for audio and renderer: with nothing installed the name stays empty and goes into
    // the graph like that.
    if (IsAutomatic(a))
        a = FirstInstalled(frAudioDecoders, false, Host, QString());
    if (IsAutomatic(r))
        r = FirstInstalled(frVideoRenderers, false, Host, QString());
    // The AR splitter is preferred over the order of the list, and for this role ShortMeritFilter
    // counts as automatic as well.
    if (IsAutomatic(d) || d == QLatin1String(ShortMeritFilter))
        d = IsFilterInstalled(QLatin1String(HaaliSplitterAr)) ? QString::fromLatin1(HaaliSplitterAr)
                                                               : FirstInstalled(frSplitters, false, Host, QString());

    graph.FileSource = QString::fromLatin1(TevaroFileSrcFactory);
    // Each name beginning with "Haali" becomes the AR splitter, also the plain one that
    // GettingSystemInfo stores as default.
    if (d.startsWith(QLatin1String("Haali")))
        d = QString::fromLatin1(HaaliSplitterAr);
    graph.Demuxer = d;

    QString videoDecoder;
    if (VideoKind == 2) {
        graph.VideoFilter = videoDecoder = h;
    } else if (VideoKind == 1) {
        graph.VideoFilter = videoDecoder = m;
    }
    graph.AudioFilter = a;
    graph.VideoRenderer = r;

    // Sampling needs a known video kind, no missing-decoder message above and the user's setting,
    // all three.
    Player->ActivateBitmapSampling =
        (VideoKind == 1 || VideoKind == 2) && grabberAllowed &&
        settings_.Flag(Setting::UseFastSampleGrabbing);

    if (CutEditor) {
        QString pids;
        // Masked and padded to exactly four digits, since there is no separator between the
        // entries: the PIDs 256 and 8191 give "01001FFF".
        for (int pid : IgnoredPmtPids)
            pids += QStringLiteral("%1").arg(pid & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
        CutEditor->IgnoredPidText = pids;
        CutEditor->VideoDecoder = videoDecoder;
        CutEditor->AudioDecoder = a;
        CutEditor->Demuxer = d;
    }
    // The value is changed in Haali's own settings and is not put back here; that takes a call of
    // RestoreHaaliAvcSetting.
    if (graph.Demuxer.contains(QLatin1String("Haali")) && VideoKind == 2)
        SetHaaliAvcSetting(false);
    return 0;
}

void TFilterChoice::SetHaaliAvcSetting(bool Value)
{
    // Where the value does not exist it is not created.
    if (!settings_.Exists(HaaliKey, HaaliAvcValue))
        return;
    // Undoes an earlier change first, so that the value saved below is the user's. With a user
    // value of 1, a call with false saves 1 and writes 0; a following call with true would
    // otherwise save that 0 over the 1.
    RestoreHaaliAvcSetting();
    const int current = settings_.ReadInteger(HaaliKey, HaaliAvcValue);
    const int wanted = Value ? 1 : 0;
    // When the value already fits, nothing is saved, and a later restore has nothing to do.
    if (current != wanted) {
        settings_.WriteInteger(SettingsKey, Setting::PreviousHaaliCustomAvcMt, current);
        settings_.WriteInteger(HaaliKey, HaaliAvcValue, wanted);
    }
}

void TFilterChoice::RestoreHaaliAvcSetting()
{
    // Deleting the saved value makes the restoration happen once: a second call finds none and
    // leaves alone what the user has set since.
    const char* const previous = Setting::PreviousHaaliCustomAvcMt;
    if (settings_.Exists(HaaliKey, HaaliAvcValue) && settings_.Exists(SettingsKey, previous)) {
        settings_.WriteInteger(HaaliKey, HaaliAvcValue, settings_.Integer(previous, 0));
        settings_.Delete(SettingsKey, previous);
    }
}

QStringList TFilterChoice::FilterComboItems(int Role, bool WithDefaults)
{
    QStringList items;
    if (WithDefaults)
        items << QString::fromLatin1(AutomaticFilter) << QString::fromLatin1(MeritFilter);
    for (const QString& name : lists_.List(Role))
        if (IsFilterInstalled(name))
            items << name;
    return items;
}

int TFilterChoice::FilterComboIndex(const QStringList& Items, const QString& SavedName)
{
    // The comparison is case-sensitive. In a list made with defaults, index 0 is the automatic
    // entry, so a saved filter that is gone shows as automatic.
    const int index = static_cast<int>(Items.indexOf(SavedName));
    return index < 0 ? 0 : index;
}

QString TFilterChoice::ListInstalledFilters(int Role)
{
    const QString chosen = settings_.String(DefaultFilterSetting(Role), QString()).trimmed();
    QStringList names;
    for (const QString& entry : lists_.List(Role)) {
        if (!IsFilterInstalled(entry))
            continue;
        // With revision 4500 and ffdshow as the chosen decoder, the entry reads "[ffdshow video
        // decoder(4500)]", in the spelling of the list.
        QString name = entry.trimmed();
        if ((Role == frH264Decoders || Role == frMpeg2Decoders) && name.toLower() == QLatin1String(FfdshowVideo) &&
            settings_.MachineExists(FfdshowMachineKey, QStringLiteral("revision")))
            name += QLatin1Char('(') + settings_.MachineString(FfdshowMachineKey, QStringLiteral("revision")) + QLatin1Char(')');
        // Compares the entry and not name, which may carry the revision by now and would no longer
        // match the setting.
        if (!chosen.isEmpty() && entry.trimmed().compare(chosen, Qt::CaseInsensitive) == 0)
            name = QLatin1Char('[') + name + QLatin1Char(']');
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

std::array<bool, 16> TFilterChoice::InstalledFilterFlags()
{
    // The positions are those of TInstalledFilter. Index 3 has an empty name and the indices from
    // 9 on have none, so these stay false.
    std::array<bool, 16> flags{};
    for (size_t i = 0; i < InstalledFilterNames.size(); ++i)
        flags[i] = *InstalledFilterNames[i] && IsFilterInstalled(QLatin1String(InstalledFilterNames[i]));
    return flags;
}

std::array<QString, 5> TFilterChoice::PreviewFilterNames()
{
    std::array<QString, 5> names;
    // The log head lists MPEG-2 before H.264.
    const int roles[] = {frSplitters, frAudioDecoders, frMpeg2Decoders, frH264Decoders, frVideoRenderers};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = ListInstalledFilters(roles[i]);
    return names;
}

TSystemInformation TFilterChoice::GettingSystemInfo(TEngineHost& Host, TDirectXVersionThread& Thread, TLanguageChoice& Language)
{
    TSystemInformation info;
    info.DirectXVersion = DirectXVersionAtStart(Thread);
    Host.AddLine(QStringLiteral("DirectX Version: ") + info.DirectXVersion);

    // Taken before the settings are changed below: the brackets in the log show the defaults as
    // they were at the start.
    info.InstalledFilterFlags = InstalledFilterFlags();
    info.PreviewFilterNames = PreviewFilterNames();
    info.DisplayAdapters = TDirectShowInfo::GetDisplayAdapters();

    const char* const demuxer = Setting::Default_Demuxer;
    // An unset demuxer is an empty optional and compares unequal, so it stays unset for the check
    // at the end.
    if (settings_.String(demuxer) == QLatin1String("Cyberlink Demuxer 2.0"))
        settings_.WriteString(SettingsKey, demuxer, QString::fromLatin1(AutomaticFilter));

    Host.AddLine(info.DisplayAdapters);
    Host.AddLine(QStringLiteral("Supported TS source filter found  : Tevaro FileSource (on)"));
    static const char* const lines[] = {"Supported splitter filter found   : ", "Supported audio filter found      : ",
                                        "Supported Mpeg video filter found : ", "Supported H264 video filter found : ",
                                        "Supported video renderer found    : "};
    // The labels follow the order of PreviewFilterNames; a change of order there needs the same
    // change here.
    for (size_t i = 0; i < info.PreviewFilterNames.size(); ++i)
        Host.AddLine(QString::fromLatin1(lines[i]) + info.PreviewFilterNames[i]);
    Host.AddLine(QString());

    const bool english = Language.Language() == QLatin1String("ENG");
    const struct {
        const char* Setting;
        const char* Switch;
        const char* English;
        const char* German;
    } questions[] = {
        {Setting::Default_VideoMpegFilter, "mpg2",
         "ffdshow as Mpeg2 video filter selected but filter is deactivated!\rActivate ffdshow filter for Mpeg2 playback?",
         "ffdshow als Mpeg2-Videofilter ausgewählt aber Filter ist deaktiviert!\rffdshow-Filter für Mpeg2-Wiedergabe aktivieren?"},
        {Setting::Default_VideoH264Filter, "h264",
         "ffdshow as H264 video filter selected but filter is deactivated!\rActivate ffdshow filter for H264 playback?",
         "ffdshow als H264-Videofilter ausgewählt aber Filter ist deaktiviert!\rffdshow-Filter für H264-Wiedergabe aktivieren?"},
    };
    for (const auto& q : questions) {
        // Asks only when the saved decoder has "ffdshow" in its name and its switch reads 0.
        if (!settings_.String(q.Setting, QString()).toLower().contains(QLatin1String("ffdshow")) ||
            settings_.ReadInteger(FfdshowKey, q.Switch) != 0)
            continue;
        const QString text = english ? QString::fromUtf8(q.English) : Language.Translate(QString::fromUtf8(q.German));
        // Any answer but yes leaves the switch at 0, and ConfigurePlayerGraph then ignores
        // ffdshow.
        if (Host.StyledMessageDlg(text, false) == TModalResult::mrYes)
            settings_.WriteInteger(FfdshowKey, q.Switch, 1);
    }

    // Read again because the value may have been rewritten above. "Windows default (Merit)"
    // contains "default" and counts as unset, whereas "AUTOMATIC" does not and is kept.
    const std::optional<QString> chosenDemuxer = settings_.String(demuxer);
    const bool demuxerUnset = !chosenDemuxer || chosenDemuxer->toLower().contains(QLatin1String("default"));
    if (demuxerUnset && info.InstalledFilterFlags[ifHaaliMediaSplitter] && info.InstalledFilterFlags[ifTevaroFileSource])
        settings_.WriteString(SettingsKey, demuxer, QString::fromLatin1(HaaliSplitter));
    return info;
}
