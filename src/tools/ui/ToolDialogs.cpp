#include "tools/ui/ToolDialogs.h"

#include "shell/FileDialogFilter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

const char* const TToolDialogs::StreamFilter =
    "All supported stream formats|*.ts;*.trp;*.m2ts;*.ts4;*.dvr;*.rec|Transport Stream(*.ts)|*.ts|"
    "Kathrein Transport Stream(*.trp)|*.trp|Sony Transport Stream(*.m2ts)|*.m2ts|Technisat Transport Stream(*.ts4)|*.ts4|"
    "Comaq Transport Stream(*.dvr)|*.dvr|Topfield Transport Stream(*.rec)|*.rec|All files(*.*)|*.*";
const char* const TToolDialogs::TransportStreamFilter = "TransportStream(*.ts)|*.ts";

QString TToolDialogs::OpenStreamFile(QWidget* Parent, const QString& Folder)
{
    return OpenFile(Parent, QStringLiteral("OpenDialog2"), Folder, QString::fromLatin1(StreamFilter));
}

QString TToolDialogs::OpenFile(QWidget* Parent, const QString& DialogName, const QString& Folder, const QString& Filter)
{
    QFileDialog dialog(Parent, QString(), Folder, TFileDialogFilter::ToQt(Filter));
    dialog.setObjectName(DialogName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QStringList TToolDialogs::OpenFiles(QWidget* Parent, const QString& DialogName, const QString& Folder)
{
    QFileDialog dialog(Parent, QString(), Folder);
    dialog.setObjectName(DialogName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString TToolDialogs::SaveFile(QWidget* Parent, const QString& Title, const QString& Proposal, const QString& Filter,
                               bool ConfirmOverwrite, const QString& DefaultSuffix)
{
    const QFileInfo proposal(Proposal);
    QFileDialog dialog(Parent, Title, proposal.absolutePath(), TFileDialogFilter::ToQt(Filter));
    dialog.setObjectName(QStringLiteral("sSaveDialog2"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(DefaultSuffix);
    dialog.selectFile(proposal.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
