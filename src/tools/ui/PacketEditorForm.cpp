/*
 * Every move ends in ShowCurrentPacket, which loads the reader's packet into the hex grid; the
 * grid's state callback then decodes the bytes it holds into the header, adaptation field and time
 * stamp fields. The reader owns the position and the last loaded bytes, the grid owns the unsaved
 * edits, and a move first offers to write those edits. Open must succeed before a move does
 * anything, because opened_ gates the handlers. Writing goes the other way: grid bytes into the
 * reader's CurrentPacket, then through TPacketWriteBack into the file.
 */
#include "tools/ui/PacketEditorForm.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"
#include "shell/ClockTexts.h"
#include "shell/ui/PlainBox.h"
#include "tools/PacketSearch.h"
#include "tools/PacketWriteBack.h"
#include "tools/ui/TSHexEditor.h"
#include "toolkit/SectionHelpers.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

// Asked in every interface language.
const QString ChangedQuestion = QStringLiteral("Packet wurde verändert!\rGeändertes Packet schreiben?");
// The Write button asks only this; ChangedQuestion puts the same question after a notice, for
// moves that would drop edits.
const QString WriteQuestion = QStringLiteral("Geändertes Packet schreiben?");

// The "$" prefix is the one ParseNumber accepts, so a text made here can be fed back through
// EnterPacketNumber, as GoToPacketListEntry does.
QString Dollar(uint64_t Value, int Digits)
{
    return QString::fromStdString(HexText(Value, {.Width = Digits, .Prefix = "$"}));
}

// Decimal, or hexadecimal after "$"; false when the text is no number.
bool ParseNumber(const QString& Text, int64_t& Value)
{
    // Blanks around the number are allowed. "$102" becomes "102" read in base 16, so 258, while
    // "102" stays 102. A lone "$" leaves an empty string, which fails, and Value is then 0.
    // Negative decimals parse as well, so the caller has to check the range.
    const QString t = Text.trimmed();
    bool ok = false;
    Value = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
    return ok;
}

// Repeat is for the buttons that step, where holding the button down should keep moving; jumps and
// searches act once per click.
QPushButton* NavButton(QWidget* Parent, QHBoxLayout* Row, const QString& Caption, const QString& Name, bool Repeat = false)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    // Inside a dialog a push button is auto-default by default, and Enter in the packet number
    // edit would then also press one of them.
    b->setAutoDefault(false);
    // FitNavigationButtons finds its buttons by this property, so Discard, Write and OK keep their
    // normal width.
    b->setProperty("navigation", true);
    if (Repeat) {
        // The first repeat comes after four ticks of 100 ms, as a held button should.
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(100);
    }
    Row->addWidget(b);
    return b;
}

// As narrow as its caption allows in the font and padding the look gives it (the styles' usual minimum
// width of a button would make the row of fifteen wider than the window).
void FitToCaption(QPushButton* Button)
{
    // The style may set font and padding only when it polishes the widget; measuring earlier would
    // use the wrong ones.
    Button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(Button);
    option.text = Button->text();
    // The rectangle is only a sample for asking the style how much of a button it takes for
    // itself. If 388 of the 400 pixels are left for contents, the padding is 12, and a caption 20
    // pixels wide gives a button of 20 + 12 + 8 = 40.
    option.rect = QRect(0, 0, 400, 40);
    const QRect contents = Button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, Button);
    const int padding = option.rect.width() - contents.width();
    Button->setFixedWidth(QFontMetrics(Button->font()).horizontalAdvance(Button->text()) + padding + 8);
}

} // namespace

