// Every window of the program, opened as a person opens it, has every text readable against its
// background (WCAG AA) and no caption cut off: with the program's look, and without it on a light and on a
// dark desktop, in English and in German.
#include "mainwindow/ui/MainWindowFixture.h"

#include "analysis/StreamSlots.h"
#include "repair/FixCheckRun.h"
#include "repair/ui/BatchForm.h"
#include "repair/ui/FinalOverviewForm.h"
#include "repair/ui/TrashForm.h"
#include "shell/ui/Form2.h"
#include "shell/ui/Form3.h"
#include "shell/ui/LogoLabel.h"
#include "timeline/ui/sTimeLineView.h"
#include "tools/ui/QvBandwidthDiagram.h"
#include "shell/ui/SettingsForm.h"
#include "shell/ui/UiTestApp.h"
#include "media/ui/ErrorListForm.h"
#include "tools/ui/BandwidthForm.h"
#include "support/LocalHttpServer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <deque>
#include <filesystem>
#include <vector>

namespace {

QPalette DarkDesktop()
{
    QPalette p;
    for (auto [role, colour] : {std::pair{QPalette::Window, "#353535"}, {QPalette::WindowText, "#f0f0f0"},
                                {QPalette::Base, "#232323"}, {QPalette::AlternateBase, "#2d2d2d"},
                                {QPalette::Text, "#f0f0f0"}, {QPalette::Button, "#3c3c3c"},
                                {QPalette::ButtonText, "#f0f0f0"}, {QPalette::Highlight, "#3daee9"},
                                {QPalette::HighlightedText, "#000000"}, {QPalette::ToolTipBase, "#353535"},
                                {QPalette::ToolTipText, "#f0f0f0"}, {QPalette::Light, "#505050"}, {QPalette::Link, "#8cc8ff"},
                                {QPalette::Mid, "#2a2a2a"}, {QPalette::Dark, "#1e1e1e"}})
        p.setColor(role, QColor(QLatin1String(colour)));
    return p;
}

} // namespace

enum class TLook { Skin, Light, Dark };

struct TReadabilityCase {
    TLook Look;
    const char* Language;
};

class ReadabilityTest : public MainWindowFixture, public ::testing::WithParamInterface<TReadabilityCase> {
protected:
    void TearDown() override
    {
        watch_.reset();
        Form.reset();
        // The next test starts from the desktop's look again.
        QApplication::setPalette(QApplication::style()->standardPalette());
        qApp->setStyleSheet(QString());
        MainWindowFixture::TearDown();
    }

    bool English() const { return QLatin1String(GetParam().Language) == QLatin1String("ENG"); }
    QString Text(const char* InEnglish, const char* InGerman) const
    {
        return QString::fromUtf8(English() ? InEnglish : InGerman);
    }

