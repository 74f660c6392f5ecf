/*
 * Drives the update window against a local HTTP server and checks what the user and the disk see
 * afterwards. Each test gets its own temporary folder, server and form: it sets the server's
 * answer, clicks the update button and waits for the window to close or to become leavable again.
 * The cases cover a download that is started, three that fail, and the link behind the picture.
 */
#include "shell/ui/UpdateForm.h"

#include "shell/ui/UiTestApp.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <string>

namespace {

class UpdateFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_.DownloadFolder = Folder();
        form_.SetupFileName = QStringLiteral("Tevaro_Eng.exe");
        form_.ServerAddress = server_.Address();
        form_.show();
    }
    QString Folder() const { return QString::fromStdString(dir_.Path().string()); }
    QString Target() const { return Folder() + QStringLiteral("/Tevaro_Eng.exe"); }
    // The path has to agree with the form's SetupFileName, or the request would not meet this
    // answer. A later call replaces the answer for the next click.
    void Serve(TLocalHttpServer::TAnswer Answer) { server_.Set("/download.php?f=Tevaro_Eng.exe", std::move(Answer)); }
    static QByteArray FileBytes(const QString& Name)
    {
        QFile file(Name);
        // A missing file and an empty one both give an empty array, so callers have to check the
        // size where that matters.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Clicks "Update Tevaro" and waits until the window is closed or lets the user leave again.
    void ClickUpdate()
    {
        form_.sBitBtn5->click();
        // click() comes back while the download is still under way, so the busy state can be
        // checked before any event is processed.
        EXPECT_FALSE(form_.sBitBtn1->isEnabled());
        EXPECT_TRUE(form_.sGauge1->isVisible());
        // A failed ASSERT leaves only this helper; the test goes on with its own checks.
        ASSERT_TRUE(uitest::WaitUntil([this] { return !form_.isVisible() || form_.sBitBtn1->isEnabled(); }, 20000));
    }

    // Members are destroyed in reverse order: the form goes first, while its server and folder
    // still exist.
    testsupport::TempDir dir_;
    TLocalHttpServer server_;
    TUpdateForm form_;
};

TEST_F(UpdateFormFixture, TheDownloadedInstallerIsStartedAndTheWindowCloses)
{
    // A real program, so that starting it really starts something.
    const QByteArray program = FileBytes(QStringLiteral("/bin/true"));
    // Stops the test where the program could not be read, since an empty answer would test
    // something else.
    ASSERT_GT(program.size(), 1000);
    Serve({200, program});
    ClickUpdate();
    EXPECT_TRUE(form_.InstallerStarted());
    EXPECT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_EQ(FileBytes(Target()), program);
    EXPECT_EQ(form_.ContentLength(), program.size());
    EXPECT_EQ(form_.sGauge1->value(), 100);
}

TEST_F(UpdateFormFixture, AFailedDownloadOrStartRunsNothingAndLetsTheUserLeave)
{
    struct TCase {
        const char* Name;
        TLocalHttpServer::TAnswer Answer;
        bool FileKept;
    };
    // The last one looks like a program but is none: it is kept, and the program does not end.
    QByteArray broken("\x7f" "ELF", 4);
    broken.append(QByteArray(400, '\0'));
    const TCase cases[] = {
        {"404 page", {404, QByteArray(400, 'x')}, false},
        {"html with 200", {200, QByteArray("<html>") + QByteArray(400, 'x')}, false},
        {"no program", {200, broken}, true},
    };
    // All six runs use the same form, so they also show that a failed update can be tried again.
    // English comes first because the German texts stay set.
    for (const bool german : {false, true}) {
        // The failure is told in the interface language.
        if (german)
            form_.SetTexts([](const char*, const char* German) { return QString::fromUtf8(German); });
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (german ? " German" : " English"));
            // The last case leaves its file behind, and the 404 case of the next language would
            // find it.
            QFile::remove(Target());
            Serve(c.Answer);
            ClickUpdate();
            EXPECT_TRUE(form_.isVisible());
            EXPECT_FALSE(form_.InstallerStarted());
            EXPECT_TRUE(form_.sBitBtn5->isEnabled());
            const QString said = form_.sLabel1->text();
            // "De" is the common start of German articles such as "Der" and "Den".
            EXPECT_TRUE(said.startsWith(german ? QStringLiteral("De") : QStringLiteral("The "))) << qPrintable(said);
            EXPECT_EQ(QFileInfo::exists(Target()), c.FileKept);
        }
    }
    form_.sBitBtn1->click();
    EXPECT_FALSE(form_.isVisible());
}

TEST_F(UpdateFormFixture, ThePictureLeadsToTheWebPage)
{
    QStringList opened;
    // Records the page instead of opening a browser.
    form_.OpenPage = [&](const QString& Page) { opened << Page; };
    // Without a web page set, a click must open nothing.
    form_.Image1Click();
    EXPECT_TRUE(opened.isEmpty());
    form_.SetWebPage(server_.Address() + QStringLiteral("/tevaro_e.html"));
    EXPECT_EQ(form_.Image1->toolTip(), form_.WebPage);
    EXPECT_EQ(form_.sBitBtn5->toolTip(), form_.WebPage);
    form_.Image1Click();
    EXPECT_EQ(opened, QStringList{form_.WebPage});
}

} // namespace
