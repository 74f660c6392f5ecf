#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// A settings file in a folder of the test's own; the one the test program used before comes back after.
class OwnRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = qgetenv("TEVARO_REGISTRY");
        qputenv("TEVARO_REGISTRY", QFile::encodeName(Path("registry.reg")));
    }
    void TearDown() override { qputenv("TEVARO_REGISTRY", saved_); }
    QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
    QString RegistryFile() const { return Path("registry.reg"); }

    testsupport::TempDir dir_;

private:
    QByteArray saved_;
};
