#include "mainwindow/ui/ProgramEntry.h"

#include "mainwindow/ui/Form1.h"
#include "mainwindow/ui/MainWindowCommands.h"
#include "platform/NativeFileName.h"
#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "shell/StartStages.h"
#include "shell/ui/Form5.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <typeinfo>

TProgramEntry::TProgramEntry() = default;

TProgramEntry::~TProgramEntry()
{
    // The About box belongs to the entry, the main window only borrows it.
    if (form1_)
        form1_->SetAboutBox(nullptr);
    form5_.reset();
    form1_.reset();
}

int TProgramEntry::Start(const QStringList& CommandLine)
{
    stages_.WriteBootStage(BootStageEntry);
    // Every platform the program is built for runs it; the stage is kept for the reports' numbering.
    stages_.WriteBootStage(BootStagePlatform);

    stages_.WriteBootStage(BootStageApplication);
    QCoreApplication::setApplicationName(QStringLiteral("Tevaro"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tevaro"));

    stages_.WriteBootStage(BootStageMainForm);
    try {
        form1_ = std::make_unique<TForm1>(Hooks, CommandLine);
    } catch (const std::exception& e) {
        TStartStages::ReportEvent(TStartStages::MainFormErrorText(QString::fromLocal8Bit(e.what())), EventIdMainForm);
        std::fprintf(stderr, "Tevaro: the main window could not be created: %s\n", e.what());
        return 1;
    }

    stages_.WriteBootStage(BootStageProductKey);
    if (!RegKeyExists(ProductKey)) {
        // The stage writes make the key; without it the settings cannot be kept.
        std::fprintf(stderr, "Tevaro: the settings store cannot be written.\n");
        return 1;
    }

    // The streams-not-removed window is made by the preserve button when first needed, and kept.
    stages_.WriteBootStage(BootStageTrashForm);
    stages_.WriteBootStage(BootStageShortInfoForm);
    form1_->CreateShortInfoWindow();

    // The main window put in the library texts as soon as it chose the language; the stage keeps its number.
    stages_.WriteBootStage(BootStageLibraryTexts);

    stages_.WriteBootStage(BootStageAboutBox);
    if (form1_->TerminateRequested())
        return 1;
    form5_ = std::make_unique<TForm5>(form1_.get());
    form1_->SetAboutBox(form5_.get());

    stages_.WriteBootStage(BootStageLogWindow);
    form1_->CreateLogWindow();

    stages_.WriteBootStage(BootStageReady);
    return form1_->TerminateRequested() ? 1 : 0;
}

int TProgramEntry::Run()
{
    if (!form1_)
        return 1;
    stages_.WriteBootStage(BootStageMessageLoop);
    form1_->show();
    try {
        QApplication::exec();
    } catch (const std::exception& e) {
        stages_.ReportLoopException(QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what()), 0);
        return 1;
    }
    return 0;
}

int MainProgramBlock(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Made before the entry, so that it outlives the window.
    TMainWindowCommands commands;
    TProgramEntry entry;
    commands.Install(entry.Hooks);
    // A recording named with bytes that are no UTF-8 stays reachable: the arguments are read as file names.
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << FileNameFromBytes(QByteArray(argv[i]));
    const int started = entry.Start(parameters);
    if (started != 0)
        return started;
    return entry.Run();
}
