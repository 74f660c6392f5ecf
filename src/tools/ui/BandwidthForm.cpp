/*
 * Builds the diagram window and feeds it from a running bandwidth measurement. Measure prepares
 * the scan, sets up the diagram, shows the window and then receives entries and redraw calls
 * through two callbacks. The flag running_ spans all of this and is shared by the OK button,
 * closeEvent and reject, so that the window cannot be closed while the callbacks still draw into
 * it.
 */
#include "tools/ui/BandwidthForm.h"

#include "tools/BandwidthMeasurement.h"
#include "tools/ui/QvBandwidthDiagram.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

TBandwidthForm::TBandwidthForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BandwidthForm"));
    setWindowTitle(QStringLiteral("Bandwidth-Meter"));
    resize(654, 394);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    diagram_ = new TQvBandwidthDiagram(this);
    diagram_->setObjectName(QStringLiteral("QvBandwidthDiagram1"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    diagram_->setFont(font);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(29);
    title.setBold(true);
    title.setItalic(true);
    diagram_->SetDiagramTitleFont(title);
    diagram_->SetDiagramTitleColor(QColor(0xD3, 0xD3, 0xD3));
    diagram_->SetColor(QColor(255, 255, 255));
    // Without this policy the diagram would not emit the signal connected below.
    diagram_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(diagram_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Print"), this, &TBandwidthForm::Print);
        menu.exec(diagram_->mapToGlobal(pos));
    });
    layout->addWidget(diagram_, 1);
    auto* panel = new QWidget(this);
    panel->setFixedHeight(41);
    auto* row = new QHBoxLayout(panel);
    ok_ = new QPushButton(QStringLiteral("OK"), panel);
    ok_->setObjectName(QStringLiteral("sBitBtn1"));
    // Disabled from the start although running_ is false; SetRunning(false) at the end of Measure
    // enables it.
    ok_->setEnabled(false);
    row->addStretch();
    row->addWidget(ok_);
    row->addStretch();
    layout->addWidget(panel);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TBandwidthForm::SetRunning(bool Value)
{
    running_ = Value;
    ok_->setEnabled(!Value);
}

// QDialog::closeEvent calls the virtual reject, which here ends in accept, so closing by the title
// bar also gives the result Accepted.
void TBandwidthForm::closeEvent(QCloseEvent* event)
{
    if (running_) {
        event->ignore();
        return;
    }
    setResult(QDialog::Accepted);
    QDialog::closeEvent(event);
}

void TBandwidthForm::reject()
{
    // Escape and the title bar close like OK once the measurement is over.
    if (!running_)
        accept();
}

void TBandwidthForm::Print()
{
    QPrinter printer;
    // Set before the dialog so that it opens with landscape; the person's choices there go into
    // the same printer object.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        diagram_->PrintDiagram(printer);
}

bool TBandwidthForm::Measure(TRecordingState& State, const QString& FileName)
{
    // Every way out of Measure has to take this back, or the window would refuse to close from
    // then on.
    SetRunning(true);
    diagram_->SetDiagramTitle(QStringLiteral("Video Bitrate"));
    TBandwidthMeasurement measurement(State);
    if (measurement.Prepare(FileName) != TBandwidthMeasurement::TOutcome::Ready) {
        SetRunning(false);
        return false;
    }
    // Entries of an earlier measurement go first, since the form can be used again for another
    // file.
    diagram_->ClearEntries();
    diagram_->SetDurationInMinutes(measurement.DurationInMinutes());
    diagram_->SetCaption(QFileInfo(FileName).fileName());
    show();
    diagram_->SetMaxBandwidthInKBit(measurement.InitialMaxKBit());
    measurement.Measure(
        [this](const TBWEntry& Entry) {
            diagram_->AddEntry(Entry.Time, Entry.Value);
            // Keeps at least 1,000 above the highest entry: with a maximum of 8,000 an entry of
            // 7,500 raises it to 8,500, while one of 6,000 needs 7,000 and changes nothing. The
            // scale never shrinks during a measurement.
            if (diagram_->MaxBandwidthInKBit() < Entry.Value + 1'000)
                diagram_->SetMaxBandwidthInKBit(Entry.Value + 1'000);
        },
        [this] { diagram_->Redraw(); });
    // The average is switched on after the last entry, when it covers the whole measurement.
    diagram_->SetShowAverage(true);
    SetRunning(false);
    return true;
}
