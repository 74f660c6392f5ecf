/*
 * Builds the main window, shows the recording state in it and serves as the host through which the
 * engine reports steps and progress and asks its questions. Menu entries, buttons, keys and timers
 * mostly end in hooks, functions set from outside that get the window as argument. Work started by
 * a hook keeps the window answering through ProcessMessages or ProgressTick, so handlers can run
 * in the middle of it. Many widgets are looked up again by object name, which makes those names
 * part of the working code.
 */
#include "mainwindow/ui/Form1.h"

#include "shell/FileDialogFilter.h"

#include "analysis/ComSkip.h"
#include "analysis/RecentFiles.h"
#include "analysis/TeletextProgrammes.h"
#include "platform/ProcessPriority.h"
#include "platform/RegistryHelpers.h"
#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SystemHelpers.h"
#include "platform/SoundPlayer.h"
#include "platform/WindowPositions.h"
#include "shell/DecisionPolicy.h"
#include "shell/ProgramVersion.h"
#include "shell/RegistrySettingLookup.h"
#include "shell/StartStages.h"
#include "shell/StepStatus.h"
#include "shell/ui/Form2.h"
#include "shell/ui/Form3.h"
#include "shell/ui/Form5.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/LogoLabel.h"
#include "shell/ui/ProgramPictures.h"
#include "shell/ui/ProgramStyle.h"
#include "shell/ui/QvImage.h"
#include "shell/ui/ShortInfoForm.h"
#include "shell/ui/StyledMessageBox.h"
#include "shell/ui/zymButton.h"
#include "timeline/ui/sTimeLineView.h"
#include "toolkit/TimeHelpers.h"

#include <QActionGroup>
#include <QComboBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// The maker's pages (German and English).
const char* const HomePageGerman = "https://www.quorvin.de/tevaro/";
const char* const HomePageEnglish = "https://www.quorvin.de/tevaro/en/";
const char* const FaqPageGerman = "https://www.quorvin.de/tevaro/faq/";
const char* const FaqPageEnglish = "https://www.quorvin.de/tevaro/en/faq/";
const char* const ForumPageGerman = "https://forum.quorvin.de/";
const char* const ForumPageEnglish = "https://forum.quorvin.de/en/";

// Names of the analysis steps in the text table, in the order of AnalysisStepRows.
const std::array<const char*, 11> StepTextNames = {
    "GarbageScanStep", "PIDScanStep", "PATScanStep", "PMTScanStep", "PATRebuildStep", "PCRCheckStep",
    "PMTRebuildStep", "StartEndCheckStep", "VideoDetailsStep", "AudioDetailsStep", "StreamDetailsStep"};

// Timers of the window: name, interval, and whether it is a deferred one-shot step.
struct TTimerSpec {
    const char* Name;
    int Interval;
    bool OneShot;
    // Names a member of the hook table instead of holding a function, so the hook that is set when
    // the timer fires is the one called, also after SetHooks.
    TMainWindowHooks::TAction TMainWindowHooks::*Hook;
};
// For a one-shot entry the interval is the delay SetTimerEnabled uses. A null hook means that the
// table gives no step: OrbTimer is handled by the window itself, and a step for PCRWrapFixTimer
// has to come through StartOneShot. At the first activation with a command line the delays also
// make an order, as GettingSystemInfoTimer falls due after 200 ms and ParameterStartTimer after
// 250 ms.
const std::array<TTimerSpec, 11> TimerSpecs = {{
    {"UpdateLabelTimer", 500, false, &TMainWindowHooks::UpdateLabelTimerTimer},
    {"ParameterStartTimer", 250, true, &TMainWindowHooks::RunCommandLine},
    {"GettingSystemInfoTimer", 200, true, &TMainWindowHooks::GettingSystemInfo},
    {"ThreadedTimer1", 6000, false, &TMainWindowHooks::ThreadedTimer1Timer},
    {"StartLowLevelTimer", 7500, true, &TMainWindowHooks::StartLowLevelTimerTimer},
    {"RunBatchTimer", 300, false, &TMainWindowHooks::RunBatchJobs},
    {"OrbTimer", 100, false, nullptr},
    {"MultiFileRestartTimer", 500, true, &TMainWindowHooks::MultiFileRestart},
    {"ErrorAreaCuttingTimer", 500, true, &TMainWindowHooks::ErrorAreaCutting},
    {"SingleFileRestartTimer", 500, true, &TMainWindowHooks::SingleFileRestart},
    {"PCRWrapFixTimer", 500, true, nullptr},
}};

// Null for a name outside the table; such a timer can still exist, made by StartOneShot.
const TTimerSpec* FindTimerSpec(const QString& name)
{
    for (const TTimerSpec& spec : TimerSpecs)
        if (name == QLatin1String(spec.Name))
            return &spec;
    return nullptr;
}

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QString WithoutAmpersand(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The font size a step's result was made with; a long result (a German failure text) is drawn smaller.
const char* const ResultPointSize = "resultPointSize";

// A step's result in the width of its row: in its own size when it fits, else as much smaller as it needs,
// down to three quarters of it; what does not fit even then breaks into a second line.
void FitStepResult(QLabel& Result)
{
    // A label without the property reads as 0 and is left alone, which is how the step names pass
    // through SetStepText with their size unchanged.
    const double full = Result.property(ResultPointSize).toDouble();
    const int room = Result.contentsRect().width();
    if (full <= 0 || room <= 0)
        return;
    QFont font = Result.font();
    font.setPointSizeF(full);
    const int need = QFontMetrics(font).horizontalAdvance(Result.text());
    const bool shrink = need > room;
    // With a full size of 9, room for 100 and a need of 120 the size becomes 9 * 100 / 120 - 0.1 =
    // 7.4. With a need of 160 the floor of 6.75 holds, the text is still about 120 wide, and the
    // line below turns word wrap on.
    if (shrink)
        font.setPointSizeF(std::max(full * 0.75, full * room / need - 0.1));
    Result.setWordWrap(shrink && QFontMetrics(font).horizontalAdvance(Result.text()) > room);
    // A new font makes the label lay itself out again, and a resize that follows comes back here
    // through eventFilter; an unchanged font is therefore not set.
    if (font != Result.font())
        Result.setFont(font);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation

TForm1::TForm1(TMainWindowHooks Hooks, QStringList CommandLine, QWidget* parent)
    : QMainWindow(parent),
      State(*this, RegistrySettingLookup()),
      hooks_(std::move(Hooks)),
      commandLine_(std::move(CommandLine))
{
    setObjectName(QStringLiteral("Form1"));
    setMinimumSize(600, 640);
    resize(600, 680);

    BuildMenus();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 0);
    outer->setSpacing(0);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);
    BuildAnalysisPanel(central);
    middle->addWidget(analysisBox_);
    middle->addWidget(BuildStreamsArea(central), 1);
    outer->addLayout(middle, 1);
    auto* spacer = new QWidget(central);
    spacer->setObjectName(QStringLiteral("sPanel8"));
    spacer->setFixedHeight(8);
    outer->addWidget(spacer);
    outer->addWidget(BuildButtonBar(central));
    setCentralWidget(central);
    BuildStatusBar();
    BuildTimers();

    // The keyboard map looks at every key of the user-interface thread before the controls do.
    qApp->installEventFilter(this);

    // Set after the panels are built, because RenderStreamPanel writes into their widgets. From
    // here on a change in the stream slots draws itself.
    State.StreamSlots.OnPanelChanged = [this](TStreamSlots&, TSlotKind Kind, int Slot) { RenderStreamPanel(Kind, Slot); };

    FormCreate();
    UpdateHookedEntries();
}

// Both links lead back into this object: the application would go on offering events to the
// filter, and a changed slot would draw into panels that are being destroyed.
TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    State.StreamSlots.OnPanelChanged = nullptr;
}