TPacketEditorForm::TPacketEditorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PacketEditorForm"));
    setWindowTitle(QStringLiteral("TS Packet Editor"));
    // These settings are made before Open activates the reader, and this class does not change
    // them afterwards.
    Raw_TSPacketReader.SetBroadcastStandard(bcs_DVB);
    Raw_TSPacketReader.SetIgnorePacketErrors(false);
    Raw_TSPacketReader.SetNotPassReservedPIDForward(true);
    Raw_TSPacketReader.SetNoStartByteCheck(false);
    Raw_TSPacketReader.SetAutoResync(false);
    // Looking does not need write access; the write-back opens the file on its own.
    Raw_TSPacketReader.SetReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    auto* nav = new QHBoxLayout();
    layout->addLayout(nav);
    connect(NavButton(this, nav, QStringLiteral("Error"), QStringLiteral("ErrorBack")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skError, false); });
    connect(NavButton(this, nav, QStringLiteral("PCR"), QStringLiteral("PcrBack")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skPcr, false); });
    connect(NavButton(this, nav, QStringLiteral("Payl."), QStringLiteral("PayloadBack")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skPayloadStart, false); });
    connect(NavButton(this, nav, QStringLiteral("|<"), QStringLiteral("FirstPacket")), &QPushButton::clicked, this, [this] { FirstClick(); });
    connect(NavButton(this, nav, QStringLiteral("<<-"), QStringLiteral("BackTen"), true), &QPushButton::clicked, this, [this] { BackTenClick(); });
    connect(NavButton(this, nav, QStringLiteral("<-"), QStringLiteral("PreviousPacket"), true), &QPushButton::clicked, this, [this] { PreviousClick(); });
    auto* numberBox = new QVBoxLayout();
    packetNumberLabel_ = new QLabel(this);
    packetNumber_ = new QLineEdit(this);
    packetNumber_->setObjectName(QStringLiteral("PacketNumberEdit"));
    packetNumber_->setMinimumWidth(110);
    packetNumberLabel_->setBuddy(packetNumber_);
    numberBox->addWidget(packetNumberLabel_);
    numberBox->addWidget(packetNumber_);
    nav->addLayout(numberBox);
    // editingFinished comes on Enter and also when the edit loses focus, so EnterPacketNumber is
    // often called with the number that is already shown.
    connect(packetNumber_, &QLineEdit::editingFinished, this, [this] { EnterPacketNumber(packetNumber_->text()); });
    connect(NavButton(this, nav, QStringLiteral("->"), QStringLiteral("NextPacket"), true), &QPushButton::clicked, this, [this] { NextClick(); });
    connect(NavButton(this, nav, QStringLiteral("->>"), QStringLiteral("ForwardTen"), true), &QPushButton::clicked, this, [this] { ForwardTenClick(); });
    connect(NavButton(this, nav, QStringLiteral(">|"), QStringLiteral("LastPacket")), &QPushButton::clicked, this, [this] { LastClick(); });
    connect(NavButton(this, nav, QStringLiteral("Payl."), QStringLiteral("PayloadForward")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skPayloadStart, true); });
    connect(NavButton(this, nav, QStringLiteral("PCR"), QStringLiteral("PcrForward")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skPcr, true); });
    connect(NavButton(this, nav, QStringLiteral("Error"), QStringLiteral("ErrorForward")), &QPushButton::clicked, this,
            [this] { SearchClick(TPacketSearch::skError, true); });
    connect(NavButton(this, nav, QStringLiteral("Sync"), QStringLiteral("SyncSearch")), &QPushButton::clicked, this, [this] { SyncClick(); });

    auto* second = new QHBoxLayout();
    layout->addLayout(second);
    offsetLabel_ = new QLabel(this);
    offset_ = new QSpinBox(this);
    offset_->setObjectName(QStringLiteral("OffsetSpin"));
    // A provisional range; Open replaces it with the packet distance found in the file.
    offset_->setRange(0, TSPacketSize - 1);
    // Without this, typing 120 would report 1, 12 and 120 in turn, and each would shift the packet
    // and might ask about changed bytes.
    offset_->setKeyboardTracking(false);
    offsetLabel_->setBuddy(offset_);
    second->addWidget(offsetLabel_);
    second->addWidget(offset_);
    discard_ = new QPushButton(QStringLiteral("Discard"), this);
    discard_->setObjectName(QStringLiteral("DiscardButton"));
    write_ = new QPushButton(QStringLiteral("Write"), this);
    write_->setObjectName(QStringLiteral("WriteButton"));
    // Both stay off until GridStateChanged sees modified bytes in the grid.
    discard_->setEnabled(false);
    write_->setEnabled(false);
    discard_->setAutoDefault(false);
    write_->setAutoDefault(false);
    second->addWidget(discard_);
    second->addWidget(write_);
    second->addStretch();
    connect(offset_, &QSpinBox::valueChanged, this, [this](int v) { SetOffset(v); });
    connect(discard_, &QPushButton::clicked, this, [this] { DiscardClick(); });
    connect(write_, &QPushButton::clicked, this, [this] { WriteClick(); });

    // Section 0 stands above the offset column, sections 1 to 16 above the sixteen bytes of a
    // line, and section 17 is an empty tail that stretches over the rest.
    stripModel_ = new QStandardItemModel(0, 18, this);
    strip_ = new QHeaderView(Qt::Horizontal, this);
    strip_->setObjectName(QStringLiteral("HeaderStrip"));
    strip_->setModel(stripModel_);
    strip_->setSectionsClickable(true);
    // The widths come from PlaceHeaderStrip alone; a section dragged by hand would no longer stand
    // above its byte.
    strip_->setSectionResizeMode(QHeaderView::Fixed);
    // A style's own minimum can be wider than two hex digits and would push the numbers away from
    // their bytes.
    strip_->setMinimumSectionSize(1);
    strip_->setStretchLastSection(true);
    strip_->setFixedHeight(QFontMetrics(strip_->font()).height() + 6);
    connect(strip_, &QHeaderView::sectionClicked, this, [this](int) { ToggleHeaderStrip(); });
    layout->addWidget(strip_);

    grid_ = new TTSHexEditor(this);
    grid_->setObjectName(QStringLiteral("TSHexEditor1"));
    grid_->SetBytesPerLine(16);
    grid_->SetBytesPerColumn(1);
    grid_->SetOffsetDisplay(TTSHexEditor::odDec);
    grid_->SetFocusFrame(true);
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(16);
    grid_->setFont(font);
    // A 188-byte transport packet takes twelve lines of 16 bytes, eleven full ones and one of 12
    // bytes, so thirteen line heights leave room for it.
    grid_->setMinimumHeight(13 * (QFontMetrics(font).height() + 2));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Copy to clipboard"), this, [this] { grid_->CopyToClipboard(); });
        menu.exec(grid_->viewport()->mapToGlobal(pos));
    });
    // The callbacks use the buttons and the strip, which therefore have to exist by now. The
    // decoded fields are built further down, but GridStateChanged does not touch them while
    // opened_ is false.
    grid_->OnStateChanged = [this] { GridStateChanged(); };
    grid_->OnColumnsPlaced = [this] { PlaceHeaderStrip(); };
    // The strip is a separate widget, so it has to follow the grid's sideways scrolling by itself.
    connect(grid_->horizontalScrollBar(), &QScrollBar::valueChanged, strip_, &QHeaderView::setOffset);
    layout->addWidget(grid_, 1);

    auto* panels = new QHBoxLayout();
    layout->addLayout(panels);
    tsHeader_ = new QGroupBox(this);
    auto* ts = new QGridLayout(tsHeader_);
    errorLabel_ = new QLabel(tsHeader_);
    errorLabel_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    errorLabel_->setVisible(false);
    m2tsLabel_ = new QLabel(QStringLiteral("M2TS"), tsHeader_);
    m2tsLabel_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    m2tsLabel_->setToolTip(QStringLiteral("M2TS Mode"));
    m2tsLabel_->setVisible(false);
    // Their row keeps its room while they are hidden: the window does not grow when a packet turns bad.
    for (QLabel* label : {errorLabel_, m2tsLabel_}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    ts->addWidget(errorLabel_, 0, 0);
    ts->addWidget(m2tsLabel_, 0, 1);
    QLineEdit* length = AddField(tsHeader_, ts, 1, 0, QStringLiteral("Length"));
    // AddField returns only the edit. The label is fetched back from the layout because SetTexts
    // changes its wording, so row and column here must match those of the AddField call.
    lengthLabel_ = qobject_cast<QLabel*>(ts->itemAtPosition(1, 0)->widget());
    length->setText(QStringLiteral("5"));
    AddField(tsHeader_, ts, 2, 0, QStringLiteral("Type"));
    typeLabel_ = qobject_cast<QLabel*>(ts->itemAtPosition(2, 0)->widget());
    AddBox(tsHeader_, ts, 3, 0, QStringLiteral("Transport Error Indicator"));
    AddBox(tsHeader_, ts, 4, 0, QStringLiteral("Payload Unit Start Indicator"));
    AddBox(tsHeader_, ts, 5, 0, QStringLiteral("Transport Priority"));
    AddField(tsHeader_, ts, 6, 0, QStringLiteral("PID"));
    AddField(tsHeader_, ts, 7, 0, QStringLiteral("Transport Scrambling Control"));
    AddField(tsHeader_, ts, 8, 0, QStringLiteral("Adaptation Field Control"));
    AddField(tsHeader_, ts, 9, 0, QStringLiteral("Continuity Counter"));
    panels->addWidget(tsHeader_);

    adaptation_ = new QGroupBox(this);
    auto* af = new QGridLayout(adaptation_);
    AddBox(adaptation_, af, 0, 0, QStringLiteral("Discontinuity Indicator"));
    AddBox(adaptation_, af, 1, 0, QStringLiteral("Random Access Indicator"));
    AddBox(adaptation_, af, 2, 0, QStringLiteral("ES Priority Indicator"));
    AddBox(adaptation_, af, 3, 0, QStringLiteral("Splicing Point Flag"));
    AddBox(adaptation_, af, 4, 0, QStringLiteral("Private Data Flag"));
    AddField(adaptation_, af, 5, 0, QStringLiteral("PCR"));
    AddField(adaptation_, af, 6, 0, QStringLiteral("OPCR"));
    // Stored under "AF Length" because "Length" is already the key of a field in the header panel;
    // AddField shows both as "Length".
    AddField(adaptation_, af, 7, 0, QStringLiteral("AF Length"));
    afLengthLabel_ = qobject_cast<QLabel*>(af->itemAtPosition(7, 0)->widget());
    panels->addWidget(adaptation_);

    pesTimer_ = new QGroupBox(this);
    auto* pes = new QGridLayout(pesTimer_);
    AddField(pesTimer_, pes, 0, 0, QStringLiteral("PTS"));
    AddField(pesTimer_, pes, 1, 0, QStringLiteral("DTS"));
    AddField(pesTimer_, pes, 2, 0, QStringLiteral("ESCR"));
    // The empty fourth row takes the spare height and keeps the three time stamps at the top.
    pes->setRowStretch(3, 1);
    panels->addWidget(pesTimer_);

    auto* bottom = new QHBoxLayout();
    layout->addLayout(bottom);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    bottom->addWidget(status_, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    bottom->addWidget(ok);

    // Two flips take headerHex_ from false to true and back to false. The strip thus starts in
    // decimal, but has its captions written and the grid's offset display set to match.
    ToggleHeaderStrip();
    ToggleHeaderStrip();
    // Has to come after all labels and group boxes are made. The argument is the member itself,
    // and assigning it to itself leaves the default texts as they are.
    SetTexts(texts_);
    // Done before sizeHint is read below, so the window's width is worked out from the narrowed
    // buttons.
    FitNavigationButtons();
    // Wide enough for the grid's character column and the field captions.
    resize(std::max(sizeHint().width(), 780), std::max(sizeHint().height(), 720));
}

// Deactivates the reader while all members still exist, rather than leaving the file open until
// they are destroyed.
TPacketEditorForm::~TPacketEditorForm()
{
    Raw_TSPacketReader.SetActive(false);
}

// Sets fixed widths, so it has to run again whenever the font or padding may have changed: at
// construction, on showing and on a style or font change.
void TPacketEditorForm::FitNavigationButtons()
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("navigation").toBool())
            FitToCaption(b);
}

