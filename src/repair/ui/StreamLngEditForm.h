#pragma once

#include "repair/StreamSelection.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class TsISO639ComboBox;

// The stream properties dialog: description, language (code and name), order among the audio streams,
// the subtitle pages of a teletext stream and the on/off state. It shows and gives back
// TStreamProperties; TStreamSelection does the rest.
class TStreamLngEditForm : public QDialog {
public:
    explicit TStreamLngEditForm(QWidget* parent = nullptr);

    // The interface texts: caption, "Stream Enabled", "Language", "Order", "TT Subtitles", Cancel.
    void SetTexts(const QString& Caption, const QString& Enabled, const QString& Language, const QString& Order,
                  const QString& Subtitles, const QString& Cancel);
    // Shows the properties modally; true with the changes in Properties when OK was pressed.
    bool Edit(TStreamProperties& Properties);

private:
    void sISO639ComboBox1Change();

    QLabel* StreamDescriptionLabel = nullptr;
    QLabel* TypeIcon = nullptr;
    QLineEdit* sEdit1 = nullptr;
    TsISO639ComboBox* sISO639ComboBox1 = nullptr;
    QGroupBox* sGroupBox4 = nullptr;
    QListWidget* sListBox1 = nullptr;
    QLabel* orderLabel_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QSpinBox* sSpinEdit1 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    class QPushButton* cancelButton_ = nullptr;
};
