/*
 * Looks for a newer program version without blocking the window: a worker thread fetches the
 * version lists, and either a timer or the menu command evaluates them and may open the update
 * window. An evaluation that finds the thread busy is parked in pending_ and resumed when the
 * thread has finished. updateCheckRunning_ keeps the timer and the menu from evaluating at the
 * same time. The thread object stays in thread_ until FormClosing, so later evaluations reuse the
 * lists it fetched.
 */
#include "mainwindow/ui/UpdateCommands.h"

#include "platform/Settings.h"
#include "platform/SettingsCatalogue.h"
#include "shell/CheckUpdateThread.h"
#include "shell/ui/UpdateForm.h"
#include "mainwindow/ui/Form1.h"

#include <QAction>
#include <QTimer>

namespace {

bool FileMenuEnabled(const TForm1& Form)
{
    // A window without this action counts as enabled; only an existing, disabled action holds the
    // update check back.
    const QAction* file = Form.findChild<QAction*>(QStringLiteral("Datei1Action"));
    return !file || file->isEnabled();
}

} // namespace

TUpdateCommands::TUpdateCommands() = default;
TUpdateCommands::~TUpdateCommands() = default;

void TUpdateCommands::Install(TMainWindowHooks& Hooks)
{
    Hooks.StartUpdateCheck = [this](TForm1& Form) { StartUpdateCheck(Form); };
    Hooks.ThreadedTimer1Timer = [this](TForm1& Form) { ThreadedTimer1Timer(Form); };
    Hooks.CheckforUpdates1Click = [this](TForm1& Form) { CheckforUpdates1Click(Form); };
    // The handler installed earlier is captured before the assignment replaces it, and it runs
    // first, so several command objects can share the closing hook.
    Hooks.FormClosing = [this, previous = Hooks.FormClosing](TForm1& Form) {
        if (previous)
            previous(Form);
        FormClosing(Form);
    };
}

void TUpdateCommands::StartUpdateCheck(TForm1& Form)
{
    // A finished thread still occupies thread_, so a second call does not fetch again.
    if (thread_)
        return;
    // After FormClosing thread_ is empty and closing_ set; a new start has to clear the flag, or
    // EvaluateUpdateCheck would answer false at once.
    closing_ = false;
    thread_ = std::make_unique<TCheckUpdateThread>();
    thread_->CheckBeta = ReadSettingBool(QLatin1String(Setting::UpdateCheckBeta));
    const bool english = ReadSettingString(QLatin1String(Setting::Language)) == QLatin1String("ENG");
    thread_->ReleaseUrl = TUpdateCheck::ReleaseUrl(english, Form.State.Settings());
    thread_->BetaUrl = TUpdateCheck::BetaUrl(english, Form.State.Settings());
    thread_->TimeoutMs = TimeoutMs;
    thread_->RetryPauseMs = RetryPauseMs;
    // Set before start(), so that an evaluation coming before the thread's first instruction waits
    // instead of reading empty lists.
    thread_->Busy = true;
    // Finished is raised on the thread; the window's context brings it to the user-interface thread.
    QObject::connect(thread_.get(), &QThread::finished, &Form, [this] {
        // pending_ is emptied before the step runs: the step may park a new evaluation there, and
        // the zero timer in EvaluateUpdateCheck must not run the same one twice.
        if (auto step = std::exchange(pending_, nullptr))
            step();
    });
    thread_->start();
}

void TUpdateCommands::ThreadedTimer1Timer(TForm1& Form)
{
    Form.SetTimerEnabled(QStringLiteral("ThreadedTimer1"), false);
    if (updateCheckRunning_)
        return;
    // Set before the call because Done may run inside it, when the result is already there;
    // setting it afterwards would leave the flag stuck at true.
    updateCheckRunning_ = true;
    Form.setCursor(Qt::BusyCursor);
    EvaluateUpdateCheck(Form, false, [this, &Form](bool Offered) {
        updateCheckRunning_ = false;
        Form.unsetCursor();
        Evaluated(Offered);
    });
}

