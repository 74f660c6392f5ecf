#include "mainwindow/ui/PreferencesCommands.h"

#include "platform/RegistryStore.h"
#include "shell/ui/LangEditForm.h"
#include "shell/ui/SettingsForm.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/zymDirectoryEdit.h"
#include "mainwindow/ui/AnalysisCommands.h"
#include "mainwindow/ui/MainWindowFixture.h"
#include "mainwindow/ui/MediaCommands.h"
#include "mainwindow/ui/OpenCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Click(QWidget& window, const char* name)
{
    QAbstractButton* button = window.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

} // namespace

class PreferencesCommandsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        commands.Restart = [this](TForm1&) { ++restarts; };
        open.Install(hooks);
        analysis.Install(hooks, open);
        media.Install(hooks, analysis);
        commands.Install(hooks, media);
    }
    // Settings > Preferences, with Drive run on the window once it is open and waiting for the user.
    void Preferences(TForm1& form, std::function<void(TSettingsForm&)> Drive)
    {
        commands.OnSettingsFormReady = OnceShown(Drive);
        QAction* entry = form.findChild<QAction*>(QStringLiteral("Preferences1"));
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
    }
    QString RegistryFile() const { return TRegistryStore::CurrentUserFilePath(); }

    TMainWindowHooks hooks;
    TOpenCommands open;
    TAnalysisCommands analysis;
    TMediaCommands media;
    TPreferencesCommands commands;
    int restarts = 0;
};

// What OK takes over into the running window at once, without a restart.
TEST_F(PreferencesCommandsTest, OkAppliesTheSettingsToTheWindow)
{
    TForm1& form = Make("ENG", hooks);
    form.CreateLogWindow();
    ASSERT_FALSE(form.LogWindow()->isVisible());
    const QString shared = Path("shared");
    QDir().mkpath(shared);
    Preferences(form, [&](TSettingsForm& dialog) {
        Click(dialog, "sCheckBox1");   // show the log window
        Click(dialog, "sCheckBox2");   // no preview
        Click(dialog, "sCheckBox11");  // no animations
        dialog.findChild<TzymDirectoryEdit*>(QStringLiteral("sDirectoryEdit1"))->SetText(shared);
        Click(dialog, "sBitBtn1");
    });
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(form.LogWindow()->isVisible());
    EXPECT_TRUE(ReadRegBool(SettingsKey, QStringLiteral("ShowLogfileWindow")));
    EXPECT_TRUE(form.NoPreviewMode());
    EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("TempFolder")), shared);
    EXPECT_EQ(form.Folders.TempFolderChoice, shared);
    EXPECT_EQ(form.Folders.TemporaryFolder, shared + QStringLiteral("/Tevaro-%1").arg(::getuid()));
    EXPECT_EQ(form.State.TemporaryFolder, form.Folders.TemporaryFolder);

    // And back: the log window goes, the animations come back.
    Preferences(form, [&](TSettingsForm& dialog) {
        Click(dialog, "sCheckBox1");
        Click(dialog, "sCheckBox11");
        Click(dialog, "sBitBtn1");
    });
    EXPECT_FALSE(form.LogWindow()->isVisible());
    EXPECT_TRUE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
}

TEST_F(PreferencesCommandsTest, CancelWritesNothingAndNeverRestarts)
{
    TForm1& form = Make("GER", hooks);
    const QByteArray before = FileBytes(RegistryFile());
    ASSERT_FALSE(before.isEmpty());
    Preferences(form, [](TSettingsForm& dialog) {
        dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"))->setCurrentIndex(1);
        Click(dialog, "sCheckBox5");
        Click(dialog, "sBitBtn2");
    });
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(FileBytes(RegistryFile()), before);
}

// German to English: one restart, after which the window and Qt's own dialogs are English.
TEST_F(PreferencesCommandsTest, SwitchingToEnglishRestartsOnceIntoAnEnglishInterface)
{
    TForm1& form = Make("GER", hooks);
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("Open2"))->text(), QStringLiteral("Öffnen"));
    Preferences(form, [](TSettingsForm& dialog) {
        QComboBox* list = dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"));
        EXPECT_EQ(list->currentText(), QStringLiteral("Deutsch"));
        list->setCurrentIndex(1);
        Click(dialog, "sBitBtn1");
    });
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Language")), QStringLiteral("ENG"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("LanguagePrLCID")), 9);

    // The program as it starts again.
    Form.reset();
    TForm1& restarted = Make(nullptr, hooks);
    EXPECT_TRUE(restarted.EnglishInterface());
    EXPECT_EQ(restarted.findChild<QAction*>(QStringLiteral("Open2"))->text(), QStringLiteral("Open"));
    EXPECT_EQ(restarted.findChild<QLabel*>(QStringLiteral("sLabelFX12"))->text(), QStringLiteral("Welcome to Tevaro"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));

    // The same language again: no restart.
    Preferences(restarted, [](TSettingsForm& dialog) { Click(dialog, "sBitBtn1"); });
    EXPECT_EQ(restarts, 1);
}

