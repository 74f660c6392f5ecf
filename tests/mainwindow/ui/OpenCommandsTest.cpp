#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>
#include <QFileDialog>
#include <QListView>

#include <filesystem>

#include "shell/ui/UiTestApp.h"

class OpenCommandsTest : public MainWindowFixture {};

TEST_F(OpenCommandsTest, OpenHooksEnableTheMenuAndDispatchToTheAnalysis)
{
    TOpenCommands commands;
    TMainWindowHooks hooks;
    commands.Install(hooks);
    std::vector<std::pair<QString, int>> runs;
    // Notes the file name that is in State at the moment of the call, which shows that it is set
    // before the analysis is asked for.
    commands.RunAnalysis = [&](TForm1& sender, int mode, const TUnattendedRun&) { runs.emplace_back(sender.State.OpenDialogFileName, mode); };
    TForm1& form = Make("ENG", hooks);
    for (const char* name : {"Open2", "Opencutted1"})
        EXPECT_TRUE(Child<QAction>(name)->isEnabled()) << name;

    // As long as one packet and starting with the sync byte 0x47, while the text file has neither.
    testsupport::WriteFileBytes(dir_ / "film.ts", testsupport::Bytes(188, 0x47));
    testsupport::WriteFileBytes(dir_ / "notes.txt", testsupport::Bytes(3, 'x'));
    form.Hooks().DropFiles(form, {Path("notes.txt")});
    EXPECT_TRUE(runs.empty());
    form.Hooks().DropFiles(form, {Path("film.ts")});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::make_pair(Path("film.ts"), 0));
    EXPECT_TRUE(form.acceptDrops());

    // A recent-file entry goes the same way.
    form.Hooks().OpenHistoryFile(form, Path("film.ts"));
    EXPECT_EQ(runs.size(), 2u);
    // TearDown would come too late: commands is destroyed when this function returns.
    Form.reset();
}

// File > Open lists the recordings of a folder in either case, and not other files.
TEST_F(OpenCommandsTest, TheOpenDialogListsRecordings)
{
    TOpenCommands commands;
    TMainWindowHooks hooks;
    commands.Install(hooks);
    commands.RunAnalysis = [](TForm1&, int, const TUnattendedRun&) {};
    TForm1& form = Make("ENG", hooks);
    std::filesystem::create_directory(dir_ / "rec");
    for (const char* name : {"film.ts", "FILM2.TS", "receiver.trp", "notes.txt"})
        testsupport::WriteFileBytes(dir_ / "rec" / name, testsupport::Bytes(188, 0x47));
    form.SetOpenDialogFolder(Path("rec"));

    // Filled inside the dialog and compared after it has closed, so a dialog that never opens
    // shows up as an empty filter list.
    QStringList listed, filters;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // This is the list inside Qt's own file dialog; a native dialog of the desktop would have
        // no such child.
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        // The folder is read in the background.
        uitest::WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }, 5000);
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        dialog->reject();
    });
    Child<QAction>("Open2")->trigger();

    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("All supported stream formats (*.ts *.TS "))) << filters.first().toStdString();
    // The order of the folder view is not part of the test. Sorting goes by character code, so the
    // upper-case FILM2.TS comes before film.ts.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"FILM2.TS", "film.ts", "receiver.trp"}));
    Form.reset();
}
