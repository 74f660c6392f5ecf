#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The file dialogs of the tools, built as the program's own dialogs (not the desktop's) so that every
// one of them has a name: "OpenDialog2" for the stream to work on, "sSaveDialog2" for the new file.
class TToolDialogs {
public:
    // The stream open dialog's filter: every stream format the tools read.
    static const char* const StreamFilter;
    // The save dialog's filter of the tools that write a transport stream.
    static const char* const TransportStreamFilter;

    // An open dialog of the given name, filter (in the "name|patterns" form) and folder; an empty name when
    // cancelled.
    static QString OpenFile(QWidget* Parent, const QString& DialogName, const QString& Folder, const QString& Filter);
    // An open dialog of the given name in which several files may be chosen, all files listed; empty when
    // cancelled.
    static QStringList OpenFiles(QWidget* Parent, const QString& DialogName, const QString& Folder);
    // OpenDialog2 in Folder; an empty name when cancelled.
    static QString OpenStreamFile(QWidget* Parent, const QString& Folder);
    // sSaveDialog2 with Proposal; an empty name when cancelled. With ConfirmOverwrite the dialog asks
    // before it returns an existing file; a name typed without extension gets DefaultSuffix ("ts").
    static QString SaveFile(QWidget* Parent, const QString& Title, const QString& Proposal, const QString& Filter,
                            bool ConfirmOverwrite = true, const QString& DefaultSuffix = {});
};
