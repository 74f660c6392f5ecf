/*
 * Drives the packet editor window on files in a temporary directory and checks three things
 * together: what the window shows, what it asks or reports, and which bytes end up on disk. The
 * fixture puts recorders in place of the message and question callbacks, so tests read the texts
 * from vectors and choose the reply through a flag. A test prepares a file, opens it, acts through
 * the form's click methods or through key events sent to the hex grid, and then compares the form,
 * its reader and the file. Typing reaches the decoded fields only after a delay, so checks on them
 * wait instead of reading at once.
 */
#include "tools/ui/PacketEditorForm.h"

#include "tools/ui/TSHexEditor.h"
#include "platform/NativeFileName.h"
#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSpinBox>

#include <filesystem>

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

void Key(QWidget& W, int KeyCode, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& Text = {})
{
    // Sent, not posted: the widget has handled the key when this returns. A typed character goes
    // out as key code 0 with its text, a command key as its code without text.
    QKeyEvent press(QEvent::KeyPress, KeyCode, Mods, Text);
    QApplication::sendEvent(&W, &press);
}

class PacketEditorTest : public ::testing::Test {
protected:
    // Declared before the form because members are destroyed in reverse order: the form goes
    // first, then the directory with the file it had open.
    testsupport::TempDir dir;
    TPacketEditorForm form;
    std::vector<QString> messages;
    std::vector<QString> questions;
    // Read when a question is asked, not when the callback is set, so a test can change the reply
    // halfway through.
    bool answer = true;

    void SetUp() override
    {
        form.OnMessage = [this](const QString& Text) { messages.push_back(Text); };
        form.OnConfirm = [this](const QString& Text) {
            questions.push_back(Text);
            return answer;
        };
    }
    // Gives the test its own copy, so that writing a packet never alters the shared capture. The
    // name is fixed and copy_file throws when the target exists, so call this once per test.
    QString Copy(const char* Capture)
    {
        const fs::path file = dir / "rec.ts";
        fs::copy_file(testsupport::CorpusFile(Capture), file);
        return QString::fromStdString(file.string());
    }
    // Compares only the length both have in common; a longer tail goes unnoticed, so check the
    // sizes first.
    std::vector<size_t> Differences(const Bytes& A, const Bytes& B)
    {
        std::vector<size_t> d;
        for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
            if (A[i] != B[i])
                d.push_back(i);
        return d;
    }
};

// A file named in Latin-1 bytes opens as it is named.
TEST_F(PacketEditorTest, AFileNamedInLatin1Opens)
{
    // The byte E9 is an accented e in Latin-1 but not valid UTF-8 before a dot. Decoding it as
    // plain UTF-8 would lose the byte and the file would not be found, hence FileNameFromBytes
    // below.
    const std::string name = dir.Path().string() + "/caf\xe9.ts";
    fs::copy_file(testsupport::CorpusFile("mpeg2-mp2-576i.ts"), name);
    ASSERT_TRUE(form.Open(FileNameFromBytes(QByteArray::fromStdString(name))));
    EXPECT_EQ(form.FieldText(QStringLiteral("PID")), QStringLiteral("$1000"));
    EXPECT_EQ(form.Grid().DataSize(), 188);
}

TEST_F(PacketEditorTest, OverwrittenPidBytesAreWrittenBackAndNothingElse)
{
    const QString file = Copy("h264-mp2-1080p.ts");
    const Bytes before = testsupport::ReadFileBytes(file.toStdString());
    ASSERT_TRUE(form.Open(file));
    // The dollar sign marks the number as hexadecimal: $1F is packet 31. It also switches the
    // display to hexadecimal, shown with eight digits.
    form.EnterPacketNumber(QStringLiteral("$1F"));
    EXPECT_EQ(form.Reader().PacketIndex(), 31);
    EXPECT_TRUE(form.HexPacketNumbers());
    EXPECT_EQ(form.PacketNumberText(), QStringLiteral("$0000001F"));

    TTSHexEditor& grid = form.Grid();
    // The PID is the low five bits of byte 1 followed by all of byte 2. Four digits from byte 1 on
    // make these 1F and FE, which reads as PID $1FFE.
    grid.SetSelStart(1);
    for (const QChar c : QStringLiteral("1FFE"))
        Key(grid, 0, Qt::NoModifier, QString(c));
    // The field is decoded again only after the key events have returned, so the event loop has to
    // run first.
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.FieldText(QStringLiteral("PID")) == QStringLiteral("$1FFE"); }));
    EXPECT_TRUE(form.findChild<QWidget*>(QStringLiteral("WriteButton"))->isEnabled());
    form.WriteClick();
    ASSERT_EQ(questions.size(), 1u);
    const Bytes after = testsupport::ReadFileBytes(file.toStdString());
    ASSERT_EQ(after.size(), before.size());
    const auto diff = Differences(before, after);
    ASSERT_EQ(diff.size(), 2u);
    // Packet 31 starts at 31 * 188 = 5828, so the changed bytes lie at 5829 and 5830. Any other
    // position would mean that the packet went to the wrong place.
    EXPECT_EQ(diff[0], 31u * 188 + 1);
    EXPECT_EQ(diff[1], 31u * 188 + 2);
    EXPECT_FALSE(grid.Modified());
    EXPECT_EQ(form.Reader().TSPacketHeader().PID(), 0x1FFE);
}

