/*
 * Runs the settings dialog and carries out what follows from it. SettingsSetup collects what the
 * dialog shows from the window, its hooks and the media commands; after OK, TakeOverSettings
 * brings the written settings into the running window. A changed language, a request in the dialog
 * or a saved language file calls for a restart, which is put off while the window may not close.
 * The language editor opens after the settings dialog is gone.
 */
#include "mainwindow/ui/PreferencesCommands.h"

#include "analysis/ComSkip.h"
#include "media/DirectShowInfo.h"
#include "media/KnownFilterLists.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SystemHelpers.h"
#include "shell/ReferenceLanguage.h"
#include "shell/ui/LangEditForm.h"
#include "shell/ui/SettingsForm.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/MediaCommands.h"

#include <QFileInfo>

namespace {

// "libav 1.22.0": the plugin that holds the element and its version; empty when it is not installed.
QString PluginOf(TDirectShowInfo& Inventory, const char* Element)
{
    // In this record FileExists tells whether the element is installed, and CLSID carries the name
    // of its plugin.
    const TDxFilterInfo info = Inventory.FindFilter(QLatin1String(Element));
    return info.FileExists ? info.CLSID + QLatin1Char(' ') + info.FileVersion : QString();
}

// The version line of an element: "libav 1.22.0 (avdec_h264)", empty when it is not installed.
QString PluginVersion(TDirectShowInfo& Inventory, const char* Element)
{
    const QString plugin = PluginOf(Inventory, Element);
    return plugin.isEmpty() ? plugin : plugin + QStringLiteral(" (") + QLatin1String(Element) + QLatin1Char(')');
}

} // namespace

