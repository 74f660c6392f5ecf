#include "shell/ui/WidgetTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>

void TWidgetTexts::Apply(QWidget& Window, const QString& Target, const QString& Text)
{
    const int dot = Target.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    const QString name = Target.left(dot);
    const QString property = Target.mid(dot + 1);
    QString shown = Text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));

    if (property == QLatin1String("BoundLabel.Caption")) {
        if (auto* label = Window.findChild<QLabel*>(name + QStringLiteral("Label")))
            label->setText(shown);
        return;
    }
    if (property.startsWith(QLatin1String("Items."))) {
        bool ok = false;
        const int item = property.mid(6).toInt(&ok);
        if (!ok)
            return;
        if (auto* combo = Window.findChild<QComboBox*>(name)) {
            if (item < combo->count())
                combo->setItemText(item, shown);
        } else if (auto* radio = Window.findChild<QAbstractButton*>(name + QLatin1Char('_') + QString::number(item))) {
            radio->setText(shown);
        }
        return;
    }
    const bool caption = property == QLatin1String("Caption");
    if (!caption && property != QLatin1String("Hint"))
        return;
    QWidget* widget = name == Window.objectName() ? &Window : Window.findChild<QWidget*>(name);
    if (!widget)
        return;
    if (!caption) {
        widget->setToolTip(shown);
        return;
    }
    if (widget == &Window) {
        Window.setWindowTitle(shown);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(shown);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(shown);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(shown);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget())) {
        // A page of a tab widget: its caption is the tab's.
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setTabText(tabs->indexOf(widget), shown);
    }
}
