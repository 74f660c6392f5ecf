#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>

class OpenCommandsTest : public MainWindowFixture {};

TEST_F(OpenCommandsTest, OpenHooksEnableTheMenuAndDispatchToTheAnalysis)
{
    TOpenCommands commands;
    TMainWindowHooks hooks;
    commands.Install(hooks);
    std::vector<std::pair<QString, int>> runs;
    commands.RunAnalysis = [&](TForm1& sender, int mode) { runs.emplace_back(sender.State.OpenDialogFileName, mode); };
    TForm1& form = Make("ENG", hooks);
    for (const char* name : {"Open2", "Opencutted1"})
        EXPECT_TRUE(Child<QAction>(name)->isEnabled()) << name;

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
    Form.reset();
}
