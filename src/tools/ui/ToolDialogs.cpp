#include "tools/ui/ToolDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

const char* const TToolDialogs::StreamFilter =
    "All supported stream formats|*.ts;*.trp;*.m2ts;*.ts4;*.dvr;*.rec|Transport Stream(*.ts)|*.ts|"
    "Kathrein Transport Stream(*.trp)|*.trp|Sony Transport Stream(*.m2ts)|*.m2ts|Technisat Transport Stream(*.ts4)|*.ts4|"
    "Comaq Transport Stream(*.dvr)|*.dvr|Topfield Transport Stream(*.rec)|*.rec|All files(*.*)|*.*";
const char* const TToolDialogs::TransportStreamFilter = "TransportStream(*.ts)|*.ts";

QString TToolDialogs::QtFilter(const QString& Filter)
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        // A name that shows its patterns already ("TransportStream(*.ts)") gets Qt's form of them in
        // their place, not a second list behind them.
        const QString& name = parts[i];
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (name.endsWith(QLatin1Char(')')) && open >= 0)
            filters << name.left(open) + QStringLiteral("(") + patterns + QStringLiteral(")");
        else
            filters << name + QStringLiteral(" (") + patterns + QStringLiteral(")");
    }
    return filters.join(QStringLiteral(";;"));
}

QString TToolDialogs::OpenStreamFile(QWidget* Parent, const QString& Folder)
{
    return OpenFile(Parent, QStringLiteral("OpenDialog2"), Folder, QString::fromLatin1(StreamFilter));
}

QString TToolDialogs::OpenFile(QWidget* Parent, const QString& DialogName, const QString& Folder, const QString& Filter)
{
    QFileDialog dialog(Parent, QString(), Folder, QtFilter(Filter));
    dialog.setObjectName(DialogName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString TToolDialogs::SaveFile(QWidget* Parent, const QString& Title, const QString& Proposal, const QString& Filter,
                               bool ConfirmOverwrite)
{
    const QFileInfo proposal(Proposal);
    QFileDialog dialog(Parent, Title, proposal.absolutePath(), QtFilter(Filter));
    dialog.setObjectName(QStringLiteral("sSaveDialog2"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(proposal.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
