/*
 * Shows the facts of a transport stream, lets the user choose target, audio stream and
 * destination, and runs the conversion from within the dialog. The constructor builds the widgets
 * and hooks the converter's callbacks; FormShow then fills the fields and needs the converter's
 * source, PIDs and audio list set beforehand. Start checks the choices in sBitBtn1Click and calls
 * Convert, which blocks this thread while OnIdle keeps the window's events moving. The flag
 * converting_ and the host's stop request link that call to reject, which can run inside it.
 */
#include "media/ui/ConverterForm.h"

#include "media/FormatConverter.h"
#include "platform/FailureText.h"
#include "platform/SoundPlayer.h"
#include "shell/EngineHost.h"
#include "shell/ui/FieldEnterFilter.h"
#include "toolkit/HexText.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A negative PID is shown with a minus sign and not as a large two's complement number.
QString PidText(int Pid)
{
    return QString::fromStdString(HexText(Pid, {.Width = 4, .Prefix = "$", .Negative = THexNegative::MinusSign}));
}

} // namespace

// Converter and Host are kept as references and must outlive the form.
TConverterForm::TConverterForm(TFormatConverter& Converter, TEngineHost& Host, bool English,
                               std::function<QString(const QString&)> Translate, QWidget* parent)
    : QDialog(parent), converter_(Converter), host_(Host), english_(English), translate_(std::move(Translate))
{
    setObjectName(QStringLiteral("ConverterForm"));
    // Room for a whole destination path.
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    auto* facts = new QFormLayout;
    sourceLabel_ = new QLabel(this);
    videoPidLabel_ = new QLabel(this);
    pcrPidLabel_ = new QLabel(this);
    pmtPidLabel_ = new QLabel(this);
    kindLabel_ = new QLabel(this);
    facts->addRow(QStringLiteral("Source"), sourceLabel_);
    facts->addRow(QStringLiteral("Video PID"), videoPidLabel_);
    facts->addRow(QStringLiteral("PCR PID"), pcrPidLabel_);
    facts->addRow(QStringLiteral("PMT PID"), pmtPidLabel_);
    kindLabel_->setObjectName(QStringLiteral("VideoKindLabel"));
    facts->addRow(QStringLiteral("Video"), kindLabel_);
    audio_ = new QComboBox(this);
    audio_->setObjectName(QStringLiteral("AudioList"));
    facts->addRow(QStringLiteral("Audio"), audio_);
    targets_ = new QComboBox(this);
    targets_->setObjectName(QStringLiteral("sComboBox1"));
    targetCaption_ = new QLabel(this);
    facts->addRow(targetCaption_, targets_);
    auto* destination = new QHBoxLayout;
    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("FolderEdit1"));
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("FilenameEdit1"));
    browse_ = new QToolButton(this);
    browse_->setText(QStringLiteral("..."));
    destination->addWidget(folderEdit_);
    destination->addWidget(fileEdit_);
    destination->addWidget(browse_);
    destinationCaption_ = new QLabel(this);
    facts->addRow(destinationCaption_, destination);
    layout->addLayout(facts);
    missingNote_ = new QLabel(this);
    missingNote_->setObjectName(QStringLiteral("MissingMuxerNote"));
    missingNote_->setWordWrap(true);
    layout->addWidget(missingNote_);
    gauge_ = new QProgressBar(this);
    gauge_->setRange(0, 100);
    gauge_->setFormat(QStringLiteral("%p%"));
    gauge_->setVisible(false);
    layout->addWidget(gauge_);
    // The box's accepted and rejected signals stay unconnected, so a click closes nothing by
    // itself; the handlers below decide when the dialog ends.
    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    start_->setObjectName(QStringLiteral("sBitBtn1"));
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("sBitBtn2"));
    layout->addWidget(buttons);

    connect(start_, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    // Ends with 2, whereas Escape and the window's close go through reject and give QDialog's 0
    // when nothing is converting.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!converting_)
            Finish(2);
    });
    // Connected before the targets are added further down: the first entry put into the empty list
    // becomes current and runs sComboBox1Change, which needs both edits and the caption to exist
    // already.
    connect(targets_, &QComboBox::currentIndexChanged, this, [this] { sComboBox1Change(); });
    // One button serves both edits; the visible one decides between the folder and the file
    // dialog. A cancelled dialog returns an empty string and leaves the edit as it was.
    connect(browse_, &QToolButton::clicked, this, [this] {
        if (folderEdit_->isVisible()) {
            const QString folder = QFileDialog::getExistingDirectory(this, QString(), folderEdit_->text());
            if (!folder.isEmpty())
                folderEdit_->setText(folder);
        } else {
            // Start asks before it replaces a file: not the dialog as well.
            const QString file = QFileDialog::getSaveFileName(this, QString(), fileEdit_->text(), QString(), nullptr,
                                                              QFileDialog::DontConfirmOverwrite);
            if (!file.isEmpty())
                fileEdit_->setText(file);
        }
    });
    converter_.OnProgress = [this](TFormatConverter&, int Percent) {
        gauge_->setValue(Percent);
        // Draws the bar at once; update would wait for the event loop, which does not run by
        // itself during Convert.
        gauge_->repaint();
    };
    // Convert holds the GUI thread, so a redraw or a press of Escape gets through only here. The
    // return value carries the host's stop request back to the converter.
    converter_.OnIdle = [this](TFormatConverter&) {
        QApplication::processEvents();
        return host_.StopRequested();
    };

    targets_->addItems(converter_.TargetEntries(translate_, english_));
    if (!converter_.Muxers.TsMuxerFound)
        missingNote_->setText(Text(QStringLiteral("tsMuxeR not found: Bluray disk, AVCHD disk and M2TS are not available."),
                                   QStringLiteral("tsMuxeR nicht gefunden: Bluray disk, AVCHD disk und M2TS sind nicht verfügbar.")));
    missingNote_->setVisible(!missingNote_->text().isEmpty());
    (new TFieldEnterFilter(this))->WatchFields(*this);
    TranslateCaptions();
}

