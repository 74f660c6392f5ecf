/*
 * Tests the form that lists the installed GStreamer elements and adds or removes the user's own
 * plugins. The whole program works on a private plugin folder and registry cache, which must be in
 * place before GStreamer is initialised. Each test gets a new form and inventory, with the message
 * box and the file chooser replaced by callbacks, and compares the texts recorded in messages_.
 * The plugin files, the cache and GStreamer's loaded registry are shared by the tests, so what one
 * test removes is gone for those after it.
 */
#include "media/ui/DSFilterForm.h"
#include "shell/RegistrySettingLookup.h"

#include "media/DirectShowInfo.h"
#include "media/FilterChoice.h"
#include "media/KnownFilterLists.h"
#include "media/MediaFramework.h"
#include "shell/LanguageChoice.h"
#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString SystemPlugins = QStringLiteral("/lib/x86_64-linux-gnu/gstreamer-1.0/");

// The user's plugin folder and registry cache of this test program, set before GStreamer first looks at
// them: a copy of the debug plugin is one of the user's own, a copy of the level plugin is gone again
// before the inventory is read (an element whose file is missing).
struct TUserPlugins {
    // The members are initialised in this order and each path is built from the one before, so Dir
    // has to stay first and Root and Folder ahead of the file names.
    testsupport::TempDir Dir;
    QString Root = QString::fromStdString(Dir.Path().string());
    QString Folder = Root + QStringLiteral("/data/gstreamer-1.0/plugins");
    QString Debug = Folder + QStringLiteral("/libgstdebug.so");
    QString Level = Folder + QStringLiteral("/libgstlevel.so");
    TUserPlugins()
    {
        ::setenv("XDG_DATA_HOME", (Root + "/data").toLocal8Bit().constData(), 1);
        ::setenv("XDG_CACHE_HOME", (Root + "/cache").toLocal8Bit().constData(), 1);
        // The folder has to exist before the copies, since QFile::copy creates no directories.
        QDir().mkpath(Folder);
        QFile::copy(SystemPlugins + QStringLiteral("libgstdebug.so"), Debug);
        QFile::copy(SystemPlugins + QStringLiteral("libgstlevel.so"), Level);
    }
};

// Builds the folders on the first call and returns the same object afterwards, so the environment
// is set and the plugins are copied once per program run.
TUserPlugins& UserPlugins()
{
    static TUserPlugins plugins;
    return plugins;
}

class DSFilterFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters. The copies and the environment come first, then GStreamer scans them
        // and records both plugins, and only then is the level file deleted. Deleted earlier, it
        // would not be in the registry, and the tests would have no element with a missing file.
        UserPlugins();
        ASSERT_TRUE(InitMediaFramework());
        QFile::remove(UserPlugins().Level);
    }
    void SetUp() override
    {
        // The lists are filled before the tree, which marks the known elements.
        lists_.FillKnownFilterLists();
        language_.ChooseLanguage(QStringLiteral("ENG"), std::nullopt, QString());
        form_.FillFilterTree();
        form_.Localise(language_);
        // False stands for an ordinary user, whatever account runs the tests;
        // AsRootNothingIsChanged passes true.
        form_.Plugins = TGstPluginFolder(false);
        // Replaces the modal box, which would block the test. Errors are acknowledged, while
        // questions get answer_, which is Yes unless a test changes it.
        form_.MessageDlg = [this](const QString& Text, bool IsError) {
            messages_ << Text;
            return IsError ? TModalResult::mrOk : answer_;
        };
    }
    // Searches the top level only, as no recursive flag is given, and returns null for an unknown
    // name. Look the item up again after an action that changes the tree instead of keeping the
    // pointer.
    QTreeWidgetItem* Root(const QString& Name) const
    {
        const QList<QTreeWidgetItem*> found = form_.DShowFilters()->findItems(Name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    // The line of a root that begins with Prefix (the lines are sorted like the roots).
    static QTreeWidgetItem* Line(QTreeWidgetItem* Root, const QString& Prefix)
    {
        for (int i = 0; i < Root->childCount(); ++i)
            if (Root->child(i)->text(0).startsWith(Prefix))
                return Root->child(i);
        return nullptr;
    }
    // Makes the item current and then runs the menu's popup handler, which sets the enabled state
    // of the actions. A null item clears the selection.
    void Select(QTreeWidgetItem* Item)
    {
        form_.DShowFilters()->setCurrentItem(Item);
        form_.PopupMenu1Popup();
    }

    TDirectShowInfo inventory_;
    TKnownFilterLists lists_;
    // choice_ is built from inventory_ and lists_, and form_ from inventory_ and choice_, so these
    // declarations must keep their order.
    TFilterChoice choice_{inventory_, lists_, RegistrySettingLookup()};
    TLanguageChoice language_;
    TDSFilterForm form_{inventory_, choice_};
    QStringList messages_;
    TModalResult answer_ = TModalResult::mrYes;
};

TEST_F(DSFilterFormTest, EveryElementIsARootWithItsFiveLines)
{
    QTreeWidget* tree = form_.DShowFilters();
    EXPECT_EQ(tree->topLevelItemCount(), inventory_.Count());
    // Comparing each root with its predecessor is enough to prove the order; equal names are
    // allowed.
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        EXPECT_LE(tree->topLevelItem(i - 1)->text(0), tree->topLevelItem(i)->text(0));
    QTreeWidgetItem* demux = Root(QStringLiteral("tsdemux"));
    ASSERT_NE(demux, nullptr);
    ASSERT_EQ(demux->childCount(), 5);
    const TDxFilterInfo info = inventory_.FindFilter(QStringLiteral("tsdemux"));
    // Sorted at all levels, as the roots are.
    EXPECT_EQ(demux->child(0)->text(0), QStringLiteral("File version: ") + info.FileVersion);
    // "File version" sorts ahead of "Filename" because the space after "File" comes before the
    // letter n.
    EXPECT_EQ(demux->child(1)->text(0), QStringLiteral("Filename: ") + info.FileName);
    EXPECT_EQ(demux->child(2)->text(0), QStringLiteral("Merit: 00000100"));
    EXPECT_TRUE(demux->child(3)->text(0).startsWith(QLatin1String("Package: GStreamer Bad Plugins")));
    EXPECT_EQ(demux->child(4)->text(0), QStringLiteral("Plugin: mpegtsdemux"));
    EXPECT_FALSE(demux->isExpanded());
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("GStreamer Element Informations"));
}

