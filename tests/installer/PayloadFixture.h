#pragma once

#include "installer/DataModule1.h"
#include "installer/PayloadBuilder.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace setuptest {

// A builder with a stand-in program image of 1,000 bytes, compressed files and the two messages set.
TPayloadBuilder MakeBuilder();

// A shell script that appends its tag to the file named by its first argument.
TPayloadFile TagScript(const QString& name, const QString& tag, int exitCode = 0);

// A step record for a carried file.
payload::SetupRecord Step(const QString& file, int type, const QString& parameter = {}, int order = 0);

// The messages or lines of a run on one line, for failure reports.
std::string Text(const QStringList& list);

// A data module reading its payload from a folder of its own, with its messages and log captured and its
// temporary folder inside that folder.
class TSetupRun {
public:
    TSetupRun();
    // The program file the module reads.
    void Write(const TPayloadBuilder& builder);
    void Write(const QByteArray& programFile);

    testsupport::TempDir Dir;
    TDataModule1 Module;
    QStringList Messages;
    QStringList LogLines;
    std::filesystem::path Program() const { return Dir / "setup"; }
    std::filesystem::path Temp() const { return Dir / "tmp"; }
    // Where the tag scripts write.
    QString TagFile() const;
    QStringList Tags() const;
    // Entries left in the temporary folder.
    int TempEntries() const;
};

} // namespace setuptest