// Picking the language that is already set is no change: OK restarts nothing, in either interface.
TEST_F(PreferencesCommandsTest, PickingTheLanguageAlreadySetDoesNotRestart)
{
    for (const auto& [language, index] : {std::pair{"GER", 0}, {"ENG", 1}}) {
        SCOPED_TRACE(language);
        TForm1& form = Make(language, hooks);
        Preferences(form, [index = index](TSettingsForm& dialog) {
            QComboBox* list = dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"));
            ASSERT_EQ(list->currentIndex(), index);
            // Away and back, as a user who opens the list and has a look at the other entry.
            list->setCurrentIndex(1 - index);
            list->setCurrentIndex(index);
            Click(dialog, "sBitBtn1");
        });
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Language")), QLatin1String(language));
        Form.reset();
    }
}

// A new language chosen while a run reads the recording: this instance cannot end before the run does, so
// no second one starts beside it. The window says why and keeps running; the next start is in the new
// language.
TEST_F(PreferencesCommandsTest, ANewLanguageDuringARunStartsNoSecondInstance)
{
    bool reading = true;
    hooks.IsReading = [&reading](TForm1&) { return reading; };
    TForm1& form = Make("ENG", hooks);
    form.show();
    QStringList notices;
    Preferences(form, [&notices](TSettingsForm& dialog) {
        dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"))->setCurrentIndex(0);
        OnNextModal([&notices](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            notices << box->text();
            box->accept();
        });
        Click(dialog, "sBitBtn1");
    });
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("The processing is still running: the new language takes effect at the next start."));
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Language")), QStringLiteral("GER"));

    // Once the run is over, the same choice restarts, once.
    reading = false;
    Preferences(form, [](TSettingsForm& dialog) {
        dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"))->setCurrentIndex(0);
        Click(dialog, "sBitBtn1");
    });
    EXPECT_EQ(restarts, 1);
}

// The language editor from the preferences: the user edits the text of a menu entry in the language the
// program runs in; OK saves the file and restarts, and the program then shows the edited text.
TEST_F(PreferencesCommandsTest, LanguageEditorEditsAreShownAfterTheRestart)
{
    const QString languages = Path("data/Quorvin/Tevaro/Languages");
    QDir().mkpath(languages);
    TLanguageStringDB german;
    for (const char* text : {"Datei", "Öffnen", "Einstellungen"})
        german.AppendText(QString::fromUtf8(text));
    ASSERT_TRUE(german.SaveToFile(languages + QStringLiteral("/Vro07.lng")));
    TLanguageStringDB polish;
    polish.SetPrimaryLanguageID(0x15);
    polish.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Datei")), QStringLiteral("Plik")});
    ASSERT_TRUE(polish.SaveToFile(languages + QStringLiteral("/Vro15.lng")));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QStringLiteral("LanguagePrLCID"), 0x15));

    TForm1& form = Make("GER", hooks);
    EXPECT_EQ(form.findChild<QMenu*>(QStringLiteral("Datei1"))->title(), QStringLiteral("Plik"));
    commands.OnLanguageEditorReady = OnceShown<TLangEditForm>([](TLangEditForm& editor) {
        QComboBox* targets = editor.findChild<QComboBox*>(QStringLiteral("sComboBox2"));
        targets->setCurrentIndex(targets->findText(QStringLiteral("Polish")));
        editor.sComboBox2Change();
        QComboBox* lines = editor.findChild<QComboBox*>(QStringLiteral("sComboBox3"));
        lines->setCurrentIndex(lines->findText(QStringLiteral("Öffnen")));
        editor.sComboBox3Change();
        editor.findChild<QPlainTextEdit*>(QStringLiteral("sMemo1"))->setPlainText(QStringLiteral("Otwórz"));
        Click(editor, "sBitBtn1");
    });
    Preferences(form, [](TSettingsForm& dialog) {
        EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("sComboBox1"))->currentText(), QStringLiteral("Polish"));
        Click(dialog, "sBitBtn6");
    });
    EXPECT_EQ(restarts, 1);

    Form.reset();
    TForm1& restarted = Make(nullptr, hooks);
    EXPECT_EQ(restarted.findChild<QAction*>(QStringLiteral("Open2"))->text(), QStringLiteral("Otwórz"));
    EXPECT_EQ(restarted.findChild<QMenu*>(QStringLiteral("Datei1"))->title(), QStringLiteral("Plik"));
}

