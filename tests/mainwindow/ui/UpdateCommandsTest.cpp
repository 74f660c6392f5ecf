/*
 * Tests the update check of the main window from the request to a local HTTP server up to the
 * offer window, the message box and the installer download. Window() writes the settings first and
 * then builds the commands and the form, because a check at start begins while the form is made.
 * Callbacks record each evaluation and each offer window shown; the helpers trigger a check and
 * wait until the list of evaluations has grown. The tests then compare the recorded texts, the
 * stored settings and the requests the server saw.
 */
#include "mainwindow/ui/UpdateCommands.h"

#include "platform/SystemHelpers.h"
#include "shell/CheckUpdateThread.h"
#include "shell/ui/UpdateForm.h"
#include "shell/ui/UiTestApp.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "support/LocalHttpServer.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

namespace {

class UpdateCommandsTest : public MainWindowFixture {
protected:
    // The program's window with the update server at Address and the check at start on or off.
    TForm1& Window(const char* Language, const QString& Address, bool CheckAtStart = true)
    {
        // Written before the window is made: a check at start reads the address and the switch by
        // then, and later changes would miss it.
        WriteRegString(SettingsKey, QString::fromLatin1(Setting::UpdateServer), Address);
        WriteRegBool(SettingsKey, QString::fromLatin1(Setting::UpdateCheck), CheckAtStart);
        Commands = std::make_unique<TMainWindowCommands>();
        // The test's server answers only while the window's thread is free, which a slow machine keeps busy
        // for seconds while it makes the window.
        Commands->Update.TimeoutMs = 30000;
        // Keeps retries from adding real waiting time to the tests.
        Commands->Update.RetryPauseMs = 1;
        Commands->Update.OnEvaluated = [this](bool Offered) { evaluations_.push_back(Offered); };
        Commands->Update.OnUpdateFormReady = OnceShown<TUpdateForm>([this](TUpdateForm& Window) {
            // The texts are copied before any button is clicked, because the window may be gone
            // when the test looks at them. The order must match the fields of TShown.
            shown_.push_back({Window.sLabelFX1->text(), Window.sLabelFX2->text(), Window.sBitBtn1->text(),
                              Window.WebPage, Window.SetupFileName, Window.sMemo1->toPlainText()});
            // OnWindow is looked up when the offer appears. Without one, the button recorded as
            // Ignore is clicked, so that the window does not stay open and block the test.
            if (OnWindow)
                OnWindow(Window);
            else
                Window.sBitBtn1->click();
        });
        TMainWindowHooks hooks;
        Commands->Install(hooks);
        TForm1& form = Make(Language, std::move(hooks));
        form.show();
        return form;
    }
    // Both languages get the same text, so a test can switch language without serving again.
    // Without Beta the beta addresses stay unset.
    void Serve(const char* Release, const char* Beta = nullptr)
    {
        server_.Set("/Tevaro_Release_eng.txt", {200, Release});
        server_.Set("/Tevaro_Release_ger.txt", {200, Release});
        if (Beta) {
            server_.Set("/Tevaro_Beta_eng.txt", {200, Beta});
            server_.Set("/Tevaro_Beta_ger.txt", {200, Beta});
        }
    }
    // Help > Check for Updates; the text of the message it shows (empty when none), once it is done.
    QString CheckForUpdates(TForm1& Form)
    {
        QString message;
        // Counted before the trigger, so that evaluations from earlier checks do not end the wait
        // below.
        const size_t before = evaluations_.size();
        // Answers the message once it is open; the update window is left to OnUpdateFormReady.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [this, &message] {
            // The cast gives null both when no modal window is open and when it is the update
            // window, so only message boxes are answered here.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                messageIcon_ = box->icon();
                box->accept();
            }
        });
        answer.start(10);
        QAction* entry = Form.findChild<QAction*>(QStringLiteral("CheckforUpdates1"));
        EXPECT_TRUE(entry->isEnabled());
        entry->trigger();
        EXPECT_TRUE(uitest::WaitUntil([&] { return evaluations_.size() > before; }, 20000));
        return message;
    }
    // The timed look 6 s after start, without waiting for the 6 s.
    void TimedEvaluation(TForm1& Form)
    {
        const size_t before = evaluations_.size();
        Form.Hooks().ThreadedTimer1Timer(Form);
        EXPECT_TRUE(uitest::WaitUntil([&] { return evaluations_.size() > before; }, 20000));
    }

    struct TShown {
        QString Headline, Version, Ignore, WebPage, SetupFileName, History;
    };
    TLocalHttpServer server_;
    QMessageBox::Icon messageIcon_ = QMessageBox::NoIcon;
    std::vector<TShown> shown_;
    std::vector<bool> evaluations_;
    std::function<void(TUpdateForm&)> OnWindow;
};

