#include "shell/FileDialogFilter.h"

#include <gtest/gtest.h>

TEST(FileDialogFilter, PairsBecomeQtFilters)
{
    const struct {
        const char* given;
        const char* qt;
    } cases[] = {
        // A name without patterns of its own gets them; several patterns are separated by blanks.
        {"All supported|*.ts;*.trp|All files(*.*)|*.*", "All supported (*.ts *.trp);;All files (*.*)"},
        // A name that shows its patterns keeps them once; a trailing "|" adds no empty filter.
        {"Transportstream (*.m2ts)|*.m2ts|", "Transportstream (*.m2ts)"},
        {"Technisat(*.ts4)|*.ts4|Batch(*.tsb)|*.tsb", "Technisat (*.ts4);;Batch (*.tsb)"},
        // Already in Qt's form.
        {"SRT Subtitles(*.srt)", "SRT Subtitles(*.srt)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileDialogFilter::ToQt(QString::fromUtf8(c.given)), QString::fromUtf8(c.qt)) << c.given;
}
