#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcRegistry, "tevaro.registry")
// Why a sound stayed silent is for whoever looks (QT_LOGGING_RULES="tevaro.sound.debug=true"): a machine
// without sound is no fault, and an unattended job's stderr says only how the job went.
Q_LOGGING_CATEGORY(lcSound, "tevaro.sound", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSystem, "tevaro.system")