TEST_F(UpdateCommandsTest, TheStartCheckShowsTheOfferWithItsHistoryOncePerWeek)
{
    struct TCase {
        const char* Language;
        bool Beta;
        const char* Headline;
        const char* Version;
        const char* Ignore;
        const char* Page;
        const char* Setup;
    };
    const TCase cases[] = {
        {"ENG", false, "Update available", "1.2.60", "Ignore", "/tevaro_e.html", "Tevaro_Eng.exe"},
        {"ENG", true, "Updated Beta available", "1.2.61", "Ignore", "/tevaro_beta_e.html", "Tevaro_Beta_Eng.exe"},
        {"GER", false, "Update verfügbar", "1.2.60", "Ignorieren", "/tevaro.html", "Tevaro_Ger.exe"},
        {"GER", true, "Beta Update verfügbar", "1.2.61", "Ignorieren", "/tevaro_beta.html", "Tevaro_Beta_Ger.exe"},
    };
    Serve("1.2.60 from 1 December\r\n- cuts at I-pictures\r\n", "1.2.61 beta\n- faster\n");
    for (const TCase& c : cases) {
        // Forgets the version last announced. Otherwise a case could be silent at start because an
        // earlier one had already shown the same version.
        DeleteRegValue(SettingsKey, QString::fromLatin1(Setting::LastUpdateMessage_Version));
        WriteRegBool(SettingsKey, QString::fromLatin1(Setting::UpdateCheckBeta), c.Beta);
        shown_.clear();
        TForm1& form = Window(c.Language, server_.Address());
        // The window started the check while it was made.
        EXPECT_NE(Commands->Update.Thread(), nullptr);
        TimedEvaluation(form);
        ASSERT_EQ(shown_.size(), 1u) << c.Language << c.Beta;
        EXPECT_EQ(shown_[0].Headline, QString::fromUtf8(c.Headline));
        EXPECT_EQ(shown_[0].Version, QString::fromUtf8(c.Version));
        EXPECT_EQ(shown_[0].Ignore, QString::fromUtf8(c.Ignore));
        EXPECT_EQ(shown_[0].WebPage, server_.Address() + QString::fromUtf8(c.Page));
        EXPECT_EQ(shown_[0].SetupFileName, QString::fromUtf8(c.Setup));
        EXPECT_TRUE(shown_[0].History.contains(c.Beta ? QStringLiteral("- faster") : QStringLiteral("- cuts at I-pictures")));
        // The version is stored as one number with three digits for each later part: 1.2.60
        // becomes 1 + 2/1000 + 60/1000000 = 1.002060. The tolerance of 1e-9 still tells 60 from
        // 61.
        EXPECT_NEAR(ReadRegFloat(SettingsKey, QString::fromLatin1(Setting::LastUpdateMessage_Version)),
                    c.Beta ? 1.002061 : 1.002060, 1e-9);
        // The date is kept in days, so 0.01 allows about 14 minutes.
        EXPECT_NEAR(ReadRegFloat(SettingsKey, QString::fromLatin1(Setting::LastUpdateMessage_Date)), NowAsDays(), 0.01);

        // The same version again within the week: nothing at start, but the menu command shows it.
        TimedEvaluation(form);
        EXPECT_EQ(shown_.size(), 1u);
        // An empty string means that no message box came up; the offer window was shown instead,
        // as the next line checks.
        EXPECT_EQ(CheckForUpdates(form), QString());
        EXPECT_EQ(shown_.size(), 2u);
        // A second check reuses the first one's files.
        EXPECT_EQ(server_.Requests().count("GET /Tevaro_Release_" + QByteArray(c.Language[0] == 'E' ? "eng" : "ger") + ".txt"),
                  c.Beta ? 2 : 1);
        // The window goes before the commands whose hooks it uses.
        Form.reset();
        Commands.reset();
    }
}

