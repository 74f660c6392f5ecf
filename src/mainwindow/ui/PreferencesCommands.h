#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <functional>

class TForm1;
class TLangEditForm;
class TMediaCommands;
class TSettingsForm;
struct TSettingsFormSetup;

// Settings > Preferences: the preferences window over the settings, what its OK changes in the running
// window (log window, temporary folder, no-preview flag, tool discovery, skin options), the language
// editor it hands over to, and the restart a new language or a saved language file needs.
class TPreferencesCommands {
public:
    // Sets Preferences1Click; Media tells where the outside programs and elements are. The objects must
    // outlive the window.
    void Install(TMainWindowHooks& Hooks, TMediaCommands& Media);

    void Preferences1Click(TForm1& Form);

    // What the window hands the preferences: folders, language, the outside programs and elements.
    TSettingsFormSetup SettingsSetup(TForm1& Form);
    // The language editor's opening steps.
    static void PrepareLanguageEditor(TForm1& Form, TLangEditForm& Editor);

    // Ends the program and starts it anew (the window closes first, so that it keeps its place).
    std::function<void(TForm1& Form)> Restart;
    // Called with each dialog once it is prepared, before it is shown (tests drive the dialogs here).
    std::function<void(TSettingsForm& Dialog)> OnSettingsFormReady;
    std::function<void(TLangEditForm& Editor)> OnLanguageEditorReady;

private:
    void TakeOverSettings(TForm1& Form, const TSettingsForm& Dialog);

    TMediaCommands* media_ = nullptr;
};
