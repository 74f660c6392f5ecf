#pragma once

#include <QComboBox>
#include <QStringList>

// A drop-down list of the languages of the ISO 639 table that reads and writes the choice as its code.
class TsISO639ComboBox : public QComboBox {
public:
    explicit TsISO639ComboBox(QWidget* parent = nullptr);

    QStringList CodeItems() const { return codeItems_; }
    void SetCodeItems(const QStringList& codes) { codeItems_ = codes; }

    // Fills the list with the table's names and CodeItems with its codes, in table order.
    void Loaded();

    // The chosen name; empty when nothing is chosen.
    QString SelectedLanguage() const;
    void SetSelectedLanguage(const QString&) {}
    // The code of the chosen entry; empty when nothing is chosen or there are no codes.
    QString SelectedLanguageCode() const;
    // Chooses the first table row of the code (any case); an unknown code keeps the choice.
    void SetSelectedLanguageCode(const QString& code);

private:
    QStringList codeItems_;
};