TEST_F(DSFilterFormTest, KnownElementsAreGreenAndMissingFilesSilver)
{
    struct TCase {
        const char* Name;
        QColor Colour;
        bool Underlined;
        int Image;
    };
    // One case for each look: known elements are green and underlined with image 1, an unknown one
    // is plain black, and one whose file is missing is silver. The image number is read from the
    // item's data under UserRole + 1.
    const TCase cases[] = {
        {"tevarofilesrc", QColor(0x00, 0x80, 0x00), true, 1},
        {"avdec_h264", QColor(0x00, 0x80, 0x00), true, 1},
        {"fakesink", QColor(Qt::black), false, 0},
        {"level", QColor(0xC0, 0xC0, 0xC0), false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTreeWidgetItem* root = Root(QLatin1String(c.Name));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->foreground(0).color(), c.Colour);
        EXPECT_TRUE(root->font(0).bold());
        EXPECT_EQ(root->font(0).underline(), c.Underlined);
        EXPECT_EQ(root->data(0, Qt::UserRole + 1).toInt(), c.Image);
    }
    // Only the line naming the missing file is red; the merit line stands for the others, which
    // must not be.
    EXPECT_EQ(Line(Root(QStringLiteral("level")), QStringLiteral("Filename: "))->foreground(0).color(), QColor(Qt::red));
    EXPECT_NE(Line(Root(QStringLiteral("level")), QStringLiteral("Merit: "))->foreground(0).color(), QColor(Qt::red));
}

TEST_F(DSFilterFormTest, TheMenuOffersWhatTheSelectedElementAllows)
{
    Select(nullptr);
    EXPECT_FALSE(form_.UnregisterFilter1()->isEnabled());
    EXPECT_FALSE(form_.RemoveFilterRuteforce1()->isEnabled());
    // Selects a line below the root, so the menu has to find the element that the line belongs to.
    Select(Root(QStringLiteral("tsdemux"))->child(2));
    EXPECT_FALSE(form_.UnregisterFilter1()->isEnabled()) << "the system's plugins stay";
    EXPECT_FALSE(form_.RemoveFilterRuteforce1()->isEnabled());
    // testsink comes from the copied debug plugin, which lies in the user's folder and still has
    // its file, so it can be unregistered.
    Select(Root(QStringLiteral("testsink"))->child(2));
    EXPECT_TRUE(form_.UnregisterFilter1()->isEnabled());
    EXPECT_FALSE(form_.RemoveFilterRuteforce1()->isEnabled());
    // The file of level is gone, so there is nothing to unregister and only the brute-force
    // removal is offered.
    Select(Root(QStringLiteral("level")));
    EXPECT_FALSE(form_.UnregisterFilter1()->isEnabled());
    EXPECT_TRUE(form_.RemoveFilterRuteforce1()->isEnabled());
}

