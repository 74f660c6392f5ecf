#include "shell/ui/FilterCombo.h"

#include <QComboBox>

void FillFilterCombo(QComboBox& Combo, const QStringList& Items, bool Reset, const QString& Selected)
{
    if (Reset)
        Combo.clear();
    Combo.addItems(Items);
    const int index = Combo.findText(Selected, Qt::MatchExactly);
    Combo.setCurrentIndex(index < 0 ? (Combo.count() > 0 ? 0 : -1) : index);
}
