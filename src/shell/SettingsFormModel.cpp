#include "shell/SettingsFormModel.h"

#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"
#include "shell/LanguageStringDB.h"

#include <QDir>
#include <QFileInfo>

namespace {

using K = TSettingsControlKind;

bool IsBoolKind(K kind)
{
    return kind == K::Check;
}

bool IsTextKind(K kind)
{
    return kind == K::Edit || kind == K::Filter;
}

} // namespace

const std::vector<TSettingsControl>& TSettingsFormModel::Controls()
{
    // Tab by tab, in the order OK writes them. Missing: what the window shows for a value that does not
    // exist (its own defaults, which differ from the catalogue's in places); Reset: the reset button.
    static const std::vector<TSettingsControl> controls = {
        // General
        {.Control = "sCheckBox1", .Setting = Setting::ShowLogfileWindow, .Kind = K::Check},
        {.Control = "sCheckBox3", .Setting = Setting::UpdateCheck, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox13", .Setting = Setting::UpdateCheckBeta, .Kind = K::Check},
        {.Control = "sCheckBox5", .Setting = Setting::PlaySound, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox11", .Setting = Setting::DisableFormAnimation, .Kind = K::Check},
        {.Control = "sCheckBox12", .Setting = Setting::DisableBorderDecoration, .Kind = K::Check},
        {.Control = TempFolderControl, .Setting = Setting::TempFolder, .Kind = K::Edit},
        {.Control = "sCheckBox16", .Setting = Setting::CreateLogfile, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox23", .Setting = Setting::RememberLastPathInDialogs, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sSpinEdit2", .Setting = Setting::MenuFileOpenedHistoryCount, .Kind = K::Spin, .Missing = 10, .Reset = 10},
        {.Control = "sSpinEdit3", .Setting = Setting::MenuFileCreatedHistoryCount, .Kind = K::Spin, .Missing = 10, .Reset = 10},
        {.Control = "sCheckBox39", .Setting = Setting::ADS_SupportForNTFS, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox40", .Setting = Setting::CreateTxtfile, .Kind = K::Check, .Missing = 1, .Reset = 1},
        // Correction Behavior
        {.Control = "sCheckBox26", .Setting = Setting::InstantSubStreamWriting, .Kind = K::Check},
        {.Control = "sRadioGroup1", .Setting = Setting::TimerPatchMode, .Kind = K::Radio, .Items = 3, .Reset = 1},
        {.Control = "sCheckBox4", .Setting = Setting::PESDuplicatePacketHandling, .Kind = K::Check},
        {.Control = "sCheckBox6", .Setting = Setting::NoTeletext, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox7", .Setting = Setting::NoSubtitles, .Kind = K::Check},
        {.Control = "sCheckBox9", .Setting = Setting::CutOutPreferCuttingBefore, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox8", .Setting = Setting::IPFrameCutting, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox10", .Setting = Setting::RemoveH264FillerData, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox30", .Setting = Setting::IPFrameCuttingRemoveBFrames, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox37", .Setting = Setting::IPFrameCuttingRemoveBFramesIgnoreFirst, .Kind = K::Check},
        {.Control = "sCheckBox15", .Setting = Setting::ForceAC3TypeConsistence, .Kind = K::Check},
        {.Control = "sCheckBox22", .Setting = Setting::noPIDsReserved, .Kind = K::Check},
        {.Control = "sRadioGroup3", .Setting = Setting::AC3PreferedModeDetection, .Kind = K::Radio, .Items = 2},
        {.Control = "sSpinEdit4", .Setting = Setting::AC3ModeDetectionPreScanCount, .Kind = K::Spin, .Missing = 18, .Reset = 18},
        {.Control = "sComboBox7", .Setting = Setting::OutputPostprocessing, .Kind = K::Combo, .Items = 2},
        {.Control = "sCheckBox27", .Setting = Setting::EnhancedPCRResetCheck, .Kind = K::Check},
        {.Control = "sSpinEdit7", .Setting = Setting::PCRResetSearchDepthMB, .Kind = K::Spin, .Missing = 140, .Reset = 140},
        {.Control = "sCheckBox17", .Setting = Setting::AutomaticCommercialDetection, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox31", .Setting = Setting::SearchForScrambledAreas, .Kind = K::Check, .Missing = 1, .Reset = 1},
        {.Control = "sCheckBox32", .Setting = Setting::ReOrderAudioStreamInPMT, .Kind = K::Check},
        {.Control = "sCheckBox33", .Setting = Setting::InsertAC3Frames, .Kind = K::Check, .Resets = false},
        // Teletext
        {.Control = "sCheckBox38", .Setting = Setting::TeletextProcessing, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox41", .Setting = Setting::TeletextAnalysing, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox34", .Setting = Setting::CreateSeparateTeletextSubtitleFiles, .Kind = K::Check},
        {.Control = "sSpinEdit8", .Setting = Setting::TeletextTimeOffset, .Kind = K::Spin},
        {.Control = "sCheckBox35", .Setting = Setting::TeletextSubtitleOnlyFromSelectedPages, .Kind = K::Check, .Resets = false},
        {.Control = "sEdit6", .Setting = Setting::TeletextSubtitlePageList, .Kind = K::Edit, .MissingText = "149,150,199,599,858,885,887,888,889",
         .ResetText = "149,150,199,599,885,887,888,889"},
        {.Control = "sComboBox8", .Setting = Setting::TeletextSRTFileExtension, .Kind = K::Combo, .Items = 2, .Resets = false},
        {.Control = "sComboBox9", .Setting = Setting::TeletextSRTTextEncoding, .Kind = K::Combo, .Items = 3},
        // Dialog Settings
        {.Control = "sRadioGroup2", .Setting = Setting::DialogSkipScrambledPacketsOptions, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup4", .Setting = Setting::DialogDetectCommercialsOptions, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup5", .Setting = Setting::DialogWrongStartPCRDetectedOptions, .Kind = K::Radio, .Items = 2},
        {.Control = "sRadioGroup6", .Setting = Setting::DialogCorrectPCRTimebaseOptions, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup7", .Setting = Setting::DialogCorrectPCRProblemAtTheEnd, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup8", .Setting = Setting::DialogCorrectFullRangeVideoFlag, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup9", .Setting = Setting::DialogPatchVideoPESLength, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup10", .Setting = Setting::DialogCorrectStreamIDsForAC3, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup11", .Setting = Setting::DialogCorrectPCRProblemsRestart, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup12", .Setting = Setting::DialogCorrectScrambledProblemsRestart, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup13", .Setting = Setting::DialogCutOutScrambledAreasOptions, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup14", .Setting = Setting::DialogAdditionalStreamsAddToPMT, .Kind = K::Radio, .Items = 3},
        {.Control = "sRadioGroup15", .Setting = Setting::DialogOpenMultifile, .Kind = K::Radio, .Items = 3},
        // Preview
        {.Control = "sComboBox2", .Setting = Setting::Default_VideoMpegFilter, .Kind = K::Filter, .ResetText = "AUTOMATIC"},
        {.Control = "sComboBox3", .Setting = Setting::Default_VideoH264Filter, .Kind = K::Filter, .ResetText = "AUTOMATIC"},
        {.Control = "sComboBox4", .Setting = Setting::Default_Demuxer, .Kind = K::Filter, .ResetText = "AUTOMATIC"},
        {.Control = "sComboBox5", .Setting = Setting::Default_AudioFilter, .Kind = K::Filter, .ResetText = "AUTOMATIC"},
        {.Control = "sComboBox6", .Setting = Setting::Default_VideoRendererFilter, .Kind = K::Filter, .ResetText = "AUTOMATIC"},
        {.Control = "sCheckBox2", .Setting = Setting::NoPreview, .Kind = K::Check},
        {.Control = "sCheckBox14", .Setting = Setting::NoTimerLocking, .Kind = K::Check},
        {.Control = "sCheckBox18", .Setting = Setting::NoCuttingScreenShoots, .Kind = K::Check},
        {.Control = "sSpinEdit1", .Setting = Setting::ScreenShootJPGQuality, .Kind = K::Spin, .Missing = 74, .Reset = 74},
        {.Control = "sCheckBox25", .Setting = Setting::UseFastSampleGrabbing, .Kind = K::Check, .Reset = 1},
        {.Control = "sSpinEdit5", .Setting = Setting::ThumbnailViewInterval, .Kind = K::Spin, .Missing = 2, .Reset = 2},
        {.Control = "sSpinEdit6", .Setting = Setting::ThumbnailViewSize, .Kind = K::Spin, .Missing = 120, .Reset = 120},
        {.Control = "sCheckBox28", .Setting = Setting::FrameSeekingAccuracyFixForFfdshow, .Kind = K::Check, .Reset = 1},
        {.Control = "sCheckBox29", .Setting = Setting::IFrameDetection, .Kind = K::Check, .Reset = 1},
        // TS-Format-Converter
        {.Control = "sCheckBox19", .Setting = Setting::ExportAllAudioForMP4, .Kind = K::Check},
        // Supported Tools
        {.Control = TsMuxerControl, .Setting = Setting::TSMuxer_Path, .Kind = K::Edit, .Resets = false},
        {.Control = MkvToolNixControl, .Setting = Setting::MKVToolnix_Path, .Kind = K::Edit, .Resets = false},
        {.Control = "sCheckBox36", .Setting = Setting::ComSkipForH264, .Kind = K::Check, .Resets = false},
        {.Control = "sSpinEdit9", .Setting = Setting::ComSkipThreads, .Kind = K::Spin, .Resets = false},
    };
    return controls;
}

const TSettingsControl* TSettingsFormModel::FindControl(const QString& Control)
{
    for (const TSettingsControl& c : Controls())
        if (Control == QLatin1String(c.Control))
            return &c;
    return nullptr;
}

void TSettingsFormModel::ApplyTexts(bool English, TLanguageStringDB& Ldb, const TInterfaceTextSink& Sink)
{
    for (const TInterfaceText& row : Texts())
        Sink(QString::fromUtf8(row.Target), English ? QString::fromUtf8(row.English) : Ldb.Translate(QString::fromUtf8(row.German)));
}

QString TSettingsFormModel::Text(const QString& Target, bool English, TLanguageStringDB& Ldb)
{
    for (const TInterfaceText& row : Texts())
        if (Target == QLatin1String(row.Target))
            return English ? QString::fromUtf8(row.English) : Ldb.Translate(QString::fromUtf8(row.German));
    return {};
}

void TSettingsFormModel::Read(const TSettingsFormContext& Context)
{
    context_ = Context;
    shown_.clear();
    stored_.clear();
    const TRegFile file = TRegistryStore::CurrentUser().Load();
    const QString key = TRegistryStore::CurrentUser().FullPath(SettingsKey);
    auto dword = [&](const char* name) -> std::optional<int> {
        const TRegValue* v = file.FindValue(key, QLatin1String(name));
        const std::optional<uint32_t> d = v ? v->AsDword() : std::nullopt;
        return d ? std::optional<int>(static_cast<int32_t>(*d)) : std::nullopt;
    };
    auto text = [&](const char* name) -> std::optional<QString> {
        const TRegValue* v = file.FindValue(key, QLatin1String(name));
        return v ? v->AsString() : std::nullopt;
    };

    for (const TSettingsControl& c : Controls()) {
        const QString control = QLatin1String(c.Control);
        if (IsTextKind(c.Kind)) {
            const std::optional<QString> value = text(c.Setting);
            if (value)
                stored_.insert(control, *value);
            shown_.insert(control, value ? *value : QString::fromUtf8(c.MissingText));
        } else {
            const std::optional<int> value = dword(c.Setting);
            if (value)
                stored_.insert(control, IsBoolKind(c.Kind) ? QVariant(*value != 0) : QVariant(*value));
            int v = value.value_or(c.Missing);
            // An index that selects no item shows none (the combo box of the post-processing its first).
            if ((c.Kind == K::Radio || c.Kind == K::Combo) && (v < 0 || v >= c.Items))
                v = qstrcmp(c.Control, "sComboBox7") == 0 ? 0 : -1;
            shown_.insert(control, IsBoolKind(c.Kind) ? QVariant(v != 0) : QVariant(v));
        }
    }

    auto shownBool = [this](const char* control) { return shown_.value(QLatin1String(control)).toBool(); };
    if (!dword(Setting::UpdateCheck))
        shown_.insert(QStringLiteral("sCheckBox13"), false);
    shown_.insert(QStringLiteral("sCheckBox12"), !Context.ExtendedBorders);
    shown_.insert(QLatin1String(TempFolderControl), Context.TempFolderChoice);
    if (!shownBool("sCheckBox8")) {
        shown_.insert(QStringLiteral("sCheckBox30"), false);
        shown_.insert(QStringLiteral("sCheckBox37"), false);
    }
    if (!shownBool("sCheckBox38")) {
        shown_.insert(QStringLiteral("sCheckBox34"), false);
        shown_.insert(QStringLiteral("sCheckBox35"), false);
    }
    if (!ComSkipOptionsShown(Context)) {
        shown_.insert(QStringLiteral("sCheckBox36"), false);
        shown_.insert(QStringLiteral("sSpinEdit9"), 0);
    }
    shown_.insert(QLatin1String(TsMuxerControl), Context.TsMuxerPath);
    shown_.insert(QLatin1String(MkvToolNixControl), Context.MkvToolNixFolder);

    storedLanguage_ = text(Setting::Language);
    storedLanguageId_ = dword(Setting::LanguagePrLCID);
}

bool TSettingsFormModel::ComSkipOptionsShown(const TSettingsFormContext& Context)
{
    // The donator options were once told by the size of the Windows build alone; a build for this platform
    // says in its help what it offers.
    return RegValueExists(SettingsKey, QLatin1String(Setting::ComSkipVersion)) &&
           (Context.ComSkipOptions || ReadRegInteger(SettingsKey, QLatin1String(Setting::ComSkipFileSize)) > 1'000'000);
}

QVariant TSettingsFormModel::Shown(const QString& Control) const
{
    return shown_.value(Control);
}

std::optional<QVariant> TSettingsFormModel::Stored(const QString& Control) const
{
    const auto it = stored_.constFind(Control);
    return it == stored_.constEnd() ? std::nullopt : std::optional<QVariant>(*it);
}

std::optional<QVariant> TSettingsFormModel::ResetValue(const QString& Control) const
{
    const TSettingsControl* c = FindControl(Control);
    if (!c || !c->Resets)
        return std::nullopt;
    if (Control == QLatin1String(TempFolderControl))
        return QVariant(context_.DefaultTempFolder);
    if (IsTextKind(c->Kind))
        return QVariant(QString::fromUtf8(c->ResetText));
    return IsBoolKind(c->Kind) ? QVariant(c->Reset != 0) : QVariant(c->Reset);
}

std::vector<std::pair<QString, TRegValue>> TSettingsFormModel::ValuesToWrite(const QHash<QString, QVariant>& Current,
                                                                              int LanguageID) const
{
    std::vector<std::pair<QString, TRegValue>> values;
    if (LanguageID >= 0) {
        values.emplace_back(QLatin1String(Setting::Language), TRegValue::Sz(LanguageID == 9 ? QStringLiteral("ENG")
                                                                                            : QStringLiteral("GER")));
        values.emplace_back(QLatin1String(Setting::LanguagePrLCID), TRegValue::Dword(static_cast<uint32_t>(LanguageID)));
    }

    bool updateCheck = true;
    for (const TSettingsControl& c : Controls()) {
        const QString control = QLatin1String(c.Control);
        const auto current = Current.constFind(control);
        if (current == Current.constEnd())
            continue;
        const QVariant& value = *current;
        const QString name = QLatin1String(c.Setting);
        if (control == QLatin1String(TsMuxerControl) || control == QLatin1String(MkvToolNixControl)) {
            // A tool path is taken only when it names what is there.
            const QFileInfo info(value.toString());
            const bool there = control == QLatin1String(TsMuxerControl) ? info.isFile() : info.isDir();
            if (!value.toString().isEmpty() && there)
                values.emplace_back(name, TRegValue::Sz(value.toString()));
            continue;
        }
        if (IsTextKind(c.Kind)) {
            values.emplace_back(name, TRegValue::Sz(value.toString()));
            continue;
        }
        if (qstrcmp(c.Setting, Setting::UpdateCheck) == 0)
            updateCheck = value.toBool();
        // Beta versions are looked for only together with the release versions.
        const bool off = qstrcmp(c.Setting, Setting::UpdateCheckBeta) == 0 && !updateCheck;
        const uint32_t dword = IsBoolKind(c.Kind) ? (value.toBool() && !off ? 1u : 0u) : static_cast<uint32_t>(value.toInt());
        values.emplace_back(name, TRegValue::Dword(dword));
    }
    return values;
}

bool TSettingsFormModel::Write(const QHash<QString, QVariant>& Current, int LanguageID) const
{
    const auto values = ValuesToWrite(Current, LanguageID);
    TRegistryStore store = TRegistryStore::CurrentUser();
    const QString key = store.FullPath(SettingsKey);
    return store.Change([&](TRegFile& file) {
        for (const auto& [name, value] : values)
            file.SetValue(key, name, value);
        return true;
    });
}

void TSettingsFormModel::WriteFfdshowSwitches(bool Mpeg2, bool H264)
{
    const QString key = QLatin1String(FfdshowKey);
    for (const auto& [name, on] : {std::pair{QStringLiteral("mpg2"), Mpeg2}, std::pair{QStringLiteral("h264"), H264}}) {
        if (!RegValueExists(key, name))
            continue;
        const int stored = ReadRegInteger(key, name);
        if (on && stored == 0)
            WriteRegInteger(key, name, 1);
        else if (!on && stored != 0)
            WriteRegInteger(key, name, 0);
    }
}
