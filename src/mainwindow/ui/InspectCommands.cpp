/*
 * Lets the user pick a stream file and look into it, either as packets in a modal editor or as a
 * bandwidth measurement. Install fills the hooks with callbacks that capture this object and keeps
 * a pointer to the open commands. The packet editor's menu click hands the chosen file to those
 * commands, while ShowPacketEditor takes a file together with a finished packet list.
 */
#include "mainwindow/ui/InspectCommands.h"

#include "analysis/RecordingState.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "tools/ui/BandwidthForm.h"
#include "tools/ui/PacketEditorForm.h"
#include "tools/ui/ToolDialogs.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>

namespace {

// absolutePath drops the file name, so D:/rec/a.ts leaves D:/rec as the dialogs' folder; with the
// setting off the previous folder stays.
void RememberFolder(TForm1& Form, const QString& FileName)
{
    if (ReadRegBool(SettingsKey, QString::fromLatin1(Setting::RememberLastPathInDialogs)))
        Form.SetOpenDialogFolder(QFileInfo(FileName).absolutePath());
}

TPacketEditorForm::TTexts EditorTexts(TForm1& Form)
{
    TPacketEditorForm::TTexts texts;
    // The German literals below are the lookup keys for Translate; for English the default texts
    // of TTexts stay in place.
    if (Form.EnglishInterface())
        return texts;
    auto t = [&Form](const char* German) { return Form.Language.Translate(QString::fromUtf8(German)); };
    texts.NotFound = t("Nicht gefunden");
    texts.Length = t("Länge");
    texts.Type = t("Typ");
    texts.PesTimer = t("PES Timer");
    texts.AdaptationField = t("Adaptation Field");
    texts.TsHeader = t("TS-Header");
    texts.Error = t("FEHLER");
    texts.PacketNumber = t("Paketnummer");
    texts.Offset = t("Offset");
    return texts;
}

} // namespace

void TInspectCommands::Install(TMainWindowHooks& Hooks, TOpenCommands& Open)
{
    open_ = &Open;
    Hooks.PacketEditor1Click = [this](TForm1& Form) { PacketEditor1Click(Form); };
    Hooks.ShowPacketEditor = [this](TForm1& Form, const QString& Name, const std::vector<int64_t>& Packets) {
        ShowPacketEditor(Form, Name, Packets);
    };
    Hooks.BandwidthMeter1Click = [this](TForm1& Form) { BandwidthMeter1Click(Form); };
}

void TInspectCommands::PacketEditor1Click(TForm1& Form)
{
    const QString name = TToolDialogs::OpenStreamFile(&Form, Form.OpenDialogFolder());
    if (name.isEmpty())
        return;
    QApplication::processEvents();
    Form.State.ResetRecordingState();
    QApplication::processEvents();
    RememberFolder(Form, name);
    if (open_ && open_->OpenPacketEditor)
        open_->OpenPacketEditor(Form, name);
}

void TInspectCommands::ShowPacketEditor(TForm1& Form, const QString& FileName, const std::vector<int64_t>& Packets)
{
    TPacketEditorForm editor(&Form);
    editor.SetTexts(EditorTexts(Form));
    if (editor.Open(FileName, Packets))
        editor.exec();
}

void TInspectCommands::BandwidthMeter1Click(TForm1& Form)
{
    const QString name = TToolDialogs::OpenFile(&Form, QStringLiteral("OpenDialog_Converter"), Form.OpenDialogFolder(),
                                                QStringLiteral("Transport Stream(*.ts)|*.ts"));
    if (name.isEmpty())
        return;
    RememberFolder(Form, name);
    TBandwidthForm window(&Form);
    if (!window.Measure(Form.State, name))
        return;
    // The window stays open, not modal, until the person closes it.
    if (window.isVisible()) {
        // The window lives on the stack, so returning before it is closed would destroy it while
        // it is on screen. One that is no longer visible may have emitted finished already, and
        // the loop would then never quit.
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
