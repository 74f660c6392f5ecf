/*
 * Connects the stream panels' buttons to the stream selection held by the last analysis. A click
 * reaches a handler through the hooks set in Install, the handler asks Selection for the current
 * object, and that object does the work. It calls back into the window to show the audio order
 * numbers and to open the properties dialog. With no analysis Selection gives null and the click
 * ends there.
 */
#include "mainwindow/ui/StreamCommands.h"

#include "repair/AnalysisPipeline.h"
#include "repair/StreamSelection.h"
#include "repair/ui/StreamLngEditForm.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/Form1.h"

void TStreamCommands::Install(TMainWindowHooks& Hooks, TAnalysisCommands& Analysis)
{
    analysis_ = &Analysis;
    Hooks.SpeakerButtonClick = [this](TForm1& Form, int Slot) { AudioStreamClick(Form, Slot); };
    Hooks.TextButtonClick = [this](TForm1& Form, int Slot) { TextStreamClick(Form, Slot); };
    // The language popup opens the same dialog as the properties button, with the kind fixed to
    // text streams.
    Hooks.TextLanguageClick = [this](TForm1& Form, int Slot) { EditStreamProperties(Form, TSlotKind::Text, Slot); };
    Hooks.StreamPropertiesClick = [this](TForm1& Form, TSlotKind Kind, int Slot) { EditStreamProperties(Form, Kind, Slot); };
}

// The pointer leads into the analysis pipeline, which owns the selection. Fetch it anew for each
// click and do not keep it, since the next analysis may bring another one.
TStreamSelection* TStreamCommands::Selection(TForm1& Form)
{
    TAnalysisPipeline* pipeline = analysis_ ? analysis_->LastAnalysis(Form) : nullptr;
    if (!pipeline)
        return nullptr;
    TStreamSelection& selection = pipeline->StreamSelection;
    // Each analysis brings a selection of its own; binding on every use keeps it simple.
    selection.OnAudioOrderNumbers = [&Form](TStreamSelection&, const std::array<QString, StreamSlotCount>& Texts) {
        Form.ShowAudioOrderNumbers(Texts);
    };
    // The dialog lives for one call and gets its texts before Edit runs; Edit's result is handed
    // back to the selection as it is.
    selection.OnEditStreamProperties = [&Form](TStreamSelection&, TStreamProperties& Properties) {
        TStreamLngEditForm dialog(&Form);
        PrepareStreamPropertiesForm(Form, dialog);
        return dialog.Edit(Properties);
    };
    return &selection;
}

void TStreamCommands::AudioStreamClick(TForm1& Form, int Slot)
{
    if (TStreamSelection* selection = Selection(Form))
        selection->AudioStreamClick(Slot);
}

void TStreamCommands::TextStreamClick(TForm1& Form, int Slot)
{
    if (TStreamSelection* selection = Selection(Form))
        selection->TextStreamClick(Slot);
}

void TStreamCommands::EditStreamProperties(TForm1& Form, TSlotKind Kind, int Slot)
{
    TStreamSelection* selection = Selection(Form);
    if (!selection)
        return;
    selection->EditStreamProperties(Kind, Slot, Form.EnglishInterface(),
                                    [&Form](const QString& German) { return Form.Language.Translate(German); });
}

// Each text comes as an English and German pair, the German one being the key for Translate.
// Cancel is taken from the window's own text table instead.
void TStreamCommands::PrepareStreamPropertiesForm(TForm1& Form, TStreamLngEditForm& Dialog)
{
    const bool english = Form.EnglishInterface();
    const auto text = [&](const char* English, const char* German) {
        return english ? QString::fromLatin1(English) : Form.Language.Translate(QString::fromUtf8(German));
    };
    Dialog.SetTexts(text("Stream Properties", "Datenstrom-Eigenschaften"), text("Stream Enabled", "Stream aktiv"),
                    text("Language", "Sprache"), text("Order", "Reihenfolge"), text("TT Subtitles", "TT-Untertitel"),
                    Form.Texts().Text(QStringLiteral("CancelBtn.Caption")));
}
