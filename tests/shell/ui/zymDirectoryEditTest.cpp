#include "shell/ui/zymDirectoryEdit.h"

#include "shell/ui/UiTestApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The folder dialog replaced by a scripted answer.
class TScriptedDirectoryEdit : public TzymDirectoryEdit {
public:
    bool answer = false;
    QString chosen;
    QStringList openedOn;

protected:
    bool ExecuteFolderDialog(const QString& startFolder, QString& result) override
    {
        openedOn << startFolder;
        result = chosen;
        return answer;
    }
};

struct DirectoryEditFixture : ::testing::Test {
    testsupport::TempDir dir;
    QString initial = QString::fromStdString(dir.Path().string());
    QString other = QString::fromStdString((dir / "other").string());
    TScriptedDirectoryEdit edit;
    void SetUp() override
    {
        std::filesystem::create_directory(dir / "other");
        edit.SetNoChangeDir(true);
        edit.SetInitialDir(initial);
    }
};

TEST_F(DirectoryEditFixture, StartsAsCreated)
{
    TzymDirectoryEdit plain;
    EXPECT_FALSE(plain.AcceptFiles());
    EXPECT_EQ(plain.DialogOptions(), 7);
    EXPECT_EQ(plain.Root(), QStringLiteral("rfDesktop"));
    EXPECT_EQ(plain.ObjectTypes(), TzymDirectoryEdit::otFolders | TzymDirectoryEdit::otHidden);
    EXPECT_FALSE(plain.MultipleDirs());
}

TEST_F(DirectoryEditFixture, EmptyTextOpensOnInitialDir)
{
    edit.ButtonClick();
    EXPECT_EQ(edit.openedOn, QStringList{initial});
    edit.SetText(other);
    edit.ButtonClick();
    edit.SetText(other + "/gone");
    edit.ButtonClick();
    EXPECT_EQ(edit.openedOn, (QStringList{initial, other, QString()}));
}

TEST_F(DirectoryEditFixture, CancelLeavesTheText)
{
    edit.SetText(other);
    edit.answer = false;
    edit.chosen = initial;
    bool after = true;
    edit.OnAfterDialog = [&](TzymDirectoryEdit*, QString& name, bool& action) {
        EXPECT_EQ(name, other);
        after = action;
    };
    edit.ButtonClick();
    EXPECT_EQ(edit.Text(), other);
    EXPECT_FALSE(after);
}

TEST_F(DirectoryEditFixture, ChoosingUpdatesTextAndInitialDir)
{
    edit.answer = true;
    edit.chosen = other;
    edit.ButtonClick();
    EXPECT_EQ(edit.Text(), other);
    EXPECT_EQ(edit.InitialDir(), other);
    // A chosen folder that does not exist is not taken.
    edit.chosen = other + "/gone";
    edit.ButtonClick();
    EXPECT_EQ(edit.Text(), other);
}

TEST_F(DirectoryEditFixture, BeforeDialogMayChangeOrCancel)
{
    edit.OnBeforeDialog = [&](TzymDirectoryEdit*, QString& name, bool&) { name = other; };
    edit.ButtonClick();
    edit.OnBeforeDialog = [](TzymDirectoryEdit*, QString&, bool& action) { action = false; };
    edit.ButtonClick();
    EXPECT_EQ(edit.openedOn, QStringList{other});
}

TEST_F(DirectoryEditFixture, ReceivedNamesAndLongNames)
{
    testsupport::WriteFileBytes(dir / "other/a.ts", {0});
    edit.ReceptFileDir(other + "/a.ts");
    EXPECT_EQ(edit.Text(), other + "/");
    edit.SetMultipleDirs(true);
    edit.ReceptFileDir(initial);
    EXPECT_EQ(edit.Text(), other + "/;" + initial);
    EXPECT_EQ(edit.GetLongName(),
              QString::fromStdString(std::filesystem::canonical(dir / "other").string()) + ";"
                  + QString::fromStdString(std::filesystem::canonical(dir.Path()).string()));
}

} // namespace