// The German text is the key for translate_, whatever language that function yields. Without a
// function the English text is used.
QString TConverterForm::Text(const QString& English, const QString& German) const
{
    return english_ || !translate_ ? English : translate_(German);
}

void TConverterForm::TranslateCaptions()
{
    setWindowTitle(Text(QStringLiteral("TS Format Converter"), QStringLiteral("TS-Formatkonverter")));
    start_->setText(QStringLiteral("Start"));
    cancel_->setText(Text(QStringLiteral("Cancel"), QStringLiteral("Abbrechen")));
    targetCaption_->setText(Text(QStringLiteral("Destination format"), QStringLiteral("Zielformat")));
}

void TConverterForm::FormShow()
{
    const QFileInfo source(converter_.SourceFile);
    // Cut in the middle to 360 pixels, so the start and the extension of a long name stay
    // readable; the tooltip has the full path.
    sourceLabel_->setText(fontMetrics().elidedText(source.fileName(), Qt::ElideMiddle, 360));
    sourceLabel_->setToolTip(converter_.SourceFile);
    folderEdit_->setText(source.absolutePath());
    videoPidLabel_->setText(PidText(converter_.VideoPid));
    pcrPidLabel_->setText(PidText(converter_.PCRPid));
    pmtPidLabel_->setText(PidText(converter_.PMTPid));
    kindLabel_->setText(converter_.VideoKind);
    // Cleared first, so that a second call does not append the streams again.
    audio_->clear();
    audio_->addItems(converter_.AudioList);
    if (audio_->count() > 0)
        audio_->setCurrentIndex(0);
    // Called directly because the target itself has not changed and the list sends no signal; the
    // file name could otherwise still belong to an earlier source.
    sComboBox1Change();
}

void TConverterForm::sComboBox1Change()
{
    const QString entry = targets_->currentText();
    const bool folder = TFormatConverter::TargetUsesFolder(entry);
    folderEdit_->setVisible(folder);
    fileEdit_->setVisible(!folder);
    destinationCaption_->setText(folder ? Text(QStringLiteral("Destination folder"), QStringLiteral("Zielverzeichnis"))
                                        : Text(QStringLiteral("Destination file"), QStringLiteral("Zieldatei")));
    // Only the folder part of the edit survives: with /out/old.mkv in it, start is /out and the
    // name from DestinationFileName goes there, so a name typed by hand is replaced. An empty edit
    // falls back to the source's folder.
    if (!folder) {
        // A start folder chosen by the host stays; the name follows the source.
        const QString start = fileEdit_->text().isEmpty() ? QFileInfo(converter_.SourceFile).absolutePath()
                                                          : QFileInfo(fileEdit_->text()).absolutePath();
        fileEdit_->setText(start + QLatin1Char('/') +
                           QFileInfo(TFormatConverter::DestinationFileName(converter_.SourceFile, entry)).fileName());
    }
}