// The order carries meaning. The data folder is set before the language choice that takes it, the
// language is chosen before the question about left-over files, and SetupFolders precedes that
// question and the copies into State. A data folder that fails its check is emptied, and the last
// lines turn the empty name into a request to end the program.
void TForm1::FormCreate()
{
    // Floating-point exceptions stay masked (the default of the platform); the skin options follow.
    State.SetTexts(&Language.Texts);
    Folders.SetDataFolder(CommonAppDataFolder());
    // Asked once at the start: reading the histories and writing the default settings both depend
    // on the key having existed then, not on what later steps may write.
    const bool keyExists = RegKeyExists(ProductKey);
    SetAbortRequested(false);

    const QString language = TLanguageChoice::StoredOrLocaleLanguage(State.Settings());
    std::optional<int> prLcid;
    if (RegValueExists(SettingsKey, QString::fromLatin1(Setting::LanguagePrLCID)))
        prLcid = ReadRegInteger(SettingsKey, QString::fromLatin1(Setting::LanguagePrLCID));
    Language.ChooseLanguage(language, prLcid, Folders.DataFolder);
    // The questions asked while the window is made (left-over temporary files) have Qt's buttons: they speak
    // the chosen language from here on.
    Language.ApplyLibraryTexts();

    if (QAction* viewer = findChild<QAction*>(QStringLiteral("TeletextViewer1")))
        viewer->setVisible(ReadSettingBool(QString::fromLatin1(Setting::EnableTeletextViewer)));

    ShowIntroPanel(true);
    SetOrbActive(false);
    Folders.ProgramFolder = ProgramFolder();
    if (hooks_.FillKnownFilterLists)
        hooks_.FillKnownFilterLists(*this);

    RestorePriority();
    CheckPriorityMenu();

    skinDisabled_ = ReadSettingBool(QString::fromLatin1(Setting::DisableFormSkin));
    ApplyStyleSheet();
    ApplySkinOptions();
    setWindowTitle(QStringLiteral("Quorvin Tevaro ") + GetVersionText());
    setAcceptDrops(true);
    updateCheckEnabled_ = ReadSettingBool(QString::fromLatin1(Setting::UpdateCheck));

    Folders.SetupFolders(ReadSettingString(QString::fromLatin1(Setting::TempFolder)));

    if (keyExists) {
        TRecentFiles recent(State.Settings());
        recent.TrimHistoryLists(Last::FileOpenedHistory, Setting::MenuFileOpenedHistoryCount);
        recent.TrimHistoryLists(Last::FileResultHistory, Setting::MenuFileCreatedHistoryCount);
        // The history values may be damaged; a bad value leaves its menu empty.
        fileOpenedHistory_ = recent.ReadList(Last::FileOpenedHistory);
        fileResultHistory_ = recent.ReadList(Last::FileResultHistory);
    }
    BuildHistoryMenus();

    const int leftOver = Folders.LeftOverTempFileCount();
    if (leftOver > 0) {
        TDecisionPolicy policy(*this, RegistrySettingLookup());
        const QString question = Folders.DeleteTempFilesQuestion(leftOver, EnglishInterface(), Language.LngMod.LDB);
        if (policy.Decide(TQuestion::DeleteTemporaryFiles, question))
            Folders.DeleteTempFiles();
    }
    State.TemporaryFolder = Folders.TemporaryFolder;
    State.MultiFileListName = Folders.MultiFileListName;
    State.PatPmtFileName = Folders.PatPmtFileName;
    Folders.ClearDownloadFolder();

    Language.ApplyInterfaceTexts([this](const QString& Target, const QString& Text) { ApplyInterfaceText(Target, Text); });
    State.StreamSlots.SetInterfaceTexts(&Language.Texts, EnglishInterface());

    if (updateCheckEnabled_ && hooks_.StartUpdateCheck) {
        hooks_.StartUpdateCheck(*this);
        SetTimerEnabled(QStringLiteral("ThreadedTimer1"), true);
    }

    State.StreamSlots.DisableAllPanels();
    ResetStepStatus();
    ReapplyLayout();

    noPreviewMode_ = ReadSettingBool(QString::fromLatin1(Setting::NoPreview));

    if (!Folders.CheckAppDataFolder()) {
        const QString text = Folders.DataFolderErrorText();
        TStartStages::ReportEvent(text, EventIdDataFolder);
        // The window is not on screen yet, so the box gets no parent. The text breaks its lines
        // with carriage returns, which are turned into the line feeds Qt draws as breaks.
        QMessageBox::critical(nullptr, QStringLiteral("Tevaro"), QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        Folders.DataFolder.clear();
    }

    if (hooks_.FindTools)
        hooks_.FindTools(*this);
    // Without an installed ComSkip the entry is left out of the menu, not just greyed.
    if (QAction* comSkip = findChild<QAction*>(QStringLiteral("ComSkip2")))
        comSkip->setVisible(!TComSkip::InstalledProgram(Folders.ProgramFolder, State.Settings()).isEmpty());
    EnableEditMenu(false);

    // Without a remembered folder the open dialog would start in the working folder, which is wherever
    // the program was started from (its build folder, "/"): the user's videos, or home. (The save dialog
    // proposes the recording's own folder.)
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Home is the fallback when the system names no video folder or one that does not exist. A
    // remembered folder below replaces this start if it is still there.
    openDialogFolder_ = !videos.isEmpty() && QFileInfo(videos).isDir() ? videos : QDir::homePath();
    if (ReadSettingBool(QString::fromLatin1(Setting::RememberLastPathInDialogs))) {
        const QString open = ReadRegString(LastKey, QString::fromLatin1(Last::Last_OpenDialog1));
        if (!open.isEmpty() && QFileInfo(open).isDir())
            openDialogFolder_ = open;
        const QString save = ReadRegString(LastKey, QString::fromLatin1(Last::Last_SaveDialog1));
        if (!save.isEmpty() && QFileInfo(save).isDir())
            saveDialogFolder_ = save;
    }

    if (keyExists)
        WriteDefaultSettings();

    if (Folders.DataFolder.isEmpty())
        terminateRequested_ = true;
}

// An empty entry in the text table falls back to the built-in filter text before the conversion
// into Qt's form.
QString TForm1::OpenDialogFilter() const
{
    const QString filter = Texts().Text(QStringLiteral("OpenDialog1.Filter"));
    return TFileDialogFilter::ToQt(filter.isEmpty() ? TMainWindowTexts::OpenDialogFilter(nullptr) : filter);
}

QString TForm1::GetVersionText()
{
    return ProgramVersionText();
}

// Replaces the whole table. The connections made in BuildMenus read the hook at the click, so none
// has to be made again and just the enabled states need refreshing.
void TForm1::SetHooks(TMainWindowHooks Hooks)
{
    hooks_ = std::move(Hooks);
    UpdateHookedEntries();
}

// A second call keeps the existing window with its log. A new one is placed by the main window's
// frame straight away.
void TForm1::CreateLogWindow()
{
    if (form3_)
        return;
    form3_ = new TForm3(this);
    FollowWithLogWindow();
}

void TForm1::CreateShortInfoWindow()
{
    if (!shortInfo_)
        shortInfo_ = new TShortInfoForm(centralWidget());
}

TShortInfoForm* TForm1::ShortInfoWindow() const
{
    return shortInfo_;
}

// Empty Text is the way to take the window down. It is hidden, not deleted, and a later call with
// text fills and centres the same window.
void TForm1::ShowShortInfo(const QString& Text, const QString& Detail)
{
    if (Text.isEmpty()) {
        if (shortInfo_)
            shortInfo_->hide();
        return;
    }
    CreateShortInfoWindow();
    shortInfo_->SetInfoText(Text);
    shortInfo_->SetSecondText(Detail);
    shortInfo_->ShowShortInfoCentered();
}

// Gives the view the cut areas in the time line's clock. The factor 300 leads from the 90 kHz of
// presentation times to the 27 MHz of the PCR: one second is 90000 * 300 = 27000000. Without cut
// areas an empty list is passed on, and nothing happens when the view is missing.
void TForm1::ShowAlignedAreas()
{
    auto* view = findChild<TsTimeLineView*>(QStringLiteral("sTimeLine1"));
    if (!view)
        return;
    std::vector<std::pair<int64_t, int64_t>> areas;
    // The areas' clock values are on the recording's continued clock, whose origin is the time line's start.
    const auto onTimeLine = [this](int64_t Pts) { return State.ClockStretches.TimeOf(Pts) * 300; };
    for (int i = 0; i < State.CutAreas.Count(); ++i)
        areas.emplace_back(onTimeLine(State.CutAreas[i].InPts), onTimeLine(State.CutAreas[i].OutPts));
    view->SetAlignedAreas(std::move(areas));
}

// ---------------------------------------------------------------------------------------------------------
// Layout

void TForm1::BuildMenus()
{
    // A null Hook marks an entry that is connected by hand further down. It is not entered in
    // hookedActions_, so UpdateHookedEntries leaves its enabled state alone.
    struct TItem {
        const char* Name;
        const char* Caption;
        TMainWindowHooks::TAction TMainWindowHooks::*Hook;
        const char* Shortcut;
    };
    // The actions belong to the window and carry the object names by which FormCreate,
    // ApplyInterfaceText and the code below find them. The captions are English defaults that the
    // language texts replace later.
    auto addItems = [this](QMenu* menu, std::initializer_list<TItem> items) {
        for (const TItem& item : items) {
            auto* action = new QAction(QString::fromUtf8(item.Caption), this);
            action->setObjectName(QString::fromLatin1(item.Name));
            if (item.Shortcut)
                action->setShortcut(QKeySequence(QString::fromLatin1(item.Shortcut)));
            menu->addAction(action);
            if (item.Hook) {
                hookedActions_.insert(action, item.Hook);
                const auto hook = item.Hook;
                connect(action, &QAction::triggered, this, [this, hook] { CallHook(hook); });
            }
        }
    };
    // The menu's own action gets the name with "Action" added, so that the plain name stands for
    // the menu itself.
    auto addMenu = [this](QWidget* owner, const char* name, const char* caption) {
        auto* menu = new QMenu(QString::fromUtf8(caption), this);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        if (auto* bar = qobject_cast<QMenuBar*>(owner))
            bar->addMenu(menu);
        else if (auto* parentMenu = qobject_cast<QMenu*>(owner))
            parentMenu->addMenu(menu);
        return menu;
    };

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    fileMenu_ = addMenu(bar, "Datei1", "File");
    addItems(fileMenu_, {{"Open2", "Open", &TMainWindowHooks::Open2Click, "O"},
                         {"Open3", "Open multiple files", &TMainWindowHooks::Open3Click, "M"},
                         {"Reopen1", "Reopen", &TMainWindowHooks::Reopen1Click, "R"},
                         {"Opencutted1", "Open trimmed", &TMainWindowHooks::Opencutted1Click, "T"},
                         {"Openbatch1", "Open batch", &TMainWindowHooks::Openbatch1Click, "B"}});
    findChild<QAction*>(QStringLiteral("Reopen1"))->setVisible(false);
    lastFilesMenu_ = addMenu(fileMenu_, "Lastopenedfiles1", "Last files");
    lastCreatedMenu_ = addMenu(fileMenu_, "Lastprocessedfiles1", "Last created");
    fileMenu_->addSeparator();
    addItems(fileMenu_, {{"Opnelastlog1", "Open last log", nullptr, nullptr}});
    fileMenu_->addSeparator();
    addItems(fileMenu_, {{"Close1", "Close", nullptr, nullptr}});
    connect(findChild<QAction*>(QStringLiteral("Opnelastlog1")), &QAction::triggered, this, [this] { Opnelastlog1Click(); });
    connect(findChild<QAction*>(QStringLiteral("Close1")), &QAction::triggered, this, [this] { close(); });

    editMenu_ = addMenu(bar, "Bearbeiten1", "Edit");
    QMenu* detect = addMenu(editMenu_, "DetectCommercials1", "Detect commercials");
    addItems(detect, {{"AC3Mode1", "AC3 mode", &TMainWindowHooks::AC3Mode1Click, nullptr},
                      {"AspectRatioMode1", "Aspect/Ratio-Mode", &TMainWindowHooks::AspectRatioMode1Click, nullptr},
                      {"ComSkip2", "ComSkip", &TMainWindowHooks::ComSkip2Click, nullptr}});
    addItems(editMenu_, {{"SearchScrambled1", "Search for scrambled areas", &TMainWindowHooks::SearchScrambled1Click, nullptr}});

    settingsMenu_ = addMenu(bar, "Einstellungen1", "Settings");
    addItems(settingsMenu_, {{"Preferences1", "Preferences", &TMainWindowHooks::Preferences1Click, nullptr}});
    QMenu* priority = addMenu(settingsMenu_, "Priority1", "Priority");
    priorityGroup_ = new QActionGroup(this);
    priorityGroup_->setExclusive(true);
    // The number is kept as the action's data for CheckPriorityMenu to compare with. After a click
    // the tick is set from the priority the process really has, so a change that did not take
    // effect is not shown as made.
    for (int n = 1; n <= 6; ++n) {
        const TPriorityClass cls = PriorityNumberToClass(n);
        auto* action = new QAction(QString::fromLatin1(PriorityClassCaption(cls)), this);
        // "Priority1" is the menu itself.
        action->setObjectName(QStringLiteral("Priority%1Item").arg(n));
        action->setCheckable(true);
        action->setData(n);
        priorityGroup_->addAction(action);
        priority->addAction(action);
        connect(action, &QAction::triggered, this, [this, cls] {
            SetProcessPriority(cls);
            CheckPriorityMenu();
        });
    }

    toolsMenu_ = addMenu(bar, "Tools1", "Tools");
    addItems(toolsMenu_, {{"RawCutter1", "Raw Cutter", &TMainWindowHooks::RawCutter1Click, nullptr},
                          {"FileMerger1", "File Merger", &TMainWindowHooks::FileMerger1Click, nullptr}});
    QMenu* index = addMenu(toolsMenu_, "TSIndexCreator1", "TS Index Creator");
    addItems(index, {{"Enigma1", "Enigma (.ap, .sc)", &TMainWindowHooks::Enigma1Click, nullptr}});
    addItems(toolsMenu_, {{"TSFormatConverter1", "TS Format Converter", &TMainWindowHooks::TSFormatConverter1Click, nullptr}});
    QMenu* experts = addMenu(toolsMenu_, "Experts1", "Experts");
    addItems(experts, {{"PacketEditor1", "TS Packet Editor", &TMainWindowHooks::PacketEditor1Click, nullptr},
                       {"BandwidthMeter1", "TS Bandwidth-Meter", &TMainWindowHooks::BandwidthMeter1Click, nullptr},
                       {"PacketFilter1", "TS Packet Filter", &TMainWindowHooks::PacketFilter1Click, nullptr},
                       {"Demultiplexer1", "Demultiplexer", &TMainWindowHooks::Demultiplexer1Click, nullptr},
                       {"Remultiplexer1", "Remultiplexer", &TMainWindowHooks::Remultiplexer1Click, nullptr},
                       {"PCRRebuilder1", "PCR Rebuilder", &TMainWindowHooks::PCRRebuilder1Click, nullptr},
                       {"TeletextViewer1", "Teletext Viewer", &TMainWindowHooks::TeletextViewer1Click, nullptr}});
    findChild<QAction*>(QStringLiteral("PCRRebuilder1"))->setVisible(false);
    QMenu* internal = addMenu(toolsMenu_, "Internal1", "Internal");
    static const char* const internalTools[] = {"TS Packet Protocoll",     "TS Packet Timing",        "PES Packet Protocoll",
                                                "TS Duplicate Finder",     "TS packet size detector", "TS Sync byte detector",
                                                "TS Low Level Structur Fix"};
    // The hook receives the tool's number counted from 1, so the order of the captions above is
    // tied to the numbers the hook expects.
    for (int tool = 1; tool <= 7; ++tool) {
        auto* action = new QAction(QString::fromLatin1(internalTools[tool - 1]), this);
        action->setObjectName(QStringLiteral("InternalTool%1").arg(tool));
        internal->addAction(action);
        connect(action, &QAction::triggered, this, [this, tool] {
            if (hooks_.InternalToolClick)
                hooks_.InternalToolClick(*this, tool);
        });
    }
    toolsMenu_->addSeparator();
    addItems(toolsMenu_, {{"DriveTool1", "Disk Tool", &TMainWindowHooks::DriveTool1Click, nullptr}});

    QMenu* help = addMenu(bar, "Help1", "Help");
    addItems(help, {{"Hilfe1", "Help", nullptr, nullptr},
                    {"FAQ1", "FAQ", nullptr, nullptr},
                    {"SupportForum1", "Support Forum", nullptr, nullptr},
                    {"Changes1", "Changes Log", nullptr, nullptr}});
    help->addSeparator();
    addItems(help, {{"CheckforUpdates1", "Check for Updates", &TMainWindowHooks::CheckforUpdates1Click, nullptr}});
    help->addSeparator();
    addItems(help, {{"About", "About", nullptr, nullptr}});
    connect(findChild<QAction*>(QStringLiteral("Hilfe1")), &QAction::triggered, this, [this] { Hilfe1Click(); });
    connect(findChild<QAction*>(QStringLiteral("Changes1")), &QAction::triggered, this, [this] { Changes1Click(); });
    connect(findChild<QAction*>(QStringLiteral("About")), &QAction::triggered, this, [this] { AboutClick(); });
    // The language number is read at the click, so a change of language counts without building
    // the menu again: 7 opens the German page, another value the English one.
    auto openPage = [this](const char* german, const char* english) {
        const bool germanPage = ReadRegInteger(SettingsKey, QString::fromLatin1(Setting::LanguagePrLCID)) == 7;
        OpenWebPage(QUrl(QString::fromLatin1(germanPage ? german : english)));
    };
    connect(findChild<QAction*>(QStringLiteral("FAQ1")), &QAction::triggered, this,
            [openPage] { openPage(FaqPageGerman, FaqPageEnglish); });
    connect(findChild<QAction*>(QStringLiteral("SupportForum1")), &QAction::triggered, this,
            [openPage] { openPage(ForumPageGerman, ForumPageEnglish); });
}

void TForm1::BuildAnalysisPanel(QWidget* parent)
{
    analysisBox_ = new QGroupBox(QStringLiteral("Analysis"), parent);
    analysisBox_->setObjectName(QStringLiteral("sGroupBox7"));
    auto* layout = new QVBoxLayout(analysisBox_);
    layout->setContentsMargins(6, 10, 6, 6);
    layout->setSpacing(4);
    const auto& rows = AnalysisStepRows();
    // stepRows_, StepTextNames and AnalysisStepRows share one index. A step that is added or moved
    // needs the same place in all three, or texts land in the wrong row.
    for (size_t i = 0; i < rows.size(); ++i) {
        const TAnalysisStepRow& r = rows[i];
        auto* row = new QFrame(analysisBox_);
        row->setObjectName(QString::fromLatin1(r.StepLabel) + QStringLiteral("Row"));
        auto* grid = new QVBoxLayout(row);
        grid->setContentsMargins(8, 2, 8, 2);
        grid->setSpacing(0);
        QLabel* step = MakeLabel(QString::fromLatin1(r.StepLabel), QString::fromLatin1(r.Caption), row);
        QLabel* result = MakeLabel(QString::fromLatin1(r.ResultLabel), QString(), row);
        QFont bold = step->font();
        bold.setBold(true);
        step->setFont(bold);
        QFont small = result->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        result->setFont(small);
        // FitStepResult starts from this size on each call. Starting from the label's present font
        // would keep a text small once it had been shrunk.
        result->setProperty(ResultPointSize, small.pointSizeF());
        // The last row names the stream type, with TS as its standing text; ResetStepStatus spares
        // that label when it clears the results.
        if (i == rows.size() - 1) {
            step->setAlignment(Qt::AlignHCenter);
            result->setAlignment(Qt::AlignHCenter);
            result->setText(QStringLiteral("TS"));
        }
        auto* top = new QHBoxLayout;
        top->setSpacing(4);
        top->addWidget(step, 1);
        // The two rebuild rows get a NEW mark beside the step name. It starts hidden, and
        // ResetStepStatus hides it again.
        if (qstrcmp(r.ResultLabel, "PATRebuildLabel") == 0 || qstrcmp(r.ResultLabel, "PMTRebuildLabel") == 0) {
            QLabel* mark = MakeLabel(qstrcmp(r.ResultLabel, "PATRebuildLabel") == 0 ? QStringLiteral("NewPatLabel")
                                                                                     : QStringLiteral("NewPmtLabel"),
                                     QStringLiteral("NEW"), row);
            mark->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(TProgramStyle::NewMarkColour)));
            mark->hide();
            top->addWidget(mark);
            (qstrcmp(r.ResultLabel, "PATRebuildLabel") == 0 ? newPatLabel_ : newPmtLabel_) = mark;
        }
        grid->addLayout(top);
        grid->addWidget(result);
        // A graphics effect can belong to one widget at a time in Qt, so each label gets its own.
        for (QLabel* l : {step, result}) {
            auto* shadow = new QGraphicsDropShadowEffect(l);
            shadow->setOffset(1, 1);
            shadow->setBlurRadius(0);
            l->setGraphicsEffect(shadow);
        }
        layout->addWidget(row, 1);
        stepRows_[i] = {row, step, result};
    }
}