TEST_F(PacketEditorTest, APacketOfTheWrongSizeIsNotWritten)
{
    const QString file = Copy("mpeg2-mp2-576i.ts");
    const Bytes before = testsupport::ReadFileBytes(file.toStdString());
    ASSERT_TRUE(form.Open(file));
    form.Grid().SetSelStart(5);
    // With no range selected, Ctrl+Delete takes out one byte, which leaves 187 of the 188 a packet
    // needs.
    Key(form.Grid(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(form.Grid().DataSize(), 187);
    form.WriteClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Packet size error!"));
    // The reply is still set to yes, so the file stayed as it was because of the size check and
    // not because of a No.
    EXPECT_EQ(testsupport::ReadFileBytes(file.toStdString()), before);
}

TEST_F(PacketEditorTest, MovingOnAsksAboutAChangedPacket)
{
    const QString file = Copy("mpeg2-mp2-576i.ts");
    const Bytes before = testsupport::ReadFileBytes(file.toStdString());
    ASSERT_TRUE(form.Open(file));
    // One digit is enough to count as a change: it replaces the high half of the sync byte, 47
    // becoming 07.
    Key(form.Grid(), 0, Qt::NoModifier, QStringLiteral("0"));
    answer = false;
    form.NextClick();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], QStringLiteral("Packet wurde verändert!\rGeändertes Packet schreiben?"));
    // No drops the change but does not cancel the move: the next packet is shown all the same.
    EXPECT_EQ(form.Reader().PacketIndex(), 1);
    Key(form.Grid(), 0, Qt::NoModifier, QStringLiteral("0"));
    form.SetOffset(3);
    EXPECT_EQ(questions.size(), 2u) << "a new offset asks as well";
    EXPECT_EQ(form.Reader().GarbageOffset(), 3);
    EXPECT_EQ(testsupport::ReadFileBytes(file.toStdString()), before);
}

TEST_F(PacketEditorTest, GarbageBeforeTheFirstPacketBecomesAnOffset)
{
    // 400 bytes are two packet lengths and 24 bytes over (2 * 188 + 24). The first real packet is
    // therefore expected as number 2 at offset 24, not as number 0 at offset 400. Zeros cannot be
    // mistaken for the sync byte 47.
    Bytes file(400, 0x00);
    const Bytes packet = testsupport::MakePacket({.pid = 0x100});
    for (int i = 0; i < 10; ++i)
        file.insert(file.end(), packet.begin(), packet.end());
    const fs::path name = dir / "garbage.ts";
    testsupport::WriteFileBytes(name, file);
    ASSERT_TRUE(form.Open(QString::fromStdString(name.string())));
    EXPECT_EQ(form.Reader().PacketIndex(), 2);
    EXPECT_EQ(form.Reader().GarbageOffset(), 24);
    EXPECT_EQ(form.findChild<QSpinBox*>(QStringLiteral("OffsetSpin"))->value(), 24);
    EXPECT_EQ(form.FieldText(QStringLiteral("PID")), QStringLiteral("$0100"));
    EXPECT_FALSE(form.ErrorShown());
}

TEST_F(PacketEditorTest, FieldsOfAPacketWithPcrAndPesTimestamps)
{
    Bytes file;
    // Flags 0x50 are random access (0x40) and PCR present (0x10); the OPCR bit stays clear, so
    // that field must be empty below. Length 7 is the flags byte plus the six PCR bytes.
    testsupport::PacketSpec spec{.pid = 0x1E1, .payloadStart = true, .afc = 3, .afLength = 7, .afFlags = 0x50};
    spec.payload = testsupport::PesHeaderWithTimestamps(90'000, 87'000);
    Bytes p = testsupport::MakePacket(spec);
    // PCR base 27,000,000 / 300 = one second.
    const int64_t base = 90'000;
    // The 33-bit base fills bytes 6 to 9 and the top bit of byte 10. For 90,000 that gives 00 00
    // AF C8 and a low bit of 0. The 0x7E sets the six reserved bits, and the extension stays 0.
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);
    p[11] = 0;
    // Four equal packets make number 3 the last one, which the search at the end relies on.
    for (int i = 0; i < 4; ++i)
        file.insert(file.end(), p.begin(), p.end());
    const fs::path name = dir / "fields.ts";
    testsupport::WriteFileBytes(name, file);
    ASSERT_TRUE(form.Open(QString::fromStdString(name.string())));
    EXPECT_EQ(form.FieldText(QStringLiteral("PID")), QStringLiteral("$01E1"));
    EXPECT_EQ(form.FieldText(QStringLiteral("Adaptation Field Control")), QStringLiteral("AF+Payload"));
    EXPECT_EQ(form.FieldText(QStringLiteral("Transport Scrambling Control")), QStringLiteral("Unscrambled"));
    EXPECT_TRUE(form.FieldChecked(QStringLiteral("Payload Unit Start Indicator")));
    EXPECT_TRUE(form.FieldChecked(QStringLiteral("Random Access Indicator")));
    EXPECT_EQ(form.FieldText(QStringLiteral("AF Length")), QStringLiteral("7"));
    EXPECT_FALSE(form.FieldText(QStringLiteral("PCR")).isEmpty());
    EXPECT_TRUE(form.FieldText(QStringLiteral("OPCR")).isEmpty());
    EXPECT_FALSE(form.FieldText(QStringLiteral("PTS")).isEmpty());
    EXPECT_FALSE(form.FieldText(QStringLiteral("DTS")).isEmpty());
    EXPECT_NE(form.FieldText(QStringLiteral("PTS")), form.FieldText(QStringLiteral("DTS")));
    EXPECT_TRUE(form.FieldText(QStringLiteral("ESCR")).isEmpty());

    // The last packet carries a PCR itself: the forward search stays there without a message.
    form.LastClick();
    form.SearchClick(1, true);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form.Reader().PacketIndex(), 3);
}

