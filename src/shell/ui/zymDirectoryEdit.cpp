#include "shell/ui/zymDirectoryEdit.h"

#include "shell/DirectoryNames.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

TzymDirectoryEdit::TzymDirectoryEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, [this] { ButtonClick(); });
    setFocusProxy(edit_);
}

QString TzymDirectoryEdit::Text() const
{
    return edit_->text();
}

void TzymDirectoryEdit::SetText(const QString& text)
{
    edit_->setText(text);
}

bool TzymDirectoryEdit::ReadOnly() const
{
    return edit_->isReadOnly();
}

void TzymDirectoryEdit::SetReadOnly(bool readOnly)
{
    edit_->setReadOnly(readOnly);
}

void TzymDirectoryEdit::SetAcceptFiles(bool on)
{
    acceptFiles_ = on;
    setAcceptDrops(on);
    // The line edit would take text drops itself.
    edit_->setAcceptDrops(!on);
}

void TzymDirectoryEdit::ButtonClick()
{
    QString candidate = edit_->text();
    bool action = true;
    if (OnBeforeDialog)
        OnBeforeDialog(this, candidate, action);
    if (!action)
        return;
    candidate = TDirectoryNames::DialogStartFolder(candidate, initialDir_);
    if (!candidate.isEmpty() && !noChangeDir_)
        QDir::setCurrent(candidate);

    QString chosen;
    bool taken = false;
    if (ExecuteFolderDialog(candidate, chosen) && !chosen.isEmpty() && QFileInfo(chosen).isDir()) {
        initialDir_ = chosen;
        edit_->setText(chosen);
        taken = true;
    }
    QString result = edit_->text();
    if (OnAfterDialog)
        OnAfterDialog(this, result, taken);
}

bool TzymDirectoryEdit::ExecuteFolderDialog(const QString& startFolder, QString& chosen)
{
    QFileDialog dialog(this, QStringLiteral("Select directory"), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly, !(objectTypes_ & otNonFolders));
    // Without the create-folder option the tree is read-only, which takes the button away.
    dialog.setOption(QFileDialog::ReadOnly, !(dialogOptions_ & doCreateFolderButton));
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (objectTypes_ & otNonFolders)
        filter |= QDir::Files;
    if (objectTypes_ & otHidden)
        filter |= QDir::Hidden;
    dialog.setFilter(filter);
    if (!dialogText_.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, dialogText_);
    if (QFileInfo(root_).isDir())
        dialog.setSidebarUrls({QUrl::fromLocalFile(root_)});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    chosen = dialog.selectedFiles().first();
    return true;
}

void TzymDirectoryEdit::ReceptFileDir(const QString& name)
{
    edit_->setText(TDirectoryNames::ReceptFileDir(edit_->text(), name, multipleDirs_));
}

QString TzymDirectoryEdit::GetLongName() const
{
    return TDirectoryNames::LongNames(edit_->text(), multipleDirs_);
}

QString TzymDirectoryEdit::GetShortName() const
{
    return TDirectoryNames::ShortNames(edit_->text(), multipleDirs_);
}

void TzymDirectoryEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptFiles_ && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TzymDirectoryEdit::dropEvent(QDropEvent* event)
{
    if (!acceptFiles_)
        return;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            ReceptFileDir(url.toLocalFile());
    event->acceptProposedAction();
}
