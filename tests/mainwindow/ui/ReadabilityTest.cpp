// Every window of the program, opened as a person opens it, has every text readable against its
// background (WCAG AA): with the program's look, and without it on a light and on a dark desktop.
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/BatchCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"
#include "mainwindow/ui/PatchCommands.h"
#include "mainwindow/ui/StreamCommands.h"

#include "analysis/StreamSlots.h"
#include "repair/FixCheckRun.h"
#include "repair/ui/BatchForm.h"
#include "repair/ui/FinalOverviewForm.h"
#include "repair/ui/TrashForm.h"
#include "shell/ui/Form2.h"
#include "shell/ui/Form3.h"
#include "shell/ui/UiTestApp.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>

#include <deque>
#include <filesystem>

namespace {

QPalette DarkDesktop()
{
    QPalette p;
    for (auto [role, colour] : {std::pair{QPalette::Window, "#353535"}, {QPalette::WindowText, "#f0f0f0"},
                                {QPalette::Base, "#232323"}, {QPalette::AlternateBase, "#2d2d2d"},
                                {QPalette::Text, "#f0f0f0"}, {QPalette::Button, "#3c3c3c"},
                                {QPalette::ButtonText, "#f0f0f0"}, {QPalette::Highlight, "#3daee9"},
                                {QPalette::HighlightedText, "#000000"}, {QPalette::ToolTipBase, "#353535"},
                                {QPalette::ToolTipText, "#f0f0f0"}, {QPalette::Light, "#505050"},
                                {QPalette::Mid, "#2a2a2a"}, {QPalette::Dark, "#1e1e1e"}})
        p.setColor(role, QColor(QLatin1String(colour)));
    return p;
}

} // namespace

class ReadabilityTest : public MainWindowFixture {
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