void TPacketEditorForm::changeEvent(QEvent* Event)
{
    QDialog::changeEvent(Event);
    // The look decides the buttons' font and padding.
    if (Event->type() == QEvent::StyleChange || Event->type() == QEvent::FontChange)
        FitNavigationButtons();
}

void TPacketEditorForm::showEvent(QShowEvent* Event)
{
    // Style and font can still change between construction and showing, so the widths are measured
    // again before the window appears.
    FitNavigationButtons();
    QDialog::showEvent(Event);
}

// Adds a read-only edit with its label to the left and records it in fields_ under Caption. That
// caption is the key for ShowHeaderFields, ShowPesTimers and FieldText. The lookups take the first
// match, so a caption must not be used twice.
QLineEdit* TPacketEditorForm::AddField(QWidget* Parent, QGridLayout* Layout, int Row, int Col, const QString& Caption)
{
    auto* label = new QLabel(Caption == QStringLiteral("AF Length") ? QStringLiteral("Length") : Caption, Parent);
    auto* edit = new QLineEdit(Parent);
    edit->setReadOnly(true);
    edit->setObjectName(Caption);
    label->setBuddy(edit);
    Layout->addWidget(label, Row, Col);
    Layout->addWidget(edit, Row, Col + 1);
    fields_.emplace_back(Caption, edit);
    return edit;
}

