#include "analysis/ui/GetTTPageForm.h"

#include "toolkit/TSPacketReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>

namespace {

constexpr int64_t ViewerScanPackets = 100'000;

} // namespace

TGetTTPageForm::TGetTTPageForm(TTSPacketReader& Reader, int TeletextPid, QWidget* Parent)
    : QDialog(Parent), grabber_(Reader, TeletextPid)
{
    setObjectName(QStringLiteral("GetTTPageForm"));
    setWindowTitle(QStringLiteral("Teletext Viewer"));

    sMemo1 = new QPlainTextEdit(this);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setReadOnly(true);
    sMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    sMemo1->setFont(font);
    sMemo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: white; }"));
    sMemo1->setMinimumSize(QFontMetrics(font).horizontalAdvance(QString(44, QLatin1Char('W'))),
                           QFontMetrics(font).lineSpacing() * 26);
    sMemo1->viewport()->installEventFilter(this);
    sMemo1->installEventFilter(this);

    sSpinEdit1 = new QSpinBox(this);
    sSpinEdit1->setObjectName(QStringLiteral("sSpinEdit1"));
    sSpinEdit1->setRange(0, 899);
    sSpinEdit1->setValue(TTeletextPageGrabber::DefaultPage);
    sTrackBar1 = new QSlider(Qt::Horizontal, this);
    sTrackBar1->setObjectName(QStringLiteral("sTrackBar1"));
    sTrackBar1->setRange(0, 100);
    sCheckBox1 = new QCheckBox(QStringLiteral("Untertitel"), this);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
    sSpinEdit2 = new QSpinBox(this);
    sSpinEdit2->setObjectName(QStringLiteral("sSpinEdit2"));
    sSpinEdit2->setReadOnly(true);
    sSpinEdit2->setRange(0, 999);
    sSpinEdit3 = new QSpinBox(this);
    sSpinEdit3->setObjectName(QStringLiteral("sSpinEdit3"));
    sSpinEdit3->setReadOnly(true);
    sSpinEdit3->setRange(0, 999);

    auto* grid = new QGridLayout(this);
    grid->addWidget(sMemo1, 0, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("Page"), this), 1, 0);
    grid->addWidget(sSpinEdit1, 1, 1);
    grid->addWidget(sCheckBox1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Zeile"), this), 1, 3);
    grid->addWidget(sSpinEdit2, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Spalte"), this), 2, 3);
    grid->addWidget(sSpinEdit3, 2, 4);
    grid->addWidget(sTrackBar1, 2, 0, 1, 3);

    grabber_.OnSearching = [this](TTeletextPageGrabber&) {
        QStringList lines;
        for (int i = 0; i < 11; ++i)
            lines << QString();
        lines << QString::fromLatin1(TTeletextPageGrabber::SearchingText);
        ShowLines(lines);
        sMemo1->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    connect(sSpinEdit1, &QSpinBox::valueChanged, this, [this] { sSpinEdit1Change(); });
    connect(sCheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        grabber_.SetSubtitles(on);
        sSpinEdit1Change();
    });
    connect(sTrackBar1, &QSlider::sliderReleased, this, [this] { sTrackBar1MouseUp(); });
}

TGetTTPageForm::~TGetTTPageForm() = default;

void TGetTTPageForm::Execute(TTSPacketReader& Reader, int TeletextPid, QWidget* Parent)
{
    Reader.SetActive(true);
    if (Reader.Active()) {
        Reader.GotoFirstValidPacket();
        TGetTTPageForm form(Reader, TeletextPid, Parent);
        form.exec();
    }
    Reader.SetActive(false);
}

void TGetTTPageForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    sSpinEdit1Change();
}

void TGetTTPageForm::sSpinEdit1Change()
{
    // A page number is complete with its third digit; typing the first two starts no scan.
    if (sSpinEdit1->cleanText().size() != 3)
        return;
    ScanAndShow(sSpinEdit1->value());
}

void TGetTTPageForm::sTrackBar1MouseUp()
{
    ScanAndShow(sSpinEdit1->value());
}

void TGetTTPageForm::ScanAndShow(int Page)
{
    QString text;
    const int64_t position = grabber_.PacketReader().PacketCount() * sTrackBar1->value() / 100;
    grabber_.ScanTeletextPage(Page, text, position, ViewerScanPackets);
    ShowLines(grabber_.ShowPage());
}

void TGetTTPageForm::ShowLines(const QStringList& Lines)
{
    sMemo1->setPlainText(Lines.join(QLatin1Char('\n')));
}

void TGetTTPageForm::sMemo1Click()
{
    const QTextCursor cursor = sMemo1->textCursor();
    sSpinEdit3->setValue(cursor.positionInBlock() + 1);
    sSpinEdit2->setValue(cursor.blockNumber());
}

bool TGetTTPageForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if ((Watched == sMemo1->viewport() && Event->type() == QEvent::MouseButtonRelease) ||
        (Watched == sMemo1 && Event->type() == QEvent::KeyRelease)) {
        const bool handled = QDialog::eventFilter(Watched, Event);
        sMemo1Click();
        return handled;
    }
    return QDialog::eventFilter(Watched, Event);
}