TEST_F(UpdateCommandsTest, NoNewerVersionSaysNoUpdatesAvailableAndNoServerSaysItWasNotReached)
{
    // The running version itself is no update.
    Serve("0.1.0\n");
    TForm1& form = Window("ENG", server_.Address());
    EXPECT_EQ(CheckForUpdates(form), QStringLiteral("No updates available"));
    // Nothing went wrong: no warning.
    EXPECT_EQ(messageIcon_, QMessageBox::Information);
    TimedEvaluation(form);
    EXPECT_TRUE(shown_.empty());
    Form.reset();
    Commands.reset();

    // A port nobody serves answers within the time-out; with the check at start off, the menu starts it.
    QTcpServer closed;
    // Listening once makes the system pick a free port. Its number has to be read before close(),
    // after which nothing answers there.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    TForm1& second = Window("GER", address, false);
    EXPECT_EQ(Commands->Update.Thread(), nullptr);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CheckForUpdates(second), QStringLiteral("Der Update-Server war nicht erreichbar."));
    EXPECT_NE(messageIcon_, QMessageBox::Information);
    // The time-out is set to 30 s, so ending within 2 s shows that the refused connection is
    // reported and not waited out.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_NE(Commands->Update.Thread(), nullptr);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(UpdateCommandsTest, DuringARunTheMenuCommandAsksNoServer)
{
    Serve("1.2.60\n");
    TForm1& form = Window("ENG", server_.Address(), false);
    // Switching the main menus off puts the window into the state of a run. The update entry
    // itself stays enabled, which CheckForUpdates() expects.
    form.EnableMainMenus(false);
    EXPECT_EQ(CheckForUpdates(form), QStringLiteral("No updates available"));
    EXPECT_TRUE(server_.Requests().isEmpty());
    EXPECT_EQ(Commands->Update.Thread(), nullptr);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(UpdateCommandsTest, ASecondClickWhileTheFirstStillWaitsDoesNothing)
{
    Serve("1.2.60\n");
    TForm1& form = Window("ENG", server_.Address(), false);
    QAction* entry = form.findChild<QAction*>(QStringLiteral("CheckforUpdates1"));
    entry->trigger();
    EXPECT_TRUE(Commands->Update.UpdateCheckRunning());
    TCheckUpdateThread* thread = Commands->Update.Thread();
    entry->trigger();
    // The same thread object, together with the single evaluation and single request below, shows
    // that the second click neither restarted nor queued a check.
    EXPECT_EQ(Commands->Update.Thread(), thread);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !evaluations_.empty(); }, 20000));
    EXPECT_EQ(evaluations_, std::vector<bool>{true});
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(server_.Requests().count("GET /Tevaro_Release_eng.txt"), 1);
}

TEST_F(UpdateCommandsTest, ClosingTheWindowEndsAThreadThatStillWaitsForTheServer)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TForm1& form = Window("ENG", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    ASSERT_NE(Commands->Update.Thread(), nullptr);
    // Makes sure the thread is really waiting for the answer; closing with an idle thread would
    // prove nothing.
    EXPECT_TRUE(Commands->Update.Thread()->Busy);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Commands->Update.Thread(), nullptr);
    // Far below the 30 s time-out, so closing must break off the request instead of waiting for
    // it.
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(UpdateCommandsTest, UpdateDownloadsAndStartsTheInstallerAndEndsTheProgram)
{
    Serve("1.2.60\n");
    // A real executable that ends at once with success, so the downloaded copy can actually be
    // started without any effect.
    QFile program(QStringLiteral("/bin/true"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray installer = program.readAll();
    server_.Set("/download.php?f=Tevaro_Eng.exe", {200, installer});
    OnWindow = [](TUpdateForm& Window) { Window.sBitBtn5->click(); };
    TForm1& form = Window("ENG", server_.Address());
    TimedEvaluation(form);
    ASSERT_EQ(shown_.size(), 1u);
    // A hidden window and a missing thread are the signs that the program has ended itself after
    // starting the installer.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Commands->Update.Thread(), nullptr);
    QFile saved(form.Folders.DownloadFolder + QStringLiteral("/Tevaro_Eng.exe"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), installer);
}

TEST_F(UpdateCommandsTest, AnErrorPageAsInstallerRunsNothingAndTheProgramGoesOn)
{
    Serve("1.2.60\n");
    // download.php is not served: a 404 with a page.
    OnWindow = [](TUpdateForm& Window) {
        Window.sBitBtn5->click();
        // Waits for the button to be enabled again, which marks the end of the download attempt.
        // The offer window stays open after a failure, so the handler has to close it itself.
        uitest::WaitUntil([&] { return Window.sBitBtn1->isEnabled(); }, 20000);
        EXPECT_FALSE(Window.InstallerStarted());
        Window.sBitBtn1->click();
    };
    TForm1& form = Window("ENG", server_.Address());
    TimedEvaluation(form);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(Commands->Update.Thread(), nullptr);
    // The body of the 404 page must not be left on disk under the installer's name.
    EXPECT_FALSE(QFile::exists(form.Folders.DownloadFolder + QStringLiteral("/Tevaro_Eng.exe")));
}

} // namespace