QCheckBox* TPacketEditorForm::AddBox(QWidget* Parent, QGridLayout* Layout, int Row, int Col, const QString& Caption)
{
    auto* box = new QCheckBox(Caption, Parent);
    box->setObjectName(Caption);
    // Shown, not edited: the bytes are edited in the grid.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without focus the space key cannot toggle the box either.
    box->setFocusPolicy(Qt::NoFocus);
    // The box carries its own caption and so takes both the label and the edit column.
    Layout->addWidget(box, Row, Col, 1, 2);
    fields_.emplace_back(Caption, box);
    return box;
}

// Only the visible wording changes. The keys in fields_ stay as the constructor gave them, so
// lookups by "Length" or "Type" work in every language. NotFound has no widget and is read from
// texts_ when a search fails.
void TPacketEditorForm::SetTexts(const TTexts& Texts)
{
    texts_ = Texts;
    lengthLabel_->setText(texts_.Length);
    afLengthLabel_->setText(texts_.Length);
    typeLabel_->setText(texts_.Type);
    pesTimer_->setTitle(texts_.PesTimer);
    adaptation_->setTitle(texts_.AdaptationField);
    tsHeader_->setTitle(texts_.TsHeader);
    errorLabel_->setText(texts_.Error);
    packetNumberLabel_->setText(texts_.PacketNumber);
    offsetLabel_->setText(texts_.Offset);
}

// An unknown caption gives an empty string, and so does the caption of a check box.
QString TPacketEditorForm::FieldText(const QString& Caption) const
{
    for (const auto& [caption, widget] : fields_)
        if (caption == Caption)
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                return edit->text();
    return QString();
}

// The counterpart for check boxes: an unknown caption or that of a line edit gives false.
bool TPacketEditorForm::FieldChecked(const QString& Caption) const
{
    for (const auto& [caption, widget] : fields_)
        if (caption == Caption)
            if (auto* box = qobject_cast<QCheckBox*>(widget))
                return box->isChecked();
    return false;
}

bool TPacketEditorForm::ErrorShown() const
{
    // isHidden asks about the label's own state. isVisible would also be false as long as the
    // dialog itself is not on screen.
    return !errorLabel_->isHidden();
}

QString TPacketEditorForm::PacketNumberText() const
{
    return packetNumber_->text();
}

void TPacketEditorForm::Message(const QString& Text)
{
    if (OnMessage)
        OnMessage(Text);
    else
        TPlainBox::Message(this, QMessageBox::Information, windowTitle(), Text);
}