    // The program as it starts, with the desktop's look given and the skin on or off.
    TForm1& StartProgram(bool Skin, const QPalette& Desktop)
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Desktop);
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DisableFormSkin), Skin ? 0 : 1);
        WriteRegInteger(SettingsKey, QString::fromLatin1(Setting::DialogSkipScrambledPacketsOptions), 1);
        TMainWindowHooks hooks;
        open.Install(hooks);
        analysis.Install(hooks, open);
        streams.Install(hooks, analysis);
        patch.Install(hooks, analysis);
        batch.Install(hooks, analysis);
        TForm1& form = Make("ENG", hooks);
        // Without the skin the look is the desktop's, which the test decides.
        if (!Skin)
            QApplication::setPalette(Desktop);
        form.show();
        QCoreApplication::processEvents();
        analysis.FixRun(form).OnPlaySound = [](TFixCheckRun&, const QString&) {};
        watch_ = std::make_unique<QTimer>();
        QObject::connect(watch_.get(), &QTimer::timeout, [this] { OnModal(); });
        watch_->start(10);
        return form;
    }

    void Check(QWidget* Window, const QString& Name)
    {
        QCoreApplication::processEvents();
        uitest::SaveShot(Window->grab().toImage(), QStringLiteral("%1-%2.png").arg(config_, Name));
        for (const QString& fault : uitest::ContrastFaults(Window))
            faults_ << Name + QStringLiteral(": ") + fault;
        ++windows_;
    }

    // The modal windows that come next, in order: each is checked under its name, then Close closes it.
    void ExpectModal(const QString& Name, std::function<void(QWidget*)> Close = {})
    {
        modals_.push_back({Name, std::move(Close)});
    }

    void OnModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || !modal->isVisible())
            return;
        handled_ = modal;
        if (modals_.empty()) {
            faults_ << QStringLiteral("unexpected window ") + modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        auto [name, close] = modals_.front();
        modals_.pop_front();
        // A file dialog reads its folder in the background.
        if (auto* list = modal->findChild<QAbstractItemView*>(QStringLiteral("listView")))
            uitest::WaitUntil([list] { return list->model()->rowCount(list->rootIndex()) > 0; }, 3000);
        if (auto* tabs = modal->findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Check(modal, QStringLiteral("%1-tab%2").arg(name).arg(i));
            }
        } else {
            Check(modal, name);
        }
        // Closing may open the next window: it runs after this handler has returned.
        QTimer::singleShot(0, modal, [modal, close] {
            if (close)
                close(modal);
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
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
        form.BeginProgress(QStringLiteral("Searching for filler data"));
        form.SetProgress(42, 100);
        Check(&form, QStringLiteral("intro-progress"));
        form.EndProgress();
        form.ShowProgressBox(false);

        // Every menu, opened.
        for (QMenu* menu : form.findChildren<QMenu*>()) {
            menu->popup(form.mapToGlobal(QPoint(20, 30)));
            uitest::WaitUntil([menu] { return menu->isVisible(); }, 2000);
            Check(menu, QStringLiteral("menu-") + menu->objectName());
            menu->hide();
        }

        ExpectModal(QStringLiteral("about"));
        form.AboutClick();
        for (auto [name, kind] : {std::pair{"error", 0}, {"question", 1}, {"notice", 2}, {"confirmation", 3}}) {
            ExpectModal(QStringLiteral("message-") + QLatin1String(name));
            const QString text = QStringLiteral("Scrambled transport pakets detected!\rSkip scrambled pakets?");
            kind == 0 ? void(form.StyledMessageDlg(text, true)) : kind == 1 ? void(form.StyledMessageDlg(text, false))
                      : kind == 2 ? form.WarningDlg(text) : void(form.ConfirmationDlg(text));
        }
        form.SetOpenDialogFolder(Path(""));
        ExpectModal(QStringLiteral("open-dialog"));
        Child<QAction>("Open2")->trigger();
        ExpectModal(QStringLiteral("open-trimmed-file"), [capture](QWidget* w) {
            // Typed as a person types it: selectFile leaves a focused name field alone.
            w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(capture);
            static_cast<QDialog*>(w)->accept();
        });
        ExpectModal(QStringLiteral("open-trimmed"));
        Child<QAction>("Opencutted1")->trigger();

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
            trash.setWindowTitle(QStringLiteral("Preserve streams"));
            trash.SetLines({QStringLiteral("$0083 E-AC3 Audio (qad)"), QStringLiteral("$008E Subtitles")});
            ExpectModal(QStringLiteral("preserve"));
            trash.exec();
        }
        // The result window, and the log behind its Logfile button.
        ExpectModal(QStringLiteral("result"), [](QWidget* w) { static_cast<TFinalOverviewForm*>(w)->sBitBtn2->click(); });
        ExpectModal(QStringLiteral("result-log"));
        ExpectModal(QStringLiteral("result-after-log"),
                    [](QWidget* w) { static_cast<TFinalOverviewForm*>(w)->sBitBtn1->click(); });
        Child<QPushButton>("sBitBtn5")->click();
        ExpectModal(QStringLiteral("save-dialog"));
        Child<QPushButton>("sBitBtn1")->click();

        // The batch window with one job waiting.
        ASSERT_TRUE(batch.AppendBatchJob(form, Path("film_fixed.ts")));
        form.Hooks().Openbatch1Click(form);
        ASSERT_NE(batch.BatchForm(form), nullptr);
        Check(batch.BatchForm(form), QStringLiteral("batch"));
        batch.BatchForm(form)->close();

        form.CreateLogWindow();
        form.LogWindow()->show();
        Check(form.LogWindow(), QStringLiteral("log-window"));

        EXPECT_TRUE(modals_.empty()) << modals_.front().first.toStdString() << " did not open";
        EXPECT_GE(windows_, 25);
        EXPECT_TRUE(faults_.isEmpty()) << faults_.join(QLatin1Char('\n')).toStdString();
    }

    TOpenCommands open;
    TAnalysisCommands analysis;
    TStreamCommands streams;
    TPatchCommands patch;
    TBatchCommands batch;
    std::unique_ptr<QTimer> watch_;
    std::deque<std::pair<QString, std::function<void(QWidget*)>>> modals_;
    QPointer<QWidget> handled_;
    QString config_;
    QStringList faults_;
    int windows_ = 0;
};

TEST_F(ReadabilityTest, EveryWindowIsReadableInTheProgramsLook)
{
    CheckEveryWindow(true, QApplication::style()->standardPalette(), QStringLiteral("skin"));
}

TEST_F(ReadabilityTest, EveryWindowIsReadableOnALightDesktopWithoutTheSkin)
{
    CheckEveryWindow(false, QApplication::style()->standardPalette(), QStringLiteral("light"));
}

TEST_F(ReadabilityTest, EveryWindowIsReadableOnADarkDesktopWithoutTheSkin)
{
    CheckEveryWindow(false, DarkDesktop(), QStringLiteral("dark"));
}
