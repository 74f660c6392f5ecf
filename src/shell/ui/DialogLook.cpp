#include "shell/ui/DialogLook.h"

#include <QWidget>

void TDialogLook::Apply(QWidget& Dialog)
{
    Dialog.setStyleSheet(QStringLiteral("QLabel, QGroupBox { color: palette(window-text); }"
                                        "QGroupBox { background: transparent; }"
                                        "QLabel:disabled, QGroupBox:disabled { color: palette(mid); }"));
}
