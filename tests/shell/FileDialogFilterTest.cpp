#include "shell/FileDialogFilter.h"

#include "shell/LanguageStringDB.h"
#include "shell/MainWindowTexts.h"

#include <gtest/gtest.h>

TEST(FileDialogFilter, FiltersOfTheProgramsTextsBecomeQtEntriesInBothCases)
{
    struct Case {
        const char* Filter;
        const char* Qt;
    };
    const Case cases[] = {
        {"Textfile(*.txt)|*.txt", "Textfile (*.txt *.TXT)"},
        {"All supported stream formats|*.ts;*.trp", "All supported stream formats (*.ts *.TS *.trp *.TRP)"},
        {"Transport Stream(*.ts)|*.ts|All files(*.*)|*.*", "Transport Stream (*.ts *.TS);;All files (*)"},
        {"All supported|*.ts;*.trp|All files(*.*)|*.*", "All supported (*.ts *.TS *.trp *.TRP);;All files (*)"},
        // A trailing "|" and a name without patterns leave nothing behind.
        {"Batch(*.tsb)|*.tsb|", "Batch (*.tsb *.TSB)"},
        {"Transportstream (*.m2ts)|*.m2ts|", "Transportstream (*.m2ts *.M2TS)"},
        {"Name only|", ""},
        // Already in Qt's form.
        {"SRT Subtitles(*.srt)", "SRT Subtitles(*.srt)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFileDialogFilter::ToQt(QString::fromUtf8(c.Filter)), QString::fromUtf8(c.Qt)) << c.Filter;
}

TEST(FileDialogFilter, TheOpenDialogsFilterListsEveryRecordingType)
{
    TLanguageStringDB ldb;
    for (TLanguageStringDB* db : {static_cast<TLanguageStringDB*>(nullptr), &ldb}) {
        const QStringList entries = TFileDialogFilter::ToQt(TMainWindowTexts::OpenDialogFilter(db)).split(QStringLiteral(";;"));
        ASSERT_EQ(entries.size(), 14);
        EXPECT_TRUE(entries.first().endsWith(
            QStringLiteral("(*.ts *.TS *.trp *.TRP *.m2t *.M2T *.m2ts *.M2TS *.ts4 *.TS4 *.dvr *.DVR *.rec *.REC *.mts "
                           "*.MTS *.tp0 *.TP0 *.tp *.TP *.str *.STR *.tsb *.TSB)")))
            << entries.first().toStdString();
        EXPECT_TRUE(entries.last().endsWith(QStringLiteral(" (*)"))) << entries.last().toStdString();
        for (const QString& entry : entries)
            EXPECT_FALSE(entry.contains(QLatin1Char('|'))) << entry.toStdString();
    }
}
