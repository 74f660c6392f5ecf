/*
 * Shows an offered program version, downloads its installer and starts it. The caller fills in the
 * texts, server address, folder and file name before the update button is used. A click locks both
 * buttons and starts the download, whose callbacks move the gauge and report the end. Success
 * starts the installer and closes the window; failure shows the reason and unlocks the buttons for
 * another try. Ignore closes with the same dialog result as success, so InstallerStarted() tells
 * them apart.
 */
#include "shell/ui/UpdateForm.h"

#include "platform/SystemHelpers.h"
#include "shell/ui/DialogLook.h"
#include "shell/ui/LogoLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

TUpdateForm::TUpdateForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowTitle(QStringLiteral("Software Update"));
    // No border icons: the window is left through its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(560, 420);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Image1 = new TLogoLabel(96, 96, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setCursor(Qt::PointingHandCursor);
    // A label has no clicked signal, so eventFilter watches for the mouse release.
    Image1->installEventFilter(this);
    top->addWidget(Image1);
    auto* titles = new QVBoxLayout;
    sLabelFX1 = new QLabel(this);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    QFont headline = sLabelFX1->font();
    headline.setPointSize(headline.pointSize() + 6);
    headline.setBold(true);
    sLabelFX1->setFont(headline);
    sLabelFX2 = new QLabel(this);
    sLabelFX2->setObjectName(QStringLiteral("sLabelFX2"));
    QFont version = sLabelFX2->font();
    version.setPointSize(version.pointSize() + 3);
    sLabelFX2->setFont(version);
    titles->addWidget(sLabelFX1);
    titles->addWidget(sLabelFX2);
    titles->addStretch(1);
    top->addLayout(titles, 1);
    outer->addLayout(top);

    auto* progress = new QHBoxLayout;
    sLabel1 = new QLabel(QStringLiteral("Downloading:"), this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setWordWrap(true);
    // Label and gauge stay hidden until sBitBtn5Click shows them.
    sLabel1->hide();
    sGauge1 = new QProgressBar(this);
    sGauge1->setObjectName(QStringLiteral("sGauge1"));
    sGauge1->setRange(0, 100);
    sGauge1->setFormat(QStringLiteral("%p%"));
    sGauge1->hide();
    progress->addWidget(sLabel1, 1);
    progress->addWidget(sGauge1, 1);
    outer->addLayout(progress);

    auto* historyCaption = new QLabel(QStringLiteral("Versionshistorie"), this);
    historyCaption->setObjectName(QStringLiteral("sLabel2"));
    outer->addWidget(historyCaption);
    sMemo1 = new QPlainTextEdit(this);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setReadOnly(true);
    outer->addWidget(sMemo1, 1);

    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(QStringLiteral("Ignore"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn5 = new QPushButton(QStringLiteral("Update Tevaro"), this);
    sBitBtn5->setObjectName(QStringLiteral("sBitBtn5"));
    sBitBtn5->setDefault(true);
    buttons->addWidget(sBitBtn1);
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn5);
    outer->addLayout(buttons);
    // The update button's left edge stays 200 pixels left of the window's right edge.
    sBitBtn5->setFixedWidth(200 - outer->contentsMargins().right());
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });

    IdHTTP1.OnWork = [this](int64_t Received, int64_t Total) { IdHTTP1Work(Received, Total); };
    IdHTTP1.OnDone = [this](bool Ok, const QString& Error) { DownloadDone(Ok, Error); };
    // Only a result of 0 counts as started. The folder that holds the program is passed along with
    // its path.
    StartProgram = [](const QString& Program) { return RunAndWait(Program, {}, QFileInfo(Program).absolutePath(), false) == 0; };
    OpenPage = [](const QString& Page) { QDesktopServices::openUrl(QUrl(Page)); };
    TDialogLook::Apply(*this);
}

void TUpdateForm::SetTexts(std::function<QString(const char*, const char*)> Texts)
{
    // The copy must come first, as the next line moves the function out of the parameter.
    texts_ = Texts;
    IdHTTP1.Texts = std::move(Texts);
}

QString TUpdateForm::Text(const char* English, const char* German) const
{
    return texts_ ? texts_(English, German) : QString::fromUtf8(English);
}

// Assigning WebPage directly changes the page that is opened but leaves both hints as they were.
void TUpdateForm::SetWebPage(const QString& Page)
{
    WebPage = Page;
    Image1->setToolTip(Page);
    sBitBtn5->setToolTip(Page);
}

void TUpdateForm::sBitBtn5Click()
{
    // Locked before the download starts, so that a second click cannot start another one;
    // DownloadDone unlocks them after a failure.
    sBitBtn1->setEnabled(false);
    sBitBtn5->setEnabled(false);
    // An earlier try may have left the gauge part way.
    sGauge1->setValue(0);
    sGauge1->show();
    sLabel1->setText(Text("Downloading:", "Lade herunter:"));
    sLabel1->show();
    // Draws the locked buttons and the empty gauge before the download begins.
    repaint();
    IdHTTP1.Start(ServerAddress + QStringLiteral("/download.php?f=") + SetupFileName,
                  QDir(DownloadFolder).filePath(SetupFileName));
}

// Turns byte counts into a rounded percentage: 512 of 2048 gives 25. The product is formed in
// floating point, so large byte counts cannot overflow it. With no total the gauge keeps its
// value.
void TUpdateForm::IdHTTP1Work(int64_t Received, int64_t Total)
{
    // Without an announced length the gauge cannot say how far it is.
    if (Total > 0)
        sGauge1->setValue(static_cast<int>(std::lround(static_cast<double>(Received) * 100.0 / static_cast<double>(Total))));
}

void TUpdateForm::DownloadDone(bool Ok, const QString& Error)
{
    // Builds the path again just as sBitBtn5Click did, so folder and file name must not change
    // during a download. Folder "C:/Temp" and name "setup.exe" give "C:/Temp/setup.exe".
    const QString target = QDir(DownloadFolder).filePath(SetupFileName);
    if (Ok && StartProgram && StartProgram(target)) {
        // Set before accept(), so that code reacting to the closing already sees it.
        installerStarted_ = true;
        accept();
        return;
    }
    // The user may leave through Ignore, or try again.
    sLabel1->setText(Ok ? Text("The installer could not be started.", "Der Installer konnte nicht gestartet werden.") : Error);
    // The label stays visible because it now carries the failure text.
    sGauge1->hide();
    sBitBtn1->setEnabled(true);
    sBitBtn5->setEnabled(true);
}

// Does nothing when no page is set or no opener is installed.
void TUpdateForm::OpenDownloadPage()
{
    if (!WebPage.isEmpty() && OpenPage)
        OpenPage(WebPage);
}

// The release of any mouse button on the picture opens the page and goes no further; other events
// take the normal way through QDialog.
bool TUpdateForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        Image1Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