// After a fresh install no language file exists: the editor makes the German reference from the built-in
// texts, and a new translation starts as a copy of it.
TEST_F(PreferencesCommandsTest, ATranslationStartsOnAFreshDataFolder)
{
    const QString languages = Path("data/Quorvin/Tevaro/Languages");
    for (const char* language : {"GER", "ENG"}) {
        SCOPED_TRACE(language);
        QDir(languages).removeRecursively();
        TForm1& form = Make(language, hooks);
        ASSERT_TRUE(TLanguageStringDB::LanguageFileIDs(languages).empty());
        QStringList references;
        int referenceLines = 0;
        QStringList questions;
        commands.OnLanguageEditorReady = OnceShown<TLangEditForm>([&](TLangEditForm& editor) {
            QComboBox* reference = editor.findChild<QComboBox*>(QStringLiteral("sComboBox1"));
            for (int i = 0; i < reference->count(); ++i)
                references << reference->itemText(i);
            referenceLines = editor.findChild<QComboBox*>(QStringLiteral("sComboBox3"))->count();
            QComboBox* targets = editor.findChild<QComboBox*>(QStringLiteral("sComboBox2"));
            targets->setCurrentIndex(targets->findText(QStringLiteral("French")));
            // Asked whether to make it from the reference: Yes.
            OnNextModal([&questions](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                questions << box->text();
                box->button(QMessageBox::Yes)->click();
            });
            editor.sComboBox2Change();
            Click(editor, "sBitBtn1");
        });
        Preferences(form, [](TSettingsForm& dialog) { Click(dialog, "sBitBtn6"); });
        EXPECT_EQ(references, QStringList{QStringLiteral("German")});
        EXPECT_GT(referenceLines, 200);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].startsWith(QStringLiteral("French "))) << qPrintable(questions[0]);

        TLanguageStringDB german;
        ASSERT_TRUE(german.LoadFromFile(languages + QStringLiteral("/Vro07.lng")));
        TLanguageStringDB french;
        ASSERT_TRUE(french.LoadFromFile(languages + QStringLiteral("/Vro0C.lng")));
        EXPECT_EQ(french.PrimaryLanguageID(), 0x0C);
        EXPECT_EQ(french.Count(), german.Count());
        EXPECT_EQ(french.Count(), referenceLines);
        // The main window's, the preferences' and the class library's texts, untranslated so far.
        for (const char* text : {"Datei", "Optionen", "Abbrechen"})
            EXPECT_EQ(french.GetText(TLanguageStringDB::TextID(QString::fromUtf8(text))), QString::fromUtf8(text)) << text;
        Form.reset();
    }
    EXPECT_EQ(restarts, 2);
}

// Cancel in the language editor after the preferences' OK: the settings are kept, nothing restarts.
TEST_F(PreferencesCommandsTest, LanguageEditorCancelledDoesNotRestart)
{
    TForm1& form = Make("ENG", hooks);
    commands.OnLanguageEditorReady = OnceShown<TLangEditForm>([](TLangEditForm& editor) { Click(editor, "sBitBtn2"); });
    Preferences(form, [](TSettingsForm& dialog) {
        Click(dialog, "sCheckBox4");
        Click(dialog, "sBitBtn6");
    });
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(ReadRegBool(SettingsKey, QStringLiteral("PESDuplicatePacketHandling")));
}

// The outside programs as the window found them, shown with their versions; a tsMuxeR chosen on the page
// is taken, and found again, after OK.
TEST_F(PreferencesCommandsTest, ToolPagesShowTheOutsideProgramsTheWindowFound)
{
    const QString folder = Path("mkv");
    QDir().mkpath(folder);
    auto script = [](const QString& path, const QByteArray& body) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    script(folder + QStringLiteral("/mkvmerge"), "echo \"mkvmerge v99.1.0 ('Test') 64-bit\"\n");
    script(Path("tsMuxeR"), "echo \"tsMuxeR version 2.6.16. github.com/justdan96/tsMuxer\"\necho usage\n");
    ASSERT_TRUE(WriteRegString(SettingsKey, QStringLiteral("MKVToolnix_Path"), folder));
    TForm1& form = Make("ENG", hooks);
    ASSERT_TRUE(media.Muxers.MkvMergeFound);
    Preferences(form, [&](TSettingsForm& dialog) {
        EXPECT_EQ(dialog.findChild<TzymDirectoryEdit*>(QStringLiteral("sDirectoryEdit2"))->Text(), folder);
        dialog.findChild<QLineEdit*>(QStringLiteral("sFilenameEdit1"))->setText(Path("tsMuxeR"));
        dialog.ThreadedTimer1Timer();
        EXPECT_TRUE(uitest::WaitUntil([&] { return !dialog.ProbingVersions(); }, 20000));
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("sEdit5"))->text(), QStringLiteral("99.1.0"));
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("sEdit2"))->text(), QStringLiteral("2.6.16"));
        // The installed elements, as GStreamer's registry has them.
        const QString elements = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ElementList"))->toPlainText();
        const TDxFilterInfo demux = media.DirectShowInfo1.FindFilter(QStringLiteral("tsdemux"));
        if (demux.FileExists) {
            EXPECT_TRUE(elements.contains(QStringLiteral("tsdemux: ") + demux.CLSID + QLatin1Char(' ') + demux.FileVersion))
                << elements.toStdString();
        }
        Click(dialog, "sBitBtn1");
    });
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("TSMuxer_Path")), Path("tsMuxeR"));
    EXPECT_EQ(media.Muxers.TsMuxerPath, Path("tsMuxeR"));
}