void TPreferencesCommands::Install(TMainWindowHooks& Hooks, TMediaCommands& Media)
{
    media_ = &Media;
    Hooks.Preferences1Click = [this](TForm1& Form) { Preferences1Click(Form); };
    // A Restart that was set before Install is kept; the default below fills an empty one.
    if (!Restart)
        Restart = [](TForm1& Form) {
            // The new instance is started after the window agreed to close; a refused close drops
            // the restart.
            if (Form.close())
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
    // What the installed comskip offers decides whether its options can be set.
    if (const QString comskip = TComSkip::LocateComSkip(ReadSettingString(QLatin1String(Setting::ComSkip_Path))); !comskip.isEmpty()) {
        // The program is set and queried before its options are read. When no comskip is located,
        // the block is skipped and ComSkipOptions keeps its initial value.
        TComSkip probe;
        probe.SetComSkipApplication(comskip);
        probe.QueryVersion();
        setup.Context.ComSkipOptions = probe.DonatorOptions();
    }
    const TMainWindowHooks& hooks = Form.Hooks();
    if (hooks.DirectXVersionText)
        setup.DirectXVersion = hooks.DirectXVersionText(Form);
    // The hook's text is empty until the system-information step has run, and there may be no
    // hook, so the version is then fetched directly.
    if (setup.DirectXVersion.isEmpty())
        setup.DirectXVersion = TDirectShowInfo::GetDirectXVersion();
    // The window's combo boxes in the order of the filter roles.
    const TFilterRole roles[] = {frSplitters, frAudioDecoders, frMpeg2Decoders, frH264Decoders, frVideoRenderers};
    // Filters and roles run in step, so Filters may not have more entries than the five roles.
    // Without the hook each box offers two fixed choices.
    for (size_t i = 0; i < setup.Filters.size(); ++i)
        setup.Filters[i] = hooks.FilterChoices ? hooks.FilterChoices(Form, roles[i])
                                               : QStringList{QStringLiteral("AUTOMATIC"), QStringLiteral("Windows default (Merit)")};
    // Without the media commands the tool paths, the versions and the element lines stay empty.
    if (media_) {
        setup.Context.TsMuxerPath = media_->Muxers.TsMuxerPath;
        // The dialog wants the folder, so the file name of mkvmerge is cut off; the folder is left
        // unset when mkvmerge was not found.
        if (media_->Muxers.MkvMergeFound)
            setup.Context.MkvToolNixFolder = QFileInfo(media_->Muxers.MkvMergePath).absolutePath();
        TDirectShowInfo& inventory = media_->DirectShowInfo1;
        setup.LavVersion = PluginVersion(inventory, "avdec_h264");
        setup.FfdshowVersion = PluginVersion(inventory, "mpeg2dec");
        // Two elements can fill this line: avdec_mpeg2video is asked when mpeg2dec is not
        // installed.
        if (setup.FfdshowVersion.isEmpty())
            setup.FfdshowVersion = PluginVersion(inventory, "avdec_mpeg2video");
        const QString notInstalled = Form.EnglishInterface() ? QStringLiteral("not installed")
                                                             : Form.Language.Translate(QStringLiteral("nicht installiert"));
        // An element that is not installed still gets its line, such as "mp4mux: not installed" in
        // English.
        for (const char* element : {"avdec_h264", "mpeg2dec", "avdec_mpeg2video", "tsdemux", "matroskamux", "mp4mux"}) {
            const QString plugin = PluginOf(inventory, element);
            setup.ElementLines << QLatin1String(element) + QStringLiteral(": ") + (plugin.isEmpty() ? notInstalled : plugin);
        }
    }
    return setup;
}

void TPreferencesCommands::Preferences1Click(TForm1& Form)
{
    // Both flags are declared outside the block below because they are needed after the settings
    // dialog has been destroyed.
    bool restart = false;
    bool editor = false;
    {
        TSettingsForm dialog(&Form);
        dialog.setProperty("extendedBorders", Form.ExtendedBorders());
        dialog.OnShowFilterInfo = [&Form](TSettingsForm&) {
            if (Form.Hooks().ShowDSFilterInfo)
                Form.Hooks().ShowDSFilterInfo(Form);
        };
        // Asks a program that the dialog names, which need not be the one in the settings; each
        // query uses its own TComSkip.
        dialog.QueryComSkipVersion = [](const QString& Program) {
            TComSkip comskip;
            comskip.SetComSkipApplication(Program);
            return comskip.QueryVersion();
        };
        dialog.LocateComSkip = [] { return TComSkip::LocateComSkip(ReadSettingString(QLatin1String(Setting::ComSkip_Path))); };
        dialog.Prepare(SettingsSetup(Form));
        // Called after Prepare, so the receiver gets a dialog that is already filled.
        if (OnSettingsFormReady)
            OnSettingsFormReady(dialog);
        if (dialog.exec() == QDialog::Accepted) {
            restart = dialog.LanguageChanged() || dialog.RestartRequested;
            // Settings are taken over after OK; a cancelled dialog also leaves both flags false,
            // so neither the editor nor a restart follows.
            TakeOverSettings(Form, dialog);
            editor = dialog.LanguageEditorRequested;
        }
    }
    // Runs after Cancel as well, so the look of the window follows the options as they now stand.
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
    if (!restart || !Restart)
        return;
    // A run that reads a recording keeps the window open: a new instance now would run beside this one,
    // which could not end before the run does. The settings are written, so the next start takes them.
    if (!Form.FormCloseQuery()) {
        Form.InformationDlg(Form.Language.Texts.Text(QStringLiteral("RestartAfterRunText")));
        return;
    }
    Restart(Form);
}

void TPreferencesCommands::PrepareLanguageEditor(TForm1& Form, TLangEditForm& Editor)
{
    // Read from the written setting and not from the running interface, because the settings
    // dialog may just have changed the language while the window still shows the old one.
    Editor.SetEnglish(ReadSettingString(QLatin1String(Setting::Language)) == QLatin1String("ENG"));
    Editor.SetLanguageFolder(Form.Folders.LanguageFolder);
    // Without a reference file no translation can be started.
    TReferenceLanguage::WriteIfMissing(Form.Folders.LanguageFolder, &Form.Language.LngMod.LDB);
    // The scan comes after the reference file may have been written, so that a new one is found
    // too, and before the two lists are filled.
    Editor.ScanLanguageFiles();
    Editor.FillReferenceList();
    Editor.FillTargetList();
    Editor.SetCaptions(&Form.Language.LngMod.LDB);
}

void TPreferencesCommands::TakeOverSettings(TForm1& Form, const TSettingsForm& Dialog)
{
    // Ticking the option creates and shows the log window; clearing it closes the window if there
    // is one.
    if (Dialog.ShowLogWindow()) {
        Form.CreateLogWindow();
        Form.LogWindow()->show();
    } else if (Form.LogWindow()) {
        Form.LogWindow()->close();
    }
    // The setting as written: a folder the user left alone may be one that is not there now.
    Form.Folders.SetTemporaryFolder(ReadSettingString(QLatin1String(Setting::TempFolder)));
    // The state has its own folder entry, which must be set after Folders has worked out the new
    // one, or the next run would use the old folder.
    Form.State.TemporaryFolder = Form.Folders.TemporaryFolder;
    Form.SetNoPreviewMode(ReadSettingBool(QLatin1String(Setting::NoPreview)));
    // The search for the muxers reads the settings, so it is repeated now that they may have
    // changed.
    if (Form.Hooks().FindTools)
        Form.Hooks().FindTools(Form);
}
