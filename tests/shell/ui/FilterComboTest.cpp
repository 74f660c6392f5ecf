#include "shell/ui/FilterCombo.h"

#include <QComboBox>

#include <gtest/gtest.h>

TEST(FilterComboTest, TheSavedNameIsChosenWhenTheBoxHoldsIt)
{
    QComboBox combo;
    combo.addItem(QStringLiteral("stale"));
    const QStringList items = {"AUTOMATIC", "Windows default (Merit)", "avdec_h264", "openh264dec"};
    FillFilterCombo(combo, items, true, QStringLiteral("openh264dec"));
    EXPECT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.currentText(), QStringLiteral("openh264dec"));
    // A saved element that is no longer installed: the first item.
    FillFilterCombo(combo, items, true, QStringLiteral("vah264dec"));
    EXPECT_EQ(combo.currentIndex(), 0);
}