// The intro panel and the streams box have equal stretch but are not up together: ShowIntroPanel
// shows either the intro or the streams with the time line.
QWidget* TForm1::BuildStreamsArea(QWidget* parent)
{
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("sPanel1"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(BuildIntroPanel(area), 1);
    layout->addWidget(BuildStreamsBox(area), 1);
    layout->addWidget(BuildTimeLinePanel(area));
    return area;
}

QWidget* TForm1::BuildIntroPanel(QWidget* parent)
{
    introPanel_ = new QFrame(parent);
    introPanel_->setObjectName(QStringLiteral("sPanel3"));
    auto* layout = new QVBoxLayout(introPanel_);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    // Its name in the panel's text colour: dark on the skin's light panel, light on a dark desktop.
    auto* logo = new TLogoLabel(300, 100, introPanel_);
    logo->setObjectName(QStringLiteral("Image6"));
    layout->addStretch(1);
    layout->addWidget(logo);
    layout->addStretch(1);
    const std::array<const char*, 3> welcome = {
        "Willkommen bei Tevaro",
        "Öffnen Sie eine Aufnahme über das Menü Datei oder ziehen Sie sie in dieses Fenster.",
        "Tevaro prüft den Transportstream und repariert ihn."};
    const std::array<const char*, 3> welcomeNames = {"sLabelFX12", "sLabelFX13", "sLabelFX15"};
    for (size_t i = 0; i < 3; ++i) {
        // The German wording holds umlauts, hence fromUtf8. The texts are defaults, and the
        // language texts can replace them through the object names.
        welcomeTexts_[i] = MakeLabel(QString::fromLatin1(welcomeNames[i]), QString::fromUtf8(welcome[i]), introPanel_);
        welcomeTexts_[i]->setAlignment(Qt::AlignCenter);
        welcomeTexts_[i]->setWordWrap(true);
        layout->addWidget(welcomeTexts_[i]);
    }
    QFont title = welcomeTexts_[0]->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setBold(true);
    welcomeTexts_[0]->setFont(title);
    auto* image12 = MakeLabel(QStringLiteral("Image12"), QString(), introPanel_);
    image12->hide();
    auto* image7 = MakeLabel(QStringLiteral("Image7"), QString(), introPanel_);
    image7->hide();
    layout->addWidget(image12);
    layout->addWidget(image7);

    progressBox_ = new QGroupBox(QStringLiteral(" Progress "), introPanel_);
    progressBox_->setObjectName(QStringLiteral("ProgressGroupBox"));
    auto* box = new QGridLayout(progressBox_);
    box->setContentsMargins(10, 12, 6, 8);
    box->setHorizontalSpacing(10);
    // This label and the next lie in the same cell, shifted against each other by a pixel through
    // their margins. ShowProgress has to give both the same text, or the two would be seen as
    // different words on top of each other.
    progressLabel1_ = MakeLabel(QStringLiteral("ProgressLabel1"), QString(), progressBox_);
    progressLabel1_->setContentsMargins(1, 1, 0, 0);
    progressLabel_ = MakeLabel(QStringLiteral("ProgressLabel"), QString(), progressBox_);
    progressLabel_->setContentsMargins(0, 0, 1, 1);
    gauge_ = new QProgressBar(progressBox_);
    gauge_->setObjectName(QStringLiteral("sGauge1"));
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setFormat(QStringLiteral("%p%"));
    gauge_->setAlignment(Qt::AlignCenter);
    // The step's text has the whole row: "Searching for commercials [ComSkip mode]" is long.
    box->addWidget(progressLabel1_, 0, 0, 1, 3);
    box->addWidget(progressLabel_, 0, 0, 1, 3);
    box->addWidget(gauge_, 1, 0);

    auto* anim = new QWidget(progressBox_);
    anim->setObjectName(QStringLiteral("AnimPanel"));
    anim->setFixedSize(56, 48);
    // The idle picture and the ring share one place and take turns there. The dot belongs to the
    // ring: AnimStep moves it relative to the ring's geometry.
    animImage3_ = MakeLabel(QStringLiteral("AnimImage3"), QString(), anim);
    animImage3_->setPixmap(QPixmap::fromImage(TProgramPictures::AnimIdle()));
    animImage3_->setGeometry(4, 4, 40, 40);
    animImage1_ = MakeLabel(QStringLiteral("AnimImage1"), QString(), anim);
    animImage1_->setPixmap(QPixmap::fromImage(TProgramPictures::AnimRing()));
    animImage1_->setGeometry(4, 4, 40, 40);
    animImage2_ = MakeLabel(QStringLiteral("AnimImage2"), QString(), anim);
    animImage2_->setPixmap(QPixmap::fromImage(TProgramPictures::AnimDot()));
    animImage2_->setGeometry(12, 5, 32, 32);
    animImage1_->hide();
    animImage2_->hide();
    box->addWidget(anim, 1, 1);

    auto* orbPanel = new QFrame(progressBox_);
    orbPanel->setObjectName(QStringLiteral("sPanel5"));
    auto* orbLayout = new QVBoxLayout(orbPanel);
    orbLayout->setContentsMargins(0, 0, 0, 0);
    qvImage2_ = new TQvImage(orbPanel);
    qvImage2_->setObjectName(QStringLiteral("QvImage2"));
    qvImage2_->setFixedSize(48, 48);
    // Automatic updating is off while the four layers are added and on again afterwards. Their
    // order matters, because SetOrbActive and OrbTimerTimer address layers 0, 1 and 3 by number.
    qvImage2_->SetAutoUpdate(false);
    for (int layer = 0; layer < 4; ++layer)
        qvImage2_->Pictures().Add().SetPicture(TProgramPictures::OrbLayer(layer));
    qvImage2_->SetAutoUpdate(true);
    qvImage2_->Loaded();
    orbLayout->addWidget(qvImage2_);
    box->addWidget(orbPanel, 1, 2);

    cancelBtn_ = new TzymButton(QStringLiteral("Cancel"), progressBox_);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->hide();
    connect(cancelBtn_, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    box->addWidget(cancelBtn_, 2, 0, 1, 3, Qt::AlignRight);
    box->setColumnStretch(0, 1);
    progressBox_->hide();
    layout->addWidget(progressBox_);
    return introPanel_;
}

QWidget* TForm1::BuildStreamsBox(QWidget* parent)
{
    streamsBox_ = new QGroupBox(QStringLiteral("Identified Streams"), parent);
    streamsBox_->setObjectName(QStringLiteral("sGroupBox8"));
    auto* outer = new QVBoxLayout(streamsBox_);
    outer->setContentsMargins(4, 10, 4, 4);
    streamsScroll_ = new QScrollArea(streamsBox_);
    streamsScroll_->setObjectName(QStringLiteral("StreamsScrollBox"));
    streamsScroll_->setWidgetResizable(true);
    streamsScroll_->setFrameShape(QFrame::NoFrame);
    streamsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(streamsScroll_);
    content->setObjectName(QStringLiteral("StreamsContent"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);

    struct TPanelNames {
        const char* Box;
        const char* Codec;
        const char* Extra;
        const char* PidCaption;
        const char* PidValue;
        const char* LayerCaption;
        const char* LayerValue;
        const char* Button;
        const char* Properties;
        const char* LanguageItem;
        const char* Caption;
    };
    const std::array<TPanelNames, 9> names = {{
        {"sGroupBox1", "sLabel2", "sLabel47", "sLabel12", "sLabel13", "sLabel52", "sLabel53", nullptr, nullptr, nullptr, "Video"},
        {"sGroupBox2", "sLabel1", "sLabel48", "sLabel15", "sLabel14", "sLabel58", "sLabel54", "sBitBtn6", "sSpeedButton1", nullptr, "Audio 1"},
        {"sGroupBox3", "sLabel3", "sLabel49", "sLabel16", "sLabel17", "sLabel59", "sLabel55", "sBitBtn7", "sSpeedButton2", nullptr, "Audio 2"},
        {"sGroupBox4", "sLabel4", "sLabel50", "sLabel18", "sLabel19", "sLabel60", "sLabel56", "sBitBtn8", "sSpeedButton3", nullptr, "Audio 3"},
        {"sGroupBox5", "sLabel5", "sLabel51", "sLabel20", "sLabel21", "sLabel61", "sLabel57", "sBitBtn9", "sSpeedButton4", nullptr, "Audio 4"},
        {"sGroupBox9", nullptr, "sLabel64", "sLabel7", "sLabel8", "sLabel6", "sLabel65", "sSpeedButton5", "sSpeedButton6", "MenuItem4", "Text 1"},
        {"sGroupBox10", nullptr, "sLabel73", "sLabel67", "sLabel68", "sLabel66", "sLabel74", "sSpeedButton7", "sSpeedButton8", "MenuItem5", "Text 2"},
        {"sGroupBox11", nullptr, "sLabel76", "sLabel11", "sLabel69", "sLabel10", "sLabel77", "sSpeedButton9", "sSpeedButton10", "MenuItem6", "Text 3"},
        {"sGroupBox12", nullptr, "sLabel83", "sLabel79", "sLabel80", "sLabel78", "sLabel84", "sSpeedButton11", "sSpeedButton12", "MenuItem7", "Text 4"},
    }};
    // Index 0 is the video panel, 1 to 4 are the audio slots 0 to 3 and 5 to 8 the text slots 0 to
    // 3. Index 6, for example, fills textPanels_[1], and its buttons report slot 1 to the hooks.
    for (size_t i = 0; i < names.size(); ++i) {
        const TPanelNames& n = names[i];
        TStreamPanelWidgets& w = i == 0 ? videoPanel_ : i < 5 ? audioPanels_[i - 1] : textPanels_[i - 5];
        const bool text = i >= 5;
        const int slot = i == 0 ? 0 : text ? int(i) - 5 : int(i) - 1;
        // Remembered because RenderStreamPanel sets the height of a panel that is off to 0 and
        // needs this value to open it again.
        w.StoredHeight = text ? 44 : 74;
        w.Box = new QGroupBox(QString::fromLatin1(n.Caption), content);
        w.Box->setObjectName(QString::fromLatin1(n.Box));
        w.Box->setFixedHeight(w.StoredHeight);
        auto* grid = new QGridLayout(w.Box);
        grid->setContentsMargins(8, text ? 2 : 6, 8, 2);
        grid->setVerticalSpacing(0);
        // A null name means that this kind of panel lacks the widget. RenderStreamPanel therefore
        // tests Codec, Button and LanguageItem before it uses them.
        if (n.Codec) {
            w.Codec = MakeLabel(QString::fromLatin1(n.Codec), QString(), w.Box);
            QFont big = w.Codec->font();
            big.setBold(true);
            big.setPointSizeF(big.pointSizeF() * 1.2);
            w.Codec->setFont(big);
            grid->addWidget(w.Codec, 0, 1);
        }
        w.Extra = MakeLabel(QString::fromLatin1(n.Extra), QString(), w.Box);
        // A long stream description (a German language name, a bit rate) breaks into a second line
        // rather than pushing the PID and layer columns out of the panel.
        w.Extra->setWordWrap(!text);
        grid->addWidget(w.Extra, text ? 0 : 1, 1);
        w.PidCaption = MakeLabel(QString::fromLatin1(n.PidCaption), QStringLiteral("PID"), w.Box);
        w.PidValue = MakeLabel(QString::fromLatin1(n.PidValue), QString(), w.Box);
        w.LayerCaption = MakeLabel(QString::fromLatin1(n.LayerCaption), QStringLiteral("Layer Check"), w.Box);
        w.LayerValue = MakeLabel(QString::fromLatin1(n.LayerValue), QString(), w.Box);
        grid->addWidget(w.PidCaption, 0, 2);
        grid->addWidget(w.PidValue, 0, 3);
        grid->addWidget(w.LayerCaption, text ? 0 : 1, text ? 4 : 2);
        grid->addWidget(w.LayerValue, text ? 0 : 1, text ? 5 : 3);
        grid->setColumnStretch(1, 1);
        if (n.Button) {
            auto* button = new QToolButton(w.Box);
            button->setObjectName(QString::fromLatin1(n.Button));
            button->setAutoRaise(true);
            button->setFixedSize(text ? 34 : 40, text ? 22 : 40);
            w.Button = button;
            grid->addWidget(button, 0, 0, text ? 1 : 2, 1);
            // The hook is looked up at the click, so the button follows a table set later with
            // SetHooks.
            connect(button, &QToolButton::clicked, this, [this, text, slot] {
                const auto& hook = text ? hooks_.TextButtonClick : hooks_.SpeakerButtonClick;
                if (hook)
                    hook(*this, slot);
            });
        }
        if (n.Properties) {
            auto* button = new QToolButton(w.Box);
            button->setObjectName(QString::fromLatin1(n.Properties));
            button->setAutoRaise(true);
            button->setFixedSize(22, 22);
            button->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
            w.Properties = button;
            grid->addWidget(button, 0, text ? 6 : 4, text ? 1 : 2, 1, Qt::AlignRight | Qt::AlignVCenter);
            const TSlotKind kind = text ? TSlotKind::Text : TSlotKind::Audio;
            connect(button, &QToolButton::clicked, this, [this, kind, slot] {
                if (hooks_.StreamPropertiesClick)
                    hooks_.StreamPropertiesClick(*this, kind, slot);
            });
        }
        // The entry is the context menu of the description label and reports the text slot the
        // label belongs to.
        if (n.LanguageItem) {
            w.LanguageItem = new QAction(QStringLiteral("Ändere Language_Descriptor"), this);
            w.LanguageItem->setObjectName(QString::fromLatin1(n.LanguageItem));
            w.Extra->setContextMenuPolicy(Qt::ActionsContextMenu);
            w.Extra->addAction(w.LanguageItem);
            connect(w.LanguageItem, &QAction::triggered, this, [this, slot] {
                if (hooks_.TextLanguageClick)
                    hooks_.TextLanguageClick(*this, slot);
            });
        }
        if (!text && i > 0) {
            w.Order = MakeLabel(QStringLiteral("sLabelFX%1").arg(std::array<int, 4>{14, 16, 17, 18}[i - 1]), QString(), w.Box);
            grid->addWidget(w.Order, 1, 0, Qt::AlignRight | Qt::AlignBottom);
        }
        stack->addWidget(w.Box);
    }
    stack->addStretch(1);
    streamsScroll_->setWidget(content);
    outer->addWidget(streamsScroll_);
    return streamsBox_;
}

QWidget* TForm1::BuildTimeLinePanel(QWidget* parent)
{
    timeLinePanel_ = new QWidget(parent);
    timeLinePanel_->setObjectName(QStringLiteral("sPanel4"));
    timeLinePanel_->setFixedHeight(114);
    auto* layout = new QHBoxLayout(timeLinePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    timeLineLayout_ = layout;
    // A change of width reaches LayOutTimeLinePanel through eventFilter, which then decides
    // between side by side and stacked.
    timeLinePanel_->installEventFilter(this);

    auto* timeLineBox = new QGroupBox(QStringLiteral("Timeline"), timeLinePanel_);
    timeLineBox_ = timeLineBox;
    timeLineBox->setObjectName(QStringLiteral("TimeLineGroupBox"));
    auto* tl = new QGridLayout(timeLineBox);
    tl->setContentsMargins(6, 10, 6, 4);
    auto* host = new QWidget(timeLineBox);
    host->setObjectName(QStringLiteral("sTimeLine1Host"));
    host->setMinimumHeight(34);
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto* timeLineView = new TsTimeLineView(sTimeLine1, host);
    timeLineView->setObjectName(QStringLiteral("sTimeLine1"));
    // A double click on the time line prepares cutting, as the button does while it is enabled.
    timeLineView->OnDblClickTime = [this](TsTimeLineView&, int, int64_t, bool, bool) {
        // The button is made later, in BuildButtonBar. That is no obstacle, since the array is
        // read at the double click and not here.
        if (mainButtons_[3]->isEnabled())
            CallHook(&TMainWindowHooks::sBitBtn4Click);
    };
    hostLayout->addWidget(timeLineView);
    tl->addWidget(host, 0, 0, 1, 2);
    tl->addWidget(MakeLabel(QStringLiteral("DurationBeforeLabel"), QStringLiteral("Duration before cutting"), timeLineBox), 1, 0);
    tl->addWidget(MakeLabel(QStringLiteral("DurationBeforeEdit"), QStringLiteral("00:00:00.000"), timeLineBox), 1, 1,
                  Qt::AlignRight);
    tl->addWidget(MakeLabel(QStringLiteral("DurationAfterLabel"), QStringLiteral("Duration after cutting"), timeLineBox), 2, 0);
    tl->addWidget(MakeLabel(QStringLiteral("DurationAfterEdit"), QStringLiteral("00:00:00.000"), timeLineBox), 2, 1,
                  Qt::AlignRight);
    tl->setVerticalSpacing(0);
    tl->setColumnStretch(0, 1);
    layout->addWidget(timeLineBox, 1);

    auto* details = new QGroupBox(QStringLiteral("Recording details"), timeLinePanel_);
    details->setObjectName(QStringLiteral("RecordingDetailGroupBox"));
    detailsBox_ = details;
    auto* dl = new QGridLayout(details);
    dl->setContentsMargins(6, 10, 6, 4);
    dl->setVerticalSpacing(2);
    int row = 0;
    for (const auto& [name, caption] : {std::pair{"ChannelEdit", "Channel"}, std::pair{"DateEdit", "Date"},
                                        std::pair{"ShowEdit", "Show"}}) {
        dl->addWidget(MakeLabel(QString::fromLatin1(name) + QStringLiteral("Label"), QString::fromLatin1(caption), details), row, 0);
        auto* edit = new QLineEdit(details);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        // Room for a date with the programme's times.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000   00:00 - 00:00")) + 12);
        dl->addWidget(edit, row, 1);
        ++row;
    }
    // The programme choice takes the place of the single field when there are several programmes.
    programmeChoice_ = new QComboBox(details);
    programmeChoice_->setObjectName(QStringLiteral("sComboBox1"));
    programmeChoice_->hide();
    // After the loop row is 3, so the choice lands in row 2, the cell of ShowEdit.
    // ShowRecordingDetails makes one of the two visible.
    dl->addWidget(programmeChoice_, row - 1, 1);
    auto* edit = new QToolButton(details);
    edit->setObjectName(QStringLiteral("sBitBtn10"));
    edit->setAutoRaise(true);
    edit->setFixedSize(22, 22);
    edit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(edit, &QToolButton::clicked, this, [this] { CallHook(&TMainWindowHooks::sBitBtn10Click); });
    dl->addWidget(edit, 0, 2, row, 1, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(details, 1);
    return timeLinePanel_;
}

// Puts time line and details side by side while the panel is at least as wide as both minimum
// widths and the spacing, otherwise one above the other. Stacked, the height grows from 114 by the
// spacing and the preferred height of the details: with 6 and 100 it becomes 220. Hidden details
// keep the single row.
void TForm1::LayOutTimeLinePanel()
{
    constexpr int PanelHeight = 114;
    const int need = timeLineBox_->minimumSizeHint().width() + timeLineLayout_->spacing() + detailsBox_->minimumSizeHint().width();
    const bool stacked = !detailsBox_->isHidden() && timeLinePanel_->width() < need;
    const auto direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (timeLineLayout_->direction() != direction)
        timeLineLayout_->setDirection(direction);
    timeLineLayout_->setStretchFactor(detailsBox_, stacked ? 0 : 1);
    const int height = stacked ? PanelHeight + timeLineLayout_->spacing() + detailsBox_->sizeHint().height() : PanelHeight;
    // A new height raises another resize event and with it another call of this method. Comparing
    // first lets that second call end without a further change.
    if (timeLinePanel_->height() != height)
        timeLinePanel_->setFixedHeight(height);
}

QWidget* TForm1::BuildButtonBar(QWidget* parent)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("sPanel2"));
    bar->setFixedHeight(85);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 5, 12, 6);
    layout->setSpacing(6);
    const std::array<std::pair<const char*, const char*>, 5> buttons = {{
        {"sBitBtn1", "Execute\nFixing"}, {"sBitBtn2", "Define\nPreserve"}, {"sBitBtn3", "Prepare\nPatching"},
        {"sBitBtn4", "Prepare\nCutting"}, {"sBitBtn5", "Execute\nchecking"}}};
    // mainButtons_ is indexed by the number in the object name less one, not by the place on the
    // bar: sBitBtn1, Execute Fixing, is index 0 and stands at the far right.
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new TzymButton(QString::fromLatin1(buttons[i].second), bar);
        button->setObjectName(QString::fromLatin1(buttons[i].first));
        button->SetWordWrap(true);
        // Wide enough for the longest word of either language ("vorbereiten") in the button's bold face.
        button->setFixedSize(i == 0 || i == 4 ? 100 : 108, 74);
        button->setEnabled(false);
        // Tab reaches the button, but a mouse click leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->SetColor3DLeftTop(QColor(0, 0, 0, 160));
        button->SetVisible3DRightBottom(false);
        mainButtons_[i] = button;
    }
    mainButtons_[0]->setProperty("skinSection", QStringLiteral("BLUE"));
    mainButtons_[4]->setProperty("skinSection", QStringLiteral("BLUE"));
    layout->addWidget(mainButtons_[1]);
    layout->addWidget(mainButtons_[2]);
    layout->addWidget(mainButtons_[3]);
    layout->addStretch(1);
    layout->addWidget(mainButtons_[4]);
    layout->addWidget(mainButtons_[0]);
    connect(mainButtons_[0], &QPushButton::clicked, this, [this] { CallHook(&TMainWindowHooks::sBitBtn1Click); });
    connect(mainButtons_[1], &QPushButton::clicked, this, [this] { CallHook(&TMainWindowHooks::sBitBtn2Click); });
    connect(mainButtons_[2], &QPushButton::clicked, this, [this] { CallHook(&TMainWindowHooks::sBitBtn3Click); });
    connect(mainButtons_[3], &QPushButton::clicked, this, [this] { CallHook(&TMainWindowHooks::sBitBtn4Click); });
    // Goes through a method and not straight to a hook, because State has to be marked as a check
    // run first.
    connect(mainButtons_[4], &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    return bar;
}

void TForm1::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("sStatusBar1"));
    bar->setFixedHeight(22);
    bar->setSizeGripEnabled(false);
    statusPanel_ = MakeLabel(QStringLiteral("StatusPanel0"), QString(), bar);
    bar->addWidget(statusPanel_, 1);
    auto* copyright = MakeLabel(QStringLiteral("sLabelFX1"), TForm5::CopyrightLine(), bar);
    copyright->setCursor(Qt::PointingHandCursor);
    copyright->setToolTip(QString::fromLatin1(HomePageEnglish));
    // A plain label has no click signal. eventFilter recognises this one by its object name when a
    // mouse button is released over it.
    copyright->installEventFilter(this);
    bar->addPermanentWidget(copyright);
}

