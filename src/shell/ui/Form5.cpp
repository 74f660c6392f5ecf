#include "shell/ui/Form5.h"

#include "shell/ui/LogoLabel.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

TForm5::TForm5(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("About"));
    auto* picture = new TLogoLabel(300, 90, this);
    picture->setObjectName(QStringLiteral("Image1"));
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("sLabelFX3"));
    version_->setAlignment(Qt::AlignCenter);
    QFont big = version_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    version_->setFont(big);
    auto* maker = new QLabel(CopyrightLine(), this);
    maker->setObjectName(QStringLiteral("sLabelFX1"));
    maker->setAlignment(Qt::AlignCenter);
    credits_ = new QLabel(this);
    credits_->setObjectName(QStringLiteral("CreditsLabel"));
    credits_->setTextFormat(Qt::RichText);
    credits_->setOpenExternalLinks(true);
    credits_->setWordWrap(true);
    credits_->setAlignment(Qt::AlignCenter);
    SetCreditsTitle(QStringLiteral("Built with:"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("sBitBtn1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(version_);
    layout->addWidget(maker);
    layout->addWidget(credits_);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    for (QLabel* label : {static_cast<QLabel*>(picture), version_, maker})
        label->installEventFilter(this);
    setFixedWidth(360);
}

void TForm5::SetVersionText(const QString& Text) { version_->setText(Text); }
QString TForm5::VersionText() const { return version_->text(); }

void TForm5::SetCreditsTitle(const QString& Text)
{
    credits_->setText(QStringLiteral("<p>%1</p>"
                                     "<p><a href=\"https://www.qt.io/\">Qt 6</a> (LGPL 3)<br>"
                                     "<a href=\"https://gstreamer.freedesktop.org/\">GStreamer</a> (LGPL 2.1)</p>")
                          .arg(Text.toHtmlEscaped()));
}

QString TForm5::CopyrightLine()
{
    return QStringLiteral("© Quorvin Software");
}

void TForm5::keyPressEvent(QKeyEvent*)
{
    accept();
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
