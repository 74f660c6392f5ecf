#pragma once

#include <QFont>

// The bold Arial of the setup windows' headings.
QFont HeadingFont();
