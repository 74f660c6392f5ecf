#include "mainwindow/ui/PreferencesCommands.h"

#include "analysis/ComSkip.h"
#include "platform/DirectXVersionThread.h"
#include "platform/GStreamerInventory.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SystemHelpers.h"
#include "shell/ui/LangEditForm.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/SettingsForm.h"
#include "mainwindow/ui/Form1.h"

#include <QFileInfo>

namespace {

// The decoder versions the LAVFilters and ffdshow pages show: the plugin of the first installed element.
QString PluginVersion(const QStringList& Elements)
{
    for (const QString& element : Elements) {
        const TElementInfo info = TGStreamerInventory::FindElement(element);
        if (info.Found)
            return info.Plugin + QLatin1Char(' ') + info.Version + QStringLiteral(" (") + element + QLatin1Char(')');
    }
    return {};
}

void ShowElementInventory(TSettingsForm& Dialog)
{
    const std::pair<TElementRole, const char*> roles[] = {
        {TElementRole::Splitter, "Splitters"},          {TElementRole::AudioDecoder, "Audio decoders"},
        {TElementRole::Mpeg2Decoder, "MPEG-2 decoders"}, {TElementRole::H264Decoder, "H.264 decoders"},
        {TElementRole::VideoRenderer, "Video renderers"}, {TElementRole::Muxer, "Muxers"}};
    QStringList lines;
    for (const auto& [role, caption] : roles) {
        lines << QString::fromLatin1(caption) + QLatin1Char(':');
        for (const QString& element : TGStreamerInventory::KnownElements(role)) {
            const TElementInfo info = TGStreamerInventory::FindElement(element);
            lines << QStringLiteral("    ") + TGStreamerInventory::DescribeElement(info) +
                         (info.Found ? QStringLiteral(" - ") + info.LongName : QString());
        }
        lines << QString();
    }
    TLogForm window(&Dialog);
    window.setWindowTitle(QStringLiteral("GStreamer elements"));
    window.SetText(lines.join(QStringLiteral("\r\n")));
    window.exec();
}

} // namespace

void TPreferencesCommands::Install(TMainWindowHooks& Hooks)
{
    Hooks.Preferences1Click = [this](TForm1& Form) { Preferences1Click(Form); };
    Hooks.FindTools = [](TForm1& Form) { Form.Tools.FindTools(Form.Folders.ProgramFolder); };
    if (!Restart)
        Restart = [](TForm1& Form) {
            Form.close();
            RestartProgram();
        };
}

TSettingsFormSetup TPreferencesCommands::SettingsSetup(TForm1& Form)
{
    TSettingsFormSetup setup;
    setup.English = Form.EnglishInterface();
    setup.Ldb = &Form.Language.LngMod.LDB;
    setup.DataFolder = Form.Folders.DataFolder;
    setup.DownloadFolder = Form.Folders.DownloadFolder;
    setup.LanguageFolder = Form.Folders.LanguageFolder;
    setup.Context.ExtendedBorders = Form.ExtendedBorders();
    setup.Context.TempFolderChoice = Form.Folders.TempFolderChoice;
    setup.Context.DefaultTempFolder = Form.Folders.DefaultTempFolder();
    setup.Context.TsMuxerPath = Form.Tools.TsMuxerPath;
    if (!Form.Tools.MkvMergePath.isEmpty())
        setup.Context.MkvToolNixFolder = QFileInfo(Form.Tools.MkvMergePath).absolutePath();
    const QString stored = ReadRegString(SettingsKey, QLatin1String(Setting::DirectXVersion));
    setup.DirectXVersion = stored.isEmpty() ? GetDirectXVersion() : stored;
    const TElementRole roles[] = {TElementRole::Splitter, TElementRole::AudioDecoder, TElementRole::Mpeg2Decoder,
                                  TElementRole::H264Decoder, TElementRole::VideoRenderer};
    for (size_t i = 0; i < setup.Filters.size(); ++i)
        setup.Filters[i] = TGStreamerInventory::InstalledElements(roles[i]);
    setup.LavVersion = PluginVersion({QStringLiteral("avdec_h264")});
    setup.FfdshowVersion = PluginVersion({QStringLiteral("mpeg2dec"), QStringLiteral("avdec_mpeg2video")});
    for (const char* element : {"avdec_h264", "mpeg2dec", "avdec_mpeg2video", "tsdemux", "matroskamux", "mp4mux"})
        setup.ElementLines << TGStreamerInventory::DescribeElement(TGStreamerInventory::FindElement(QLatin1String(element)));
    return setup;
}

void TPreferencesCommands::Preferences1Click(TForm1& Form)
{
    bool restart = false;
    bool editor = false;
    {
        TSettingsForm dialog(&Form);
        dialog.setProperty("extendedBorders", Form.ExtendedBorders());
        dialog.OnShowFilterInfo = [](TSettingsForm& Sender) { ShowElementInventory(Sender); };
        dialog.QueryComSkipVersion = [](const QString& Program) {
            TComSkip comskip;
            comskip.SetComSkipApplication(Program);
            return comskip.QueryVersion();
        };
        dialog.LocateComSkip = [] { return TComSkip::LocateComSkip(ReadSettingString(QLatin1String(Setting::ComSkip_Path))); };
        dialog.Prepare(SettingsSetup(Form));
        if (OnSettingsFormReady)
            OnSettingsFormReady(dialog);
        if (dialog.exec() == QDialog::Accepted) {
            restart = dialog.LanguageChanged() || dialog.RestartRequested;
            TakeOverSettings(Form, dialog);
            editor = dialog.LanguageEditorRequested;
        }
    }
    Form.ApplySkinOptions();
    if (editor) {
        TLangEditForm languageEditor(&Form);
        PrepareLanguageEditor(Form, languageEditor);
        if (OnLanguageEditorReady)
            OnLanguageEditorReady(languageEditor);
        // Only a saved language file is worth a new start.
        if (languageEditor.exec() == QDialog::Accepted && languageEditor.Saved())
            restart = true;
    }
    if (restart && Restart)
        Restart(Form);
}

void TPreferencesCommands::PrepareLanguageEditor(TForm1& Form, TLangEditForm& Editor)
{
    Editor.SetEnglish(ReadSettingString(QLatin1String(Setting::Language)) == QLatin1String("ENG"));
    Editor.SetLanguageFolder(Form.Folders.LanguageFolder);
    Editor.ScanLanguageFiles();
    Editor.FillReferenceList();
    Editor.FillTargetList();
    Editor.SetCaptions(&Form.Language.LngMod.LDB);
}

void TPreferencesCommands::TakeOverSettings(TForm1& Form, const TSettingsForm& Dialog)
{
    if (Dialog.ShowLogWindow()) {
        Form.CreateLogWindow();
        Form.LogWindow()->show();
    } else if (Form.LogWindow()) {
        Form.LogWindow()->close();
    }
    // The setting as written: a folder the user left alone may be one that is not there now.
    Form.Folders.SetTemporaryFolder(ReadSettingString(QLatin1String(Setting::TempFolder)));
    Form.State.TemporaryFolder = Form.Folders.TemporaryFolder;
    Form.SetNoPreviewMode(ReadSettingBool(QLatin1String(Setting::NoPreview)));
    Form.Tools.FindTools(Form.Folders.ProgramFolder);
}
