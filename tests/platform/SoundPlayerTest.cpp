#include "platform/RegistryHelpers.h"
#include "platform/SettingsCatalogue.h"
#include "platform/SoundPlayer.h"

#include "PlatformFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(Sounds, EveryNamedSoundIsBuiltInAsAWav)
{
    for (const char* name : SoundNames) {
        const TSoundSource source = SoundSourceFor(QLatin1String(name), QString());
        ASSERT_EQ(source.Kind, TSoundSource::Resource) << name;
        QFile file(source.Path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray wav = file.readAll();
        EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE") << name;
    }
    EXPECT_EQ(SoundSourceFor(QStringLiteral("done"), QString()).Kind, TSoundSource::Resource);
}

TEST(Sounds, AWavInTheProgramFolderWins)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    QFile(folder + QStringLiteral("/DONE.wav")).open(QIODevice::WriteOnly);
    const TSoundSource done = SoundSourceFor(QStringLiteral("DONE"), folder);
    EXPECT_EQ(done.Kind, TSoundSource::File);
    EXPECT_EQ(done.Path, folder + QStringLiteral("/DONE.wav"));
    EXPECT_EQ(SoundSourceFor(QStringLiteral("ERROR"), folder).Kind, TSoundSource::Resource);
}

TEST(Sounds, NamesThatAreNoSoundPlayNothing)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    QFile(folder + QStringLiteral("/x.wav")).open(QIODevice::WriteOnly);
    for (const char* name : {"", "NOSUCHSOUND", "../x", "sub/x", "DONE.wav", ":/sounds/DONE"})
        EXPECT_EQ(SoundSourceFor(QLatin1String(name), folder + QStringLiteral("/sub")).Kind, TSoundSource::None) << name;
}

using SoundSetting = RegistryFixture;

TEST_F(SoundSetting, PlaySoundOffSilencesEverySound)
{
    ASSERT_TRUE(WriteRegBool(SettingsKey, QLatin1String(Setting::PlaySound), false));
    for (const char* name : SoundNames)
        EXPECT_FALSE(PlaySoundByName(QLatin1String(name))) << name;
    EXPECT_FALSE(TSoundPlayer::Busy());
}

TEST_F(SoundSetting, MissingSettingPlaysAndThePlayerFinishesWithoutAnAudioDevice)
{
    EXPECT_TRUE(PlaySoundByName(QStringLiteral("DONE")));
    EXPECT_TRUE(TSoundPlayer::Busy());  // a sound asked for counts from the moment it is handed over
    EXPECT_TRUE(PlaySoundByName(QStringLiteral("OK")));  // ends the one playing
    EXPECT_FALSE(PlaySoundByName(QStringLiteral("NOSUCHSOUND")));
    EXPECT_TRUE(TSoundPlayer::Instance().WaitUntilIdle(60000));
    EXPECT_FALSE(TSoundPlayer::Busy());
}

} // namespace
