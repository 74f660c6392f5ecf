#pragma once

#include "media/KnownFilterLists.h"
#include "media/QuorvinPlayerGraphSettings.h"
#include "shell/SettingLookup.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class TDirectShowInfo;
class TDirectXVersionThread;
class TEngineHost;
class TLanguageChoice;

// What the cut editor takes over from a graph configuration.
struct TCutEditorFilterChoice {
    QString IgnoredPidText;  // the PIDs to hide, four upper-case hex digits each, run together
    QString VideoDecoder;
    QString AudioDecoder;
    QString Demuxer;
};

// The flags of InstalledFilterFlags that are set, by index.
enum TInstalledFilter : int {
    ifTevaroFileSource = 0,
    ifHaaliMediaSplitter = 1,
    ifHaaliMatroskaMuxer = 2,
    ifFfdshowAudioDecoder = 4,
    ifFfdshowVideoDecoder = 5,
    ifCoreAvcVideoDecoder = 6,
    ifElecardMpeg2VideoDecoder = 7,
    ifMpcMpegSource = 8,
};

// What the system-information step after start found.
struct TSystemInformation {
    QString DirectXVersion;
    // Splitters, audio decoders, MPEG-2 decoders, H.264 decoders, video renderers (the order of the log head).
    std::array<QString, 5> PreviewFilterNames;
    QString DisplayAdapters;
    std::array<bool, 16> InstalledFilterFlags{};
};

// Which elements the preview uses: the known lists combined with the user's default-filter settings and
// the installed elements of the inventory, into a player's graph settings; the filter choices of the
// preferences; the system-information step after start. Engine code: it reports through a host.
class TFilterChoice {
public:
    TFilterChoice(TDirectShowInfo& Inventory, const TKnownFilterLists& Lists, TSettingLookup Settings);

    // The inventory has an element of that factory name whose file exists.
    bool IsFilterInstalled(const QString& Name);
    // The name is in the H.264, MPEG-2, audio or splitter list and installed, or is the own source.
    bool IsKnownFilter(const QString& Name);

    // Sets the player's graph settings for a recording of the video kind (1 MPEG-2, 2 H.264, other values
    // no video decoder); Host gets the log lines and the message when no supported decoder is installed.
    // CutEditor, when given, receives what the cut editor takes over. Returns 0; nothing without a player.
    int ConfigurePlayerGraph(TPlayerGraphOptions* Player, uint8_t VideoKind, const std::vector<int>& IgnoredPmtPids,
                             TEngineHost& Host, const TLanguageChoice& Language, TCutEditorFilterChoice* CutEditor = nullptr);
    // The setting of the Haali splitter for H.264 previews and its restoration (nothing where it does not exist).
    void SetHaaliAvcSetting(bool Value);
    void RestoreHaaliAvcSetting();

    // The items of a filter choice of the preferences: with WithDefaults "AUTOMATIC" and
    // "Windows default (Merit)" first, then the installed names of the role's list in list order.
    QStringList FilterComboItems(int Role, bool WithDefaults);
    // The index of SavedName among Items, 0 when it is not there.
    static int FilterComboIndex(const QStringList& Items, const QString& SavedName);

    // The installed entries of a role's list, trimmed, joined with ", ", the one equal to the role's
    // default setting in square brackets (ListSplitters, ListAudioDecoders, ...).
    QString ListInstalledFilters(int Role);
    std::array<bool, 16> InstalledFilterFlags();
    // ListInstalledFilters of splitters, audio decoders, MPEG-2 decoders, H.264 decoders and video renderers
    // (the order of the log head).
    std::array<QString, 5> PreviewFilterNames();

    // The one-shot step after the first activation: DirectX version (stored value at once, refreshed by
    // Thread), the supported elements and the screens, written to Host's log; the questions about
    // deactivated ffdshow decoders; the default splitter rewritten where the program's rules say.
    TSystemInformation GettingSystemInfo(TEngineHost& Host, TDirectXVersionThread& Thread, TLanguageChoice& Language);

    const TKnownFilterLists& Lists() const { return lists_; }

private:
    QString FirstInstalled(int Role, bool SkipDisabledFfdshow, TEngineHost& Host, const QString& Switch);

    TDirectShowInfo& inventory_;
    const TKnownFilterLists& lists_;
    TSettingLookup settings_;
};

// The name of the default-filter setting of a role (Default_Demuxer, ...); empty for the unused list.
QString DefaultFilterSetting(int Role);
