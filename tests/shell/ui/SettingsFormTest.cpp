#include "shell/ui/SettingsForm.h"

#include "platform/RegistryHelpers.h"
#include "platform/RegistryStore.h"
#include "platform/Settings.h"
#include "shell/ui/UiTestApp.h"
#include "shell/ui/zymDirectoryEdit.h"

#include "shell/OwnRegistryFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <map>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every value under the settings key, by name, with its type and bytes.
std::map<QString, TRegValue> SettingsValues()
{
    std::map<QString, TRegValue> values;
    const TRegFile file = TRegistryStore::CurrentUser().Load();
    const QString key = TRegistryStore::CurrentUser().FullPath(SettingsKey);
    for (const TRegKey& k : file.Keys())
        if (QString::compare(k.Path, key, Qt::CaseInsensitive) == 0)
            for (const TRegNamedValue& v : k.Values)
                values[v.Name] = v.Value;
    return values;
}

// The names whose values differ (or exist on one side only).
QStringList Differences(const std::map<QString, TRegValue>& a, const std::map<QString, TRegValue>& b)
{
    QStringList names;
    for (const auto& [name, value] : a)
        if (!b.count(name) || b.at(name) != value)
            names << name;
    for (const auto& [name, value] : b)
        if (!a.count(name))
            names << name;
    names.sort();
    return names;
}

// Answers the next message box with Button once it is open.
void AnswerNextSettingsBox(QMessageBox::StandardButton Button)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            box->button(Button)->click();
        }
    });
    poll->start(10);
}

void WriteSettingsLanguageFile(const QString& folder, int id, const QString& credits, double created)
{
    QDir().mkpath(folder);
    TLanguageStringDB db;
    db.SetPrimaryLanguageID(id);
    db.SetCredits(credits);
    db.SetCreated(created);
    db.SetChanged(created + 31);
    db.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Allgemein")), QStringLiteral("Ogólne")});
    ASSERT_TRUE(db.SaveToFile(folder + QLatin1Char('/') + TLanguageStringDB::LanguageFileName(id)));
}

class SettingsFormTest : public OwnRegistryFixture {
protected:
    void SetUp() override
    {
        OwnRegistryFixture::SetUp();
        QDir().mkpath(Path("data/Temp"));
        setup_.English = true;
        setup_.DataFolder = Path("data");
        setup_.LanguageFolder = Path("data/Languages");
        setup_.Context.TempFolderChoice = Path("data/Temp");
        setup_.Context.DefaultTempFolder = Path("data/Temp");
        for (QStringList& items : setup_.Filters)
            items = QStringList{QStringLiteral("AUTOMATIC"), QStringLiteral("Windows default (Merit)")};
        setup_.Filters[0] << QStringLiteral("tsdemux");
        setup_.Filters[3] << QStringLiteral("avdec_h264");
    }
    std::unique_ptr<TSettingsForm> Open()
    {
        auto form = std::make_unique<TSettingsForm>();
        form->Prepare(setup_);
        return form;
    }
    template <class T>
    static T* Child(TSettingsForm& form, const char* name)
    {
        T* child = form.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Click(TSettingsForm& form, const char* name) { Child<QAbstractButton>(form, name)->click(); }

    TSettingsFormSetup setup_;
};

} // namespace

