/*
 * Drives the tool behind the TSFormatConverter1 menu action from end to end, once through to a
 * written recording and once with a recording that brings up a notice first. Each test copies a
 * capture into its own folder, queues handlers for the dialogs to come, triggers the action and
 * then waits for flags or texts that the handlers set. The handlers are nested: each one installs
 * the next before it closes its own dialog, so the next is in place when the following window
 * opens. The results are checked in the test body after the waits.
 */
#include "mainwindow/ui/MainWindowFixture.h"

#include "media/ui/ConverterForm.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QPushButton>

#include "shell/ui/UiTestApp.h"

class ConverterCommandsTest : public MainWindowFixture {};

// Tools > TS Format Converter: the source from the open dialog, then the converter window, whose Start
// writes a receiver recording; the chosen target is remembered.
TEST_F(ConverterCommandsTest, TheMenuEntryConvertsARecording)
{
    TForm1& form = MakeProgramWindow();
    testsupport::WriteFileBytes(dir_ / "rec.ts", testsupport::ReadFileBytes(testsupport::CorpusFile("mpeg2-mp2-576i.ts")));
    // The test does not create this folder, so the ALIDVRS2 folder found below it later comes from
    // the conversion.
    const QString usb = Path("usb");
    // An ASSERT inside a handler leaves only that lambda, so this flag tells the test body how far
    // the chain got.
    bool converterShown = false;
    QString doneText, doneTitle;
    QMessageBox::Icon doneIcon = QMessageBox::NoIcon;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Set before selectFile, because the bare file name is looked up in the dialog's current
        // directory.
        dialog->setDirectory(QString::fromStdString(dir_.Path().string()));
        dialog->selectFile(QStringLiteral("rec.ts"));
        OnNextModal([&](QWidget* next) {
            auto* converter = dynamic_cast<TConverterForm*>(next);
            ASSERT_NE(converter, nullptr);
            converterShown = true;
            converter->TargetList()->setCurrentIndex(1);
            converter->FolderEdit()->setText(usb);
            // The window says that it is done.
            auto* poll = new QTimer;
            // The pointer is captured by value because the handler's local is gone when the timer
            // fires; the texts are locals of the test, which waits below.
            QObject::connect(poll, &QTimer::timeout, [poll, &doneText, &doneTitle, &doneIcon] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // No message box yet: the next tick, 10 ms later, looks again.
                if (!box || !box->isVisible())
                    return;
                // Stopped before the click so that no later tick overwrites the texts;
                // deleteLater, as the timer is still emitting its signal here.
                poll->stop();
                poll->deleteLater();
                doneText = box->text();
                doneTitle = box->windowTitle();
                doneIcon = box->icon();
                box->buttons().first()->click();
            });
            // Started ahead of the click, so the polling also works if the click does not return
            // until the box is closed.
            poll->start(10);
            converter->findChild<QPushButton*>(QStringLiteral("sBitBtn1"))->click();
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    Child<QAction>("TSFormatConverter1")->trigger();
    ASSERT_TRUE(uitest::WaitUntil([&] { return QDir(usb + QStringLiteral("/ALIDVRS2")).exists(); }, 30000));
    EXPECT_TRUE(converterShown);
    // The folder can exist before the conversion ends, so the closing message is awaited
    // separately.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !doneText.isEmpty(); }, 30000));
    EXPECT_TRUE(doneText.startsWith(QStringLiteral("Conversion finished: "))) << doneText.toStdString();
    // A success looks like one.
    EXPECT_EQ(doneTitle, QStringLiteral("Information"));
    EXPECT_EQ(doneIcon, QMessageBox::Information);
    const QStringList made = QDir(usb + QStringLiteral("/ALIDVRS2")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The recording folder's name is not known in advance; exactly one entry makes made[0] below
    // valid.
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(usb + QStringLiteral("/ALIDVRS2/") + made[0] + QStringLiteral("/info3.dvr")));
    // The 1 is the target list index chosen in the handler.
    EXPECT_EQ(ReadRegInteger(LastKey, QString::fromLatin1(Last::Last_ConverterFormat)), 1);
    (void)form;
}

// A recording whose stream types are not all found (here: no video) gets a notice with OK alone, and the
// converter window opens after it.
TEST_F(ConverterCommandsTest, NotAllStreamTypesFoundIsANoticeAndTheToolGoesOn)
{
    TForm1& form = MakeProgramWindow();
    testsupport::WriteFileBytes(dir_ / "radio.ts", testsupport::ReadFileBytes(testsupport::CorpusFile("dvbt-damaged-mp2-eit.ts")));
    QString notice;
    QStringList buttons;
    bool converterShown = false;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(dir_.Path().string()));
        dialog->selectFile(QStringLiteral("radio.ts"));
        OnNextModal([&](QWidget* next) {
            auto* box = qobject_cast<QMessageBox*>(next);
            ASSERT_NE(box, nullptr);
            notice = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            OnNextModal([&](QWidget* last) {
                // Any other window leaves the flag false, and the wait below then fails and prints
                // the notice text.
                converterShown = dynamic_cast<TConverterForm*>(last) != nullptr;
                static_cast<QDialog*>(last)->reject();
            });
            box->accept();
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    Child<QAction>("TSFormatConverter1")->trigger();
    ASSERT_TRUE(uitest::WaitUntil([&] { return converterShown; }, 30000)) << notice.toStdString();
    // Either the German or the English wording passes.
    EXPECT_TRUE(notice == QStringLiteral("Konnte nicht alle Streamtypen erkennen!") ||
                notice == QStringLiteral("Could not detect all stream types!"))
        << notice.toStdString();
    EXPECT_EQ(buttons.size(), 1) << buttons.join('|').toStdString();
    (void)form;
}
