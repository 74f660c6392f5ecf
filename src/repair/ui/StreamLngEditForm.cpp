#include "repair/ui/StreamLngEditForm.h"

#include "shell/ui/sISO639ComboBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TStreamLngEditForm::TStreamLngEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StreamLngEditForm"));
    setWindowTitle(QStringLiteral("Stream Properties"));
    auto* layout = new QVBoxLayout(this);
    StreamDescriptionLabel = new QLabel(QStringLiteral("???"), this);
    StreamDescriptionLabel->setObjectName(QStringLiteral("StreamDescriptionLabel"));
    TypeIcon = new QLabel(this);
    TypeIcon->setObjectName(QStringLiteral("TypeIcon"));
    layout->addWidget(StreamDescriptionLabel);

    auto* form = new QFormLayout;
    sEdit1 = new QLineEdit(this);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    sEdit1->setReadOnly(true);
    sEdit1->setMaxLength(3);
    form->addRow(QStringLiteral("Code"), sEdit1);
    sISO639ComboBox1 = new TsISO639ComboBox(this);
    sISO639ComboBox1->setObjectName(QStringLiteral("sISO639ComboBox1"));
    sISO639ComboBox1->Loaded();
    languageLabel_ = new QLabel(QStringLiteral("Language"), this);
    form->addRow(languageLabel_, sISO639ComboBox1);
    sSpinEdit1 = new QSpinBox(this);
    sSpinEdit1->setObjectName(QStringLiteral("sSpinEdit1"));
    sSpinEdit1->setMinimum(1);
    orderLabel_ = new QLabel(QStringLiteral("Order"), this);
    form->addRow(orderLabel_, sSpinEdit1);
    layout->addLayout(form);

    sGroupBox4 = new QGroupBox(QStringLiteral("Subtitels"), this);
    sGroupBox4->setObjectName(QStringLiteral("sGroupBox4"));
    auto* pages = new QVBoxLayout(sGroupBox4);
    sListBox1 = new QListWidget(sGroupBox4);
    sListBox1->setObjectName(QStringLiteral("sListBox1"));
    pages->addWidget(sListBox1);
    layout->addWidget(sGroupBox4);

    sCheckBox1 = new QCheckBox(QStringLiteral("Stream Enabled"), this);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
    layout->addWidget(sCheckBox1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cancelButton_ = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(sISO639ComboBox1, &QComboBox::currentIndexChanged, this, [this] { sISO639ComboBox1Change(); });
}

void TStreamLngEditForm::SetTexts(const QString& Caption, const QString& Enabled, const QString& Language,
                                  const QString& Order, const QString& Subtitles, const QString& Cancel)
{
    setWindowTitle(Caption);
    sCheckBox1->setText(Enabled);
    languageLabel_->setText(Language);
    orderLabel_->setText(Order);
    sGroupBox4->setTitle(Subtitles);
    cancelButton_->setText(Cancel);
}

void TStreamLngEditForm::sISO639ComboBox1Change()
{
    sEdit1->setText(sISO639ComboBox1->SelectedLanguageCode());
}

bool TStreamLngEditForm::Edit(TStreamProperties& Properties)
{
    StreamDescriptionLabel->setText(Properties.Description);
    TypeIcon->setText(QString::number(Properties.TypeIcon));
    sISO639ComboBox1->SetSelectedLanguageCode(Properties.LanguageCode);
    sEdit1->setText(Properties.LanguageCode);
    sSpinEdit1->setMaximum(std::max(1, Properties.OrderMaximum));
    sSpinEdit1->setValue(Properties.ShownOrder);
    sSpinEdit1->setVisible(Properties.OrderVisible);
    orderLabel_->setVisible(Properties.OrderVisible);
    sListBox1->clear();
    sListBox1->addItems(Properties.SubtitlePages);
    sGroupBox4->setVisible(!Properties.SubtitlePages.isEmpty());
    sCheckBox1->setChecked(Properties.Enabled);
    adjustSize();
    if (exec() != QDialog::Accepted)
        return false;
    Properties.LanguageCode = sEdit1->text().toLower();
    Properties.ShownOrder = sSpinEdit1->value();
    Properties.Enabled = sCheckBox1->isChecked();
    return true;
}
