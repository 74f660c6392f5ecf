/*
 * Checks the error list window by filling it with report lines of the form "start ; duration ;
 * number" and reading back what it shows and does. The fixture fills the form in English and
 * stores each preview request in a vector, so playing an area is checked without a player. The
 * tests then cover the grid and texts, the German texts, the preview times and the result each
 * button ends the window with.
 */
#include "media/ui/ErrorListForm.h"

#include "shell/LanguageChoice.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <vector>

namespace {

struct TPlayed {
    QString File;
    int64_t Start, Duration;
};

class ErrorListFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::TempDir none;
        language.ChooseLanguage(QStringLiteral("ENG"), std::nullopt, QString::fromStdString(none.Path().string()));
        form.FileName = QStringLiteral("/recordings/film.ts");
        form.ShowPreview = [this](const QString& File, int64_t Start, int64_t Duration) { played.push_back({File, Start, Duration}); };
        form.Fill(language, {QStringLiteral("00:00:01.000 ; 00:00:00.500 ; 3"), QStringLiteral("00:10:00.000 ; 00:00:02.040 ; 12")});
    }
    TLanguageChoice language;
    TErrorListForm form;
    std::vector<TPlayed> played;
};

TEST_F(ErrorListFormTest, ListsTheAreasOfTheReport)
{
    QTableWidget& grid = form.StringGrid1();
    // Stops here on a wrong count, since item() returns null for a missing row and the next lines
    // dereference it.
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.item(1, 1)->text(), QStringLiteral("00:10:00.000"));
    EXPECT_EQ(grid.item(1, 2)->text(), QStringLiteral("00:00:02.040"));
    EXPECT_EQ(grid.item(1, 3)->text(), QStringLiteral("12"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Stream Error Areas"));
    // Filled, the window offers to cut the areas out.
    EXPECT_TRUE(form.CutButton().isVisibleTo(&form));
    EXPECT_EQ(form.CutButton().text(), QStringLiteral("Cut out areas"));
    form.show();
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("ErrorListForm-english.png"));
    TErrorListForm unfilled;
    // isVisibleTo ignores that the form itself was never shown; isVisible would be false here for
    // that reason alone.
    EXPECT_FALSE(unfilled.CutButton().isVisibleTo(&unfilled));
}

// Uses no fixture, because SetUp would choose English.
TEST(ErrorListFormTexts, AnInterfaceOtherThanEnglishHasTheGermanTexts)
{
    TLanguageChoice language;  // no language set: German, as the main window shows it
    TErrorListForm form;
    form.Fill(language, {QStringLiteral("00:00:01.000 ; 00:00:00.500 ; 3")});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Streamfehler-Bereiche"));
    EXPECT_EQ(form.CutButton().text(), QStringLiteral("Bereiche herausschneiden"));
    form.show();
    uitest::SaveShot(form.grab().toImage(), QStringLiteral("ErrorListForm-german.png"));
    EXPECT_FALSE(form.English);
}

TEST_F(ErrorListFormTest, PlayAndDoubleClickPreviewTheSelectedAreaOnThe27MHzClock)
{
    form.show();
    QTableWidget& grid = form.StringGrid1();
    // The second row goes first, so a preview that took the first row regardless would fail.
    grid.selectRow(1);
    form.sBitBtn2().click();
    grid.selectRow(0);
    emit grid.cellDoubleClicked(0, 1);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].File, QStringLiteral("/recordings/film.ts"));
    // 10 min is 600,000 ms, at 27,000 ticks each 16,200,000,000: too large for 32 bits, hence the
    // LL.
    EXPECT_EQ(played[0].Start, 600'000LL * 27'000);
    EXPECT_EQ(played[0].Duration, 2'040LL * 27'000);
    EXPECT_EQ(played[1].Start, 1'000LL * 27'000);
    EXPECT_EQ(played[1].Duration, 500LL * 27'000);
}

TEST_F(ErrorListFormTest, CloseAndCutEndTheWindowWithTheirResults)
{
    for (auto [button, result] : {std::pair{&form.CloseButton(), int(TErrorListForm::ModalClose)},
                                  std::pair{&form.CutButton(), int(TErrorListForm::ModalCut)}}) {
        // Queued before exec(), which blocks; its event loop then delivers the click.
        QTimer::singleShot(0, button, [button] { button->click(); });
        EXPECT_EQ(form.exec(), result);
    }
    EXPECT_TRUE(played.empty());
}

} // namespace
