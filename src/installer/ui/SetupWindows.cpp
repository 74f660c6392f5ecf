/*
 * Connects a setup run's three window events to Qt dialogs, which block the run in exec() until
 * the person answers; the splash and the options dialog hand that answer back as the event's
 * result. Both of these windows are made on demand and reused, while a message box lives for one
 * call. The handlers keep this, so the object must outlive the module's last event.
 */
#include "installer/ui/SetupWindows.h"

#include "installer/DataModule1.h"
#include "installer/ui/Form2.h"
#include "installer/ui/Form3.h"

#include <QImage>
#include <QMessageBox>

TSetupWindows::TSetupWindows(TDataModule1& module)
{
    module.OnShowInfo = [](TDataModule1&, const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Info"), text, QMessageBox::Ok);
        box.setObjectName(QStringLiteral("Info"));
        box.exec();
    };
    module.OnShowSplash = [this](TDataModule1& sender, const QByteArray& picture, const QString& title) {
        const QImage image = QImage::fromData(picture, "JPEG");
        if (image.isNull()) {
            sender.ShowInfo(QStringLiteral("The setup data cannot be read: the splash picture is no JPEG image"));
            return false;
        }
        TForm3* form = Splash();
        form->SetPicture(image);
        form->SetTitle(title);
        return form->exec() == QDialog::Accepted;
    };
    module.OnShowInstallOptions = [this](TDataModule1&, std::vector<TInstallOption>& options, const QString& caption,
                                         const QString& heading) {
        TForm2* form = Options();
        form->SetOptions(options, caption, heading);
        // The close button of the title bar rejects, as any way out but OK does.
        if (form->exec() != QDialog::Accepted) {
            // The ticks of a refused dialog go into a copy, so the caller's options stay as they
            // were.
            std::vector<TInstallOption> ignored = options;
            form->TakeTicks(ignored);
            return false;
        }
        form->TakeTicks(options);
        return true;
    };
}

// Defined here, where TForm2 and TForm3 are complete types, as unique_ptr needs to delete them.
TSetupWindows::~TSetupWindows() = default;

TForm3* TSetupWindows::Splash()
{
    if (!splash_)
        splash_ = std::make_unique<TForm3>();
    return splash_.get();
}

TForm2* TSetupWindows::Options()
{
    if (!options_)
        options_ = std::make_unique<TForm2>();
    return options_.get();
}