// Any answer but Yes counts as no.
bool TPacketEditorForm::Confirm(const QString& Text)
{
    if (OnConfirm)
        return OnConfirm(Text);
    return TPlainBox::Message(this, QMessageBox::Question, windowTitle(), Text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TPacketEditorForm::Open(const QString& FileName, const std::vector<int64_t>& Packets)
{
    // The list is taken over before the file is opened. NextClick and PreviousClick follow it
    // instead of single packets as long as it is not empty.
    packetList_ = Packets;
    packetListPos_ = 0;
    Raw_TSPacketReader.SetFileName(FileNameBytes(FileName).toStdString());
    const QFontMetrics metrics(status_->font());
    // The name is shortened in the middle to fit, leaving 160 pixels of the window's width free:
    // 620 of 780. The minimum of 80 keeps the width positive in a very narrow window.
    status_->showMessage(metrics.elidedText(FileName, Qt::ElideMiddle, std::max(80, width() - 80 - 80)));
    Raw_TSPacketReader.SetActive(true);
    // The reader's own state decides whether the open worked; on failure opened_ is false and the
    // move handlers do nothing.
    opened_ = Raw_TSPacketReader.Active();
    if (!opened_)
        return false;
    TTSPacketReader& r = Raw_TSPacketReader;
    // The search for a packet start runs only when the header the reader has after activation is
    // not valid.
    if (!r.TSPacketHeader().Valid())
        r.DetectPacketStart();
    // Packet numbers count whole packet distances from the start of the file.
    const int start = r.GarbageOffset();
    // The start position is split into whole packets and a remainder. With a start of 400 and a
    // distance of 188 the offset is 400 % 188 = 24 and the index 400 / 188 = 2, and 2 * 188 + 24
    // is 400 again.
    const int size = r.FilePacketSize();
    // opened_ is already true, so a signal from the spin box would run SetOffset in the middle of
    // this setup, with the reader's offset and index not yet matched.
    offset_->blockSignals(true);
    offset_->setRange(0, size - 1);
    offset_->setValue(start % size);
    offset_->blockSignals(false);
    // The offset goes first because the index set next counts from it.
    r.SetGarbageOffset(start % size);
    r.SetPacketIndex(start / size);
    // Either sign is enough: the reader's mode or a packet distance of M2TSUnitSize.
    m2tsLabel_->setVisible(r.M2TSMode() || size == M2TSUnitSize);
    if (!packetList_.empty())
        GoToPacketListEntry(0);
    ShowCurrentPacket();
    return true;
}

// Puts the reader's packet and number on screen and replaces what the grid holds, unsaved edits
// included. Callers therefore ask with AskToWriteChanged first, unless dropping the edits is the
// point, as in DiscardClick.
void TPacketEditorForm::ShowCurrentPacket()
{
    if (!opened_)
        return;
    const int64_t index = Raw_TSPacketReader.PacketIndex();
    packetNumber_->setText(hexPacketNumbers_ ? Dollar(static_cast<uint64_t>(index), 8) : QString::number(index));
    grid_->LoadPacket(Raw_TSPacketReader.CurrentPacket);
}

// Called by the grid. The decoded fields are refreshed from here and nowhere else, which is why
// ShowCurrentPacket only has to load the bytes.
void TPacketEditorForm::GridStateChanged()
{
    write_->setEnabled(grid_->Modified());
    discard_->setEnabled(grid_->Modified());
    if (opened_)
        DecodeGridPacket();
}

void TPacketEditorForm::DecodeGridPacket()
{
    // The bytes come from the grid and not from CurrentPacket, so the fields follow an edit before
    // it is written. If the grid cannot deliver a packet of the reader's size, the fields keep
    // their last values.
    TRawPacketBuffer packet{};
    if (!grid_->SavePacket(packet) || packet.Length != Raw_TSPacketReader.PacketSize())
        return;
    TTSPacketHeader header;
    // The header is parsed into a local object; the reader's own header stays that of the packet
    // in the file.
    ParsePacketHeader(packet, header, Raw_TSPacketReader.BroadcastStandard());
    std::string errors;
    const bool valid = Raw_TSPacketReader.CheckPacket(errors, header);
    ShowHeaderFields(header, valid, errors);
    ShowPesTimers(packet, header);
}

void TPacketEditorForm::ShowHeaderFields(const TTSPacketHeader& Header, bool Valid, const std::string& Errors)
{
    // Both helpers return null for a caption that is unknown or belongs to the other kind of
    // widget, and the calls below use the result unchecked. A caption changed in the constructor
    // must therefore be changed here too.
    auto edit = [this](const QString& Caption) -> QLineEdit* {
        for (const auto& [caption, widget] : fields_)
            if (caption == Caption)
                return qobject_cast<QLineEdit*>(widget);
        return nullptr;
    };
    auto box = [this](const QString& Caption) -> QCheckBox* {
        for (const auto& [caption, widget] : fields_)
            if (caption == Caption)
                return qobject_cast<QCheckBox*>(widget);
        return nullptr;
    };
    box(QStringLiteral("Transport Error Indicator"))->setChecked(Header.TransportError());
    box(QStringLiteral("Payload Unit Start Indicator"))->setChecked(Header.PayloadStart());
    box(QStringLiteral("Transport Priority"))->setChecked(Header.TransportPriority());
    edit(QStringLiteral("PID"))->setText(Dollar(static_cast<uint64_t>(Header.PID()), 4));
    static const QString scrambling[] = {QStringLiteral("Unscrambled"), QStringLiteral("Reserved"),
                                         QStringLiteral("Scrambled even"), QStringLiteral("Scrambled odd")};
    // The mask keeps the index within the four texts, whatever the header returns.
    edit(QStringLiteral("Transport Scrambling Control"))->setText(scrambling[Header.TransportScramblingControl() & 3]);
    static const QString control[] = {QStringLiteral("Reserved"), QStringLiteral("No AF"), QStringLiteral("AF only"),
                                      QStringLiteral("AF+Payload")};
    edit(QStringLiteral("Adaptation Field Control"))->setText(control[Header.AdaptationFieldControl() & 3]);
    edit(QStringLiteral("Continuity Counter"))->setText(QString::number(Header.ContinuityCounter()));
    const std::string_view type = Header.PacketType();
    edit(QStringLiteral("Type"))->setText(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())));
    // The label shows only that something is wrong; the reasons found by the check are in its
    // tooltip.
    errorLabel_->setVisible(!Valid);
    errorLabel_->setToolTip(QString::fromStdString(Errors));

    // Two of the four control values mean that an adaptation field is present. For the others
    // every value below is combined with hasField, so boxes are cleared and texts emptied and
    // nothing remains from the packet shown before.
    const bool hasField = Header.AdaptationFieldControl() == afc_adaptation_field_only ||
                          Header.AdaptationFieldControl() == afc_adaptation_field_followed_by_payload;
    const TTSPacketAdaptationField& a = Header.AdaptationField();
    adaptation_->setEnabled(hasField);
    box(QStringLiteral("Discontinuity Indicator"))->setChecked(hasField && a.DiscontinuityIndicator());
    box(QStringLiteral("Random Access Indicator"))->setChecked(hasField && a.RandomAccessIndicator());
    box(QStringLiteral("ES Priority Indicator"))->setChecked(hasField && a.ESPriorityIndicator());
    box(QStringLiteral("Splicing Point Flag"))->setChecked(hasField && a.SplicingPointFlag());
    box(QStringLiteral("Private Data Flag"))->setChecked(hasField && a.PrivateDataFlag());
    edit(QStringLiteral("AF Length"))->setText(hasField ? QString::number(a.FieldLength()) : QString());
    QLineEdit* pcr = edit(QStringLiteral("PCR"));
    // A PCR is optional within an adaptation field, so its own flag is needed as well. Without it
    // the edit is disabled and the tooltip emptied.
    const bool withPcr = hasField && a.PCRFlag();
    pcr->setEnabled(withPcr);
    pcr->setText(withPcr ? PcrText(a.PCR().PCR()) : QString());
    pcr->setToolTip(withPcr ? QStringLiteral("PCR: ") + Dollar(static_cast<uint64_t>(a.PCR().PCR()), 16) +
                                  QStringLiteral("\r  Base: ") + Dollar(static_cast<uint64_t>(a.PCR().PCRBase()), 16) +
                                  QStringLiteral("\r  Extension: ") + Dollar(static_cast<uint64_t>(a.PCR().PCRExtension()), 4)
                            : QString());
    QLineEdit* opcr = edit(QStringLiteral("OPCR"));
    // Works as for the PCR, with its own flag.
    const bool withOpcr = hasField && a.OPCRFlag();
    opcr->setEnabled(withOpcr);
    opcr->setText(withOpcr ? PcrText(a.OPCR().PCR()) : QString());
}

