#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

// Points the user and machine registry files into a folder of the test's own.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        userFile_ = QString::fromStdString((dir_ / "registry.reg").string());
        machineFile_ = QString::fromStdString((dir_ / "machine.reg").string());
        ::setenv("TEVARO_REGISTRY", userFile_.toLocal8Bit().constData(), 1);
        ::setenv("TEVARO_MACHINE_REGISTRY", machineFile_.toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TEVARO_REGISTRY");
        ::unsetenv("TEVARO_MACHINE_REGISTRY");
    }

public:
    static void WriteText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
protected:
    QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }

    testsupport::TempDir dir_;
    QString userFile_;
    QString machineFile_;
};
