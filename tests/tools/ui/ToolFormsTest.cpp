/*
 * Drives the tool forms through their own widgets, without showing a window, and checks the texts,
 * ranges and timeline slices that result. For the raw cutter, a packet count and packet size go in
 * first. After that, typed digits, quick select entries and dragged slice edges must all leave the
 * From, To and Size edits, the OK button and the timeline in agreement. The remaining tests cover
 * the PID filter list and the conversion of dialog filter strings. The widgets need a live
 * QApplication before a form is constructed.
 */
#include "timeline/ui/sTimeLineView.h"
#include "tools/ui/FilterForm.h"
#include "tools/ui/RawCutterForm.h"
#include "tools/ui/ToolDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Types Text into Edit key by key, as a person does.
void Type(QLineEdit* Edit, const QString& Text)
{
    // One event per character, so an edit that refuses a letter drops only that letter and keeps
    // the ones around it. Key presses also count as user edits, which setText() does not.
    for (const QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent delivers synchronously, so the edit and the slots connected to it have
        // finished before the next character.
        QApplication::sendEvent(Edit, &press);
    }
}

void Retype(QLineEdit* Edit, const QString& Text)
{
    // Without this the keys would be inserted into the old value. With an empty Text, the edit
    // simply stays empty.
    Edit->clear();
    Type(Edit, Text);
}

// GoogleTest builds a new fixture for each test, so no range, language or quick select choice
// carries over.
struct RawCutterFormTest : ::testing::Test {
    TRawCutterForm Form;
    void Open(int64_t Total, int64_t From = 0, int PacketSize = 188)
    {
        // The size and the total are set before Setup, since the first range and the limits depend
        // on them.
        Form.PacketSize = PacketSize;
        Form.TotalPackets = Total;
        Form.Localize();
        Form.Setup(QStringLiteral("/r/rec.ts"), From, 0);
    }
};

TEST_F(RawCutterFormTest, TheFirstRangeIsTheWholeFile)
{
    Open(1000);
    EXPECT_EQ(Form.FromEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(Form.ToEdit()->text(), QStringLiteral("999"));
    EXPECT_EQ(Form.SizeEdit()->text(), QStringLiteral("0"));
    EXPECT_TRUE(Form.OkButton()->isEnabled());
    EXPECT_EQ(Form.FileEdit()->text(), QStringLiteral("/r/rec.ts"));
    EXPECT_EQ(Form.PacketSizeLabel()->text(), QStringLiteral("Packet size: 188 Bytes"));
    EXPECT_EQ(Form.OffsetEdit()->maximum(), 187);
    EXPECT_EQ(Form.QuickSelectIndex(), -1);
    // The timeline counts in packets here: its maximum is the total, 1000, while the slice ends at
    // the last packet, 999.
    EXPECT_EQ(Form.TimeLine().MaxPCR(), 1000);
    // An assertion rather than an expectation, because the next lines dereference slice 0.
    ASSERT_EQ(Form.TimeLine().Slices().Count(), 1);
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(0)->Slice_In_PCR(), 0);
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(0)->Slice_Out_PCR(), 999);
    EXPECT_FALSE(Form.TimeLineView()->ShowMarks());
    EXPECT_FALSE(Form.TimeLineView()->ShowTrackbar());
}