void TPacketEditorForm::ShowPesTimers(const TRawPacketBuffer& Packet, const TTSPacketHeader& Header)
{
    // The values start as invalid, and a time is formatted below only when its flag is set, so the
    // -1 is not turned into a clock text.
    bool scrambled = false, escrValid = false, dtsValid = false, ptsValid = false;
    int64_t escr = -1, dts = -1, pts = -1;
    const bool found =
        TTSPacketReader::ReadPESTimestamps(Packet, Header, scrambled, escrValid, dtsValid, ptsValid, escr, dts, pts);
    // ESCR is formatted like a PCR because both have a base and an extension; PTS and DTS have
    // only the base clock.
    const struct {
        const char* caption;
        bool shown;
        QString text;
    } rows[] = {{"PTS", found && ptsValid, found && ptsValid ? PtsText(pts) : QString()},
                {"DTS", found && dtsValid, found && dtsValid ? PtsText(dts) : QString()},
                {"ESCR", found && escrValid, found && escrValid ? PcrText(escr) : QString()}};
    bool any = false;
    for (const auto& row : rows) {
        for (const auto& [caption, widget] : fields_)
            if (caption == QLatin1String(row.caption)) {
                auto* edit = qobject_cast<QLineEdit*>(widget);
                edit->setText(row.text);
                edit->setEnabled(row.shown);
            }
        any = any || row.shown;
    }
    // One valid time stamp is enough to enable the group; with none the whole panel is greyed out.
    pesTimer_->setEnabled(any);
}

// Has to run while the reader still stands on the edited packet, since WritePacket writes to the
// reader's current one. After No the edits are still in the grid; the ShowCurrentPacket that ends
// the caller's move drops them.
void TPacketEditorForm::AskToWriteChanged()
{
    if (grid_->Modified() && Confirm(ChangedQuestion))
        WritePacket();
}

bool TPacketEditorForm::WritePacket()
{
    TRawPacketBuffer packet{};
    // The packet is written over its old bytes in place, so a different length would not fit the
    // space it came from. Nothing has been changed at this point when the size is wrong.
    if (!grid_->SavePacket(packet) || packet.Length != Raw_TSPacketReader.PacketSize()) {
        Message(QStringLiteral("Packet size error!"));
        return false;
    }
    // TPacketWriteBack is handed the reader alone, so the edited bytes have to be in it first.
    Raw_TSPacketReader.CurrentPacket = packet;
    const TOutcome<> written = TPacketWriteBack::Write(Raw_TSPacketReader);
    if (!written.Ok())
        Message(FailureText(written.Failure()));
    // Reloads the grid after success and failure alike, so it shows what the reader now holds.
    ShowCurrentPacket();
    return written.Ok();
}

