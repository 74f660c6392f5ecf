#include "shell/ui/LogForm.h"

#include "platform/OutputDevice.h"
#include "shell/FileDialogFilter.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVBoxLayout>

TLogForm::TLogForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("Log"));
    resize(406, 271);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("sMemo1"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("sBitBtn1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* save = new QPushButton(QStringLiteral("…"), this);
    save->setObjectName(QStringLiteral("sBitBtn2"));
    // Room for the sign inside the skin's padding.
    save->setFixedWidth(save->fontMetrics().horizontalAdvance(save->text()) + 36);
    save->setToolTip(QStringLiteral("Save"));
    connect(save, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(buttons);
}

void TLogForm::SetText(const QString& Text) { memo_->setPlainText(Text); }

bool TLogForm::LoadFromFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    SetText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return true;
}

QString TLogForm::Text() const { return memo_->toPlainText(); }

bool TLogForm::SaveLines(const QString& FileName) const
{
    QString text;
    const QStringList lines = memo_->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    QStringEncoder encoder("windows-1252");
    const QByteArray bytes = encoder.isValid() ? QByteArray(encoder(text)) : text.toLatin1();
    return TOutputDevice::SaveBytes(FileName, bytes).Ok();
}

void TLogForm::sBitBtn2Click()
{
    const QString name = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("LogFile.txt"),
                                                      TFileDialogFilter::ToQt(QStringLiteral("Textfile(*.txt)|*.txt")));
    if (name.isEmpty())
        return;
    SaveLines(name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".txt"));
}
