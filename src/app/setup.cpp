// The installer: unpacks the files carried behind its own program image and runs their setup steps.
// Exit status 0 when every step went through, 1 otherwise. Without a display it runs unattended: messages go
// to stderr, the splash is passed and the options keep their default ticks.

#include "HasDisplay.h"
#include "installer/DataModule1.h"
#include "installer/ui/SetupWindows.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    const bool display = HasDisplay();
    std::unique_ptr<QCoreApplication> application;
    if (display)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tevaro Setup"));

    TDataModule1 module;
    std::unique_ptr<TSetupWindows> windows;
    if (display)
        windows = std::make_unique<TSetupWindows>(module);
    return module.RunSetup() ? 0 : 1;
}