// No check for changes is needed for a click, because the button is enabled only while the grid is
// modified.
void TPacketEditorForm::WriteClick()
{
    if (Confirm(WriteQuestion))
        WritePacket();
}

void TPacketEditorForm::DiscardClick()
{
    // CurrentPacket is not touched by typing in the grid, so loading it again brings the unedited
    // bytes back.
    ShowCurrentPacket();
}

// Takes a number from the edit or from the packet list. Text that is no number, or a number
// outside the file, moves nothing, and the edit is set back to the current packet's number.
void TPacketEditorForm::EnterPacketNumber(const QString& Text)
{
    if (!opened_)
        return;
    QString text = Text;
    if (text.trimmed().isEmpty()) {
        ShowCurrentPacket();
        return;
    }
    int64_t number = 0;
    bool moved = false;
    if (ParseNumber(text, number)) {
        // One entry with "$" switches the number display to hexadecimal, and later decimal entries
        // do not switch it back.
        if (text.trimmed().startsWith(QLatin1Char('$')))
            hexPacketNumbers_ = true;
        // With 100 packets, 0 to 99 are accepted. The current number is left out too, so merely
        // leaving the edit asks no question.
        if (number >= 0 && number < Raw_TSPacketReader.PacketCount() && number != Raw_TSPacketReader.PacketIndex()) {
            AskToWriteChanged();
            Raw_TSPacketReader.SetPacketIndex(number);
            moved = true;
        }
    }
    // Leaving the edit on the same packet keeps the bytes being edited in the grid.
    if (moved || !grid_->Modified())
        ShowCurrentPacket();
    else
        packetNumber_->setText(hexPacketNumbers_ ? Dollar(static_cast<uint64_t>(Raw_TSPacketReader.PacketIndex()), 8)
                                                 : QString::number(Raw_TSPacketReader.PacketIndex()));
}

// An index before the first or after the last entry is ignored, which is what stops NextClick and
// PreviousClick at the ends of the list.
void TPacketEditorForm::GoToPacketListEntry(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(packetList_.size()))
        return;
    // The position is kept even if the entry names a packet outside the file, so the next step
    // continues from there.
    packetListPos_ = Index;
    // The "$" makes EnterPacketNumber read the text as hexadecimal and also turns the number
    // display to hexadecimal, so working through a list shows hexadecimal numbers.
    const QString text = Dollar(static_cast<uint64_t>(packetList_[static_cast<size_t>(Index)]), 12);
    packetNumber_->setText(text);
    EnterPacketNumber(text);
}

void TPacketEditorForm::NextClick()
{
    if (!opened_)
        return;
    AskToWriteChanged();
    if (!packetList_.empty()) {
        // EnterPacketNumber asks about changed bytes itself. Reloading the packet first clears the
        // edits that were just answered for, so the same question does not come twice.
        ShowCurrentPacket();
        GoToPacketListEntry(packetListPos_ + 1);
        return;
    }
    // On the last packet the position stays, and the packet is only loaded again.
    if (Raw_TSPacketReader.PacketIndex() < Raw_TSPacketReader.PacketCount() - 1)
        Raw_TSPacketReader.NextPacket();
    ShowCurrentPacket();
}

void TPacketEditorForm::PreviousClick()
{
    if (!opened_)
        return;
    AskToWriteChanged();
    if (Raw_TSPacketReader.PacketIndex() > 0) {
        if (!packetList_.empty()) {
            // Reloaded for the same reason as in NextClick: the question must not be repeated.
            ShowCurrentPacket();
            GoToPacketListEntry(packetListPos_ - 1);
            return;
        }
        Raw_TSPacketReader.PreviousPacket();
    }
    ShowCurrentPacket();
}

void TPacketEditorForm::GoToPacket(int64_t Index)
{
    if (!opened_)
        return;
    AskToWriteChanged();
    if (Index >= 0 && Index < Raw_TSPacketReader.PacketCount())
        Raw_TSPacketReader.SetPacketIndex(Index);
    ShowCurrentPacket();
}

void TPacketEditorForm::ForwardTenClick()
{
    // The target is not limited to the end of the file: from packet 17 of 25 it would be 27, which
    // GoToPacket refuses, so the position stays at 17.
    GoToPacket(Raw_TSPacketReader.PacketIndex() + 10);
}

void TPacketEditorForm::BackTenClick()
{
    // Near the start the same holds: from packet 7 the target is -3 and nothing moves.
    GoToPacket(Raw_TSPacketReader.PacketIndex() - 10);
}

void TPacketEditorForm::FirstClick()
{
    GoToPacket(0);
}

void TPacketEditorForm::LastClick()
{
    // An empty file gives -1, which GoToPacket refuses.
    GoToPacket(Raw_TSPacketReader.PacketCount() - 1);
}

