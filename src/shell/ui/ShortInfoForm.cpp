/*
 * Builds a framed child widget with a picture beside two stacked labels, and keeps it hidden until
 * it is asked for. A caller sets the first text, which empties the second, then the second, and
 * then shows the form. Texts may change later, but only showing works out size and position again.
 */
#include "shell/ui/ShortInfoForm.h"

#include "shell/ui/ProgramPictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

TShortInfoForm::TShortInfoForm(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ShortInfoForm"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 14, 8);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("Image1"));
    picture_->setPixmap(QPixmap::fromImage(TProgramPictures::AnimIdle()));
    layout->addWidget(picture_);
    auto* texts = new QVBoxLayout;
    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("sLabel1"));
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("sLabel2"));
    for (QLabel* label : {label1_, label2_}) {
        label->setAlignment(Qt::AlignCenter);
        texts->addWidget(label);
    }
    layout->addLayout(texts, 1);
    hide();
}

void TShortInfoForm::SetInfoText(const QString& Text)
{
    QString shown = Text;
    // CR LF must go first, or each pair would end up as two line breaks: "a\r\nb\rc" becomes
    // "a\nb\nc".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    label1_->setText(shown);
    label2_->clear();
}

void TShortInfoForm::SetSecondText(const QString& Text)
{
    label2_->setText(Text);
}

QString TShortInfoForm::InfoText() const
{
    return label1_->text();
}

QString TShortInfoForm::SecondText() const
{
    return label2_->text();
}

void TShortInfoForm::ShowShortInfoCentered()
{
    // The size has to fit the new texts before it is used for centring.
    adjustSize();
    if (QWidget* owner = parentWidget())
        move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
    show();
    raise();
    // Paints now, without waiting for the caller to return to the event loop.
    repaint();
}