TEST_F(PacketEditorTest, SearchesThatFindNothingSayNotFound)
{
    const QString file = Copy("mpeg2-mp2-576i.ts");
    ASSERT_TRUE(form.Open(file));
    // A backward search from packet 0 has nothing before it, so it reports and stays where it is.
    form.SearchClick(2, false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("Not found"));
    EXPECT_EQ(form.Reader().PacketIndex(), 0);
    form.SearchClick(1, true);
    // Still one message, the earlier one: a search that succeeds adds none.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_GT(form.Reader().PacketIndex(), 0);
    EXPECT_FALSE(form.FieldText(QStringLiteral("PCR")).isEmpty());
    // Selects the single sync byte at the start of the packet.
    form.SyncClick();
    EXPECT_EQ(form.Grid().SelCount(), 1);
    EXPECT_EQ(form.Grid().SelStart(), 0);
}

TEST_F(PacketEditorTest, TheWindowShowsThePacket)
{
    const QString file = Copy("h264-ac3-dvbsub-1080i.ts");
    ASSERT_TRUE(form.Open(file));
    form.resize(760, 640);
    form.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.isVisible(); }));
    const QImage shot = form.grab().toImage();
    uitest::SaveShot(shot, QStringLiteral("packet-editor.png"));
    // Smoothed text has few pixels of the pure colour, so the test accepts a range of strong blues
    // instead of one value.
    EXPECT_FALSE(uitest::ColourBounds(shot, [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }).isEmpty())
        << "hex digits in their column colour";
}

// The numbers of the column header stand above their bytes in either numbering; a packet that turns bad
// shows its error without the window growing.
TEST_F(PacketEditorTest, TheColumnHeaderStandsAboveItsBytes)
{
    ASSERT_TRUE(form.Open(Copy("h264-ac3-dvbsub-1080i.ts")));
    form.show();
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.isVisible(); }));
    QCoreApplication::processEvents();
    auto* strip = form.findChild<QHeaderView*>(QStringLiteral("HeaderStrip"));
    ASSERT_NE(strip, nullptr);
    TTSHexEditor& grid = form.Grid();
    // The first pass checks the numbering the window opens with, the second the one the toggle
    // switches to.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(strip->model()->headerData(0, Qt::Horizontal).toString().toStdString());
        for (int byte = 0; byte < 16; ++byte) {
            // Section 0 stands above the offset column, so byte 0 belongs to section 1.
            const int section = byte + 1;
            const int centre = strip->mapTo(&form, QPoint(strip->sectionViewportPosition(section) + strip->sectionSize(section) / 2, 0)).x();
            // Strip and grid are separate widgets, so both positions are mapped to the form before
            // they are compared. This is the left edge of the first digit; the middle of the pair
            // is one digit width further right. With digits 8 pixels wide the tolerance is 8 / 4 +
            // 1 = 3 pixels.
            const int digits = grid.viewport()->mapTo(&form, grid.CellRect(grid.HexColumn(byte), 0).topLeft()).x();
            // Within a quarter of a digit of the middle of the two digits.
            EXPECT_LE(std::abs(centre - (digits + grid.DigitWidth())), grid.DigitWidth() / 4 + 1)
                << "byte " << byte << ": header centre " << centre << ", digits from " << digits;
        }
        form.ToggleHeaderStrip();
        QCoreApplication::processEvents();
    }

    // Taken before the sync byte is spoiled, so that room made for the error text would show as a
    // difference.
    const int height = form.height();
    grid.SetSelStart(0);
    Key(grid, 0, Qt::NoModifier, QStringLiteral("0"));
    ASSERT_TRUE(uitest::WaitUntil([&] { return form.ErrorShown(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.height(), height);
}

} // namespace
