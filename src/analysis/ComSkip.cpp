/*
 * Runs the external comskip program on a recording and turns the EDL file it writes into a sorted
 * list of cuts. SetupComSkip finds the program, prepares its ini file and checks that it answers
 * with a version; ApplySetup hands the result to an instance, and Run does the work. Run and
 * QueryVersion both put their process into runner_ and let Wait drive it, while the output arrives
 * line by line in the handlers. One instance therefore handles one process at a time, and a Stop
 * from inside a run's output handler is carried out later by Wait.
 */
#include "analysis/ComSkip.h"

#include "platform/DosCommand.h"
#include "platform/NativeFileName.h"
#include "platform/OutputDevice.h"
#include "shell/EngineHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

constexpr double MsPerDay = 86'400'000.0;

// A number of seconds as comskip writes it, with a point or a comma; locale-independent.
bool ReadSeconds(QString Text, double& Value)
{
    Text = Text.trimmed();
    Text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = Text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

// A file that cannot be opened gives an empty list, just like an empty file.
QStringList ReadLines(const QString& FileName)
{
    QFile file(FileName);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

} // namespace

TComSkip::TComSkip() = default;

TComSkip::~TComSkip() = default;

// A configured path that is no executable file is passed over and the search path is tried
// instead; the result is empty when that finds nothing either.
QString TComSkip::LocateComSkip(const QString& Configured)
{
    if (!Configured.isEmpty()) {
        const QFileInfo info(Configured);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("comskip"));
}

QString TComSkip::InstalledProgram(const QString& ProgramFolder, const TSettingLookup& Settings)
{
    // A configured path rules out the bundled program even when it is wrong: the fallback is then
    // the search path, not the program folder.
    const QString configured = Settings.String(Setting::ComSkip_Path, QString());
    if (!configured.isEmpty())
        return LocateComSkip(configured);
    return LocateComSkip(ProgramFolder + QStringLiteral("ComSkip/comskip"));
}

TComSkipSetup TComSkip::SetupComSkip(const QString& ProgramFolder, const QString& DataFolder,
                                     const TSettingLookup& Settings)
{
    TComSkipSetup setup;
    setup.Application = InstalledProgram(ProgramFolder, Settings);
    if (setup.Application.isEmpty()) {
        // Without a program the stored version would describe something no longer there, so it is
        // removed.
        if (Settings.Exists(SettingsKey, Setting::ComSkipVersion))
            Settings.Delete(SettingsKey, Setting::ComSkipVersion);
        return setup;
    }
    setup.Ini = QDir(DataFolder).filePath(QStringLiteral("comskip.ini"));
    const QString bundled = ProgramFolder + QStringLiteral("ComSkip/comskip.ini");
    if (NativeExists(bundled) && !DataFolder.isEmpty()) {
        TOutputDevice::CopyFile(bundled, setup.Ini);
    }
    // A temporary instance lends its ini writing and version query to the setup. It needs the
    // setup applied first, since both work on the applied paths, and the ini copied before, so
    // that the thread count goes into the new file.
    TComSkip probe;
    probe.ApplySetup(setup);
    const int64_t size = QFileInfo(setup.Application).size();
    const int threads = Settings.Integer(Setting::ComSkipThreads, 0);
    if (size > 100'000 && threads > 0)
        probe.WriteIniValue(QStringLiteral("thread_count"), QString::number(threads));
    // The size stored with the last successful query stands for the program: while it is
    // unchanged, comskip is not started again just to ask its version.
    if (Settings.Integer(Setting::ComSkipFileSize) == size) {
        setup.Available = true;
        return setup;
    }
    const QString version = probe.QueryVersion();
    // A program that gives no version stays unavailable and nothing is stored, so the next setup
    // asks again.
    if (!version.isEmpty()) {
        Settings.WriteString(SettingsKey, Setting::ComSkipVersion, version);
        Settings.WriteInteger(SettingsKey, Setting::ComSkipFileSize, static_cast<int>(size));
        setup.Available = true;
    }
    return setup;
}

void TComSkip::ApplySetup(const TComSkipSetup& Setup)
{
    // An empty application keeps the name already set, whereas an empty ini is taken over and
    // makes Run leave out the ini option.
    if (!Setup.Application.isEmpty())
        application_ = Setup.Application;
    ini_ = Setup.Ini;
    deleteTempFiles_ = true;
}

QString TComSkip::SideFileName(const QString& FileName, const QString& Replacement)
{
    const int slash = std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
    const int dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the start of an extension only behind the last separator. "/rec/film.ts"
    // with ".edl" gives "/rec/film.edl", but "/rec/a.b/film" gives "/rec/a.b/film.edl" and keeps
    // its folder.
    if (dot > slash)
        return FileName.left(dot) + Replacement;
    return FileName + Replacement;
}

QStringList TComSkip::SideFiles(const QString& FileName)
{
    QStringList files;
    // The EDL has to stay first, because Run reads the cuts from the front of this list.
    for (const char* r : {".edl", "_comskip.log", ".txt", ".logo.txt"})
        files << SideFileName(FileName, QString::fromLatin1(r));
    return files;
}

void TComSkip::Run(const QString& FileName)
{
    highestProgress_ = 0;
    // Leaves before the cuts are cleared, so a missing recording keeps the cuts of the previous
    // run.
    if (!QFileInfo(FileName).isFile())
        return;
    cuts_.Clear();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    stopPending_ = false;

    const QStringList sideFiles = SideFiles(FileName);
    // The comskip of the distribution names its log after the recording; a log of that name that was
    // there before the run is the user's and stays.
    const QString plainLog = SideFileName(FileName, QStringLiteral(".log"));
    // Has to be asked before comskip starts; afterwards a log of the user's could not be told from
    // one the run wrote.
    const bool plainLogExisted = NativeExists(plainLog);

    runner_ = std::make_unique<TDosCommand>();
    runner_->OnNewLine = [this](TDosCommand* Sender, const QString& Line) { HandleRunOutput(Sender, Line); };
    QString program = application_;
    // A bare name or a path that is no file is looked up on the search path. If that fails too,
    // program is empty and the run ends with the message below instead of a start.
    if (!QFileInfo(program).isAbsolute() || !QFileInfo(program).isFile())
        program = QStandardPaths::findExecutable(program);
    QStringList arguments{QStringLiteral("-t")};
    if (!ini_.isEmpty())
        arguments << QStringLiteral("--ini=") + ini_;
    if (debug_) {
        arguments << QStringLiteral("-w") << QStringLiteral("-v10");
        runner_->SetDoNotHide(true);
    } else {
        arguments << QStringLiteral("-v1");
    }
    arguments << FileName;
    runner_->SetProgram(program);
    runner_->SetArguments(arguments);
    runner_->SetWorkingFolder(QFileInfo(FileName).absolutePath());

    if (!program.isEmpty() && runner_->Execute())
        Wait();
    else if (OnMessage)
        OnMessage(*this, QStringLiteral("comskip could not be started: ") + runner_->CommandLine());

    // Read however the run ended, and before the cleanup, which deletes this file.
    if (NativeExists(sideFiles.front()))
        ParseEdlLines(ReadLines(sideFiles.front()));
    // Cleaned up whatever the run came to: a cancelled or failed run leaves its files as well.
    if (deleteTempFiles_) {
        for (const QString& f : sideFiles)
            if (NativeExists(f))
                NativeRemove(f);
        if (!plainLogExisted && NativeExists(plainLog))
            NativeRemove(plainLog);
    }
    // From here on IsRunning is false. The failure message above still needed the runner for its
    // command line.
    runner_.reset();
    // Kept as a fraction of a day: a run of 90 s gives about 0.00104.
    runDuration_ = started.msecsTo(QDateTime::currentDateTimeUtc()) / MsPerDay;
}

void TComSkip::Wait()
{
    // The handlers run inside ProcessOutput, so a Stop made there only sets stopPending_, and it
    // is acted on here once the call has returned. Without a host, that flag is the one way to
    // stop early.
    while (runner_->ProcessOutput(50)) {
        if (stopPending_) {
            stopPending_ = false;
            StopRunner();
            break;
        }
        if (host_) {
            host_->ProcessMessages();
            if (host_->StopRequested()) {
                StopRunner();
                break;
            }
        }
    }
}

void TComSkip::StopRunner()
{
    runner_->Stop();
    // comskip lets go of the recording and its side files only a moment after it was ended.
    if (host_)
        Settle(*host_, StopSettleMs);
    else
        QThread::msleep(StopSettleMs);
}

void TComSkip::Settle(TEngineHost& Host, int Milliseconds)
{
    // A negative time would turn into a huge unsigned value and all but hang the thread, hence the
    // lower bound of 0.
    if (Host.Unattended())
        QThread::msleep(static_cast<unsigned long>(std::max(0, Milliseconds)));
    else
        Host.Pause(Milliseconds);
}

int TComSkip::LoadCuts(const QString& EdlFileName)
{
    // A missing file returns 0 and leaves the present cuts alone; an existing one replaces them,
    // even when it holds none.
    if (!QFileInfo(EdlFileName).isFile())
        return 0;
    cuts_.Clear();
    ParseEdlLines(ReadLines(EdlFileName));
    return cuts_.Count();
}

QString TComSkip::QueryVersion()
{
    // A version already read, also one picked up from the output of a run, saves starting the
    // program. Otherwise the query replaces runner_, so it must not be made while a run is going
    // on.
    if (!version_.isEmpty())
        return version_;
    const QString program = QFileInfo(application_).isAbsolute() ? application_
                                                                   : QStandardPaths::findExecutable(application_);
    if (program.isEmpty())
        return version_;
    runner_ = std::make_unique<TDosCommand>();
    runner_->OnNewLine = [this](TDosCommand* Sender, const QString& Line) { HandleVersionOutput(Sender, Line); };
    runner_->SetProgram(program);
    // The Windows build is asked with "/-h"; on Linux comskip's options begin with a dash only, and "/-h" would
    // be taken for the name of a recording.
    runner_->SetArguments({QStringLiteral("-h")});
    if (runner_->Execute())
        Wait();
    runner_.reset();
    return version_;
}

bool TComSkip::WriteIniValue(const QString& Key, const QString& Value)
{
    if (ini_.isEmpty() || !QFileInfo(ini_).isFile())
        return false;
    QStringList lines = ReadLines(ini_);
    bool replaced = false;
    for (QString& line : lines) {
        // The match is a prefix without regard to case, and the first hit is taken:
        // "Thread_Count=2" becomes "thread_count=4 ;". A longer key that begins with Key would
        // match as well.
        if (line.startsWith(Key, Qt::CaseInsensitive)) {
            line = Key + QLatin1Char('=') + Value + QStringLiteral(" ;");
            replaced = true;
            break;
        }
    }
    if (!replaced)
        lines << Key + QLatin1Char('=') + Value + QLatin1Char(';');
    TOutputDevice file(ini_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (const QString& line : lines)
        out << line << '\n';
    // The stream buffers its text, so it is flushed before the status is tested and the file
    // committed; otherwise the end of the text could be missing.
    out.flush();
    return out.status() == QTextStream::Ok && file.Commit();
}

void TComSkip::Stop()
{
    if (!IsRunning())
        return;
    // Inside an output line the runner is busy delivering: it is stopped as soon as that returns.
    if (delivering_) {
        stopPending_ = true;
        return;
    }
    StopRunner();
}

bool TComSkip::IsRunning() const
{
    // Also true during a version query, which uses the same runner.
    return runner_ != nullptr;
}

void TComSkip::ParseEdlLines(const QStringList& Lines)
{
    for (const QString& line : Lines) {
        double cutIn = 0, cutOut = 0;
        int state = -1;
        // Cuts are added to those already in the list, so callers clear it first. Lines that
        // cannot be parsed and negative states are dropped.
        if (ParseEdlLine(line, cutIn, cutOut, state) && state >= 0)
            cuts_.AddCut(state, cutIn, cutOut);
    }
    // In time order, none before the start and none ending before it begins.
    std::vector<TCutItem> cuts(cuts_.begin(), cuts_.end());
    // The stable sort keeps cuts with the same start in the order of the file.
    std::stable_sort(cuts.begin(), cuts.end(), [](const TCutItem& a, const TCutItem& b) { return a.CutIn() < b.CutIn(); });
    cuts_.Clear();
    for (const TCutItem& c : cuts) {
        // A cut from -0.5 to 12 becomes 0 to 12, and one from 40 to 35 becomes 40 to 40.
        // Overlapping cuts are not merged.
        const double in = std::max(0.0, c.CutIn());
        cuts_.AddCut(c.State(), in, std::max(in, c.CutOut()));
    }
}

bool TComSkip::ParseEdlLine(const QString& Line, double& CutIn, double& CutOut, int& State)
{
    CutIn = 0;
    CutOut = 0;
    State = -1;
    QStringList fields = Line.trimmed().split(QLatin1Char('\t'));
    // A line is either start, end and state between tabs, or a state alone, whose times are then
    // 0. "12.5", "40" and "0" give a cut from 12.5 to 40 with state 0. The values are parsed into
    // locals first, so a refused line leaves 0, 0 and -1 in the outputs.
    if (fields.size() != 1 && fields.size() != 3)
        return false;
    double in = 0, out = 0;
    if (fields.size() == 3 && (!ReadSeconds(fields[0], in) || !ReadSeconds(fields[1], out)))
        return false;
    bool ok = false;
    const int state = fields.back().trimmed().toInt(&ok);
    if (!ok)
        return false;
    CutIn = in;
    CutOut = out;
    State = state;
    return true;
}

int TComSkip::ParseProgressLine(const QString& Line)
{
    return TDosCommand::TrailingPercent(Line, QLatin1Char(','));
}

void TComSkip::HandleRunOutput(TDosCommand* Sender, const QString& Line)
{
    (void)Sender;
    delivering_ = true;
    const int p = ParseProgressLine(Line);
    // Progress is passed on only when it rises: 10, 12, 11, 13 is reported as 10, 12, 13.
    if (p > highestProgress_) {
        highestProgress_ = p;
        // A failing progress display must not end the run.
        try {
            if (OnProgress)
                OnProgress(*this, p);
        } catch (...) {
        }
    }
    // TakeVersion appends to version_, so a second matching line would lengthen a version that is
    // already there.
    if (version_.isEmpty())
        TakeVersion(Line);
    if (OnMessage)
        OnMessage(*this, Line);
    delivering_ = false;
}

void TComSkip::HandleVersionOutput(TDosCommand* Sender, const QString& Line)
{
    (void)Sender;
    TakeVersion(Line);
    if (Line.contains(QLatin1String("donator build"), Qt::CaseInsensitive) || Line.contains(QLatin1String("--threads")))
        donatorOptions_ = true;
}

void TComSkip::TakeVersion(const QString& Line)
{
    const QString s = Line.trimmed().toLower();
    // Both words must be in the line, which keeps digits of ordinary output out of the version. A
    // line such as "Comskip 0.82.009, made using ffmpeg" gives "0.82.009"; digits and points are
    // collected from the whole line, not just behind the name.
    if (!s.contains(QLatin1String("comskip")) || !s.contains(QLatin1String(", made")))
        return;
    for (const QChar c : s)
        if (c.isDigit() || c == QLatin1Char('.'))
            version_ += c;
}