void TForm1::BuildTimers()
{
    // The handler runs the step stored under the timer's name and does nothing without one. For a
    // one-shot timer SetTimerEnabled stores such a step; a periodic timer with a hook gets a
    // connection of its own there, which replaces this handler.
    for (const TTimerSpec& spec : TimerSpecs) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(spec.Name));
        timer->setInterval(spec.Interval);
        timer->setSingleShot(spec.OneShot);
        const QString name = QString::fromLatin1(spec.Name);
        connect(timer, &QTimer::timeout, this, [this, name] {
            if (name == QLatin1String("OrbTimer")) {
                OrbTimerTimer();
                return;
            }
            // A one-shot step is taken out before it runs, so that it may start itself again.
            std::function<void()> step = oneShotSteps_.take(name);
            if (step)
                step();
        });
        timers_.insert(name, timer);
    }
    // The one timer of the table that runs from the start; OrbTimerTimer returns at once while the
    // progress box is hidden.
    timers_.value(QStringLiteral("OrbTimer"))->start();
    animTimer_ = new QTimer(this);
    animTimer_->setObjectName(QStringLiteral("AnimThread"));
    animTimer_->setInterval(100);
    connect(animTimer_, &QTimer::timeout, this, [this] { AnimStep(); });
}

void TForm1::ApplyStyleSheet()
{
    TProgramStyle::Apply(!skinDisabled_);
    // The rows keep their dark bars without the skin as well: the status colours are made for them.
    for (const TStepRow& row : stepRows_)
        if (row.Row)
            row.Row->setStyleSheet(TProgramStyle::BarStyle(row.Row->objectName(), StepStatusLook(StepNeutral).SkinSection));
}

