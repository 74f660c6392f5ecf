#include "analysis/ui/GetTTPageForm.h"

#include "toolkit/TSPacketReader.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

namespace {

constexpr int TeletextPid = 0x42C;

class GetTTPageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader.SetFileName(testsupport::CorpusFile("teletext-fr.ts").string());
        reader.SetActive(true);
        ASSERT_TRUE(reader.Active());
        reader.GotoFirstValidPacket();
    }

    TTSPacketReader reader;
};

} // namespace

TEST_F(GetTTPageFormTest, ShowsThePageTheGrabberReads)
{
    TGetTTPageForm form(reader, TeletextPid);
    int searches = 0;
    auto searching = form.Grabber().OnSearching;
    form.Grabber().OnSearching = [&](TTeletextPageGrabber& g) {
        ++searches;
        searching(g);
    };
    form.PageEdit()->setValue(502);
    EXPECT_EQ(searches, 1);
    const QStringList shown = form.Memo()->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(shown, form.Grabber().ShowPage());
    ASSERT_EQ(shown.size(), 24);
    EXPECT_NE(form.Memo()->toPlainText(), QString::fromLatin1(TTeletextPageGrabber::PageNotFoundText));
    EXPECT_FALSE(shown[0].trimmed().isEmpty());
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("teletext-viewer.png"));

    // A page number is only complete with its third digit.
    form.PageEdit()->setValue(50);
    EXPECT_EQ(searches, 1);
}

TEST_F(GetTTPageFormTest, SubtitlePagesAndAMissingPage)
{
    TGetTTPageForm form(reader, TeletextPid);
    form.PageEdit()->setValue(777);
    EXPECT_TRUE(form.Memo()->toPlainText().contains(QString::fromLatin1(TTeletextPageGrabber::PageNotFoundText)));
    form.SubtitlesBox()->setChecked(true);
    EXPECT_TRUE(form.Grabber().Subtitles());
}

TEST_F(GetTTPageFormTest, CaretPositionGoesIntoRowAndColumn)
{
    TGetTTPageForm form(reader, TeletextPid);
    form.PageEdit()->setValue(502);
    QTextCursor cursor = form.Memo()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 2);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    form.Memo()->setTextCursor(cursor);
    form.sMemo1Click();
    EXPECT_EQ(form.findChild<QSpinBox*>("sSpinEdit2")->value(), 2);
    EXPECT_EQ(form.findChild<QSpinBox*>("sSpinEdit3")->value(), 5);
}
