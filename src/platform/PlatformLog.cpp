#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcRegistry, "tevaro.registry")
Q_LOGGING_CATEGORY(lcSound, "tevaro.sound")
Q_LOGGING_CATEGORY(lcSystem, "tevaro.system")