// ---------------------------------------------------------------------------------------------------------
// Interface texts

void TForm1::ApplyInterfaceText(const QString& Target, const QString& Text)
{
    // The first dot separates widget and property, so the property may hold a dot itself:
    // ChannelEdit.BoundLabel.Caption gives ChannelEdit and BoundLabel.Caption, and the text goes
    // to the label named ChannelEditLabel.
    const int dot = Target.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return;  // a text variable: the engine reads it back from the table
    const QString name = Target.left(dot);
    const QString property = Target.mid(dot + 1);
    QString shown = Text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));

    for (size_t i = 0; i < StepTextNames.size(); ++i) {
        if (name != QLatin1String(StepTextNames[i]))
            continue;
        // Step names are in the text table by step, in the order of AnalysisStepRows.
        TStepRow& row = stepRows_[i];
        if (property == QLatin1String("Caption"))
            row.Step->setText(shown);
        else if (property == QLatin1String("Hint"))
            for (QWidget* w : {static_cast<QWidget*>(row.Row), static_cast<QWidget*>(row.Step), static_cast<QWidget*>(row.Result)})
                w->setToolTip(shown);
        return;
    }
    if (property == QLatin1String("BoundLabel.Caption")) {
        if (auto* label = findChild<QLabel*>(name + QStringLiteral("Label")))
            label->setText(shown);
        return;
    }
    const bool caption = property == QLatin1String("Caption");
    const bool hint = property == QLatin1String("Hint");
    if (!caption && !hint)
        return;
    // The name is tried against one widget type after the other, and the first hit takes the text.
    // A name that matches nothing is passed over in silence, so the table may hold texts for
    // widgets this window does not have.
    if (auto* menu = findChild<QMenu*>(name)) {
        if (caption)
            menu->setTitle(shown);
    } else if (auto* action = findChild<QAction*>(name)) {
        caption ? action->setText(shown) : action->setToolTip(shown);
    } else if (auto* box = findChild<QGroupBox*>(name)) {
        if (caption)
            box->setTitle(name == QLatin1String("ProgressGroupBox") ? QStringLiteral(" %1 ").arg(shown) : shown);
        else
            box->setToolTip(shown);
    } else if (auto* button = findChild<QAbstractButton*>(name)) {
        caption ? button->setText(shown) : button->setToolTip(shown);
    } else if (auto* label = findChild<QLabel*>(name)) {
        caption ? label->setText(shown) : label->setToolTip(shown);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Hooks

void TForm1::CallHook(const TMainWindowHooks::TAction TMainWindowHooks::*Hook)
{
    // An unset hook is a quiet no-op. Keys, the double click on the time line and the timers rely
    // on this, because they do not test the hook themselves.
    const TMainWindowHooks::TAction& action = hooks_.*Hook;
    if (action)
        action(*this);
}

// Derives enabled states from the hook table, so it has to run after a change of the table. The
// language entry needs the hook and a slot that allows it, the same condition RenderStreamPanel
// uses. The history menus are rebuilt because their entries depend on OpenHistoryFile.
void TForm1::UpdateHookedEntries()
{
    for (auto it = hookedActions_.cbegin(); it != hookedActions_.cend(); ++it)
        it.key()->setEnabled(static_cast<bool>(hooks_.*(it.value())));
    if (QMenu* internal = findChild<QMenu*>(QStringLiteral("Internal1")))
        internal->setEnabled(static_cast<bool>(hooks_.InternalToolClick));
    if (auto* details = findChild<QToolButton*>(QStringLiteral("sBitBtn10")))
        details->setEnabled(static_cast<bool>(hooks_.sBitBtn10Click));
    // One index serves both arrays, which requires as many text panels as audio panels.
    for (size_t i = 0; i < audioPanels_.size(); ++i) {
        audioPanels_[i].Button->setEnabled(static_cast<bool>(hooks_.SpeakerButtonClick));
        audioPanels_[i].Properties->setEnabled(static_cast<bool>(hooks_.StreamPropertiesClick));
        textPanels_[i].Button->setEnabled(static_cast<bool>(hooks_.TextButtonClick));
        textPanels_[i].Properties->setEnabled(static_cast<bool>(hooks_.StreamPropertiesClick));
        textPanels_[i].LanguageItem->setEnabled(State.StreamSlots.TextPanels[i].LanguageMenuEnabled && hooks_.TextLanguageClick);
    }
    BuildHistoryMenus();
}

void TForm1::SetFileHistories(const QStringList& Opened, const QStringList& Results)
{
    fileOpenedHistory_ = Opened;
    fileResultHistory_ = Results;
    BuildHistoryMenus();
}

void TForm1::BuildHistoryMenus()
{
    for (const auto& [menu, files] : {std::pair{lastFilesMenu_, &fileOpenedHistory_}, std::pair{lastCreatedMenu_, &fileResultHistory_}}) {
        if (!menu)
            continue;
        // clear() deletes the actions the menu owns, and their connections go with them. The new
        // handlers keep their own copy of the file name, so they do not depend on the list that
        // SetFileHistories may replace.
        menu->clear();
        for (const QString& file : *files) {
            QAction* action = menu->addAction(file);
            action->setEnabled(static_cast<bool>(hooks_.OpenHistoryFile));
            connect(action, &QAction::triggered, this, [this, file] {
                if (hooks_.OpenHistoryFile)
                    hooks_.OpenHistoryFile(*this, file);
            });
        }
        menu->setEnabled(!files->isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Window events

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored, and must not run the set-up again.
    if (!event->spontaneous()) {
        FormShow();
        // An X11 desktop need not activate a new window (focus-stealing prevention, no window manager): the
        // first show does what the first activation does, or a recording named on the command line would
        // never open.
        QTimer::singleShot(0, this, [this] { FormActivate(); });
    }
}

void TForm1::FormShow()
{
    RestoreWindowPosition();
    if (hooks_.SetupComSkip)
        hooks_.SetupComSkip(*this);
    if (hooks_.LoadTeletextIdDatabase)
        hooks_.LoadTeletextIdDatabase(*this);
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// showEvent and changeEvent both lead here, in either order, and the flag lets the first one
// through. With a command line Open2 is switched off at once, so that its entry cannot open
// another recording in the 250 ms before ParameterStartTimer falls due.
void TForm1::FormActivate()
{
    if (!firstActivation_)
        return;
    firstActivation_ = false;
    SetTimerEnabled(QStringLiteral("GettingSystemInfoTimer"), true);
    if (!commandLine_.isEmpty()) {
        if (QAction* open = findChild<QAction*>(QStringLiteral("Open2")))
            open->setEnabled(false);
        SetTimerEnabled(QStringLiteral("ParameterStartTimer"), true);
    }
}

// True lets the window close; without the IsReading hook nothing holds it open.
bool TForm1::FormCloseQuery()
{
    return !(hooks_.IsReading && hooks_.IsReading(*this));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        // Not modal: a modal box would hold the run that pumps messages until it is answered.
        if (!closeRefusedBox_) {
            closeRefusedBox_ = new TStyledMessageBox(Language.Texts.Text(QStringLiteral("CloseDuringRunText")), TMessageKind::Warning, this);
            closeRefusedBox_->setAttribute(Qt::WA_DeleteOnClose);
            closeRefusedBox_->setModal(false);
        }
        // A further attempt to close while the notice is still open brings the same box to the
        // front instead of adding a second.
        closeRefusedBox_->show();
        closeRefusedBox_->raise();
        return;
    }
    FormClose();
    event->accept();
}

// The position is saved first, while the window still has it. form3_ is set to null because
// LogTextShown tests it and lines may still be logged after this point. The timers are stopped at
// the end, so that their hooks do not go on being raised for a closed window.
void TForm1::FormClose()
{
    SaveWindowPosition();
    delete form3_;
    form3_ = nullptr;
    delete form2_;
    Folders.DeleteSideFiles();
    if (hooks_.FormClosing)
        hooks_.FormClosing(*this);
    for (QTimer* timer : std::as_const(timers_))
        timer->stop();
    animTimer_->stop();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    FollowWithLogWindow();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The analysis box keeps 180 parts in 600 of the width: 180 pixels at the minimum width of 600
    // and 300 at a width of 1000.
    analysisBox_->setFixedWidth(width() * 180 / 600);
    FollowWithLogWindow();
    // The path on show was shortened for the old width, so it is worked out again from the full
    // text kept in statusText_.
    if (!statusText_.isEmpty())
        SetStatusText(statusText_);
    if (form2_)
        form2_->CentreInParent();
}

void TForm1::FollowWithLogWindow()
{
    if (form3_)
        form3_->FollowWindow(frameGeometry());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // URLs of all kinds are let in here; dropEvent sorts out the local files.
    if (hooks_.DropFiles && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    // A drop without a local file, such as a link from a browser, is not accepted and does not
    // reach the hook.
    if (hooks_.DropFiles && !files.isEmpty()) {
        event->acceptProposedAction();
        hooks_.DropFiles(*this, files);
    }
}

// Serves as filter for the whole application and for some single widgets, so it also sees events
// of other windows. Returning true ends an event here, while false lets it travel on to its
// target. The resize cases do their work and let the event pass, because the widget itself needs
// it too.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == timeLinePanel_ && event->type() == QEvent::Resize)
        LayOutTimeLinePanel();
    if (event->type() == QEvent::Resize)
        for (const TStepRow& row : stepRows_)
            if (watched == row.Result)
                FitStepResult(*row.Result);
    // While a modal window is open the keys are not touched, so a dialog keeps Escape and the
    // function keys for itself.
    if (event->type() == QEvent::KeyPress && !QApplication::activeModalWidget()) {
        // The keyboard map: a key acts only when its button is enabled, and then goes no further.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape is the Cancel of whichever progress display offers one.
        if (key == Qt::Key_Escape && (cancelBtn_->isVisible() || (form2_ && form2_->CancelButtonShown()))) {
            if (cancelBtn_->isVisible())
                CancelBtnClick();
            else
                form2_->sBitBtn1Click();
            return true;
        }
        // Pairs of key and index into mainButtons_: F2 to F5 stand for sBitBtn2 to sBitBtn5, and
        // F6 for sBitBtn1 at index 0. If the button is disabled the key goes on to the control
        // that has the focus.
        const std::array<std::pair<int, int>, 5> map = {{{Qt::Key_F2, 1}, {Qt::Key_F3, 2}, {Qt::Key_F4, 3}, {Qt::Key_F5, 4}, {Qt::Key_F6, 0}}};
        for (const auto& [k, index] : map) {
            if (key != k)
                continue;
            if (!mainButtons_[static_cast<size_t>(index)]->isEnabled())
                return false;
            static_cast<QKeyEvent*>(event)->accept();
            switch (index) {
            case 0: CallHook(&TMainWindowHooks::sBitBtn1Click); break;
            case 1: CallHook(&TMainWindowHooks::sBitBtn2Click); break;
            case 2: CallHook(&TMainWindowHooks::sBitBtn3Click); break;
            case 3: CallHook(&TMainWindowHooks::sBitBtn4Click); break;
            default: sBitBtn5Click(); break;
            }
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("sLabelFX1")) {
        OpenWebPage(QUrl(QString::fromLatin1(GermanInterface() ? HomePageGerman : HomePageEnglish)));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::RestoreWindowPosition()
{
    // The present geometry goes in, and the stored one can take its place. A size below the
    // minimum is raised to it, so a width of 500 becomes 600.
    TWindowGeometry g{geometry().top(), geometry().left(), height(), width()};
    ::RestoreWindowPosition(QStringLiteral("MainForm"), g);
    setGeometry(g.Left, g.Top, std::max(g.Width, minimumWidth()), std::max(g.Height, minimumHeight()));
}

void TForm1::SaveWindowPosition()
{
    const QRect g = geometry();
    ::SaveWindowPosition(QStringLiteral("MainForm"), {g.top(), g.left(), g.height(), g.width()}, isMinimized());
}

void TForm1::CheckPriorityMenu()
{
    const int current = PriorityClassToNumber(CurrentPriorityClass());
    for (QAction* action : priorityGroup_->actions())
        action->setChecked(action->data().toInt() == current);
}

// ---------------------------------------------------------------------------------------------------------
// Engine host

TModalResult TForm1::StyledMessageDlg(const QString& Text, bool IsError)
{
    // Without the error flag the box is a question whose answer the caller needs. Notices without
    // an answer go through WarningDlg and InformationDlg, which drop the result.
    return TStyledMessageBox::Show(this, Text, IsError ? TMessageKind::Error : TMessageKind::Question);
}

void TForm1::WarningDlg(const QString& Text)
{
    TStyledMessageBox::Show(this, Text, TMessageKind::Warning);
}

void TForm1::InformationDlg(const QString& Text)
{
    TStyledMessageBox::Show(this, Text, TMessageKind::Information);
}

TModalResult TForm1::ConfirmationDlg(const QString& Text)
{
    return TStyledMessageBox::Show(this, Text, TMessageKind::Confirmation);
}

// A row answers to two names, that of its step label and that of its result label. Found tells
// which of them matched; it is left untouched when the method returns null, so callers set it to
// null beforehand or test the result.
TForm1::TStepRow* TForm1::FindStepRow(const QString& Label, QLabel** Found)
{
    for (TStepRow& row : stepRows_) {
        if (row.Step->objectName() == Label) {
            *Found = row.Step;
            return &row;
        }
        if (row.Result->objectName() == Label) {
            *Found = row.Result;
            return &row;
        }
    }
    return nullptr;
}

void TForm1::SetStepStatus(const QString& Label, uint32_t Colour)
{
    QLabel* label = nullptr;
    TStepRow* row = FindStepRow(Label, &label);
    if (row)
        TProgramStyle::ShowStatus(label, row->Row, Colour);
}

void TForm1::SetStepText(const QString& Label, const QString& Text)
{
    QLabel* label = nullptr;
    if (FindStepRow(Label, &label)) {
        label->setText(Text);
        // Fitted here because a new text need not bring a resize event, the other occasion on
        // which eventFilter does it. The repaint that follows draws the label at once, without
        // waiting for the event loop to turn.
        FitStepResult(*label);
        label->repaint();
    }
}

void TForm1::ResetStepStatus()
{
    for (size_t i = 0; i < stepRows_.size(); ++i) {
        SetStepStatus(stepRows_[i].Step->objectName(), StepNeutral);
        SetStepStatus(stepRows_[i].Result->objectName(), StepNeutral);
        // The last row's second label is the stream type, not a result.
        if (i + 1 < stepRows_.size())
            stepRows_[i].Result->clear();
    }
    newPatLabel_->hide();
    newPmtLabel_->hide();
}

void TForm1::ProcessMessages()
{
    // Waiting events are handled inside this call: a Cancel, a key, an attempt to close or a
    // timer's hook can run before it returns. A caller must have its state in order by then, and
    // must expect the abort request to be set afterwards.
    QCoreApplication::processEvents();
    TEngineHost::ProcessMessages();
}

void TForm1::ProgressTick()
{
    // A tenth of a second keeps Cancel and Escape answered well within a second.
    constexpr int PumpIntervalMs = 100;
    // Calls that come within 100 ms of the last pump return at once, so a run can tick often at
    // little cost. The first call pumps in any case, since the clock is not valid yet.
    if (lastPump_.isValid() && lastPump_.elapsed() < PumpIntervalMs)
        return;
    // Restarted before the pump and not after it, so that ticks raised by a handler inside the
    // pump are also held to the interval.
    lastPump_.start();
    ProcessMessages();
}

void TForm1::Pause(int Milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The window stays alive during the wait. Events get up to 10 ms at a time, and the sleep of 1
    // ms keeps the loop from taking a whole processor core. A slow handler can make the pause
    // longer than asked; zero or less returns without handling events.
    while (clock.elapsed() < Milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Starting a name that is still pending replaces its step and begins the delay anew, so a name
// stands for one waiting step at most. A name that has no timer yet gets one, with the same
// handler as in BuildTimers. A negative delay counts as 0, and even then the step runs from the
// event loop and not inside this call.
void TForm1::StartOneShot(const QString& Name, int DelayMs, std::function<void()> Step)
{
    QTimer* timer = timers_.value(Name);
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(Name);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, Name] {
            std::function<void()> step = oneShotSteps_.take(Name);
            if (step)
                step();
        });
        timers_.insert(Name, timer);
    }
    oneShotSteps_.insert(Name, std::move(Step));
    timer->start(std::max(0, DelayMs));
}

// The step is removed along with stopping the timer, which also frees what the step has captured.
// A name without timer or step is harmless.
void TForm1::CancelOneShot(const QString& Name)
{
    if (QTimer* timer = timers_.value(Name))
        timer->stop();
    oneShotSteps_.remove(Name);
}

// Already false while the step itself runs, because a single-shot timer has stopped by the time it
// fires, unless the step has started its own name again.
bool TForm1::OneShotPending(const QString& Name) const
{
    const QTimer* timer = timers_.value(Name);
    return timer && timer->isActive() && timer->isSingleShot();
}

// Switching on has three cases. A one-shot entry starts with the table's delay and its hook as
// step, a periodic entry with a hook gets a direct connection to it, and the rest, OrbTimer among
// them, start with the handler they already have. A name without a timer is ignored. Switching off
// a one-shot entry also drops its waiting step.
void TForm1::SetTimerEnabled(const QString& Name, bool Enabled)
{
    const TTimerSpec* spec = FindTimerSpec(Name);
    QTimer* timer = timers_.value(Name);
    if (!timer)
        return;
    if (!Enabled) {
        if (spec && spec->OneShot)
            CancelOneShot(Name);
        else
            timer->stop();
        return;
    }
    if (spec && spec->OneShot) {
        const auto hook = spec->Hook;
        StartOneShot(Name, spec->Interval, [this, hook] {
            if (hook)
                CallHook(hook);
        });
        return;
    }
    if (spec && spec->Hook && Name != QLatin1String("OrbTimer")) {
        // A periodic timer raises its hook each time.
        const auto hook = spec->Hook;
        oneShotSteps_.remove(Name);
        // The old connections go first. Without this, a timer switched on twice would call its
        // hook twice per tick. The handler from BuildTimers goes too, and is not needed here as a
        // periodic timer stores no step.
        timer->disconnect(this);
        connect(timer, &QTimer::timeout, this, [this, hook] { CallHook(hook); });
    }
    timer->start();
}

bool TForm1::TimerEnabled(const QString& Name) const
{
    const QTimer* timer = timers_.value(Name);
    return timer && timer->isActive();
}

void TForm1::Beep(int FrequencyHz, int DurationMs)
{
    PlayTone(FrequencyHz, DurationMs);
}

// Takes the window back to how it stands with nothing open: welcome panel up, buttons and Edit
// menu off, stream panels and slices cleared, animation and orb stopped. An existing log window is
// emptied in either case; ShowLogWindow decides whether it is also brought up.
void TForm1::RecordingStateReset(bool ShowLogWindow)
{
    // Nothing is open any more: nothing names it, nothing can be run on it.
    SetStatusText(QString());
    EnableButtons(false);
    EnableEditMenu(false);
    ShowProgressBox(false);
    State.StreamSlots.DisableAllPanels();
    // The orders start again in panel order.
    ShowAudioOrderNumbers({});
    sTimeLine1.Slices().Clear();
    ShowAlignedAreas();
    ShowIntroPanel(true);
    ShowCancelButton(false);
    ShowShortInfo(QString());
    if (QAction* viewer = findChild<QAction*>(QStringLiteral("TeletextViewer1")))
        viewer->setEnabled(false);
    ShowBusyAnimation(false);
    SetTimerEnabled(QStringLiteral("OrbTimer"), false);
    if (form3_) {
        form3_->ClearLog();
        if (ShowLogWindow) {
            FollowWithLogWindow();
            form3_->show();
        }
    }
}

void TForm1::LogTextShown(const QString& Text)
{
    // Lines logged while the program ends, after the log window is gone, stay in the host only.
    if (form3_)
        form3_->ShowText(Text);
}

// Progress: the box inside the intro panel while the analysis shows it, otherwise the floating window.
void TForm1::ShowProgress(const QString& Title, bool FirstShow)
{
    // isHidden asks for the panel's own flag and not whether it can be seen, so the choice also
    // holds while the main window is minimised. ShowProgressCancel, ShowProgressValue and
    // HideProgress repeat the test; changing the panels' visibility between two calls therefore
    // moves the progress to the other display.
    const bool box = !progressBox_->isHidden() && !introPanel_->isHidden();
    if (box) {
        progressBox_->setTitle(QStringLiteral(" %1 ").arg(Language.Texts.Text(QStringLiteral("ProgressCaptionText"))));
        progressLabel_->setText(Title);
        progressLabel1_->setText(Title);
        if (FirstShow)
            gauge_->setValue(0);
        progressBox_->repaint();
        return;
    }
    // A window that is already open keeps its gauge and takes the new title. FirstShow plays no
    // part here, as a new window starts at 0 anyway.
    if (form2_) {
        form2_->SetTitle(Title);
        return;
    }
    form2_ = new TForm2(centralWidget());
    form2_->SetCaption(Language.Texts.Text(QStringLiteral("ProgressCaptionText")));
    form2_->SetCancelText(Language.Texts.Text(QStringLiteral("AbortButtonText")));
    form2_->SetTitle(Title);
    // Sets the cancel request, whereas the button in the progress box sets the abort request
    // through CancelBtnClick.
    form2_->OnCancel = [this](TForm2&) { SetCancelRequested(true); };
    form2_->CentreInParent();
    form2_->show();
    form2_->raise();
    form2_->SetGaugeValue(0);
}

// Null while there is no floating window, which is the case when the box alone shows the progress;
// callers have to test it.
TProgressPanel* TForm1::ProgressPanel()
{
    return form2_.data();
}

void TForm1::ShowProgressCancel(bool Show)
{
    if (!progressBox_->isHidden() && !introPanel_->isHidden())
        ShowCancelButton(Show);
    else if (form2_)
        form2_->ShowCancelButton(Show);
}

void TForm1::ShowProgressValue(int Percent)
{
    if (!progressBox_->isHidden() && !introPanel_->isHidden()) {
        gauge_->setValue(Percent);
        gauge_->repaint();
    } else if (form2_) {
        form2_->SetGaugeValue(Percent);
    }
}

// The floating window is deleted whichever display is in use now, because it may have been opened
// before the box came up. The next ShowProgress makes a new one if it needs it.
void TForm1::HideProgress()
{
    if (!progressBox_->isHidden() && !introPanel_->isHidden())
        progressBox_->hide();
    if (form2_)
        delete form2_;
}

// ---------------------------------------------------------------------------------------------------------
// Frame

void TForm1::ShowIntroPanel(bool Show)
{
    // The progress box lies inside the intro panel, so hiding the panel sends later progress to
    // the floating window.
    introPanel_->setVisible(Show);
    timeLinePanel_->setVisible(!Show);
    streamsBox_->setVisible(!Show);
    streamsScroll_->setVerticalScrollBarPolicy(Show ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TForm1::HideWelcomeTexts(bool Hide)
{
    for (QLabel* text : welcomeTexts_)
        text->setVisible(!Hide);
}

void TForm1::ShowProgressBox(bool Show)
{
    progressBox_->setVisible(Show);
}

void TForm1::ShowCancelButton(bool Show)
{
    // Concerns the button in the progress box alone; ShowProgressCancel chooses between it and the
    // one in the floating window.
    cancelBtn_->setVisible(Show);
}

void TForm1::ShowBusyAnimation(bool Active)
{
    // A second start restarts the one animation; nothing is left running that nobody stops.
    animStep_ = 0;
    if (Active)
        animTimer_->start();
    else
        animTimer_->stop();
    animImage1_->setVisible(Active);
    animImage2_->setVisible(Active);
    // The idle picture goes away when the animation stops as well as when it starts. To have it on
    // show afterwards, ShowIdleImage must be called after this method.
    animImage3_->hide();
    // Places the dot at once instead of after the first tick, 100 ms later.
    if (Active)
        AnimStep();
}

void TForm1::ShowIdleImage()
{
    animImage1_->hide();
    animImage3_->setGeometry(animImage1_->geometry());
    animImage3_->show();
}

bool TForm1::BusyAnimationRunning() const
{
    return animTimer_->isActive();
}

void TForm1::AnimStep()
{
    // Twelve steps of 30 degrees on a circle of radius 4 make one turn in 1.2 s at 100 ms a step.
    // With the ring at 4, 4, step 0 puts the dot at x = 4 + 4 + 8 = 16 and y = 0 + 4 + 1 = 5, and
    // step 3 puts it at 12, 9.
    const double angle = (animStep_ * 360 / 12) * std::numbers::pi / 180.0;
    const QRect ref = animImage1_->geometry();
    animImage2_->move(static_cast<int>(std::lround(4 * std::cos(angle) + ref.left() + 8)),
                      static_cast<int>(std::lround(4 * std::sin(angle) + ref.top() + 1)));
    animStep_ = (animStep_ + 1) % 12;
}

void TForm1::SetOrbActive(bool Active)
{
    // The alpha of layer 0 doubles as a flag: OrbTimerTimer takes 255 to mean active. Another
    // value here without a change there would stop the layer from turning.
    TPictureCollection& layers = qvImage2_->Pictures();
    layers.Items(0)->SetAlpha(Active ? 255 : 200);
    layers.Items(1)->SetAlpha(Active ? 128 : 200);
    layers.Items(3)->SetAlpha(Active ? 128 : 200);
    qvImage2_->UpdateImage();
}

void TForm1::OrbTimerTimer()
{
    if (progressBox_->isHidden())
        return;
    TPictureCollection& layers = qvImage2_->Pictures();
    // While active, layer 0 turns back by 10 degrees a tick, a full turn in 3.6 s at 100 ms, and
    // layer 1 is made fully transparent.
    if (layers.Items(0)->Alpha() == 255) {
        layers.Items(0)->SetRotation(layers.Items(0)->Rotation() - 10);
        layers.Items(1)->SetAlpha(0);
    }
    // Layer 3 pulses once in 90 units of the tag, that is in nine ticks. A tag of 0 gives 45 * 255
    // / 45 = 255, tags of 40 and 50 both give 5 * 255 / 45 = 28 in whole numbers, and 90 is back
    // at 255.
    orbTag_ = (orbTag_ + 10) % 360;
    layers.Items(3)->SetAlpha(std::abs(orbTag_ % 90 - 45) * 255 / 45);
    qvImage2_->UpdateImage();
}

void TForm1::SetStatusText(const QString& Text)
{
    statusText_ = Text;
    statusBar()->setToolTip(Text);
    const QFontMetrics metrics(statusPanel_->font());
    // 310 pixels of the bar are held back, so a bar 600 wide leaves 290 for the path. max keeps a
    // very narrow bar from giving a negative room.
    const int room = std::max(0, statusBar()->width() - 230 - 80);
    // Leading folders give way to "..." first; a name that still does not fit is cut in the middle.
    QString shown = Text;
    QStringList parts = Text.split(QLatin1Char('/'));
    int dropped = 1;
    // Ends at the latest with the last folder and the file name left. From /home/me/video/a.ts it
    // tries .../home/me/video/a.ts, then .../me/video/a.ts and .../video/a.ts. A name without a
    // slash is a single part and skips the loop.
    while (metrics.horizontalAdvance(shown) > room && parts.size() - dropped > 1) {
        shown = QStringLiteral(".../") + QStringList(parts.mid(dropped)).join(QLatin1Char('/'));
        ++dropped;
    }
    statusPanel_->setText(metrics.elidedText(shown, Qt::ElideMiddle, room));
}

void TForm1::EnableMainMenus(bool Enabled)
{
    // Edit and Help are left out: Edit has its own switch in EnableEditMenu, and Help can still be
    // used during a run.
    for (QMenu* menu : {fileMenu_, settingsMenu_, toolsMenu_})
        menu->menuAction()->setEnabled(Enabled);
}

void TForm1::EnableEditMenu(bool Enabled)
{
    editMenu_->menuAction()->setEnabled(Enabled);
}

void TForm1::EnableButtons(bool Enabled)
{
    for (TzymButton* button : mainButtons_)
        button->setEnabled(Enabled);
}

void TForm1::LockForRun(bool Locked)
{
    // A repeated lock has to be turned away. It would record the buttons as disabled, and the
    // unlock would then leave them that way.
    if (Locked == lockedForRun_)
        return;
    lockedForRun_ = Locked;
    toolsMenu_->menuAction()->setEnabled(!Locked);
    for (size_t i = 0; i < mainButtons_.size(); ++i) {
        if (Locked) {
            buttonsBeforeRun_[i] = mainButtons_[i]->isEnabled();
            mainButtons_[i]->setEnabled(false);
        } else {
            // Brings back the state recorded at the lock, so a button switched by other code in
            // the meantime loses that change.
            mainButtons_[i]->setEnabled(buttonsBeforeRun_[i]);
        }
        mainButtons_[i]->repaint();
    }
    ProcessMessages();
}

void TForm1::ReapplyLayout()
{
    // The width goes up by one pixel and down again, so the window ends at its old size.
    resize(width() + 1, height());
    resize(width() - 1, height());
    const QString legend = Language.Texts.Text(QStringLiteral("LayerLegendText"));
    for (TStreamPanelWidgets* panel : {&videoPanel_, &audioPanels_[0], &audioPanels_[1], &audioPanels_[2], &audioPanels_[3]})
        panel->LayerValue->setToolTip(QString(legend).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void TForm1::ApplySkinOptions()
{
    const QString border = QString::fromLatin1(Setting::DisableBorderDecoration);
    // The decoration is on unless the value exists and is true.
    extendedBorders_ = !(RegValueExists(SettingsKey, border) && ReadRegBool(SettingsKey, border));
    // Qt's own animations stand in for the skin's: menus, combo boxes, tool tips and tool boxes.
    const bool animate = !ReadSettingBool(QString::fromLatin1(Setting::DisableFormAnimation));
    for (const Qt::UIEffect effect : {Qt::UI_General, Qt::UI_AnimateMenu, Qt::UI_FadeMenu, Qt::UI_AnimateCombo,
                                      Qt::UI_AnimateTooltip, Qt::UI_FadeTooltip, Qt::UI_AnimateToolBox})
        QApplication::setEffectEnabled(effect, animate);
    // The program's look draws the decoration around the windows that carry the property; a change is
    // seen only once the style has looked at the window again.
    // The main window's frame goes around its client area (the style has no box for a main window).
    for (QWidget* window : {static_cast<QWidget*>(this), centralWidget(), static_cast<QWidget*>(form3_)}) {
        if (!window)
            continue;
        window->setProperty("extendedBorders", extendedBorders_);
        window->style()->unpolish(window);
        window->style()->polish(window);
        window->update();
    }
}

void TForm1::ShowRecordingDetails(const TRecordingDetailTexts& Details)
{
    detailsBox_->setVisible(Details.Visible);
    // Runs before the early return, because the panel's direction and height depend on whether the
    // details box is shown.
    LayOutTimeLinePanel();
    if (!Details.Visible)
        return;
    findChild<QLineEdit*>(QStringLiteral("ChannelEdit"))->setText(Details.Channel);
    findChild<QLineEdit*>(QStringLiteral("DateEdit"))->setText(Details.Date);
    auto* single = findChild<QLineEdit*>(QStringLiteral("ShowEdit"));
    // Several programmes go into the choice, a single one into the plain field. The two share a
    // grid cell, so one is shown and the other hidden. For an empty list value(0) gives an empty
    // text, where a plain index would be out of range.
    programmeChoice_->clear();
    const bool several = Details.Programmes.size() > 1;
    if (several) {
        programmeChoice_->addItems(Details.Programmes);
        programmeChoice_->setCurrentIndex(0);
    }
    single->setText(Details.Programmes.value(0));
    single->setVisible(!several);
    programmeChoice_->setVisible(several);
}

// Qt gives -1 for an empty choice, which is what ShowRecordingDetails leaves behind for one
// programme or none; ProgrammeChoiceShown tells whether the index stands for a choice.
int TForm1::ProgrammeChoiceIndex() const
{
    return programmeChoice_->currentIndex();
}

// An index outside the list is ignored and the present choice stays.
void TForm1::SetProgrammeChoiceIndex(int Index)
{
    if (Index >= 0 && Index < programmeChoice_->count())
        programmeChoice_->setCurrentIndex(Index);
}

bool TForm1::ProgrammeChoiceShown() const
{
    return !programmeChoice_->isHidden() && programmeChoice_->count() > 0;
}

void TForm1::SetVideoFormatText(const QString& Text, const QString& Hint)
{
    // The format text goes straight into the label and not into the slot model. That is why
    // RenderStreamPanel keeps the label's own text while the video panel is on and clears it once
    // the panel goes off.
    videoPanel_.Extra->setText(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    // An empty hint keeps the former tool tip.
    if (!Hint.isEmpty())
        videoPanel_.Box->setToolTip(Hint);
}

// An empty text leaves the panel without a number; RecordingStateReset passes empty texts to clear
// the order.
void TForm1::ShowAudioOrderNumbers(const std::array<QString, StreamSlotCount>& Texts)
{
    for (size_t i = 0; i < audioPanels_.size(); ++i)
        audioPanels_[i].Order->setText(Texts[i]);
}

// Draws one panel from its model in State.StreamSlots, called through OnPanelChanged. The slot
// number is checked for the video panel too, although there is one such panel and the number does
// not choose it.
void TForm1::RenderStreamPanel(TSlotKind Kind, int Slot)
{
    if (Slot < 0 || Slot >= StreamSlotCount)
        return;
    const size_t s = static_cast<size_t>(Slot);
    const TStreamPanel& model = Kind == TSlotKind::Video   ? State.StreamSlots.VideoPanel
                                : Kind == TSlotKind::Audio ? State.StreamSlots.AudioPanels[s]
                                                           : State.StreamSlots.TextPanels[s];
    TStreamPanelWidgets& w = Kind == TSlotKind::Video ? videoPanel_ : Kind == TSlotKind::Audio ? audioPanels_[s] : textPanels_[s];
    // A panel that is off takes no room: the others close up.
    w.Box->setVisible(model.On);
    w.Box->setFixedHeight(model.On ? w.StoredHeight : 0);
    // Off shows in the inactive colour: the style's colour of a disabled label.
    for (QLabel* label : {w.Codec, w.Extra, w.PidCaption, w.PidValue, w.LayerCaption, w.LayerValue})
        if (label)
            label->setEnabled(model.On);
    if (w.Codec) {
        w.Codec->setText(model.Codec);
        w.Codec->setToolTip(QString(model.Hint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    w.Extra->setText(Kind == TSlotKind::Video ? (model.On ? w.Extra->text() : QString()) : model.Language);
    w.PidValue->setText(model.PidText);
    w.LayerValue->setText(model.LayerText);
    if (w.Button) {
        w.Button->setToolTip(QString(model.Hint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        w.Button->setProperty("imageIndex", model.ButtonImage);
        if (Kind == TSlotKind::Audio) {
            w.Button->setIcon(style()->standardIcon(model.ButtonImage == 0 ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
        } else {
            // Pairs of pictures by the stream's look, the odd one of a pair when the stream is off.
            const int look = model.ButtonImage & ~1;
            // The lowest bit says off and the rest selects the caption: 3 gives look 2 and off,
            // shown as SUB struck through, and 4 gives TXT+ in plain type. A look other than 2 or
            // 4 reads TXT.
            const bool off = (model.ButtonImage & 1) != 0;
            w.Button->setProperty("Tag", off ? 1 : 0);
            w.Button->setText(look == 2 ? QStringLiteral("SUB") : look == 4 ? QStringLiteral("TXT+") : QStringLiteral("TXT"));
            QFont font = w.Button->font();
            font.setStrikeOut(off);
            w.Button->setFont(font);
        }
    }
    if (w.LanguageItem)
        w.LanguageItem->setEnabled(model.LanguageMenuEnabled && hooks_.TextLanguageClick);
}

// ---------------------------------------------------------------------------------------------------------
// Handlers

void TForm1::sBitBtn5Click()
{
    // Both flags are set before the hook is called: this run is a check, and it is no batch job.
    // The button and the key F5 both come through here, so neither can start the run without them.
    State.CheckRun = true;
    State.BatchJobRunning = false;
    if (hooks_.RunFixOrCheck)
        hooks_.RunFixOrCheck(*this, QStringLiteral("Unknown error!"), QString(),
                             QFileInfo(ProgramFile()).fileName() + QStringLiteral(" V") + GetVersionText());
}

void TForm1::CancelBtnClick()
{
    // The request is a flag that the work in progress has to look at by itself; ComSkip gets its
    // cancel through a separate hook.
    SetAbortRequested(true);
    if (hooks_.CancelComSkip)
        hooks_.CancelComSkip(*this);
}

void TForm1::AboutClick()
{
    // The window is made once and kept, while its texts are set at each opening, so a change of
    // language shows.
    if (!form5_)
        form5_ = new TForm5(this);
    form5_->setWindowTitle(WithoutAmpersand(findChild<QAction*>(QStringLiteral("About"))->text()));
    form5_->SetVersionText(QStringLiteral("V ") + GetVersionText());
    form5_->SetCreditsTitle(Language.Texts.Text(QStringLiteral("BuiltWithText")));
    form5_->exec();
}

void TForm1::Hilfe1Click()
{
    QString manual;
    // The names are tried in this order and the first file that exists is opened. Folder and name
    // are joined without a slash, so ProgramFolder has to end in one.
    for (const char* name : {"Manual.pdf", "Manuel utilisateur.pdf", "Handbuch.pdf"}) {
        const QString file = Folders.ProgramFolder + QString::fromUtf8(name);
        if (QFileInfo::exists(file)) {
            manual = file;
            break;
        }
    }
    // A menu entry that cannot do what it says tells so (the program folder ships no manual by itself).
    if (manual.isEmpty())
        WarningDlg(Language.Texts.Text(QStringLiteral("ManualMissingText")));
    else
        OpenWebPage(QUrl::fromLocalFile(manual));
}

// OpenUrl, when set, takes the place of the desktop service and is judged the same way: false
// brings up a warning that carries the address or the local path, so the user can open it by hand.
void TForm1::OpenWebPage(const QUrl& Page)
{
    // Without a browser (or a viewer for the file) the desktop only writes a line on stderr.
    if (!(OpenUrl ? OpenUrl(Page) : QDesktopServices::openUrl(Page)))
        WarningDlg(Language.Texts.Text(QStringLiteral("NoBrowserText")) + QLatin1Char('\r') +
                   (Page.isLocalFile() ? Page.toLocalFile() : Page.toString()));
}

void TForm1::Changes1Click()
{
    const QString file = Folders.ProgramFolder + QStringLiteral("Release.txt");
    if (QFileInfo::exists(file))
        ShowTextFile(file, WithoutAmpersand(findChild<QAction*>(QStringLiteral("Changes1"))->text()), 600);
    else
        WarningDlg(Language.Texts.Text(QStringLiteral("ChangesMissingText")));
}

void TForm1::ShowPreview(const QString& FileName, int64_t StartPcr, int64_t DurationPcr)
{
    if (hooks_.ShowPreview)
        hooks_.ShowPreview(*this, FileName, StartPcr, DurationPcr);
}

void TForm1::Opnelastlog1Click()
{
    // The name is read at the click. A log that has been deleted since is treated as if there were
    // none.
    const QString file = ReadRegString(LastKey, QString::fromLatin1(Last::Last_LogFilename));
    if (!file.isEmpty() && QFileInfo::exists(file))
        ShowTextFile(file, QFileInfo(file).fileName(), 0);
    else
        InformationDlg(Language.Texts.Text(QStringLiteral("NoLastLogText")));
}

// The callers have tested that the file exists; if loading fails even so, no window opens. A width
// of 0 keeps the viewer's own width. The viewer is modal and lives for this call.
void TForm1::ShowTextFile(const QString& FileName, const QString& Caption, int Width)
{
    TLogForm viewer(this);
    if (!viewer.LoadFromFile(FileName))
        return;
    viewer.setWindowTitle(Caption);
    if (Width > 0)
        viewer.resize(Width, viewer.height());
    viewer.exec();
}