// Every value stored, some of them where the controls cannot show them; one control changed on each
// tab; OK. A fresh read of the settings file differs in the changed values and in those the controls
// could not show.
TEST_F(SettingsFormTest, OkWritesWhatTheControlsShowOnEveryTab)
{
    {
        // Everything the window shows, stored once.
        auto first = Open();
        Click(*first, "sBitBtn1");
        ASSERT_EQ(first->result(), QDialog::Accepted);
    }
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::DialogCorrectPCRTimebaseOptions), 5));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::ThumbnailViewSize), 100000));
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::Default_AudioFilter), QStringLiteral("gone_decoder")));
    const auto before = SettingsValues();

    auto form = Open();
    EXPECT_EQ(Child<QSpinBox>(*form, "sSpinEdit6")->value(), 100000);
    EXPECT_EQ(Child<QGroupBox>(*form, "sRadioGroup6")->findChildren<QRadioButton*>().size(), 3);
    for (QRadioButton* radio : Child<QGroupBox>(*form, "sRadioGroup6")->findChildren<QRadioButton*>())
        EXPECT_FALSE(radio->isChecked());
    EXPECT_EQ(Child<QComboBox>(*form, "sComboBox5")->currentText(), QStringLiteral("AUTOMATIC"));

    Click(*form, "sCheckBox5");                                            // General
    Child<QSpinBox>(*form, "sSpinEdit2")->setValue(4);
    QDir().mkpath(Path("mytemp"));
    Child<TzymDirectoryEdit>(*form, "sDirectoryEdit1")->SetText(Path("mytemp"));
    Click(*form, "sRadioGroup1_2");                                        // Correction Behavior
    Click(*form, "sCheckBox22");
    Child<QComboBox>(*form, "sComboBox7")->setCurrentIndex(1);
    Click(*form, "sCheckBox38");                                           // Teletext: processing off
    Child<QLineEdit>(*form, "sEdit6")->setText(QStringLiteral("150,777"));
    Click(*form, "sRadioGroup15_2");                                       // Dialog Settings
    Child<QComboBox>(*form, "sComboBox4")->setCurrentIndex(2);             // Preview: tsdemux
    Click(*form, "sCheckBox14");
    Click(*form, "sCheckBox19");                                           // TS-Format-Converter
    Child<QComboBox>(*form, "sComboBox1")->setCurrentIndex(0);             // Language: German
    Click(*form, "sBitBtn1");
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->LanguageChanged());

    const auto after = SettingsValues();
    // What was changed, and the two values the controls could not show (no item of the radio group, a
    // decoder that is gone): OK writes what the controls show.
    EXPECT_EQ(Child<QComboBox>(*form, "sComboBox5")->currentText(), QStringLiteral("AUTOMATIC"));
    EXPECT_EQ(Differences(before, after).join(QLatin1Char(' ')).toStdString(),
              QStringList({"Default_AudioFilter", "Default_Demuxer", "DialogCorrectPCRTimebaseOptions", "DialogOpenMultifile",
                           "ExportAllAudioForMP4", "Language", "LanguagePrLCID", "MenuFileOpenedHistoryCount", "NoTimerLocking",
                           "OutputPostprocessing", "PlaySound", "TeletextProcessing", "TeletextSubtitlePageList", "TempFolder",
                           "TimerPatchMode", "noPIDsReserved"})
                  .join(QLatin1Char(' '))
                  .toStdString());
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Default_Demuxer")), QStringLiteral("tsdemux"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("DialogOpenMultifile")), 2);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("TimerPatchMode")), 2);
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("TempFolder")), Path("mytemp"));
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Language")), QStringLiteral("GER"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("LanguagePrLCID")), 7);
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("MenuFileOpenedHistoryCount")), 4);
    EXPECT_EQ(ReadRegString(SettingsKey, QStringLiteral("Default_AudioFilter")), QStringLiteral("AUTOMATIC"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QStringLiteral("ThumbnailViewSize")), 100000);
}

TEST_F(SettingsFormTest, CancelLeavesTheSettingsFileByteIdentical)
{
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::DialogSkipScrambledPacketsOptions), 5));
    const QByteArray before = FileBytes(Path("registry.reg"));
    auto form = Open();
    Click(*form, "sCheckBox1");
    Child<QComboBox>(*form, "sComboBox1")->setCurrentIndex(0);
    form->ThreadedTimer1Timer();
    uitest::WaitUntil([&] { return !form->ProbingVersions(); });
    Click(*form, "sBitBtn2");
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(FileBytes(Path("registry.reg")), before);
}