void TUpdateCommands::CheckforUpdates1Click(TForm1& Form)
{
    if (updateCheckRunning_)
        return;
    updateCheckRunning_ = true;
    EvaluateUpdateCheck(Form, true, [this, &Form](bool Offered) {
        updateCheckRunning_ = false;
        if (!Offered && !closing_) {
            // "No updates" after a check that never got an answer would report a failure as a result.
            if (thread_ && !thread_->Busy && !thread_->ServerReached() && FileMenuEnabled(Form))
                Form.WarningDlg(Form.Language.Texts.Text(QStringLiteral("UpdateServerUnreachedText")));
            else
                Form.InformationDlg(Form.EnglishInterface() ? QStringLiteral("No updates available")
                                                            : Form.Language.Translate(QStringLiteral("Keine Updates verfügbar")));
        }
        Evaluated(Offered);
    });
}

void TUpdateCommands::FormClosing(TForm1&)
{
    // The order matters: closing_ and the cleared pending_ stop any further evaluation, so a
    // finished signal still queued finds nothing to run. wait() must come before reset(), since
    // destroying a running QThread ends the program.
    closing_ = true;
    pending_ = nullptr;
    if (thread_) {
        thread_->Terminate();
        thread_->wait();
        thread_.reset();
    }
}

void TUpdateCommands::EvaluateUpdateCheck(TForm1& Form, bool OnDemand, std::function<void(bool)> Done)
{
    if (closing_ || !FileMenuEnabled(Form))
        return Done(false);
    if (!thread_)
        StartUpdateCheck(Form);
    if (thread_->Busy) {
        // The lists are read only once the thread has let go of them.
        pending_ = [this, &Form, OnDemand, Done] { EvaluateUpdateCheck(Form, OnDemand, Done); };
        // It may have ended between the look at Busy and now, its finished signal already gone.
        QTimer::singleShot(0, &Form, [this] {
            if (thread_ && !thread_->Busy && thread_->isFinished())
                if (auto step = std::exchange(pending_, nullptr))
                    step();
        });
        return;
    }
    // ShowOffer returns only after its modal window is closed, so updateCheckRunning_ stays set
    // while the window is open and a second check cannot open another.
    Done(ShowOffer(Form, OnDemand));
}

bool TUpdateCommands::ShowOffer(TForm1& Form, bool OnDemand)
{
    const double offered = check_.GetOfferedVersion(thread_.get());
    if (TUpdateCheck::Millionths(offered) <= TUpdateCheck::Millionths(TUpdateCheck::RunningVersion()))
        return false;
    // True without a window means that a newer version exists but is not announced now; the menu
    // command therefore does not report "No updates available".
    if (!TUpdateCheck::ShouldAnnounce(offered, OnDemand, Form.State.Settings()) || !FileMenuEnabled(Form))
        return true;
    // Declared outside the block so that the update window is destroyed before the main window is
    // closed.
    bool started = false;
    {
        TUpdateForm window(&Form);
        window.setProperty("extendedBorders", Form.ExtendedBorders());
        window.DownloadFolder = Form.Folders.DownloadFolder;
        window.SetTexts([&Form](const char* English, const char* German) {
            return Form.EnglishInterface() ? QString::fromUtf8(English) : Form.Language.Translate(QString::fromUtf8(German));
        });
        window.ServerAddress = TUpdateCheck::ServerAddress(Form.State.Settings());
        window.sLabelFX2->setText(TUpdateCheck::VersionToText(offered));
        const TUpdateCheck::TOffer offer = TUpdateCheck::OfferFor(Form.EnglishInterface(), check_.BetaOffered());
        window.sBitBtn1->setText(offer.IgnoreCaption);
        window.sLabelFX1->setText(offer.Headline);
        window.SetupFileName = offer.SetupFileName;
        window.SetWebPage(window.ServerAddress + offer.WebPage);
        window.sMemo1->setPlainText((check_.BetaOffered() ? thread_->BetaLines() : thread_->ReleaseLines()).join(QLatin1Char('\n')));
        if (OnUpdateFormReady)
            OnUpdateFormReady(window);
        window.exec();
        started = window.InstallerStarted();
    }
    // Reached however the user left the window, so a declined offer is remembered too.
    TUpdateCheck::RememberAnnouncement(offered, Form.State.Settings());
    // The installer replaces the program: it ends now.
    if (started)
        Form.close();
    return true;
}

void TUpdateCommands::Evaluated(bool Offered)
{
    if (OnEvaluated)
        OnEvaluated(Offered);
}
