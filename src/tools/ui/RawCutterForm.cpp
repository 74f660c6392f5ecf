/*
 * Lets the user choose a packet range of a file through number edits, a size, a preset list or a
 * draggable slice, and keeps these controls in step. Each control has a handler that writes its
 * result into the others and updates the OK button. Writes made by the code are kept from starting
 * further handlers, by updating_ for the edits and by signal blockers for the preset list.
 * PacketSize and TotalPackets have to be set before Setup, which derives the offset limits, the
 * last packet and the time line's scale from them. The dialog itself cuts nothing; the choice is
 * read back through ReadRange, Offset and SplitPackets.
 */
#include "tools/ui/RawCutterForm.h"

#include "repair/PatchTables.h"
#include "timeline/ui/sTimeLineView.h"
#include "tools/RawCutter.h"
#include "tools/ToolTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLabel* AddLabel(QWidget* Parent, const QString& Text, QWidget* Buddy)
{
    auto* label = new QLabel(Text, Parent);
    label->setBuddy(Buddy);
    return label;
}

} // namespace

TRawCutterForm::TRawCutterForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RawCutterForm"));
    setWindowTitle(QStringLiteral("Raw Cutter"));
    setWindowFlag(Qt::Tool);
    resize(523, 311);

    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("sFilenameEdit1"));
    fileEdit_->setReadOnly(true);
    fileLabel_ = AddLabel(this, QStringLiteral("File:"), fileEdit_);
    packetSizeLabel_ = new QLabel(this);
    packetSizeLabel_->setObjectName(QStringLiteral("PacketSizeLabel"));
    offsetEdit_ = new QSpinBox(this);
    offsetEdit_->setObjectName(QStringLiteral("sSpinEdit1"));
    offsetLabel_ = AddLabel(this, QStringLiteral("Offset"), offsetEdit_);
    quickSelect_ = new QComboBox(this);
    quickSelect_->setObjectName(QStringLiteral("sComboBox1"));
    quickSelectLabel_ = AddLabel(this, QStringLiteral("Cutting quick select"), quickSelect_);
    sTimeLine1 = new TsTimeLineView(timeLine_, this);
    sTimeLine1->setObjectName(QStringLiteral("sTimeLine1"));
    sTimeLine1->SetSkinData(QStringLiteral("GAUGE"));
    sTimeLine1->SetShowMarks(false);
    sTimeLine1->SetShowTrackbar(false);
    timeLineLabel_ = AddLabel(this, QStringLiteral("Grafische Schnittanzeige"), sTimeLine1);
    fromEdit_ = new QLineEdit(QStringLiteral("0"), this);
    toEdit_ = new QLineEdit(QStringLiteral("0"), this);
    sizeEdit_ = new QLineEdit(QStringLiteral("0"), this);
    fromEdit_->setObjectName(QStringLiteral("sEdit1"));
    toEdit_->setObjectName(QStringLiteral("sEdit2"));
    sizeEdit_->setObjectName(QStringLiteral("sEdit3"));
    fromLabel_ = AddLabel(this, QStringLiteral("From packet"), fromEdit_);
    toLabel_ = AddLabel(this, QStringLiteral("To packet"), toEdit_);
    sizeLabel_ = AddLabel(this, QStringLiteral("Size in MBytes"), sizeEdit_);
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    ok_->setObjectName(QStringLiteral("sBitBtn1"));
    cancel_->setObjectName(QStringLiteral("sBitBtn2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(fileLabel_, 0, 0);
    top->addWidget(fileEdit_, 0, 1, 1, 3);
    top->addWidget(packetSizeLabel_, 1, 1);
    top->addWidget(offsetLabel_, 1, 2, Qt::AlignRight);
    top->addWidget(offsetEdit_, 1, 3);
    top->addWidget(quickSelectLabel_, 2, 0, 1, 2);
    top->addWidget(quickSelect_, 2, 2, 1, 2);
    layout->addLayout(top);
    // The label stays directly above the time line, left-aligned with it.
    layout->addWidget(timeLineLabel_);
    // The stretch factor hands spare height to the time line.
    layout->addWidget(sTimeLine1, 1);
    auto* edits = new QGridLayout;
    edits->addWidget(fromLabel_, 0, 0);
    edits->addWidget(toLabel_, 0, 1);
    edits->addWidget(sizeLabel_, 0, 2);
    edits->addWidget(fromEdit_, 1, 0);
    edits->addWidget(toEdit_, 1, 1);
    edits->addWidget(sizeEdit_, 1, 2);
    layout->addLayout(edits);
    layout->addWidget(buttons);

    // All three edits share eventFilter, which drops keys that cannot be part of a number.
    for (QLineEdit* edit : {fromEdit_, toEdit_, sizeEdit_})
        edit->installEventFilter(this);
    // textChanged also fires when the code sets a text, which is why the handlers test updating_.
    connect(fromEdit_, &QLineEdit::textChanged, this, [this] { FromChanged(); });
    connect(toEdit_, &QLineEdit::textChanged, this, [this] { ToChanged(); });
    connect(sizeEdit_, &QLineEdit::textChanged, this, [this] { SizeChanged(); });
    connect(quickSelect_, &QComboBox::currentIndexChanged, this, [this](int Index) { QuickSelectChanged(Index); });
    // Agrees to an insertion only while the time line has no slice, so a request made through this
    // callback cannot put a second one beside it.
    timeLine_.OnInsertSlice = [](TsTimeLine& Sender, int64_t, int64_t, bool& CanInsert, QString&) {
        CanInsert = Sender.Slices().Count() == 0;
    };
    sTimeLine1->OnAfterChange = [this](TsTimeLineView&, int SliceIndex, bool IsSliceIn, bool IsSliceOut) {
        SliceEdgeDragged(SliceIndex, IsSliceIn, IsSliceOut);
    };
    // Comes last because it writes to the labels, the buttons and the preset list created above.
    // It also gives the list its entries.
    Localize();
}

TRawCutterForm::~TRawCutterForm()
{
    // The view goes first: it holds the time line this dialog owns.
    delete sTimeLine1;
}

// The German text doubles as the lookup key for Translate; without a translator it is shown as it
// stands.
QString TRawCutterForm::Text(const char* English, const char* German) const
{
    const QString source = QString::fromUtf8(German);
    return GermanTexts ? (Translate ? Translate(source) : source) : QString::fromUtf8(English);
}

// Can run again after GermanTexts or Translate has changed, as it replaces all the texts it
// handles and keeps the chosen preset.
void TRawCutterForm::Localize()
{
    NotTsMessage = Text("File is not starting with valid TS data!", "Datei beginnt nicht mir gültigen TS-Daten!");
    TrimQuestion = Text("Cutting file to valid TS packet size?", "Datei auf TS-Packetgröße zurechtschneiden?");
    PacketSizeFormat = Text("Packet size: %d Bytes", "Paketgröße: %d Bytes");
    timeLineLabel_->setText(Text("Graphically cutting bar", "Grafische Schnittanzeige"));
    offsetLabel_->setText(Text("Offset", "Offset"));
    quickSelectLabel_->setText(Text("Cutting quick select", "Schnitt-Schnellauswahl"));
    // The position in this list is the preset number handed to TRawCutter::QuickSelect, so both
    // arrays need the same order and length.
    static const char* const english[] = {"-None-",
                                          "10 MBytes from the beginning",
                                          "20 MBytes from the beginning",
                                          "10 MBytes from the end",
                                          "20 MBytes from the end",
                                          "1 GByte splitting",
                                          "2 GByte splitting",
                                          "4 GByte splitting"};
    static const char* const german[] = {"-Keine-",          "10 MByte vom Anfang", "20 MByte vom Anfang",
                                         "10 MByte vom Ende", "20 MByte vom Ende",   "1 GByte Teilung",
                                         "2 GByte Teilung",  "4 GByte Teilung"};
    {
        // Clearing and refilling the list changes its current index; unblocked, that would run
        // QuickSelectChanged and overwrite the range.
        const QSignalBlocker quiet(quickSelect_);
        const int index = quickSelect_->currentIndex();
        quickSelect_->clear();
        for (size_t i = 0; i < std::size(english); ++i)
            quickSelect_->addItem(Text(english[i], german[i]));
        // Adding the first item to an empty combo box selects it, so the former index, which is -1
        // at first, has to be put back.
        quickSelect_->setCurrentIndex(index);
    }
    cancel_->setText(Text("Cancel", "Abbrechen"));
    fromLabel_->setText(Text("From packet", "Von Paket"));
    toLabel_->setText(Text("To packet", "Bis Paket"));
    sizeLabel_->setText(Text("Size in MBytes", "Größe in MByte"));
    packetSizeLabel_->setText(TToolTexts::Substitute(PacketSizeFormat, QStringLiteral("%d"), QString::number(PacketSize)));
}

void TRawCutterForm::showEvent(QShowEvent* event)
{
    // PacketSize is a public field and may have changed since the label was last written.
    packetSizeLabel_->setText(TToolTexts::Substitute(PacketSizeFormat, QStringLiteral("%d"), QString::number(PacketSize)));
    QDialog::showEvent(event);
}

void TRawCutterForm::Setup(const QString& FileName, int64_t From, int Offset)
{
    fileEdit_->setText(FileName);
    fileEdit_->setToolTip(FileName);
    // The range is set before the value because the spin box clamps the value to it. With packets
    // of 188 bytes the offset runs from 0 to 187.
    offsetEdit_->setRange(0, std::max(PacketSize - 1, 0));
    offsetEdit_->setValue(Offset);
    {
        // Deselects the preset without running QuickSelectChanged, which would replace the range.
        const QSignalBlocker quiet(quickSelect_);
        quickSelect_->setCurrentIndex(-1);
    }
    SplitPackets = 0;
    SetEditText(fromEdit_, QString::number(From));
    SetEditText(toEdit_, QString::number(TotalPackets - 1));
    // The time line's scale counts packets here, not clock values, despite the name of the call.
    timeLine_.SetMaxPCR(std::max<int64_t>(TotalPackets, 0));
    SetSingleSlice(From, TotalPackets - 1);
    int64_t from = 0, to = 0;
    // Only the size text and the OK state are wanted here; the two numbers are not used
    // afterwards.
    Recompute(from, to);
    packetSizeLabel_->setText(TToolTexts::Substitute(PacketSizeFormat, QStringLiteral("%d"), QString::number(PacketSize)));
}

bool TRawCutterForm::ReadRange(int64_t& From, int64_t& To) const
{
    // When From does not parse, To is not read at all, so neither value should be used after a
    // false result.
    return TPatchTables::ParseNumber(fromEdit_->text(), From) && TPatchTables::ParseNumber(toEdit_->text(), To);
}

int TRawCutterForm::Offset() const
{
    return offsetEdit_->value();
}

int TRawCutterForm::QuickSelectIndex() const
{
    return quickSelect_->currentIndex();
}

// Setting a text runs the connected handler at once, and the flag makes that handler return.
// Without it, writing the size in Recompute would run SizeChanged, which would overwrite the "To
// packet" edit while the user is typing in it. The flag is no counter, so calls must not be
// nested.
void TRawCutterForm::SetEditText(QLineEdit* Edit, const QString& Text)
{
    updating_ = true;
    Edit->setText(Text);
    updating_ = false;
}

bool TRawCutterForm::AnyEditEmpty() const
{
    return fromEdit_->text().isEmpty() || toEdit_->text().isEmpty() || sizeEdit_->text().isEmpty();
}

bool TRawCutterForm::Recompute(int64_t& From, int64_t& To)
{
    // Unreadable numbers turn OK off and leave the old size text standing.
    if (!ReadRange(From, To)) {
        ok_->setEnabled(false);
        return false;
    }
    SetEditText(sizeEdit_, QString::number(TRawCutter::SizeMiB(From, To, PacketSize)));
    ok_->setEnabled(TRawCutter::IsValidRange(From, To, TotalPackets));
    return true;
}

// Clearing first makes the new slice number 0, the one the edit handlers fetch.
void TRawCutterForm::SetSingleSlice(int64_t From, int64_t To)
{
    timeLine_.ClearSlices();
    timeLine_.Slices().AddSlice(QString(), From, To);
}

void TRawCutterForm::FromChanged()
{
    RangeEdited(true);
}

void TRawCutterForm::ToChanged()
{
    RangeEdited(false);
}

void TRawCutterForm::RangeEdited(bool From)
{
    if (updating_)
        return;
    // An edit is briefly empty while a number is being replaced. OK goes off then, but the other
    // edits and the slice keep their state.
    if (AnyEditEmpty()) {
        ok_->setEnabled(false);
        return;
    }
    int64_t from = 0, to = 0;
    TSliceItem* slice = timeLine_.Slices().GetSlice(0);
    // Recompute stands first in the condition so that size and OK follow the typing even when
    // there is no slice to move.
    if (!Recompute(from, to) || !slice)
        return;
    if (From)
        slice->SetSlice_In_PCR(from);
    else
        slice->SetSlice_Out_PCR(to);
}

// The start stays fixed and the end moves to fit the size. The size text itself is not rewritten,
// so typing in it is not disturbed.
void TRawCutterForm::SizeChanged()
{
    if (updating_)
        return;
    if (AnyEditEmpty()) {
        ok_->setEnabled(false);
        return;
    }
    int64_t from = 0, size = 0;
    if (!TPatchTables::ParseNumber(fromEdit_->text(), from) || !TPatchTables::ParseNumber(sizeEdit_->text(), size))
        return;
    const int64_t to = TRawCutter::ToForSize(from, size, PacketSize);
    SetEditText(toEdit_, QString::number(to));
    ok_->setEnabled(TRawCutter::IsValidRange(from, to, TotalPackets));
    // Both edges are set in one call, so the slice matches the two edits again.
    if (TSliceItem* slice = timeLine_.Slices().GetSlice(0))
        slice->SetRange(from, to);
}

// Applies a preset to all controls. The current range is passed in along with the preset number,
// and the result says what to show and whether it may be edited.
void TRawCutterForm::QuickSelectChanged(int Index)
{
    int64_t from = 0, to = 0;
    ReadRange(from, to);
    const TRawCutPreset preset = TRawCutter::QuickSelect(Index, from, to, TotalPackets, PacketSize);
    // The "-None-" entry acts as a reset: the list goes back to showing no selection. The blocker
    // stops this from calling the handler again.
    if (Index <= 0) {
        const QSignalBlocker quiet(quickSelect_);
        quickSelect_->setCurrentIndex(-1);
    }
    SplitPackets = preset.SplitPackets;
    // The edits and the time line are locked or released together, so a locked range cannot be
    // changed by dragging either.
    for (QLineEdit* edit : {fromEdit_, toEdit_, sizeEdit_})
        edit->setReadOnly(preset.ReadOnly);
    timeLine_.SetReadOnly(preset.ReadOnly);
    SetEditText(fromEdit_, QString::number(preset.From));
    SetEditText(toEdit_, QString::number(preset.To));
    // Reads back the texts just written, to derive the size and the OK state from them.
    Recompute(from, to);
    if (Index < TRawCutter::FirstSplitPreset) {
        SetSingleSlice(preset.From, preset.To);
        return;
    }
    timeLine_.ClearSlices();
    // Rounds up so that a remainder gets a part of its own: 10 packets in parts of 4 give (10 + 3)
    // / 4 = 3 slices, 0-3, 4-7 and 8-9. A part size of 0 gives no slices instead of a division by
    // zero.
    const int64_t parts = SplitPackets > 0 ? (TotalPackets + SplitPackets - 1) / SplitPackets : 0;
    for (int64_t k = 1; k <= parts; ++k)
        timeLine_.Slices().AddSlice(QString::number(k), (k - 1) * SplitPackets,
                                    k == parts ? TotalPackets - 1 : k * SplitPackets - 1);
}

// Carries a dragged edge over into the edits, the opposite direction to RangeEdited. The slice
// already has its new position and is only read.
void TRawCutterForm::SliceEdgeDragged(int SliceIndex, bool IsSliceIn, bool IsSliceOut)
{
    const TSliceItem* slice = timeLine_.Slices().GetSlice(SliceIndex);
    if (!slice)
        return;
    offsetEdit_->setFocus();
    {
        // A dragged range is no longer the preset's, so the list shows no selection.
        const QSignalBlocker quiet(quickSelect_);
        quickSelect_->setCurrentIndex(-1);
    }
    // The two flags are tested separately, so a call with both set updates both edits.
    if (IsSliceIn)
        SetEditText(fromEdit_, QString::number(slice->Slice_In_PCR()));
    if (IsSliceOut)
        SetEditText(toEdit_, QString::number(slice->Slice_Out_PCR()));
    int64_t from = 0, to = 0;
    Recompute(from, to);
}

// Returning true swallows a key, false lets the edit have it. Only key presses are seen, so text
// that arrives by pasting is judged later, when the handlers parse it.
bool TRawCutterForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    const QString typed = static_cast<QKeyEvent*>(Event)->text();
    // Backspace, the arrow keys and control shortcuts carry no printable character and pass
    // through.
    if (typed.size() != 1 || !typed[0].isPrint())
        return false;
    const QChar c = typed[0];
    if (c.isDigit() || c == QLatin1Char('$'))
        return false;
    // Hexadecimal digits only behind a "$"; the size edit follows the "To packet" edit.
    const QLineEdit* own = Watched == fromEdit_ ? fromEdit_ : toEdit_;
    // With "$1" in the edit, "A" is accepted and gives "$1A"; with "12" it is dropped. Other
    // letters, spaces and signs are dropped in both cases.
    const bool hex = (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    return !(hex && own->text().startsWith(QLatin1Char('$')));
}
