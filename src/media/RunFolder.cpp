/*
 * Owns at most one mkdtemp folder at a time: path_ is set only on success, and a new Create
 * deletes the previous folder first.
 */
#include "media/RunFolder.h"

#include "platform/FailureText.h"
#include "platform/NativeFileName.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

TRunFolder::~TRunFolder()
{
    Remove();
}

bool TRunFolder::Create(const QString& Base, const QString& Purpose)
{
    Remove();
    failure_ = {};
    if (Base.isEmpty()) {
        failure_ = QtFailure(QStringLiteral("No temporary folder"));
        return false;
    }
    // mkdtemp replaces the six X characters in this buffer, so path_ is taken from it afterwards.
    QByteArray name = FileNameBytes(QDir(Base).filePath(QStringLiteral("tevaro-") + Purpose + QStringLiteral("-XXXXXX")));
    // mkdtemp makes the folder with mode 0700 under a fresh name, or fails.
    if (!mkdtemp(name.data())) {
        failure_ = QtFailure(QStringLiteral("Cannot create a temporary folder in ") + Base + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    path_ = FileNameFromBytes(name);
    return true;
}

void TRunFolder::Remove()
{
    // QDir treats an empty path as the working directory, which removeRecursively would then
    // delete.
    if (path_.isEmpty())
        return;
    QDir(path_).removeRecursively();
    path_.clear();
}
