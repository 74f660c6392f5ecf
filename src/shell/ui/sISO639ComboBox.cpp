#include "shell/ui/sISO639ComboBox.h"

#include "shell/ISO639.h"

TsISO639ComboBox::TsISO639ComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    Loaded();
}

void TsISO639ComboBox::Loaded()
{
    clear();
    codeItems_.clear();
    QStringList names;
    for (const TISO6392Language& row : ISO639Languages()) {
        names << QString::fromUtf8(row.Name);
        codeItems_ << QString::fromUtf16(row.Code, 3);
    }
    addItems(names);
}

QString TsISO639ComboBox::SelectedLanguage() const
{
    return currentIndex() >= 0 ? currentText() : QString();
}

QString TsISO639ComboBox::SelectedLanguageCode() const
{
    const int index = currentIndex();
    return index >= 0 && index < codeItems_.size() ? codeItems_[index] : QString();
}

void TsISO639ComboBox::SetSelectedLanguageCode(const QString& code)
{
    // An empty code names no row here (the look-up of names reads it as three blanks).
    if (code.isEmpty())
        return;
    const int index = ISO639IndexOfCode(code);
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}
