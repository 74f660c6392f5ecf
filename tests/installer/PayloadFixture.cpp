/*
 * Supplies the setup tests with payloads and with a place to run them. A test fills a builder from
 * MakeBuilder() with scripts and step records, hands it to TSetupRun::Write(), and reads the
 * outcome from the captured messages, the log lines and the tag file. Write() has to come before
 * the module runs, because the module reads its payload from that program file.
 */
#include "installer/PayloadFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace setuptest {

TPayloadBuilder MakeBuilder()
{
    TPayloadBuilder builder;
    builder.Stub.resize(1000);
    // The values wrap at 256: index 36 gives 255, index 37 gives 262, which is stored as 6.
    for (int i = 0; i < builder.Stub.size(); ++i)
        builder.Stub[i] = static_cast<char>(i * 7 + 3);
    builder.Header.CompressionMode = 1;
    builder.Header.FailureMessage = QStringLiteral("Setup failed.");
    builder.Header.FinalMessage = QStringLiteral("Setup done.");
    return builder;
}

std::string Text(const QStringList& list) { return list.join(QLatin1String(" | ")).toStdString(); }

TPayloadFile TagScript(const QString& name, const QString& tag, int exitCode)
{
    return {name, QStringLiteral("#!/bin/sh\necho %1 >> \"$1\"\nexit %2\n").arg(tag).arg(exitCode).toUtf8()};
}

payload::SetupRecord Step(const QString& file, int type, const QString& parameter, int order)
{
    payload::SetupRecord record;
    record.File = file;
    record.Type = type;
    record.Parameter = parameter;
    record.Order = order;
    return record;
}

TSetupRun::TSetupRun()
{
    std::filesystem::create_directories(Temp());
    Module.ProgramFile = QString::fromStdString(Program().string());
    Module.TempPath = QString::fromStdString(Temp().string()) + QLatin1Char('/');
    // Both handlers hold a pointer to this object, so a run must not be copied or moved once it is
    // constructed.
    Module.OnShowInfo = [this](TDataModule1&, const QString& text) { Messages << text; };
    Module.OnLog = [this](TDataModule1&, const QString& line) { LogLines << line; };
}

void TSetupRun::Write(const TPayloadBuilder& builder)
{
    QString error;
    const QByteArray built = builder.Build(error);
    // A failed assertion leaves just this function; the calling test carries on with its next
    // line.
    ASSERT_FALSE(built.isEmpty()) << error.toStdString();
    Write(built);
}

void TSetupRun::Write(const QByteArray& programFile)
{
    testsupport::WriteFileBytes(Program(), testsupport::Bytes(programFile.begin(), programFile.end()));
}

QString TSetupRun::TagFile() const { return QString::fromStdString((Dir / "tags.txt").string()); }

QStringList TSetupRun::Tags() const
{
    QFile file(TagFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int TSetupRun::TempEntries() const
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(Temp()))
        ++n;
    return n;
}

} // namespace setuptest
