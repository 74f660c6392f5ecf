/*
 * Takes one transport stream conversion from the menu click to the end: the user picks a source,
 * the converter scans it, and a modal dialog over the same converter object takes target format
 * and file name. It all happens within one call, with the main menus off and running_ set from the
 * scan until the dialog has closed. Folders and the last format are stored in the registry for the
 * next time; the destination folder is also held in memory, where it takes precedence.
 */
#include "mainwindow/ui/ConverterCommands.h"

#include "media/FormatConverter.h"
#include "media/ui/ConverterForm.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "mainwindow/ui/Form1.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

void TConverterCommands::Install(TMainWindowHooks& Hooks, const TOutsideMuxers& Muxers)
{
    // The struct is copied from this pointer at each click, so what is entered in it after Install
    // still reaches the converter.
    muxers_ = &Muxers;
    Hooks.TSFormatConverter1Click = [this](TForm1& Form) { FormatConverter1Click(Form); };
}

void TConverterCommands::FormatConverter1Click(TForm1& Form)
{
    const bool english = Form.EnglishInterface();
    const auto translate = [&Form](const QString& German) { return Form.Language.Translate(German); };
    const auto text = [&](const QString& En, const QString& De) { return english ? En : translate(De); };
    const bool remember = ReadSettingBool(QString::fromLatin1(Setting::RememberLastPathInDialogs));
    // An empty result leaves the start folder to the dialog; a remembered folder that no longer
    // exists counts as none.
    const auto lastFolder = [remember](const char* Name) {
        const QString folder = remember ? ReadRegString(LastKey, QString::fromLatin1(Name)) : QString();
        return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
    };

    TFormatConverter converter(Form.State);
    converter.Muxers = *muxers_;
    converter.ExportAllAudioForMP4 = ReadSettingBool(QString::fromLatin1(Setting::ExportAllAudioForMP4));
    converter.MetaFileName = Form.Folders.DataFolder.isEmpty() ? Form.Folders.TemporaryFolder + QStringLiteral("tsMuxeR.meta")
                                                               : Form.Folders.DataFolder + QStringLiteral("/tsMuxeR.meta");

    const QString source = QFileDialog::getOpenFileName(&Form, text(QStringLiteral("Open source file"), QStringLiteral("Öffne Quelldatei")),
                                                        lastFolder(Last::Last_ConverterOpenDialog),
                                                        QStringLiteral("Transport Stream(*.ts)"));
    if (source.isEmpty())
        return;
    if (remember)
        WriteRegString(LastKey, QString::fromLatin1(Last::Last_ConverterOpenDialog), QFileInfo(source).absolutePath());

    Form.EnableMainMenus(false);
    running_ = true;
    bool fatal = false;
    const QString message = converter.OpenSource(source, fatal);
    const auto finish = [&] {
        running_ = false;
        Form.EnableMainMenus(true);
        Form.ShowText();
    };
    if (!message.isEmpty()) {
        // The converter reports in English, so its message serves as the key to the German text,
        // which translate carries on into the interface language. A message that is not in the
        // table is shown as it came.
        static const std::pair<const char*, const char*> German[] = {
            {"Could not detect all stream types!", "Konnte nicht alle Streamtypen erkennen!"},
            {"PCR missing!", "PCR nicht gefunden!"},
            {"Wrong start PCR detected. Please fix the stream first!",
             "Falscher Start-PCR-Wert erkannt. Bitte Stream zuerst reparieren!"},
        };
        QString shown = message;
        for (const auto& [en, de] : German)
            if (message == QLatin1String(en))
                shown = text(message, QString::fromUtf8(de));
        // Not a question: the tool goes on after the notice.
        if (fatal)
            Form.StyledMessageDlg(shown, true);
        else
            Form.WarningDlg(shown);
        if (fatal) {
            finish();
            return;
        }
    }

    TConverterForm window(converter, Form, english, translate, &Form);
    // The stored number may not fit the present target list; outside its range the dialog keeps
    // its own choice.
    const int last = ReadRegInteger(LastKey, QString::fromLatin1(Last::Last_ConverterFormat));
    if (last >= 0 && last < window.TargetList()->count())
        window.TargetList()->setCurrentIndex(last);
    window.FormShow();
    const QString startFolder = remember && !lastDestinationFolder_.isEmpty() ? lastDestinationFolder_
                                                                              : lastFolder(Last::Last_ConverterFilenameEdit1);
    // The folder alone is exchanged: with /out as start folder, /rec/film.mkv in the field becomes
    // /out/film.mkv.
    if (!startFolder.isEmpty())
        window.FileEdit()->setText(startFolder + QLatin1Char('/') + QFileInfo(window.FileEdit()->text()).fileName());
    window.sComboBox1Change();
    window.exec();
    // The dialog's result is not asked for, so folder and format are stored after a cancel too.
    if (remember) {
        lastDestinationFolder_ = QFileInfo(window.FileEdit()->text()).absolutePath();
        WriteRegString(LastKey, QString::fromLatin1(Last::Last_ConverterFilenameEdit1), lastDestinationFolder_);
    }
    WriteRegInteger(LastKey, QString::fromLatin1(Last::Last_ConverterFormat), window.TargetList()->currentIndex());
    finish();
}