TEST_F(SettingsFormTest, ResetPutsTheDefaultsIntoTheControlsAfterYes)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::NoTeletext), false));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::InsertAC3Frames), true));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::TeletextSRTFileExtension), 1));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::DialogDetectCommercialsOptions), 2));
    const QByteArray before = FileBytes(Path("registry.reg"));
    auto form = Open();
    QDir().mkpath(Path("mytemp"));
    Child<TzymDirectoryEdit>(*form, "sDirectoryEdit1")->SetText(Path("mytemp"));

    AnswerNextSettingsBox(QMessageBox::No);
    Click(*form, "sBitBtn10");
    EXPECT_FALSE(Child<QCheckBox>(*form, "sCheckBox6")->isChecked());

    AnswerNextSettingsBox(QMessageBox::Yes);
    Click(*form, "sBitBtn10");
    EXPECT_TRUE(Child<QCheckBox>(*form, "sCheckBox6")->isChecked());
    EXPECT_EQ(Child<TzymDirectoryEdit>(*form, "sDirectoryEdit1")->Text(), Path("data/Temp"));
    EXPECT_TRUE(Child<QRadioButton>(*form, "sRadioGroup4_0")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(*form, "sRadioGroup1_1")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(*form, "sEdit6")->text(), QStringLiteral("149,150,199,599,885,887,888,889"));
    // Left alone by the reset.
    EXPECT_TRUE(Child<QCheckBox>(*form, "sCheckBox33")->isChecked());
    EXPECT_EQ(Child<QComboBox>(*form, "sComboBox8")->currentIndex(), 1);
    // Nothing is written before OK.
    EXPECT_EQ(FileBytes(Path("registry.reg")), before);
}

// Language files are listed under exactly the names they are loaded by; a chosen one shows its header.
TEST_F(SettingsFormTest, LanguageListShowsTheInstalledFilesAndTheirDetails)
{
    const QString folder = Path("data/Languages");
    WriteSettingsLanguageFile(folder, 0x15, QStringLiteral("Translated by Ola"), 45000);
    QFile(folder + QStringLiteral("/Vro15.lng")).copy(folder + QStringLiteral("/vro0a.lng"));
    QFile(folder + QStringLiteral("/Vro15.lng")).copy(folder + QStringLiteral("/Vro0b.lng"));
    WriteSettingsLanguageFile(folder, 9, QString(), 45000);   // English is built in, never a file's
    auto form = Open();
    QComboBox* list = Child<QComboBox>(*form, "sComboBox1");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), QStringLiteral("German"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("English"));
    EXPECT_EQ(list->itemText(2), QStringLiteral("Polish"));
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_FALSE(Child<QLineEdit>(*form, "CreatedText")->isEnabled());

    list->setCurrentIndex(2);
    form->sComboBox1Change();
    EXPECT_EQ(form->SelectedLanguageID(), 0x15);
    EXPECT_TRUE(form->LanguageChanged());
    EXPECT_EQ(Child<QPlainTextEdit>(*form, "sMemo1")->toPlainText(), QStringLiteral("Translated by Ola"));
    const QLocale locale;
    EXPECT_EQ(Child<QLineEdit>(*form, "CreatedText")->text(), locale.toString(QDate(2023, 3, 15), QLocale::ShortFormat));
    EXPECT_EQ(Child<QLineEdit>(*form, "ChangedText")->text(), locale.toString(QDate(2023, 4, 15), QLocale::ShortFormat));

    // A stored language whose file is there comes up chosen.
    ASSERT_TRUE(WriteRegString(SettingsKey, QLatin1String(Setting::Language), QStringLiteral("GER")));
    ASSERT_TRUE(WriteRegInteger(SettingsKey, QLatin1String(Setting::LanguagePrLCID), 0x15));
    setup_.English = false;
    auto again = Open();
    EXPECT_EQ(Child<QComboBox>(*again, "sComboBox1")->currentText(), QStringLiteral("Polish"));
    EXPECT_FALSE(again->LanguageChanged());
    EXPECT_EQ(Child<QComboBox>(*again, "sComboBox1")->itemText(0), QStringLiteral("Deutsch"));
}

