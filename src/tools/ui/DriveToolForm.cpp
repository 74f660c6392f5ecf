/*
 * Shows the space of a chosen drive and measures its read and write speed. FillDriveList fills the
 * combo box and, in step with it, roots_, so the current index leads from the selection to the
 * drive's root. A change of selection resets the speed figures and calls ShowDriveSpace; the
 * button runs the test in sButton1Click. The test processes events while it waits, so testing_
 * guards against a second start and against closing until it has returned.
 */
#include "tools/ui/DriveToolForm.h"

#include "platform/SystemHelpers.h"
#include "shell/ui/PlainBox.h"
#include "tools/ToolTexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TDriveToolForm::TDriveToolForm(const TToolTexts& Texts, QWidget* Parent) : QDialog(Parent), texts_(Texts)
{
    setObjectName(QStringLiteral("DriveToolForm"));
    resize(386, 341);
    auto* layout = new QVBoxLayout(this);
    sComboBoxEx1 = new QComboBox(this);
    sComboBoxEx1->setObjectName(QStringLiteral("sComboBoxEx1"));
    layout->addWidget(sComboBoxEx1);

    sGroupBox4 = new QGroupBox(this);
    auto* space = new QGridLayout(sGroupBox4);
    sProgressBar1 = new QProgressBar(sGroupBox4);
    sProgressBar1->setObjectName(QStringLiteral("sProgressBar1"));
    sProgressBar1->setRange(0, 100);
    sLabel1 = new QLabel(sGroupBox4);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sPanel1 = new QLabel(sGroupBox4);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFrameShape(QFrame::Panel);
    sPanel1->setAlignment(Qt::AlignCenter);
    space->addWidget(sProgressBar1, 0, 0, 1, 2);
    space->addWidget(sLabel1, 1, 0);
    space->addWidget(sPanel1, 1, 1);
    layout->addWidget(sGroupBox4);

    sGroupBox3 = new QGroupBox(this);
    auto* speed = new QGridLayout(sGroupBox3);
    sGroupBox1 = new QGroupBox(sGroupBox3);
    sLabelFX1 = new QLabel(sGroupBox1);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    (new QVBoxLayout(sGroupBox1))->addWidget(sLabelFX1);
    sGroupBox2 = new QGroupBox(sGroupBox3);
    sLabelFX2 = new QLabel(sGroupBox2);
    sLabelFX2->setObjectName(QStringLiteral("sLabelFX2"));
    (new QVBoxLayout(sGroupBox2))->addWidget(sLabelFX2);
    for (QLabel* l : {sLabelFX1, sLabelFX2}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 1.6);
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        // A result never widens the window: " (buffered)" goes onto a second line kept free for it.
        l->setWordWrap(true);
        // The label's own width no longer counts in the layout; the minimum width of the group,
        // set in FitResultGroups, decides instead.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Room for two lines from the start, so the window does not jump in height when a result
        // wraps.
        l->setMinimumHeight(2 * QFontMetrics(f).lineSpacing() + 4);
    }
    sButton1 = new QPushButton(sGroupBox3);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sLabel2 = new QLabel(sGroupBox3);
    sLabel2->setObjectName(QStringLiteral("sLabel2"));
    sLabel2->setWordWrap(true);
    speed->addWidget(sGroupBox1, 0, 0);
    speed->addWidget(sGroupBox2, 0, 1);
    speed->addWidget(sButton1, 1, 0, 1, 2);
    speed->addWidget(sLabel2, 2, 0, 1, 2);
    layout->addWidget(sGroupBox3);

    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    layout->addWidget(sBitBtn2, 0, Qt::AlignRight);

    connect(sComboBoxEx1, &QComboBox::currentIndexChanged, this, [this] { sComboBoxEx1Change(); });
    connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { accept(); });
    // processEvents returns as soon as no event is pending, so the loop repeats it until ms
    // milliseconds have passed. The window keeps painting meanwhile, but clicks and close requests
    // arrive too, in the middle of the test.
    Tool.OnWait = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(ms - t.elapsed()));
    };
    // Comes last because it fills the widgets made above and measures with the enlarged label
    // fonts.
    SetTexts();
}

