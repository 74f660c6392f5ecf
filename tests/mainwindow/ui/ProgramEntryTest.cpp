/*
 * Runs the program's start and message loop inside the test and checks what each leaves behind:
 * the return code, the windows and the boot stage kept in the settings. Start has to succeed
 * before Run is called; a failed Start returns 1 and leaves the main window hidden. The stage is
 * read through a new TStartStages each time, so it comes from the stored settings and not from the
 * entry object.
 */
#include "MainWindowFixture.h"
#include "shell/RegistrySettingLookup.h"

#include "shell/ui/Form5.h"
#include "mainwindow/ui/ProgramEntry.h"

#include <QFile>

using ProgramEntry = MainWindowFixture;

// The program without arguments: it starts through its stages, opens its window and ends when the
// window is closed.
TEST_F(ProgramEntry, StartsShowsTheWindowAndEndsWhenItCloses)
{
    TProgramEntry entry;
    ASSERT_EQ(entry.Start(), 0);
    ASSERT_NE(entry.MainForm(), nullptr);
    EXPECT_NE(entry.AboutBox(), nullptr);
    EXPECT_NE(entry.MainForm()->LogWindow(), nullptr);
    EXPECT_EQ(TStartStages(RegistrySettingLookup()).LastBootStage(), BootStageReady);
    bool shown = false;
    // Set up before Run, which blocks until the window closes. Visibility is noted before close(),
    // as the window is hidden afterwards.
    QTimer::singleShot(50, [&] {
        shown = entry.MainForm()->isVisible();
        entry.MainForm()->close();
    });
    EXPECT_EQ(entry.Run(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(TStartStages(RegistrySettingLookup()).LastBootStage(), BootStageMessageLoop);
    EXPECT_TRUE(RegValueExists(PositionsKey, "MainForm_Top"));
    EXPECT_EQ(entry.MainForm()->LogWindow(), nullptr);
    EXPECT_TRUE(Events.empty());
}

// No data folder: event ID 3, one message, and the program ends before its message loop.
TEST_F(ProgramEntry, DataFolderThatCannotBeMadeEndsTheStart)
{
    // A plain file stands where the data folder's parent should be, so no folder can be made below
    // it.
    testsupport::WriteFileBytes(dir_ / "blocked", {1});
    Set("XDG_DATA_HOME", dir_ / "blocked");
    int messages = 0;
    QString text;
    OnNextModal([&](QWidget* w) {
        ++messages;
        text = qobject_cast<QMessageBox*>(w)->text();
        w->close();
    });
    TProgramEntry entry;
    EXPECT_EQ(entry.Start(), 1);
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(text.startsWith("Application directory error!"));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].second, EventIdDataFolder);
    EXPECT_EQ(Events[0].first, QStringLiteral("Application directory error! \rPath: ") + Path("blocked/Quorvin/Tevaro"));
    EXPECT_TRUE(entry.MainForm()->TerminateRequested());
    EXPECT_FALSE(entry.MainForm()->isVisible());
    EXPECT_EQ(entry.AboutBox(), nullptr);
    // The stored stage is the one reached, not completed: the about box itself is still null.
    EXPECT_EQ(TStartStages(RegistrySettingLookup()).LastBootStage(), BootStageAboutBox);
}

TEST_F(ProgramEntry, LibraryTextsFollowTheLanguage)
{
    // Written before Start, which picks the language up from the settings.
    WriteRegString(SettingsKey, "Language", "GER");
    TProgramEntry entry;
    ASSERT_EQ(entry.Start(), 0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
}
