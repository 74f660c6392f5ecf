#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// Fills a filter choice of the preferences (TForm1.FillFilterCombo): with Reset the box is emptied first;
// then Items are added (the main window's FilterChoices of a role); Selected is chosen when the box holds
// it, else the first item.
void FillFilterCombo(QComboBox& Combo, const QStringList& Items, bool Reset, const QString& Selected);