TDriveToolForm::~TDriveToolForm() = default;

void TDriveToolForm::reject()
{
    // Escape and the title bar wait for the test, as the disabled Close button does.
    if (!testing_)
        QDialog::reject();
}

// Closing is refused during the test because sButton1Click is still on the stack and goes on using
// the form afterwards.
void TDriveToolForm::closeEvent(QCloseEvent* Event)
{
    if (testing_) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

QString TDriveToolForm::Text(const char* English, const char* German) const
{
    return texts_.Choose(English, German);
}

void TDriveToolForm::SetTexts()
{
    setWindowTitle(Text("Disk Tool", "Disk-Werkzeug"));
    // ShowDriveSpace fills the two places by position, the free space first and the total second;
    // a translation has to keep that order.
    freePattern_ = Text("%s of %s free", "%s frei von %s");
    speedUnit_ = Text("MBytes/Sec", "MBytes/Sek");
    testingText_ = Text("Testing", "Testen");
    sButton1->setText(Text("Test\nSpeed", "Teste\nGeschwindigkeit"));
    sBitBtn2->setText(Text("Close", "Schließen"));
    sGroupBox4->setTitle(Text("Diskspace", "Speicherplatz"));
    sGroupBox3->setTitle(Text("Speed", "Geschwindigkeit"));
    sGroupBox1->setTitle(Text("Unbuffered Read Speed", "Ungepufferte Leserate"));
    sGroupBox2->setTitle(Text("Unbuffered Write Speed", "Ungepufferte Schreibrate"));
    // Needs the group titles and speedUnit_ set above, as it measures both.
    FitResultGroups();
    sLabel2->setText(Text("Write speed for HDTV recording media should be at least 12 MBytes/Sec, for SDTV 5 MBytes/Sec! ",
                          "Schreibrate für HDTV-Aufnahmemedien sollte mindestens 12 MBytes/Sek betragen, für SDTV 5 MBytes/Sek! "));
}

void TDriveToolForm::FitResultGroups()
{
    // Wide enough for the title (the look may draw it in bold) and for the longest result on one line.
    for (auto [box, label] : {std::pair{sGroupBox1, sLabelFX1}, std::pair{sGroupBox2, sLabelFX2}}) {
        QFont bold = box->font();
        bold.setBold(true);
        // The larger of the two widths wins: a title of 200 pixels asks for 240, a result of 180
        // for 204, so the group gets at least 240.
        const int title = QFontMetrics(bold).horizontalAdvance(box->title()) + 40;
        const int result = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("9999.9 ") + speedUnit_) + 24;
        box->setMinimumWidth(std::max(title, result));
    }
}

void TDriveToolForm::FillDriveList()
{
    FillDriveList(TDriveTool::FillDriveList());
}

void TDriveToolForm::FillDriveList(const std::vector<TDriveEntry>& Drives)
{
    // Adding the first item already changes the current index, and the handler would then run with
    // roots_ still behind the list. The signals stay blocked and the handler is called once at the
    // end.
    const QSignalBlocker block(sComboBoxEx1);
    sComboBoxEx1->clear();
    roots_.clear();
    QFileIconProvider icons;
    for (const TDriveEntry& d : Drives) {
        const QIcon icon = icons.icon(d.Remote ? QFileIconProvider::Network : QFileIconProvider::Drive);
        sComboBoxEx1->addItem(icon, d.DisplayName.trimmed());
        // One root per item in the same order; the index of the combo box is used for both.
        roots_ << d.Root;
    }
    if (sComboBoxEx1->count() > 0)
        sComboBoxEx1->setCurrentIndex(0);
    // Called for an empty list as well, where it clears the space display.
    sComboBoxEx1Change();
}

// Each showing reads the drive space anew, as it may have changed while the window was hidden; the
// speed figures go back to zero with it.
void TDriveToolForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    sComboBoxEx1Change();
}