QString TConverterForm::Destination() const
{
    return TFormatConverter::TargetUsesFolder(targets_->currentText()) ? folderEdit_->text() : fileEdit_->text();
}

// A refused audio choice or a declined overwrite returns with the dialog still open; missing PIDs,
// a failed conversion and a finished one end it.
void TConverterForm::sBitBtn1Click()
{
    const int target = converter_.TargetCode(targets_->currentText());
    if (!converter_.ChooseAudio(audio_->currentText()))
        return;
    const QString destination = Destination();
    // Only single-file targets are asked about. For the others the destination is a folder, which
    // normally exists already.
    if ((target == TFormatConverter::tcMKV || target == TFormatConverter::tcMP4 || target == TFormatConverter::tcM2TS) &&
        QFileInfo::exists(destination) &&
        host_.StyledMessageDlg(Text(QStringLiteral("File already exists!"),
                                    QStringLiteral("Eine Datei mit diesem Namen ist bereits vorhanden!")) +
                                   QStringLiteral("\r") +
                                   Text(QStringLiteral("Do you want to overwrite?"), QStringLiteral("Datei überschreiben?")),
                               false) != TModalResult::mrYes)
        return;
    // Relies on the order of the target codes: those up to tcAliH264 need an audio, a PMT and a
    // PCR PID. Zero or less counts as missing, and only the first gap is reported: with audio and
    // PCR both 0 the message is about audio.
    if (target <= TFormatConverter::tcAliH264) {
        QString missing;
        if (converter_.AudioPid <= 0)
            missing = Text(QStringLiteral("Audio PID needed!"), QStringLiteral("Audio PID benötigt!"));
        else if (converter_.PMTPid <= 0)
            missing = Text(QStringLiteral("PMT needed!"), QStringLiteral("PMT benötigt!"));
        else if (converter_.PCRPid <= 0)
            missing = Text(QStringLiteral("PCR needed!"), QStringLiteral("PCR benötigt!"));
        if (!missing.isEmpty()) {
            host_.StyledMessageDlg(missing, true);
            Finish(3);
            return;
        }
    }
    // Both buttons stay off during the run, since the events processed in OnIdle could otherwise
    // deliver a second click on Start and enter Convert again. They are not switched back on
    // because every outcome ends the dialog.
    start_->setEnabled(false);
    cancel_->setEnabled(false);
    gauge_->setValue(0);
    gauge_->setVisible(true);
    QApplication::processEvents();
    // Cleared so that a cancel request from an earlier run does not count against this one.
    host_.SetCancelRequested(false);
    // True just around the blocking call: meanwhile reject asks instead of closing the window.
    converting_ = true;
    const bool ok = converter_.Convert(target, destination);
    converting_ = false;
    if (!ok) {
        host_.StyledMessageDlg(FailureText(converter_.Failure()), true);
        Finish(3);
        return;
    }
    PlaySoundByName(QStringLiteral("DONE"));
    // The window says that it is done, and what it left out, before it goes.
    QStringList done{Text(QStringLiteral("Conversion finished:"), QStringLiteral("Konvertierung abgeschlossen:")) +
                     QLatin1Char(' ') + QDir::toNativeSeparators(destination)};
    done << converter_.QvMkvMuxer1.Notices;
    // A success looks like one; what was left out is worth the warning's look.
    if (converter_.QvMkvMuxer1.Notices.isEmpty())
        host_.InformationDlg(done.join(QLatin1Char('\r')));
    else
        host_.WarningDlg(done.join(QLatin1Char('\r')));
    // The local list done hides QDialog::done in this method; Finish still reaches it.
    Finish(1);
}

void TConverterForm::reject()
{
    if (!converting_) {
        QDialog::reject();
        return;
    }
    // A stop is already on its way, so further presses of Escape do not ask again.
    if (host_.StopRequested())
        return;
    // Convert stands still while this question is open, as reject is then running inside OnIdle.
    // Yes only sets the request; the dialog ends in sBitBtn1Click once Convert has returned.
    if (host_.ConfirmationDlg(Text(QStringLiteral("Cancel the conversion?"), QStringLiteral("Konvertierung abbrechen?"))) ==
        TModalResult::mrYes)
        host_.SetCancelRequested(true);
}

// done hides the window and makes Result the return value of exec, without passing through reject.
void TConverterForm::Finish(int Result)
{
    done(Result);
}