TEST_F(SettingsFormTest, GermanTextsGoThroughTheLanguageDatabase)
{
    TLanguageStringDB ldb;
    ldb.SetActive(true);
    ldb.AddOrReplace({TLanguageStringDB::TextID(QStringLiteral("Allgemein")), QStringLiteral("Ogólne")});
    setup_.English = false;
    setup_.Ldb = &ldb;
    auto form = Open();
    QTabWidget* tabs = Child<QTabWidget>(*form, "sPageControl1");
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Ogólne"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Sprache"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Optionen"));
    EXPECT_EQ(Child<QRadioButton>(*form, "sRadioGroup2_1")->text(), QStringLiteral("Ja"));
    EXPECT_EQ(Child<QLabel>(*form, "sSpinEdit7Label")->text(), QStringLiteral("Suchtiefe"));
    EXPECT_EQ(Child<QCheckBox>(*form, "sCheckBox22")->toolTip(),
              QStringLiteral("PIDs 0-31 sind reserviert gemäß DVB- und ATSC-Standards\nDiese Einstellung ist nur für einige "
                             "Spizialfälle gedacht und nicht empfohlen für den generellen Einsatz!"));
}

TEST_F(SettingsFormTest, BackupWritesTheProductKeyAsARegistryExport)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::NoTeletext), true));
    ASSERT_TRUE(WriteRegString(LastKey, QLatin1String(Last::Last_Filename), QStringLiteral("/rec/a.ts")));
    QDir().mkpath(Path("data"));
    auto form = Open();
    Click(*form, "sBitBtn7");
    const QByteArray bytes = FileBytes(Path("data/TevaroSettings.reg"));
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"NoTeletext\"=dword:00000001")));
    EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Last]")));

    // A data folder that cannot take the file: the error is shown.
    setup_.DataFolder = Path("no/such/folder");
    auto broken = Open();
    AnswerNextSettingsBox(QMessageBox::Ok);
    Click(*broken, "sBitBtn7");
    EXPECT_FALSE(QFile::exists(Path("no/such/folder/TevaroSettings.reg")));
}

// The tool pages: no plug-in installer (its buttons say why), the versions asked of the programs, and a
// comskip program chosen by the user.
TEST_F(SettingsFormTest, SupportedToolsShowTheVersionsOfTheOutsidePrograms)
{
    const QString comskip = Path("bin/comskip");
    QDir().mkpath(Path("bin"));
    testsupport::WriteFileBytes(dir_ / "bin/comskip", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    QFile::setPermissions(comskip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (testsupport::HaveProgram("mkvmerge"))
        setup_.Context.MkvToolNixFolder = QStringLiteral("/usr/bin");
    setup_.LavVersion = QStringLiteral("libav 1.22.0 (avdec_h264)");
    auto form = Open();
    QStringList asked;
    form->QueryComSkipVersion = [&](const QString& Program) {
        asked << Program;
        return QStringLiteral("0.82.011");
    };
    form->LocateComSkip = [] { return QString(); };
    for (const char* name : {"sBitBtn12", "sBitBtn5", "sBitBtn8", "sBitBtn9"}) {
        EXPECT_FALSE(Child<QPushButton>(*form, name)->isEnabled()) << name;
        EXPECT_TRUE(Child<QPushButton>(*form, name)->toolTip().contains(QStringLiteral("no plug-in installer on Linux")));
    }
    EXPECT_EQ(Child<QLineEdit>(*form, "sEdit7")->text(), QStringLiteral("libav 1.22.0 (avdec_h264)"));

    form->ThreadedTimer1Timer();
    ASSERT_TRUE(uitest::WaitUntil([&] { return !form->ProbingVersions(); }, 20000));
    EXPECT_FALSE(Child<QCheckBox>(*form, "sCheckBox24")->isChecked());
    if (testsupport::HaveProgram("mkvmerge")) {
        QProcess mkvmerge;
        mkvmerge.start(QStringLiteral("mkvmerge"), {QStringLiteral("--version")});
        ASSERT_TRUE(mkvmerge.waitForFinished(10000));
        const QString banner = QString::fromLocal8Bit(mkvmerge.readAll());
        EXPECT_TRUE(banner.startsWith(QStringLiteral("mkvmerge v") + Child<QLineEdit>(*form, "sEdit5")->text() + QLatin1Char(' ')))
            << banner.toStdString();
    }

    const QByteArray before = FileBytes(Path("registry.reg"));
    AnswerNextSettingsBox(QMessageBox::Ok);
    EXPECT_FALSE(form->TakeComSkipProgram(Path("bin")));
    EXPECT_EQ(FileBytes(Path("registry.reg")), before);
    ASSERT_TRUE(form->TakeComSkipProgram(comskip));
    EXPECT_EQ(asked, QStringList{comskip});
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::ComSkip_Path)), comskip);
    EXPECT_EQ(ReadRegString(SettingsKey, QLatin1String(Setting::ComSkipVersion)), QStringLiteral("0.82.011"));
    EXPECT_EQ(ReadRegInteger(SettingsKey, QLatin1String(Setting::ComSkipFileSize)), 10);
    EXPECT_TRUE(Child<QCheckBox>(*form, "sCheckBox24")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(*form, "sEdit4")->text(), QStringLiteral("0.82.011"));
}