// One decimal and the unit: 87.26 with Buffered gives "87.3 MBytes/Sec (buffered)" in English, and
// 0 gives "0.0 MBytes/Sec".
QString TDriveToolForm::SpeedText(double Speed, bool Buffered) const
{
    QString text = QString::number(Speed, 'f', 1) + QLatin1Char(' ') + speedUnit_;
    if (Buffered)
        text += QStringLiteral(" (buffered)");
    return text;
}

// The figures belong to the drive tested before, so a new selection sets them back to zero.
void TDriveToolForm::sComboBoxEx1Change()
{
    sLabelFX1->setText(SpeedText(0, false));
    sLabelFX2->setText(SpeedText(0, false));
    ShowDriveSpace();
}

void TDriveToolForm::ShowDriveSpace()
{
    const int index = sComboBoxEx1->currentIndex();
    // The index is -1 when nothing is selected, as with an empty list.
    if (index < 0 || index >= roots_.size()) {
        sProgressBar1->setValue(0);
        sLabel1->clear();
        sPanel1->clear();
        return;
    }
    const QString& root = roots_[index];
    int64_t free = 0, size = 0;
    TDriveTool::DriveSpace(root, free, size);
    sProgressBar1->setValue(TDriveTool::UsedPercent(free, size));
    // The pattern comes from an editable language file: its two "%s" are filled in as they stand.
    QString text = freePattern_;
    // The search goes on behind the inserted value, so a "%s" within it would stay. With "1 GB"
    // and "2 GB" the pattern "%s of %s free" is filled at 0, at moves to 4, the second place is
    // found at 8, and the result is "1 GB of 2 GB free". A pattern with fewer places ends the loop
    // early.
    qsizetype at = 0;
    for (const QString& value : {FormatByteSize(free), FormatByteSize(size)}) {
        at = text.indexOf(QStringLiteral("%s"), at);
        if (at < 0)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    sLabel1->setText(text);
    sPanel1->setText(DriveFileSystemName(root).toUpper());
}

void TDriveToolForm::sButton1Click()
{
    const int index = sComboBoxEx1->currentIndex();
    // The test processes events while it waits: a second click would start another test on the same files.
    if (testing_ || index < 0 || index >= roots_.size())
        return;
    // Set before the first processEvents below, so that an event handled there already finds the
    // test marked as running.
    testing_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{sButton1, sComboBoxEx1, sBitBtn2})
        w->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sLabelFX1->setText(testingText_);
    sLabelFX2->setText(testingText_);
    // Paints the "Testing" texts and the disabled controls before the test takes over.
    QApplication::processEvents();
    const TSpeedResult result = Tool.DriveSpeedTest(roots_[index]);
    // Cursor, controls and testing_ are all restored before the result is looked at: a message box
    // runs its own event loop, and the form has to be usable again after it.
    QApplication::restoreOverrideCursor();
    for (QWidget* w : std::initializer_list<QWidget*>{sButton1, sComboBoxEx1, sBitBtn2})
        w->setEnabled(true);
    testing_ = false;
    QString message;
    switch (result.Status) {
    case TSpeedResult::stComplete:
    // An unfinished test shows its figures in the same way as a complete one, without a message.
    case TSpeedResult::stNotFinished:
        sLabelFX1->setText(SpeedText(result.ReadSpeed, result.Buffered));
        sLabelFX2->setText(SpeedText(result.WriteSpeed, result.Buffered));
        return;
    case TSpeedResult::stNoFolder:
        message = QStringLiteral("Temporary folder could not be created!");
        break;
    case TSpeedResult::stNotDeleted:
        message = QStringLiteral("Temporary file could not be deleted!");
        break;
    // Takes every status not named above, so a new one would get this message until it has its own
    // case.
    default:
        message = QStringLiteral("Temporary file could not be written correctly!");
        break;
    }
    // Replaces the "Testing" text, which would otherwise stay after a failed test.
    sLabelFX1->setText(SpeedText(0, false));
    sLabelFX2->setText(SpeedText(0, false));
    // A handler takes the place of the message box, so the form can report without opening a
    // window.
    if (OnMessage)
        OnMessage(*this, message);
    else
        TPlainBox::Message(this, QMessageBox::Warning, windowTitle(), message);
}