TEST_F(RawCutterFormTest, TypedValuesMoveTheSliceAndOkFollowsTheRange)
{
    Open(100'000);
    Retype(Form.FromEdit(), QStringLiteral("1000"));
    Retype(Form.SizeEdit(), QStringLiteral("2"));
    // 2 MB are 2 * 1'048'576 / 188 = 11'155 whole packets, and 1000 + 11'155 = 12'155.
    EXPECT_EQ(Form.ToEdit()->text(), QStringLiteral("12155"));
    EXPECT_TRUE(Form.OkButton()->isEnabled());
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(0)->Slice_In_PCR(), 1000);
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(0)->Slice_Out_PCR(), 12'155);
    // To below From, a From beyond the file, a To past its end, an empty edit.
    const std::pair<const char*, const char*> refused[] = {
        {"500", "499"}, {"$FFFFFFFF", "$FFFFFFFF"}, {"0", "100001"}, {"100000", "100000"}, {"", "5"}};
    for (const auto& [from, to] : refused) {
        Retype(Form.ToEdit(), QString::fromLatin1(to));
        Retype(Form.FromEdit(), QString::fromLatin1(from));
        EXPECT_FALSE(Form.OkButton()->isEnabled()) << from << ".." << to;
    }
    Retype(Form.FromEdit(), QStringLiteral("10"));
    // To may equal the packet total, 100'000, although the default range stops one lower; 100'001
    // was refused above.
    Retype(Form.ToEdit(), QStringLiteral("100000"));
    EXPECT_TRUE(Form.OkButton()->isEnabled());
    int64_t from = 0, to = 0;
    ASSERT_TRUE(Form.ReadRange(from, to));
    EXPECT_EQ(from, 10);
    EXPECT_EQ(to, 100'000);
}

TEST_F(RawCutterFormTest, HexadecimalLettersPassOnlyBehindADollarSign)
{
    Open(100'000);
    Retype(Form.FromEdit(), QStringLiteral("1A2g"));
    // Without a leading dollar sign, both A and g are dropped and the digits around them stay.
    EXPECT_EQ(Form.FromEdit()->text(), QStringLiteral("12"));
    Retype(Form.FromEdit(), QStringLiteral("$1fZ"));
    EXPECT_EQ(Form.FromEdit()->text(), QStringLiteral("$1f"));
    // The size edit follows the "To packet" edit.
    Retype(Form.ToEdit(), QStringLiteral("99"));
    Retype(Form.SizeEdit(), QStringLiteral("1B"));
    EXPECT_EQ(Form.SizeEdit()->text(), QStringLiteral("1"));
}

TEST_F(RawCutterFormTest, QuickSelectSetsTheRangeOrTheParts)
{
    Open(100'000);
    Form.QuickSelectCombo()->setCurrentIndex(3);
    // 10 MB are 55'775 whole packets of 188 bytes, counted back from the end: 100'000 - 55'775 =
    // 44'225.
    EXPECT_EQ(Form.FromEdit()->text(), QStringLiteral("44225"));
    EXPECT_EQ(Form.ToEdit()->text(), QStringLiteral("100000"));
    EXPECT_EQ(Form.SizeEdit()->text(), QStringLiteral("10"));
    EXPECT_TRUE(Form.OkButton()->isEnabled());
    EXPECT_FALSE(Form.FromEdit()->isReadOnly());
    EXPECT_EQ(Form.TimeLine().Slices().Count(), 1);

    // Setup is not run again, so the form's total and the timeline's maximum are changed together
    // by hand.
    Form.TotalPackets = 19'989'874;
    Form.TimeLine().SetMaxPCR(Form.TotalPackets);
    Form.QuickSelectCombo()->setCurrentIndex(5);
    // 1 GB holds 1'073'741'824 / 188 = 5'711'392 whole packets. The total is about 3.5 times that,
    // so there are four parts, the last one shorter and ending at packet total - 1.
    EXPECT_EQ(Form.SplitPackets, 5'711'392);
    EXPECT_TRUE(Form.FromEdit()->isReadOnly());
    EXPECT_TRUE(Form.TimeLine().ReadOnly());
    ASSERT_EQ(Form.TimeLine().Slices().Count(), 4);
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(3)->Caption(), QStringLiteral("4"));
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(1)->Slice_In_PCR(), 5'711'392);
    EXPECT_EQ(Form.TimeLine().Slices().GetSlice(3)->Slice_Out_PCR(), 19'989'873);

    Form.QuickSelectCombo()->setCurrentIndex(0);
    // The first entry, "-None-", reads as -1, the same as no selection, and it undoes the split:
    // one editable slice again.
    EXPECT_EQ(Form.QuickSelectIndex(), -1);
    EXPECT_EQ(Form.SplitPackets, 0);
    EXPECT_FALSE(Form.FromEdit()->isReadOnly());
    EXPECT_EQ(Form.TimeLine().Slices().Count(), 1);
}

TEST_F(RawCutterFormTest, ADraggedEdgeGoesIntoItsEdit)
{
    Open(1000);
    Form.QuickSelectCombo()->setCurrentIndex(1);
    TSliceItem* slice = Form.TimeLine().Slices().GetSlice(0);
    ASSERT_NE(slice, nullptr);
    // The slice is moved first and the handler called afterwards, which carries the new edge into
    // the edit. The same slice pointer is used again below, so the handler must not replace the
    // slice.
    slice->SetSlice_In_PCR(50);
    Form.SliceEdgeDragged(0, true, false);
    EXPECT_EQ(Form.FromEdit()->text(), QStringLiteral("50"));
    // A dragged edge no longer matches the chosen entry, so the selection is dropped.
    EXPECT_EQ(Form.QuickSelectIndex(), -1);
    slice->SetSlice_Out_PCR(40);  // refused: before the in point
    slice->SetSlice_Out_PCR(600);
    Form.SliceEdgeDragged(0, false, true);
    EXPECT_EQ(Form.ToEdit()->text(), QStringLiteral("600"));
    // 550 packets are 103'400 bytes, which rounds to 0 MB.
    EXPECT_EQ(Form.SizeEdit()->text(), QString::number(qRound64(550.0 * 188 / 1'048'576)));
    // A second slice is not drawn while one exists.
    EXPECT_EQ(Form.TimeLine().NewSlice(QString(), 700, 800), nullptr);
}

TEST_F(RawCutterFormTest, GermanTextsAndTheirPlaceholdersStayText)
{
    Form.GermanTexts = true;
    // Set before Open, which calls Localize. The lookup is keyed by the German text, and the added
    // %s and %n check that only %d is filled in, both times with 192.
    Form.Translate = [](const QString& German) {
        return German.startsWith(QStringLiteral("Paketgr")) ? QStringLiteral("%s Größe %d %n %d") : German;
    };
    Open(10, 0, 192);
    EXPECT_EQ(Form.PacketSizeLabel()->text(), QStringLiteral("%s Größe 192 %n 192"));
    EXPECT_EQ(Form.QuickSelectCombo()->itemText(5), QStringLiteral("1 GByte Teilung"));
    EXPECT_EQ(Form.NotTsMessage, QStringLiteral("Datei beginnt nicht mir gültigen TS-Daten!"));
    EXPECT_EQ(Form.OffsetEdit()->maximum(), 191);
    Form.GermanTexts = false;
    // Localize alone must switch the language of a form that is already set up.
    Form.Localize();
    EXPECT_EQ(Form.QuickSelectCombo()->itemText(0), QStringLiteral("-None-"));
    EXPECT_EQ(Form.TrimQuestion, QStringLiteral("Cutting file to valid TS packet size?"));
}

TEST(FilterForm, ListsThePidsAndGivesBackTheChecked)
{
    TFilterForm form;
    form.SetEntries({QStringLiteral("$0100 PCR"), QStringLiteral("$1000 MPEG2 Video"), QStringLiteral("$1001 MPEG Audio")});
    form.CheckListBox()->item(2)->setCheckState(Qt::Checked);
    form.CheckListBox()->item(0)->setCheckState(Qt::Checked);
    form.InvalidBox()->setChecked(true);
    // Checked in the order 2, 0 but returned in list order.
    EXPECT_EQ(form.CheckedIndexes(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(form.DeleteInvalidPackets());
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TS Packet Filtering"));
    EXPECT_EQ(form.InvalidBox()->text(), QStringLiteral("Delete invalid packets"));
    form.SetGermanTexts(true, [](const QString& German) { return German; });
    // The new language is expected once FormShow has run again.
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TS-Packet-Filterung"));
    EXPECT_EQ(form.InvalidBox()->text(), QStringLiteral("Lösche ungültige Pakete"));
}

TEST(ToolDialogs, FiltersBecomeQtFilters)
{
    EXPECT_EQ(TToolDialogs::QtFilter(QStringLiteral("TransportStream(*.ts)|*.ts")), QStringLiteral("TransportStream(*.ts)"));
    // "*.*" would miss every name without a dot.
    EXPECT_EQ(TToolDialogs::QtFilter(QStringLiteral("All|*.ts;*.trp|All files(*.*)|*.*")),
              QStringLiteral("All (*.ts *.trp);;All files(*)"));
}

} // namespace
