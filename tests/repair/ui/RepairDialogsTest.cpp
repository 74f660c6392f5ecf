#include "analysis/RecordingState.h"
#include "repair/BatchList.h"
#include "repair/ui/BatchForm.h"
#include "repair/ui/PatchForm.h"
#include "repair/ui/StreamLngEditForm.h"
#include "repair/ui/TrashForm.h"
#include "shell/HeadlessHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// Presses OK of the dialog that opens next.
void AcceptNextDialog(QDialog& Dialog, std::function<void()> Change = {})
{
    QTimer::singleShot(0, &Dialog, [&Dialog, Change] {
        if (Change)
            Change();
        Dialog.accept();
    });
}

} // namespace

TEST(RepairDialogs, PatchFormGivesBackTheEditedRows)
{
    TPatchForm form;
    TPatchFormValues v;
    v.CurrentProgramNumber = QStringLiteral("$002B");
    v.NewProgramNumber = QStringLiteral("$002B");
    v.PidRows = QStringList{"$0100=$0100", "$0101=$0101"};
    AcceptNextDialog(form, [&form] { form.ValueListEditor1->item(1, 1)->setText(QStringLiteral("$0200")); });
    ASSERT_TRUE(form.Edit(v));
    EXPECT_EQ(v.PidRows, (QStringList{"$0100=$0100", "$0101=$0200"}));
    EXPECT_TRUE(v.PageRows.isEmpty());
}

// A new value the tables cannot take goes back to the row's key as soon as it is entered.
TEST(RepairDialogs, PatchFormPutsBackValuesOutsideThePidRange)
{
    struct Case {
        const char* Entered;
        const char* Kept;
    };
    const Case cases[] = {
        {"0", "$0100"}, {"8192", "$0100"}, {"abc", "$0100"}, {"$1FFF", "$1FFF"}, {"1", "1"}, {"$0200", "$0200"},
    };
    for (const Case& c : cases) {
        TPatchForm form;
        TPatchFormValues v;
        v.PidRows = QStringList{"$0100=$0100"};
        v.PageRows = QStringList{"150=150"};
        AcceptNextDialog(form, [&form, &c] {
            form.ValueListEditor1->item(0, 1)->setText(QString::fromLatin1(c.Entered));
            form.ValueListEditor2->item(0, 1)->setText(QString::fromLatin1(c.Entered));
        });
        ASSERT_TRUE(form.Edit(v));
        EXPECT_EQ(v.PidRows[0], QStringLiteral("$0100=") + QString::fromLatin1(c.Kept)) << c.Entered;
        const QString page = QString::fromLatin1(c.Kept) == QLatin1String("$0100") ? QStringLiteral("150") : QString::fromLatin1(c.Kept);
        EXPECT_EQ(v.PageRows[0], QStringLiteral("150=") + page) << c.Entered;
    }
}

TEST(RepairDialogs, StreamPropertiesAndPreserveList)
{
    TStreamLngEditForm form;
    TStreamProperties p;
    p.LanguageCode = QStringLiteral("deu");
    p.OrderVisible = true;
    p.OrderMaximum = 3;
    p.ShownOrder = 2;
    p.Enabled = true;
    AcceptNextDialog(form);
    ASSERT_TRUE(form.Edit(p));
    EXPECT_EQ(p.LanguageCode, QStringLiteral("deu"));
    EXPECT_EQ(p.ShownOrder, 2);
    EXPECT_TRUE(p.Enabled);

    TTrashForm trash;
    trash.SetLines({QStringLiteral("$0150: Unknown"), QStringLiteral("$0151: AC3 Audio")});
    trash.CheckListBox()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(trash.TickedLines(), QStringList{QStringLiteral("$0151: AC3 Audio")});
    // A longer title widens the dialog: the German one is not cut in the title bar.
    const int english = trash.minimumWidth();
    trash.setWindowTitle(QStringLiteral("Streams nicht entfernen"));
    EXPECT_GT(trash.minimumWidth(), english);
    EXPECT_GE(trash.minimumWidth(), trash.fontMetrics().horizontalAdvance(trash.windowTitle()) + 100);
}

TEST(RepairDialogs, TrashFormKeepsOkCentredBelowTheList)
{
    TTrashForm trash;
    trash.SetLines({QStringLiteral("$0150: Unknown")});
    for (const QSize size : {QSize(250, 120), QSize(600, 400)}) {
        trash.resize(size);
        trash.show();
        QApplication::processEvents();
        QPushButton* ok = trash.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        const QRect button(ok->mapTo(&trash, QPoint(0, 0)), ok->size());
        const QRect list(trash.CheckListBox()->mapTo(&trash, QPoint(0, 0)), trash.CheckListBox()->size());
        EXPECT_EQ(button.top(), list.bottom() + 1 + 4) << size.width();
        EXPECT_LE(std::abs(button.center().x() - trash.width() / 2), 1) << size.width();
    }
}

TEST(RepairDialogs, BatchFormShowsTheRunnersRows)
{
    testsupport::TempDir dir;
    TBatchList list(QString::fromStdString((dir / "Batch.tsb").string()));
    TBatchJob job;
    job.OutputFileName = QStringLiteral("/out/a.ts");
    job.SourceSize = 1000;
    job.InputLines << QStringLiteral("/rec/a.ts");
    ASSERT_TRUE(list.AppendBatchJob(job));
    THeadlessHost host(nullptr);
    TRecordingState state(host, [](const QString&) -> std::optional<int> { return std::nullopt; });
    TBatchRunner runner(state, list.FileName());
    ASSERT_TRUE(runner.LoadBatchList());
    TBatchForm form(runner);
    ASSERT_EQ(form.zymStringGrid1->rowCount(), 1);
    EXPECT_EQ(form.zymStringGrid1->item(0, 1)->text(), QStringLiteral("/out/a.ts"));
    EXPECT_EQ(form.zymStringGrid1->item(0, 5)->text(), QStringLiteral("Waiting"));
    form.sBitBtn1Click();
    EXPECT_TRUE(form.StartRequested());
    EXPECT_FALSE(form.sBitBtn1->isEnabled());
}
