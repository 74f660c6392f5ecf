// Qt's own dialogs speak the interface's language: the open dialog of File > Open, captions, column heads
// and buttons included.
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/ProgramEntry.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

class QtDialogTexts : public MainWindowFixture {};

TEST_F(QtDialogTexts, TheOpenDialogSpeaksTheInterfaceLanguage)
{
    const struct {
        const char* Language;
        const char* Title;
        const char* SizeColumn;
        const char* Cancel;
    } cases[] = {
        {"ENG", "Open", "Size", "Cancel"},
        {"GER", "Öffnen", "Größe", "Abbrechen"},
    };
    // Each language gets a program of its own, because the setting is written before the start
    // that reads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        WriteRegString(SettingsKey, QStringLiteral("Language"), QString::fromLatin1(c.Language));
        // Declared before the entry, so it is destroyed after it and outlives the hooks installed
        // there.
        TMainWindowCommands commands;
        TProgramEntry entry;
        commands.Install(entry.Hooks);
        ASSERT_EQ(entry.Start(), 0);
        TForm1& form = *entry.MainForm();
        form.SetOpenDialogFolder(Path(""));
        QString title, size, cancel;
        // Registered before the trigger, which returns only once the modal dialog is closed. If
        // another window comes up, the three texts stay empty and the comparisons below fail.
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog) {
                title = dialog->windowTitle();
                // Column 1 of Qt's file system model is the size; column 0 is the name.
                if (auto* tree = dialog->findChild<QTreeView*>())
                    size = tree->model()->headerData(1, Qt::Horizontal).toString();
                if (auto* box = dialog->findChild<QDialogButtonBox*>())
                    if (QPushButton* button = box->button(QDialogButtonBox::Cancel))
                        cancel = button->text();
            }
            // Closes whatever window came up, file dialog or not, so that the trigger can return.
            modal->close();
        });
        form.findChild<QAction*>(QStringLiteral("Open2"))->trigger();
        EXPECT_EQ(title, QString::fromUtf8(c.Title));
        EXPECT_EQ(size, QString::fromUtf8(c.SizeColumn));
        // The button text may carry a shortcut mark: "&Cancel" is compared as "Cancel".
        EXPECT_EQ(cancel.remove(QLatin1Char('&')), QString::fromUtf8(c.Cancel));
    }
}