// The returned function keeps a reference to Dialog, so the dialog must outlive the search that
// calls it.
std::function<bool(int64_t, int64_t)> TPacketEditorForm::SearchProgress(QProgressDialog& Dialog)
{
    Dialog.setWindowModality(Qt::WindowModal);
    // A search that is done within half a second shows no window.
    Dialog.setMinimumDuration(500);
    Dialog.setRange(0, 1000);
    return [&Dialog](int64_t Index, int64_t Count) {
        // Packet counts can exceed an int, so progress is given in thousandths: packet 250000 of
        // 1000000 gives 250. A count of 0 gives 0 instead of a division by zero. For a modal
        // dialog setValue also handles pending events, which is how a click on Cancel is noticed.
        Dialog.setValue(Count > 0 ? static_cast<int>(Index * 1000 / Count) : 0);
        return !Dialog.wasCanceled();
    };
}

void TPacketEditorForm::SearchClick(int Kind, bool Forward)
{
    if (!opened_)
        return;
    AskToWriteChanged();
    QProgressDialog dialog(QStringLiteral("Searching"), QStringLiteral("Cancel"), 0, 1000, this);
    const auto progress = SearchProgress(dialog);
    // The header declares the kind as a plain int, so callers pass a TPacketSearch::TKind value
    // and it is turned back here.
    const auto kind = static_cast<TPacketSearch::TKind>(Kind);
    const bool found = Forward ? TPacketSearch::Forward(Raw_TSPacketReader, kind, progress)
                               : TPacketSearch::Backward(Raw_TSPacketReader, kind, progress);
    // Closes the progress window before a message can appear over it.
    dialog.reset();
    if (!found)
        Message(texts_.NotFound);
    ShowCurrentPacket();
}

void TPacketEditorForm::SyncClick()
{
    if (!opened_)
        return;
    AskToWriteChanged();
    // Starting one byte after the selection lets repeated clicks go from hit to hit: with byte 47
    // selected the search starts at 48. Without a selection it starts at 0.
    const int from = grid_->SelCount() > 0 ? grid_->SelStart() + 1 : 0;
    QProgressDialog dialog(QStringLiteral("Searching"), QStringLiteral("Cancel"), 0, 1000, this);
    const int found = TPacketSearch::Sync(Raw_TSPacketReader, from, SearchProgress(dialog));
    dialog.reset();
    // The packet is loaded before the hit is marked, so the selection is set on the bytes that
    // stay on screen.
    ShowCurrentPacket();
    if (found < 0) {
        Message(texts_.NotFound);
        return;
    }
    grid_->SetSelStart(found);
    grid_->SetSelEnd(found);
}

void TPacketEditorForm::SetOffset(int Offset)
{
    // An unchanged offset returns early, so it neither asks a question nor reloads the packet.
    if (!opened_ || Offset == Raw_TSPacketReader.GarbageOffset())
        return;
    // A new offset shows other bytes: a changed packet is asked about first, as every move does.
    AskToWriteChanged();
    Offset = std::clamp(Offset, 0, Raw_TSPacketReader.FilePacketSize() - 1);
    Raw_TSPacketReader.SetGarbageOffset(Offset);
    // A larger offset can leave fewer packets. If 10 become 9, index 9 is brought back to 8; with
    // no packets left the index is 0.
    const int64_t index = std::min(Raw_TSPacketReader.PacketIndex(), std::max<int64_t>(0, Raw_TSPacketReader.PacketCount() - 1));
    Raw_TSPacketReader.SetPacketIndex(index);
    ShowCurrentPacket();
}

void TPacketEditorForm::PlaceHeaderStrip()
{
    // Each number centred above its byte's two hex digits; the strip begins where the grid does.
    const int half = grid_->DigitWidth() / 2;
    // Each section starts half a digit before its byte. With digits 10 wide, a frame of 1 and
    // bytes at 80 and 110, section 0 is 1 + 80 - 5 = 76 wide and section 1 is 30. Its middle, 91,
    // is also the middle of the digits from 81 to 101.
    strip_->resizeSection(0, std::max(1, grid_->frameWidth() + grid_->HexLeft(0) - half));
    // The last step asks for HexLeft(16), one past the last byte of a line, so the grid has to
    // give a position for that too.
    for (int i = 1; i <= 16; ++i)
        strip_->resizeSection(i, grid_->HexLeft(i) - grid_->HexLeft(i - 1));
}

// Switches the strip's numbers and the grid's offsets together, so that both use the same base.
void TPacketEditorForm::ToggleHeaderStrip()
{
    headerHex_ = !headerHex_;
    stripModel_->setHeaderData(0, Qt::Horizontal, headerHex_ ? QStringLiteral("Hex.") : QStringLiteral("Dec."));
    for (int i = 0; i < 16; ++i)
        stripModel_->setHeaderData(i + 1, Qt::Horizontal,
                                   headerHex_ ? QString::fromStdString(HexText(i, 1)) : QString::number(i));
    // Without a text of its own the section would show the model's default, its column number.
    stripModel_->setHeaderData(17, Qt::Horizontal, QString());
    grid_->SetOffsetDisplay(headerHex_ ? TTSHexEditor::odHex : TTSHexEditor::odDec);
}
