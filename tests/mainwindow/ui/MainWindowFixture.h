#pragma once

#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/StartStages.h"
#include "shell/ui/UiTestApp.h"
#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/MainWindowCommands.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

// A registry and data folder of the test's own, event log entries captured.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set("TEVARO_REGISTRY", dir_ / "registry.reg");
        Set("TEVARO_MACHINE_REGISTRY", dir_ / "machine.reg");
        Set("XDG_DATA_HOME", dir_ / "data");
        Set("XDG_CONFIG_HOME", dir_ / "config");
        savedLog_ = TStartStages::EventLogWriter();
        TStartStages::EventLogWriter() = [this](const QString& Text, uint32_t Id) { Events.emplace_back(Text, Id); };
    }
    void TearDown() override
    {
        Form.reset();
        Commands.reset();
        TStartStages::EventLogWriter() = savedLog_;
        for (const char* name : {"TEVARO_REGISTRY", "TEVARO_MACHINE_REGISTRY", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            ::unsetenv(name);
    }
    static void Set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }
    QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }

    // Sets the interface language and makes the window.
    TForm1& Make(const char* Language = nullptr, TMainWindowHooks Hooks = {}, QStringList CommandLine = {})
    {
        if (Language)
            WriteRegString(SettingsKey, QStringLiteral("Language"), QString::fromLatin1(Language));
        Form = std::make_unique<TForm1>(std::move(Hooks), std::move(CommandLine));
        return *Form;
    }
    // The window as the program makes it: every command group installed. comskip may be installed on
    // the machine: the analysis is not to ask whether to run it.
    TForm1& MakeProgramWindow(const char* Language = "ENG", QStringList CommandLine = {})
    {
        if (!RegValueExists(SettingsKey, QString::fromLatin1(Setting::DialogDetectCommercialsOptions)))
            WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogDetectCommercialsOptions), 2);
        // The update check at start is not to reach out to the maker's server: a local port nobody serves.
        if (!RegValueExists(SettingsKey, QString::fromLatin1(Setting::UpdateServer)))
            WriteRegString(SettingsKey, QString::fromLatin1(Setting::UpdateServer), QStringLiteral("http://127.0.0.1:1"));
        Commands = std::make_unique<TMainWindowCommands>();
        TMainWindowHooks hooks;
        Commands->Install(hooks);
        return Make(Language, std::move(hooks), std::move(CommandLine));
    }
    template <class T>
    T* Child(const char* name) const
    {
        return Form->findChild<T*>(QString::fromLatin1(name));
    }

    // Runs Action on the next modal dialog once it is open.
    static void OnNextModal(std::function<void(QWidget*)> Action)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, Action] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll->stop();
                poll->deleteLater();
                Action(modal);
            }
        });
        poll->start(10);
    }

    // Runs Command, answering every message box it opens with its default button; their texts in order.
    static QStringList Answering(const std::function<void()>& Command)
    {
        QStringList texts;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&texts] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                if (QAbstractButton* button = box->defaultButton())
                    button->click();
                else
                    box->reject();
            }
        });
        answer.start(10);
        Command();
        return texts;
    }

    // A hook for a dialog that is ready to be shown: Drive runs on it once its modal loop waits for the user.
    template <class TDialog>
    static std::function<void(TDialog&)> OnceShown(std::function<void(TDialog&)> Drive)
    {
        return [Drive](TDialog& Dialog) { QTimer::singleShot(0, &Dialog, [&Dialog, Drive] { Drive(Dialog); }); };
    }

    testsupport::TempDir dir_;
    // Outlive the window.
    std::unique_ptr<TMainWindowCommands> Commands;
    std::unique_ptr<TForm1> Form;
    std::vector<std::pair<QString, uint32_t>> Events;
    TStartStages::TEventLogWriter savedLog_;
};
