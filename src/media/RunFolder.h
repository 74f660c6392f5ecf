#pragma once

#include "toolkit/Failure.h"

#include <QString>

// A folder of one run's temporary files, private to the user (mode 0700) and under a name nobody else can
// have chosen, inside a base folder (the program's temporary folder). Everything in it belongs to the run:
// removing it at the end cannot touch another run's or another user's files.
class TRunFolder {
public:
    TRunFolder() = default;
    ~TRunFolder();
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    // Makes "<Base>/tevaro-<Purpose>-XXXXXX"; false with Failure when it cannot be made.
    bool Create(const QString& Base, const QString& Purpose);
    const QString& Path() const { return path_; }
    // Path with a trailing "/"; empty before Create.
    QString PathWithDelimiter() const { return path_.isEmpty() ? QString() : path_ + QLatin1Char('/'); }
    QString FilePath(const QString& Name) const { return PathWithDelimiter() + Name; }
    const TFailure& Failure() const { return failure_; }
    // Removes the folder with everything in it.
    void Remove();

private:
    QString path_;
    TFailure failure_;
};