TEST_F(SettingsFormTest, EnablingRules)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::TeletextProcessing), false));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::IPFrameCutting), true));
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::UseFastSampleGrabbing), false));
    auto form = Open();
    form->show();
    for (const char* name : {"sCheckBox41", "sCheckBox34", "sCheckBox35", "sEdit6", "sComboBox8", "sSpinEdit8"})
        EXPECT_FALSE(Child<QWidget>(*form, name)->isEnabled()) << name;
    Click(*form, "sCheckBox38");
    for (const char* name : {"sCheckBox41", "sCheckBox34", "sCheckBox35", "sComboBox9", "sSpinEdit8"})
        EXPECT_TRUE(Child<QWidget>(*form, name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QWidget>(*form, "sEdit6")->isEnabled());
    Click(*form, "sCheckBox35");
    EXPECT_TRUE(Child<QWidget>(*form, "sEdit6")->isEnabled());

    EXPECT_TRUE(Child<QWidget>(*form, "sCheckBox30")->isEnabled());
    Click(*form, "sCheckBox8");
    EXPECT_FALSE(Child<QWidget>(*form, "sCheckBox30")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*form, "sCheckBox37")->isEnabled());

    EXPECT_TRUE(Child<QWidget>(*form, "sSpinEdit4")->isEnabled());
    Click(*form, "sCheckBox17");
    EXPECT_FALSE(Child<QWidget>(*form, "sSpinEdit4")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*form, "sRadioGroup3")->isEnabled());

    EXPECT_FALSE(Child<QWidget>(*form, "sSpinEdit5")->isEnabled());
    Click(*form, "sCheckBox25");
    EXPECT_TRUE(Child<QWidget>(*form, "sSpinEdit5")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*form, "sCheckBox28")->isEnabled());
}

// Pictures of every tab for a person to look at: written only when TEVARO_SHOTS names a folder.
TEST_F(SettingsFormTest, WriteScreenshots)
{
    if (qEnvironmentVariableIsEmpty("TEVARO_SHOTS"))
        GTEST_SKIP() << "TEVARO_SHOTS names no folder";
    WriteSettingsLanguageFile(Path("data/Languages"), 0x15, QStringLiteral("Translated by Ola"), 45000);
    for (const bool english : {true, false}) {
        setup_.English = english;
        auto form = Open();
        form->show();
        auto* tabs = Child<QTabWidget>(*form, "sPageControl1");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            uitest::SaveShot(form->grab().toImage(),
                             QStringLiteral("preferences-%1-%2.png").arg(english ? "ENG" : "GER").arg(i));
        }
    }
}
