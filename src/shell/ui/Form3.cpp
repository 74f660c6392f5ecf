#include "shell/ui/Form3.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Log"));
    resize(612, 153);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("sMemo1"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; "
                                        "font-family: monospace; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo_);
}

void TForm3::ShowText(const QString& Text)
{
    // The memo shows lines, not line ends: the trailing CR LF of the last line would add an empty one.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    memo_->setPlainText(text);
}

void TForm3::ClearLog()
{
    memo_->clear();
}

QString TForm3::MemoText() const
{
    return memo_->toPlainText();
}

void TForm3::FollowWindow(const QRect& MainFrame)
{
    move(MainFrame.left(), MainFrame.top() + MainFrame.height());
    resize(MainFrame.width(), height());
}