    // The program as it starts, with the desktop's look given and the skin on or off.
    TForm1& StartProgram(bool Skin, const QPalette& Desktop)
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Desktop);
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DisableFormSkin), Skin ? 0 : 1);
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogSkipScrambledPacketsOptions), 1);
        // Help > Check for Updates finds a newer version on a server of the test's own; none at start.
        server_.Set("/Tevaro_Release_eng.txt", {200, "99.1.0 from 1 December\r\n- faster\r\n"});
        server_.Set("/Tevaro_Release_ger.txt", {200, "99.1.0 vom 1. Dezember\r\n- schneller\r\n"});
        WriteRegString(SettingsKey, QString::fromLatin1(Setting::UpdateServer), server_.Address());
        WriteRegBool(SettingsKey, QString::fromLatin1(Setting::UpdateCheck), false);
        TForm1& form = MakeProgramWindow(GetParam().Language);
        // A slow machine keeps the window's thread, which the test's server answers from, busy for seconds.
        Commands->Update.TimeoutMs = 60000;
        Commands->Update.RetryPauseMs = 1;
        // Without the skin the look is the desktop's, which the test decides.
        if (!Skin)
            QApplication::setPalette(Desktop);
        form.show();
        QCoreApplication::processEvents();
        Commands->Analysis.FixRun(form).OnPlaySound = [](TFixCheckRun&, const QString&) {};
        watch_ = std::make_unique<QTimer>();
        QObject::connect(watch_.get(), &QTimer::timeout, [this] { OnModal(); });
        watch_->start(10);
        return form;
    }

    // Every text readable and whole, the program's name in its logo too.
    void Check(QWidget* Window, const QString& Name)
    {
        // A tree is read as a user opens it: every item expanded.
        for (QTreeView* tree : Window->findChildren<QTreeView*>())
            if (tree->isVisible())
                tree->expandAll();
        QCoreApplication::processEvents();
        std::vector<std::pair<QWidget*, QRect>> painted;
        for (QLabel* label : Window->findChildren<QLabel*>())
            if (auto* logo = dynamic_cast<TLogoLabel*>(label); logo && logo->isVisible())
                painted.emplace_back(logo, logo->WordmarkRect());
        // The controls that paint their texts themselves: the diagram and the cut time line.
        // As for widgets, a disabled control's greyed texts are not held to the ratio.
        const auto paintedBy = [&painted](QWidget* Control, const std::vector<QRect>& Rects) {
            if (Control->isVisible() && Control->isEnabled())
                for (const QRect& r : Rects)
                    painted.emplace_back(Control, r);
        };
        // Neither has a meta-object of its own, so findChildren cannot tell them apart.
        for (QWidget* w : Window->findChildren<QWidget*>()) {
            if (auto* diagram = dynamic_cast<TQvBandwidthDiagram*>(w)) {
                diagram->Redraw();
                paintedBy(diagram, diagram->PaintedTextRects());
            } else if (auto* view = dynamic_cast<TsTimeLineView*>(w)) {
                (void)view->Render();
                paintedBy(view, view->PaintedTextRects());
            }
        }
        uitest::SaveShot(Window->grab().toImage(), QStringLiteral("%1-%2-%3.png").arg(config_, GetParam().Language, Name));
        for (const QString& fault : uitest::ContrastFaults(Window) + uitest::PaintedTextFaults(Window, painted))
            faults_ << Name + QStringLiteral(": ") + fault;
        for (const QString& cut : uitest::CutTexts(Window))
            faults_ << Name + QStringLiteral(" cut: ") + cut;
        ++windows_;
    }

    // A window that comes next, in order: checked under its name, then Close closes it. Modal unless Kind
    // is the object name of a window that stays open beside the others, checked once it is Ready.
    struct TStep {
        QString Name;
        std::function<void(QWidget*)> Close = {};
        const char* Kind = nullptr;
        std::function<bool(QWidget*)> Ready = {};
    };
    void ExpectModal(const QString& Name, std::function<void(QWidget*)> Close = {}) { steps_.push_back({Name, std::move(Close)}); }
    void Expect(TStep Step) { steps_.push_back(std::move(Step)); }

    // A file dialog answered with File, typed as a person types it: selectFile leaves a focused name field alone.
    static std::function<void(QWidget*)> Choose(const QString& File)
    {
        return [File](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(File);
            static_cast<QDialog*>(w)->accept();
        };
    }

    QWidget* NextWindow() const
    {
        if (!steps_.empty() && steps_.front().Kind) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QLatin1String(steps_.front().Kind) && w != handled_ &&
                    (!steps_.front().Ready || steps_.front().Ready(w)))
                    return w;
            return nullptr;
        }
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal != handled_ && modal->isVisible() ? modal : nullptr;
    }

    // The tabs a tab widget lies on, none when it is the window's outermost.
    static QTabWidget* OuterTabs(QWidget* Tabs, QWidget* Window)
    {
        for (QWidget* p = Tabs->parentWidget(); p && p != Window; p = p->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(p))
                return tabs;
        return nullptr;
    }

    // Each page of the window's tabs, and of the tabs on them.
    void CheckPages(QWidget* Window, QTabWidget* Tabs, const QString& Name)
    {
        for (int i = 0; i < Tabs->count(); ++i) {
            Tabs->setCurrentIndex(i);
            const QString page = QStringLiteral("%1-%2").arg(Name).arg(i);
            Check(Window, page);
            for (QTabWidget* inner : Tabs->widget(i)->findChildren<QTabWidget*>())
                if (OuterTabs(inner, Window) == Tabs && inner->isVisible())
                    CheckPages(Window, inner, page);
        }
    }

    void OnModal()
    {
        QWidget* modal = NextWindow();
        if (!modal)
            return;
        handled_ = modal;
        if (steps_.empty()) {
            faults_ << QStringLiteral("unexpected window ") + modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        TStep step = steps_.front();
        steps_.pop_front();
        // A file dialog reads its folder in the background.
        if (auto* list = modal->findChild<QAbstractItemView*>(QStringLiteral("listView")))
            uitest::WaitUntil([list] { return list->model()->rowCount(list->rootIndex()) > 0; }, 20000);
        QTabWidget* outer = nullptr;
        for (QTabWidget* t : modal->findChildren<QTabWidget*>())
            if (!outer && t->isVisible() && OuterTabs(t, modal) == nullptr)
                outer = t;
        if (outer)
            CheckPages(modal, outer, step.Name);
        else
            Check(modal, step.Name);
        // Closing may open the next window: it runs after this handler has returned.
        QTimer::singleShot(0, modal, [modal, close = step.Close] {
            if (close)
                close(modal);
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
    }

    // Runs what opens windows, and waits until every window expected has been seen and closed.
    void Run(const std::function<void()>& Open)
    {
        Open();
        EXPECT_TRUE(uitest::WaitUntil([this] { return steps_.empty() && !QApplication::activeModalWidget(); }, 120000))
            << (steps_.empty() ? std::string("a window stays open") : steps_.front().Name.toStdString() + " did not open");
    }

    // The windows of the menus that a recording is not needed for, each from its menu entry.
    void CheckToolWindows(TForm1& Form, const QString& Capture)
    {
        struct TWindow {
            const char* Entry;
            std::vector<TStep> Steps;
        };
        const std::vector<TWindow> windows = {
            {"RawCutter1", {{"raw-cutter-open", Choose(Capture)}, {"raw-cutter"}}},
            {"FileMerger1", {{"merger"}}},
            {"DriveTool1", {{"disk-tool"}}},
            {"TSFormatConverter1", {{"converter-open", Choose(Capture)}, {"converter"}}},
            {"PacketEditor1", {{"packet-editor-open", Choose(Capture)}, {"packet-editor"}}},
            {"BandwidthMeter1", {{"bandwidth-open", Choose(Capture)}, {"bandwidth", {}, "BandwidthForm", [](QWidget* w) { return !static_cast<TBandwidthForm*>(w)->Running(); }}}},
            {"PacketFilter1", {{"packet-filter-open", Choose(Capture)}, {"packet-filter"}}},
            {"Demultiplexer1", {{"demux-open", Choose(Capture)}, {"demux"}}},
            {"Remultiplexer1", {{"remux-open", Choose(Capture)}, {"remux"}}},
            // The preferences lead to the filter list and, through the language editor's button, to the editor.
            {"Preferences1",
             {{"preferences", [](QWidget* w) { static_cast<TSettingsForm*>(w)->sBitBtn4Click(); }},
              {"filter-info"},
              {"preferences-after-filter-info", [](QWidget* w) { static_cast<TSettingsForm*>(w)->sBitBtn6Click(); }},
              {"language-editor"}}},
            {"CheckforUpdates1", {{"update"}}},
            {"About", {{"about"}}},
        };
        for (const TWindow& window : windows) {
            for (const TStep& step : window.Steps)
                Expect(step);
            QAction* entry = Form.findChild<QAction*>(QLatin1String(window.Entry));
            ASSERT_NE(entry, nullptr) << window.Entry;
            Run([entry] { entry->trigger(); });
        }
    }

    void CheckEveryWindow(bool Skin, const QPalette& Desktop, const QString& Config)
    {
        config_ = Config;
        TForm1& form = StartProgram(Skin, Desktop);
        const QString capture = Path("film.ts");
        std::filesystem::copy_file(testsupport::CorpusFile("h264-eac3-dvbsub-1080i.ts"), capture.toStdString());

        Check(&form, QStringLiteral("intro"));
        form.ShowProgressBox(true);
        form.ShowCancelButton(true);
        form.BeginProgress(Text("Searching for commercials [ComSkip mode]", "Suche nach Werbung [ComSkip mode]"));
        form.SetProgress(42, 100);
        Check(&form, QStringLiteral("intro-progress"));
        form.EndProgress();
        form.ShowProgressBox(false);

        // Every menu, opened.
        for (QMenu* menu : form.findChildren<QMenu*>()) {
            menu->popup(form.mapToGlobal(QPoint(20, 30)));
            uitest::WaitUntil([menu] { return menu->isVisible(); }, 20000);
            Check(menu, QStringLiteral("menu-") + menu->objectName());
            menu->hide();
        }

        for (auto [name, kind] : {std::pair{"error", 0}, {"question", 1}, {"notice", 2}, {"confirmation", 3}}) {
            ExpectModal(QStringLiteral("message-") + QLatin1String(name));
            const QString text = Text("Scrambled transport pakets detected!\rSkip scrambled pakets?",
                                      "Verschlüsselte Transportpakete gefunden!\rVerschlüsselte Pakete überspringen?");
            kind == 0 ? void(form.StyledMessageDlg(text, true)) : kind == 1 ? void(form.StyledMessageDlg(text, false))
                      : kind == 2 ? form.WarningDlg(text) : void(form.ConfirmationDlg(text));
        }
        form.SetOpenDialogFolder(Path(""));
        ExpectModal(QStringLiteral("open-dialog"));
        Child<QAction>("Open2")->trigger();
        ExpectModal(QStringLiteral("open-trimmed-file"), Choose(capture));
        ExpectModal(QStringLiteral("open-trimmed"));
        Child<QAction>("Opencutted1")->trigger();
        CheckToolWindows(form, capture);

        form.Hooks().DropFiles(form, {capture});
        ASSERT_TRUE(Child<QPushButton>("sBitBtn5")->isEnabled());
        Check(&form, QStringLiteral("streams"));
        form.BeginProgress(QStringLiteral("Checking transport stream"));
        form.ProgressWindow()->ShowBitratePanel(true);
        form.ProgressWindow()->ShowCancelButton(true);
        form.SetProgress(63, 100);
        Check(&form, QStringLiteral("progress-window"));
        form.EndProgress();

        ExpectModal(QStringLiteral("stream-properties"));
        form.Hooks().StreamPropertiesClick(form, TSlotKind::Audio, 0);
        ExpectModal(QStringLiteral("patch"));
        form.Hooks().sBitBtn3Click(form);
        {
            TTrashForm trash(&form);
            trash.setWindowTitle(Text("Preserve streams", "Streams erhalten"));
            trash.SetLines({QStringLiteral("$0083 E-AC3 Audio (qad)"), QStringLiteral("$008E Subtitles")});
            ExpectModal(QStringLiteral("preserve"));
            trash.exec();
        }
        ExpectModal(QStringLiteral("recording-details"));
        form.Hooks().sBitBtn10Click(form);
        ExpectModal(QStringLiteral("cut-editor"));
        Run([&form] { form.Hooks().sBitBtn4Click(form); });
        // The error areas of a check, and the preview of one of them.
        Expect({QStringLiteral("error-areas"), [](QWidget* w) { static_cast<TErrorListForm*>(w)->StringGrid1DblClick(); }});
        Expect({QStringLiteral("preview")});
        Expect({QStringLiteral("error-areas-after-preview")});
        Run([this, &form, capture] {
            Commands->Media.ShowErrorAreaWindow(form, capture, {QStringLiteral("00:00:00,400 ; 00:00:01,200 ; 12"),
                                                               QStringLiteral("00:00:02,000 ; 00:00:00,500 ; 1377")});
        });
        // The result window, and the log behind its Logfile button.
        ExpectModal(QStringLiteral("result"), [](QWidget* w) { static_cast<TFinalOverviewForm*>(w)->sBitBtn2->click(); });
        ExpectModal(QStringLiteral("result-log"));
        ExpectModal(QStringLiteral("result-after-log"),
                    [](QWidget* w) { static_cast<TFinalOverviewForm*>(w)->sBitBtn1->click(); });
        Child<QPushButton>("sBitBtn5")->click();
        ExpectModal(QStringLiteral("save-dialog"));
        Child<QPushButton>("sBitBtn1")->click();

        // The batch window with one job waiting.
        ASSERT_TRUE(Commands->Batch.AppendBatchJob(form, Path("film_fixed.ts")));
        form.Hooks().Openbatch1Click(form);
        ASSERT_NE(Commands->Batch.BatchForm(form), nullptr);
        Check(Commands->Batch.BatchForm(form), QStringLiteral("batch"));
        Commands->Batch.BatchForm(form)->close();

        form.CreateLogWindow();
        form.LogWindow()->show();
        Check(form.LogWindow(), QStringLiteral("log-window"));

        EXPECT_TRUE(steps_.empty()) << steps_.front().Name.toStdString() << " did not open";
        EXPECT_GE(windows_, 25);
        EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
    }

    TLocalHttpServer server_;
    std::unique_ptr<QTimer> watch_;
    std::deque<TStep> steps_;
    QPointer<QWidget> handled_;
    QString config_;
    QStringList faults_;
    int windows_ = 0;
};

TEST_P(ReadabilityTest, EveryWindowIsReadableAndWhole)
{
    switch (GetParam().Look) {
    case TLook::Skin:
        CheckEveryWindow(true, QApplication::style()->standardPalette(), QStringLiteral("skin"));
        break;
    case TLook::Light:
        CheckEveryWindow(false, QApplication::style()->standardPalette(), QStringLiteral("light"));
        break;
    case TLook::Dark:
        CheckEveryWindow(false, DarkDesktop(), QStringLiteral("dark"));
        break;
    }
}

std::string CaseName(const ::testing::TestParamInfo<TReadabilityCase>& Info)
{
    const char* look = Info.param.Look == TLook::Skin ? "ProgramsLook" : Info.param.Look == TLook::Light ? "LightDesktop" : "DarkDesktop";
    return std::string(look) + Info.param.Language;
}

INSTANTIATE_TEST_SUITE_P(LooksAndLanguages, ReadabilityTest,
                         ::testing::Values(TReadabilityCase{TLook::Skin, "ENG"}, TReadabilityCase{TLook::Skin, "GER"},
                                           TReadabilityCase{TLook::Light, "ENG"}, TReadabilityCase{TLook::Light, "GER"},
                                           TReadabilityCase{TLook::Dark, "ENG"}, TReadabilityCase{TLook::Dark, "GER"}),
                         CaseName);
