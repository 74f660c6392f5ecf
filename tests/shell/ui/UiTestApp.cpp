#include "shell/ui/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Widgets need one application object for the whole test program.
class TUiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "tevaro_shell_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new TUiTestEnvironment);

} // namespace

namespace uitest {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QRect ColourBounds(const QImage& image, const std::function<bool(QRgb)>& match)
{
    QRect bounds;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (match(rgb.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void SaveShot(const QImage& image, const QString& name)
{
    const QByteArray folder = qgetenv("TEVARO_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

} // namespace uitest