TEST_F(DSFilterFormTest, UnregisteringAUsersPluginRemovesItsFileAndItsElements)
{
    // The copy is made once per program run and this test deletes it, so tests that need testsink
    // belong above this one.
    ASSERT_TRUE(QFileInfo::exists(UserPlugins().Debug));
    Select(Root(QStringLiteral("testsink"))->child(2));
    answer_ = TModalResult::mrNo;
    form_.UnregisterFilter1Click();
    EXPECT_TRUE(QFileInfo::exists(UserPlugins().Debug));
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Remove filter testsink ?")});
    answer_ = TModalResult::mrYes;
    form_.UnregisterFilter1Click();
    EXPECT_FALSE(QFileInfo::exists(UserPlugins().Debug));
    EXPECT_EQ(Root(QStringLiteral("testsink")), nullptr);
    // breakmydata comes from the same library as testsink, so removing the one file has to take
    // both out of the tree, while elements of other plugins stay.
    EXPECT_EQ(Root(QStringLiteral("breakmydata")), nullptr);
    EXPECT_NE(Root(QStringLiteral("tsdemux")), nullptr);
}

TEST_F(DSFilterFormTest, BruteForceRemovesTheRegistryCacheForAMissingFile)
{
    const QString cacheFolder = UserPlugins().Root + QStringLiteral("/cache/gstreamer-1.0");
    // The cache must be there at the start, or its absence at the end would prove nothing.
    ASSERT_FALSE(QDir(cacheFolder).entryList({QStringLiteral("registry.*.bin")}, QDir::Files).isEmpty());
    Select(Root(QStringLiteral("level"))->child(0));
    form_.RemoveFilterRuteforce1Click();
    // The first text is the question, answered with the default Yes, and the second is the report.
    // Only the cache file is deleted; GStreamer builds a new one from the files present when it
    // next starts.
    EXPECT_EQ(messages_, QStringList({QStringLiteral("Remove filter level ?"), QStringLiteral("Filter level removed")}));
    EXPECT_TRUE(QDir(cacheFolder).entryList({QStringLiteral("registry.*.bin")}, QDir::Files).isEmpty());
    EXPECT_NE(Root(QStringLiteral("level")), nullptr) << "the element stays listed until the next start";
}

TEST_F(DSFilterFormTest, RegisteringCopiesThePluginAfterTheQuestion)
{
    form_.ChooseFilterFile = [] { return SystemPlugins + QStringLiteral("libgstspectrum.so"); };
    form_.sBitBtn2Click();
    EXPECT_EQ(messages_, QStringList({QStringLiteral("Register filter libgstspectrum.so ?"),
                                      QStringLiteral("Restart program to see the new filter")}));
    EXPECT_TRUE(QFileInfo::exists(UserPlugins().Folder + QStringLiteral("/libgstspectrum.so")));
    // Cleans up the shared folder, since AsRootNothingIsChanged expects this file to be absent.
    QFile::remove(UserPlugins().Folder + QStringLiteral("/libgstspectrum.so"));
}

TEST_F(DSFilterFormTest, AsRootNothingIsChanged)
{
    form_.Plugins = TGstPluginFolder(true);
    form_.ChooseFilterFile = [] { return SystemPlugins + QStringLiteral("libgstspectrum.so"); };
    form_.sBitBtn2Click();
    Select(Root(QStringLiteral("level")));
    form_.RemoveFilterRuteforce1Click();
    const QString refusal = QStringLiteral("Insufficient priviliges!\rStart the program as your own user, not as root");
    // One refusal for each action and no question before it: the check for root comes first, so
    // even a prepared Yes changes nothing.
    EXPECT_EQ(messages_, QStringList({refusal, refusal}));
    EXPECT_FALSE(QFileInfo::exists(UserPlugins().Folder + QStringLiteral("/libgstspectrum.so")));
}

TEST_F(DSFilterFormTest, GermanTextsComeFromTheLanguageDatabase)
{
    TLanguageChoice german;
    german.ChooseLanguage(QStringLiteral("GER"), std::nullopt, QString());
    // Localises a form that already has its English texts, so a second call must replace them.
    form_.Localise(german);
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("GStreamer-Elementinformationen"));
    EXPECT_EQ(form_.UnregisterFilter1()->text(), QStringLiteral("Entferne Filter-Registrierung"));
    uitest::SaveShot(form_.grab().toImage(), QStringLiteral("DSFilterForm.png"));
}

} // namespace
